# Writes the stubs of a lazily loaded library (see LazyLibrary.cmake), in script mode:
#   cmake -DLIBRARY=file [-DLOAD=path] -DNAME=name -DTYPES=a,b -DOUTPUT=file.S -DNM=nm -DOBJDUMP=objdump -P LazyLibraryStubs.cmake
set(name ${NAME})
string(REPLACE "," ";" ARG_TYPES "${TYPES}")
set(CMAKE_NM ${NM})
set(CMAKE_OBJDUMP ${OBJDUMP})
get_filename_component(library ${LIBRARY} REALPATH)
execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
string(REGEX MATCH "SONAME +([^\n ]+)" soname "${headers}")
set(soname ${CMAKE_MATCH_1})
if(failed OR NOT soname)
  message(FATAL_ERROR "${library}: no soname")
endif()
if(LOAD)
  set(soname ${LOAD})
endif()
execute_process(COMMAND ${CMAKE_NM} -D --defined-only --format=posix ${library}
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${library}: its symbols could not be listed")
endif()

string(MAKE_C_IDENTIFIER ${name} p)
set(stubs "")
set(binders "")
set(slots "")
set(offsets "")
set(strings "")
set(index 0)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # "name type value size": functions (T) and indirect functions (i); a name with one "@" is
  # an older version of it, which a call never binds to.
  if(NOT line MATCHES "^([^ ]+) [Ti] ")
    continue()
  endif()
  set(symbol ${CMAKE_MATCH_1})
  if(symbol MATCHES "^[^@]+@[^@]")
    continue()
  endif()
  string(REGEX REPLACE "@.*" "" symbol ${symbol})
  math(EXPR offset "${index} * 8")
  string(APPEND stubs
    "  .globl ${symbol}\n  .hidden ${symbol}\n  .type ${symbol}, @function\n"
    "${symbol}:\n  jmp *${p}_slots+${offset}(%rip)\n  .size ${symbol}, .-${symbol}\n")
  string(APPEND binders ".L${p}_bind${index}:\n  movl $${index}, %r11d\n  jmp ${p}_bind\n")
  string(APPEND slots "  .quad .L${p}_bind${index}\n")
  string(APPEND offsets "  .long .L${p}_name${index} - ${p}_strings\n")
  string(APPEND strings ".L${p}_name${index}:\n  .asciz \"${symbol}\"\n")
  math(EXPR index "${index} + 1")
endforeach()
if(index EQUAL 0)
  message(FATAL_ERROR "${library}: no functions")
endif()

set(types "")
foreach(type IN LISTS ARG_TYPES)
  string(REPLACE ":" ";" parts ${type})
  list(GET parts 0 type_name)
  list(LENGTH parts count)
  string(APPEND types "  .globl _ZTI${type_name}\n  .hidden _ZTI${type_name}\n  .type _ZTI${type_name}, @object\n"
    "  .p2align 3\n_ZTI${type_name}:\n")
  if(count EQUAL 1)
    string(APPEND types "  .quad _ZTVN10__cxxabiv117__class_type_infoE+16\n  .quad .L${p}_${type_name}\n"
      "  .size _ZTI${type_name}, 16\n")
  else()
    list(GET parts 1 base)
    string(APPEND types "  .quad _ZTVN10__cxxabiv120__si_class_type_infoE+16\n  .quad .L${p}_${type_name}\n"
      "  .quad _ZTI${base}\n  .size _ZTI${type_name}, 24\n")
  endif()
  string(APPEND strings ".L${p}_${type_name}:\n  .asciz \"${type_name}\"\n")
endforeach()

set(source ${OUTPUT})
file(WRITE ${source}
"// Generated from ${library}: stubs that load ${soname} on their first call.
  .section .note.GNU-stack,\"\",@progbits
  .text
${stubs}
${binders}
// Saves the argument registers, binds function %r11d and jumps to it.
  .type ${p}_bind, @function
${p}_bind:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  pushq %r10
  subq $128, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  leaq ${p}_library(%rip), %rdi
  movl %r11d, %esi
  call quillory_bind_lazy_function@PLT
  movq %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $128, %rsp
  popq %r10
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  popq %rbp
  .cfi_def_cfa %rsp, 8
  jmp *%r11
  .cfi_endproc
  .size ${p}_bind, .-${p}_bind

  .data
  .p2align 3
// What the binder knows of the library: its soname, the names of its functions (as offsets into
// the strings), their slots, and the handle once it is loaded.
${p}_library:
  .quad .L${p}_soname
  .quad ${p}_strings
  .quad ${p}_offsets
  .quad ${p}_slots
  .quad 0
${p}_slots:
${slots}
  .section .data.rel.ro,\"aw\"
${types}
  .section .rodata
  .p2align 2
${p}_offsets:
${offsets}
${p}_strings:
.L${p}_soname:
  .asciz \"${soname}\"
${strings}")
