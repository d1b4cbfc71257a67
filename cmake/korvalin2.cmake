# Helpers shared by every subsystem folder.
#
# k2_library(<target> [DEPS <targets>...])
#   One static library per subsystem folder. Sources are the *.cpp files of the
#   folder that calls it, so adding a file needs no CMake edit.
#
# k2_tests(<name> [DEPS <targets>...])
#   One GoogleTest executable per test folder, built from the folder's *.cpp
#   files with the shared precompiled header (k2_test_pch) and registered with
#   CTest in shards (k2_register_test_shards). Tests run with the folder's build
#   directory as working directory and find fixtures through k2test::fixtures_dir().
function(k2_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  target_precompile_headers(${target} REUSE_FROM k2_library_pch)
endfunction()

# One precompiled header for every library: Eigen and the standard headers
# most sources parse, which took about half the compile time of a source
# file. Libraries compile position-independent (-fPIC), tests not, hence a
# header of their own below.
function(k2_library_pch)
  add_library(k2_library_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(k2_library_pch PRIVATE Eigen3::Eigen)
  target_precompile_headers(k2_library_pch PRIVATE
    <Eigen/Dense>
    <algorithm> <array> <cmath> <complex> <cstdint> <functional> <limits> <map> <memory> <numbers>
    <optional> <span> <sstream> <string> <string_view> <vector>)
endfunction()

set(K2_TEST_UNITY_BATCH 8 CACHE STRING "Test files compiled together in one unity source (0: the whole folder)")
function(k2_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} k2_test_support GTest::gtest GTest::gtest_main)
  add_dependencies(test_${name} k2_plugins)
  target_precompile_headers(test_${name} REUSE_FROM k2_test_pch)
  # Test files of a folder compile in batches: they share GoogleTest's, Eigen's
  # and the fixtures' template instances, which each file otherwise
  # instantiated and optimised again (about 40 % of a folder's compile time).
  # Names at file scope in a test file are therefore unique within its folder.
  set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${K2_TEST_UNITY_BATCH})
  k2_register_test_shards(test_${name} ${name})
endfunction()

# One precompiled header for every test executable: GoogleTest, Eigen and the
# standard headers most test files parse. Parsing them took a few seconds of
# every test file's compile time. Every target shares the project-wide compile
# options, so one header fits all; it is built for an executable because
# executables compile position-independent for executables (-fPIE), which a
# header built for a library (-fPIC) does not fit.
function(k2_test_pch)
  add_executable(k2_test_pch ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(k2_test_pch PRIVATE GTest::gtest GTest::gtest_main Eigen3::Eigen)
  target_precompile_headers(k2_test_pch PRIVATE
    <gtest/gtest.h> <Eigen/Dense>
    <algorithm> <array> <cmath> <complex> <filesystem> <fstream> <functional>
    <limits> <memory> <numbers> <random> <sstream> <string> <vector>)
endfunction()

# Registers an executable as K2_TEST_SHARDS CTest tests <name>.shard<i>, each
# running every K2_TEST_SHARDS-th GoogleTest case (GoogleTest's own sharding).
# One process per case would spend more time starting sanitized executables
# than testing; a few shards per executable keep the cores busy. Run one case
# with the executable itself: test_<name> --gtest_filter=<suite>.<case>.
set(K2_TEST_SHARDS 4 CACHE STRING "CTest tests per test executable")
function(k2_register_test_shards target name)
  set(environment "QT_QPA_PLATFORM=offscreen" "GTEST_TOTAL_SHARDS=${K2_TEST_SHARDS}")
  if(K2_SANITIZE)
    # Leaks are errors. The suppressions name only libraries outside the
    # project that keep caches for the life of the process.
    list(APPEND environment "ASAN_OPTIONS=detect_leaks=1"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/leak_suppressions.txt:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1")
  endif()
  if(K2_SANITIZE_THREADS)
    # OpenBLAS's own threads are not instrumented: one thread keeps its
    # internal hand-overs out of the reports.
    list(APPEND environment "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1" "OPENBLAS_NUM_THREADS=1")
  endif()
  math(EXPR last "${K2_TEST_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}.shard${shard} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}.shard${shard} PROPERTIES
      ENVIRONMENT "${environment};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()
