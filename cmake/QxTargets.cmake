# One helper per kind of deliverable. Each puts its output in build/<preset>/bin,
# sets RPATH $ORIGIN, hides symbols by default and rejects unknown arguments.

include(GenerateExportHeader)

set(QX_BIN_DIR "${CMAKE_BINARY_DIR}/bin")
set(QX_TEST_DIR "${CMAKE_BINARY_DIR}/tests")
set(QX_TEST_TMP "${CMAKE_BINARY_DIR}/testtmp")
set(QX_SANITIZE "" CACHE STRING "Sanitizer to build with (address, undefined or empty)")

function(_qx_reject_unparsed fn)
  if(ARGN)
    message(FATAL_ERROR "${fn}: unknown arguments: ${ARGN}")
  endif()
endfunction()

function(_qx_common target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_include_directories(${target} PUBLIC
    "$<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>"
    "$<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/exports>")
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN"
    LIBRARY_OUTPUT_DIRECTORY "${QX_BIN_DIR}"
    RUNTIME_OUTPUT_DIRECTORY "${QX_BIN_DIR}")
  if(QX_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${QX_SANITIZE} -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=${QX_SANITIZE})
  endif()
endfunction()

# qx_add_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A shared library with an export header <name>_export.h defining <NAME>_EXPORT.
function(qx_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 A "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS")
  _qx_reject_unparsed(qx_add_library ${A_UNPARSED_ARGUMENTS})
  add_library(${name} SHARED ${A_SOURCES})
  _qx_common(${name})
  generate_export_header(${name} EXPORT_FILE_NAME "${CMAKE_BINARY_DIR}/exports/${name}_export.h")
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# qx_add_static(<name> SOURCES ... [PUBLIC_LIBS ...]): linked into host and modules.
function(qx_add_static name)
  cmake_parse_arguments(PARSE_ARGV 1 A "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS")
  _qx_reject_unparsed(qx_add_static ${A_UNPARSED_ARGUMENTS})
  add_library(${name} STATIC ${A_SOURCES})
  _qx_common(${name})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# qx_add_module(<name> SOURCES ... [LIBS ...]): a plug-in <name>.qx beside the program.
function(qx_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 A "" "" "SOURCES;LIBS")
  _qx_reject_unparsed(qx_add_module ${A_UNPARSED_ARGUMENTS})
  add_library(${name} MODULE ${A_SOURCES})
  _qx_common(${name})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".qx")
  target_link_libraries(${name} PRIVATE ${A_LIBS})
endfunction()

# qx_add_executable(<name> SOURCES ... [LIBS ...])
function(qx_add_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 A "" "" "SOURCES;LIBS")
  _qx_reject_unparsed(qx_add_executable ${A_UNPARSED_ARGUMENTS})
  add_executable(${name} ${A_SOURCES})
  _qx_common(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
endfunction()

# qx_add_test(<name> SOURCES ... [LIBS ...] [SERIAL])
# A GoogleTest program in build/<preset>/tests; each case becomes one CTest test. The shared
# test main runs it offscreen with a private temporary folder (QX_TEST_TMP) and XDG folders.
function(qx_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 A "SERIAL" "" "SOURCES;LIBS")
  _qx_reject_unparsed(qx_add_test ${A_UNPARSED_ARGUMENTS})
  if(NOT TARGET qx_test_main)
    add_library(qx_test_main STATIC "${CMAKE_SOURCE_DIR}/cmake/QxTestMain.cpp")
    target_compile_definitions(qx_test_main PRIVATE QX_TEST_TMP_DIR="${QX_TEST_TMP}")
    target_link_libraries(qx_test_main PUBLIC GTest::gtest)
  endif()
  add_executable(${name} ${A_SOURCES})
  _qx_common(${name})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${QX_TEST_DIR}"
    BUILD_RPATH "${QX_BIN_DIR}")
  target_link_libraries(${name} PRIVATE ${A_LIBS} qx_test_main GTest::gtest GTest::gmock)
  file(MAKE_DIRECTORY "${QX_TEST_TMP}")
  set(serial FALSE)
  if(A_SERIAL)
    set(serial TRUE)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${name}." PROPERTIES RUN_SERIAL ${serial})
endfunction()

# qx_add_benchmark(<name> SOURCES ... [LIBS ...]): built always, run only by `make bench`.
function(qx_add_benchmark name)
  cmake_parse_arguments(PARSE_ARGV 1 A "" "" "SOURCES;LIBS")
  _qx_reject_unparsed(qx_add_benchmark ${A_UNPARSED_ARGUMENTS})
  if(NOT TARGET benchmark::benchmark)
    message(STATUS "Google Benchmark not found: ${name} not built")
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  _qx_common(${name})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench"
    BUILD_RPATH "${QX_BIN_DIR}")
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
endfunction()
