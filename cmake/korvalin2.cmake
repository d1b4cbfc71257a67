# Helpers shared by every subsystem folder.
#
# k2_library(<target> [DEPS <targets>...])
#   One static library per subsystem folder. Sources are the *.cpp files of the
#   folder that calls it, so adding a file needs no CMake edit.
#
# k2_tests(<name> [DEPS <targets>...])
#   One GoogleTest executable per test folder, built from the folder's *.cpp
#   files and registered with CTest. Tests run with the folder's build
#   directory as working directory and find fixtures through K2_FIXTURES_DIR.
function(k2_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

function(k2_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} k2_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    K2_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    K2_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    K2_PLUGIN_DIR="${CMAKE_BINARY_DIR}/plugins")
  add_dependencies(test_${name} k2_plugins)
  gtest_discover_tests(test_${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
