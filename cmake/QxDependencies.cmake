# Every external library the build uses, found once here.

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Xml PrintSupport Concurrent Test)
find_package(spdlog REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
# GoogleTest comes with `make test`; without it the program still builds, the tests do not.
find_package(GTest)
if(NOT GTest_FOUND)
  message(STATUS "GoogleTest no está instalado: las pruebas no se construyen (make test lo instala)")
  foreach(t gtest gmock)
    if(NOT TARGET GTest::${t})
      add_library(GTest::${t} INTERFACE IMPORTED)
    endif()
  endforeach()
endif()
find_package(benchmark QUIET)

# Firebird ships no CMake package: the client library and the object API headers.
find_path(FIREBIRD_INCLUDE_DIR firebird/Interface.h REQUIRED)
find_library(FIREBIRD_CLIENT_LIBRARY NAMES fbclient REQUIRED)
if(NOT TARGET Firebird::fbclient)
  add_library(Firebird::fbclient UNKNOWN IMPORTED)
  set_target_properties(Firebird::fbclient PROPERTIES
    IMPORTED_LOCATION "${FIREBIRD_CLIENT_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${FIREBIRD_INCLUDE_DIR}")
endif()

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
