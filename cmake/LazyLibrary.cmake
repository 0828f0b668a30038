# quillory_lazy_library(NAME LIBRARY file-or-target [LOAD path] [TYPES type...])
#
# A static library NAME standing for the shared library `file`, so that a program linked to it
# does not load that library when it starts but on the first call of any of its functions. For
# every function the library exports, NAME holds a stub of the same (hidden) name that jumps
# through a slot of its own; until the function is first called, the slot leads to a binder that
# loads the library by its soname (dlopen), looks the function up, stores it in the slot and
# jumps to it with the caller's arguments untouched. Later calls cost one indirect jump, as a
# call through the procedure linkage table does.
#
# LOAD names what to load instead of the soname: a library of this build, which no search path
# names, by its path.
#
# Only functions can wait: a program that names a variable of the library, a virtual table or a
# type description fails to link. TYPES lists type descriptions the program may name anyway, by
# their mangled names without "_ZTI": "N2cv9ExceptionE:St9exception" describes a class with one
# public base, "N2cv16ParallelLoopBodyE" a class without one. They are laid out here as the C++
# ABI lays them out; the runtime matches types by their names, so a catch of the library's
# exception still catches what the library throws.
#
# x86-64 only; elsewhere NAME links the library itself.
set(QUILLORY_LAZY_LIBRARY_BINDER ${CMAKE_CURRENT_LIST_DIR}/LazyLibraryBinder.cpp)
set(QUILLORY_LAZY_LIBRARY_STUBS ${CMAKE_CURRENT_LIST_DIR}/LazyLibraryStubs.cmake)

function(quillory_lazy_library name)
  cmake_parse_arguments(ARG "" "LIBRARY;LOAD" "TYPES" ${ARGN})
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LIBRARY})
    return()
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.S)
  # A library of the system by its file; one of this build by its target.
  set(file ${ARG_LIBRARY})
  set(depends ${ARG_LIBRARY})
  if(TARGET ${ARG_LIBRARY})
    get_target_property(imported ${ARG_LIBRARY} IMPORTED)
    if(imported)
      get_target_property(file ${ARG_LIBRARY} LOCATION)
      set(depends ${file})
    else()
      set(file $<TARGET_FILE:${ARG_LIBRARY}>)
    endif()
  endif()
  string(REPLACE ";" "," types "${ARG_TYPES}")
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=${file} -DLOAD=${ARG_LOAD} -DNAME=${name} -DTYPES=${types} -DOUTPUT=${source}
      -DNM=${CMAKE_NM} -DOBJDUMP=${CMAKE_OBJDUMP} -P ${QUILLORY_LAZY_LIBRARY_STUBS}
    DEPENDS ${depends} ${QUILLORY_LAZY_LIBRARY_STUBS}
    COMMENT "Stubs for ${name}" VERBATIM)
  if(NOT TARGET quillory_lazy_binder)
    add_library(quillory_lazy_binder STATIC ${QUILLORY_LAZY_LIBRARY_BINDER})
    target_link_libraries(quillory_lazy_binder PRIVATE ${CMAKE_DL_LIBS})
  endif()
  add_library(${name} STATIC ${source})
  target_link_libraries(${name} PRIVATE quillory_lazy_binder)
endfunction()
