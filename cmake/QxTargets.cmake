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

# qx_add_test(<name> SOURCES ... [LIBS ...] [ENV ...] [SERIAL])
# A GoogleTest program in build/<preset>/tests; each case becomes one CTest test,
# run offscreen with a private temporary folder.
function(qx_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 A "SERIAL" "" "SOURCES;LIBS;ENV")
  _qx_reject_unparsed(qx_add_test ${A_UNPARSED_ARGUMENTS})
  add_executable(${name} ${A_SOURCES})
  _qx_common(${name})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${QX_TEST_DIR}"
    BUILD_RPATH "${QX_BIN_DIR}")
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  file(MAKE_DIRECTORY "${QX_TEST_TMP}")
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QX_TEST_TMP=${QX_TEST_TMP};XDG_DATA_HOME=${QX_TEST_TMP}/xdg-data;XDG_CONFIG_HOME=${QX_TEST_TMP}/xdg-config;${A_ENV}")
  if(A_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${name}." PROPERTIES ${props})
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
