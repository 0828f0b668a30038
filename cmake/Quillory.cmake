# quillory_library(NAME [LINK libs...])
# A library made of every .cpp file in the calling folder (and below), with
# interfaces/ as its public include root.
function(quillory_library name)
  cmake_parse_arguments(ARG "" "" "LINK;PRIVATE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// no sources yet\n")
    set(sources ${stub})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/interfaces)
  target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE})
endfunction()

# quillory_test(NAME SOURCES... LINK libs...)
# One GoogleTest executable; each test case runs as its own ctest test,
# headless, with a deadline.
function(quillory_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LINK" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    QUILLORY_BUILD_DIR_PATH="${CMAKE_BINARY_DIR}"
    QUILLORY_SOURCE_DIR_PATH="${PROJECT_SOURCE_DIR}")
  add_dependencies(${name} quillory_resources)
  # Only one variable survives the trip through the generated discovery
  # script; the folders come as compile definitions (and scripts/test.sh
  # exports them for ctest).
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
