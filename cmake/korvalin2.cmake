# Helpers shared by every subsystem folder.
#
# k2_library(<target> [DEPS <targets>...])
#   One static library per subsystem folder. Sources are the *.cpp files of the
#   folder that calls it, so adding a file needs no CMake edit.
#
# k2_tests(<name> [QT] [SHARDS <n>] [COST <seconds>] [ALONE <cases>...] [DEPS <targets>...])
#   One GoogleTest executable per test folder, built from the folder's *.cpp
#   files with the shared precompiled header (k2_test_pch, or k2_test_qt_pch
#   with QT) and registered with CTest in shards, the cases of ALONE each in a
#   CTest test of its own (k2_register_test_shards). Tests run with the
#   folder's build directory as working directory and find fixtures through
#   k2test::fixtures_dir(). QT: the executable links Qt, itself or through a
#   library of DEPS.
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
  cmake_parse_arguments(ARG "QT" "SHARDS;COST" "ALONE;DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} k2_test_support GTest::gtest GTest::gtest_main)
  add_dependencies(test_${name} k2_plugins)
  if(ARG_QT)
    target_precompile_headers(test_${name} REUSE_FROM k2_test_qt_pch)
  else()
    target_precompile_headers(test_${name} REUSE_FROM k2_test_pch)
  endif()
  # Test files of a folder compile in batches: they share GoogleTest's, Eigen's
  # and the fixtures' template instances, which each file otherwise
  # instantiated and optimised again (about 40 % of a folder's compile time).
  # Names at file scope in a test file are therefore unique within its folder.
  set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${K2_TEST_UNITY_BATCH})
  k2_register_test_shards(test_${name} ${name} SHARDS "${ARG_SHARDS}" COST "${ARG_COST}" ALONE ${ARG_ALONE})
endfunction()

# One precompiled header for the test executables: GoogleTest, Eigen and the
# standard headers most test files parse. Parsing them took a few seconds of
# every test file's compile time. A header fits only compilations with the
# same code-generation options: test executables compile position-independent
# for executables (-fPIE), which a header built for a library (-fPIC) does not
# fit, hence one built for an executable. Qt asks every target that links it
# to compile with -fPIC (its libraries are built to be used so), executables
# too: the tests that link Qt take a second header, built for an executable
# that links Qt's core library.
function(k2_test_pch)
  set(headers
    <gtest/gtest.h> <Eigen/Dense>
    <algorithm> <array> <cmath> <complex> <filesystem> <fstream> <functional>
    <limits> <memory> <numbers> <random> <sstream> <string> <vector>)
  add_executable(k2_test_pch ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(k2_test_pch PRIVATE GTest::gtest GTest::gtest_main Eigen3::Eigen)
  target_precompile_headers(k2_test_pch PRIVATE ${headers})
  if(K2_BUILD_GUI)
    find_package(Qt6 REQUIRED COMPONENTS Core)
    add_executable(k2_test_qt_pch ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    target_link_libraries(k2_test_qt_pch PRIVATE GTest::gtest GTest::gtest_main Eigen3::Eigen Qt6::Core)
    target_precompile_headers(k2_test_qt_pch PRIVATE ${headers})
  endif()
endfunction()

# Registers an executable as CTest tests <name>.shard<i>, i < SHARDS (default
# K2_TEST_SHARDS), each running every SHARDS-th GoogleTest case in the order
# the executable runs them (GoogleTest's own sharding). One process per case
# would spend more time starting sanitized executables than testing; a few
# shards per executable keep the cores busy. Run one case with the executable
# itself: test_<name> --gtest_filter=<suite>.<case>.
#
# Which cases share a shard follows from that order alone, so heavy cases
# may gather in one. Each case of ALONE (its full GoogleTest name,
# <suite>.<case>, a parameterised one with its prefix and instance) runs in a
# CTest test <name>.<case> of its own and in no shard: the cases that take
# more than about 2.5 s of a Release build, and the case that may skip, so
# that its skip shows. CTest reports a test of its own whose case GoogleTest
# skipped as not run, and one whose name selects no case as failed.
# Parameterised cases run after the others, each instance right after the one
# before, so the instances of a table go to different shards by themselves.
#
# COST: about the seconds the shards' cases take in a Release build. Until
# CTest has measured the tests (a fresh build folder) it starts those of
# largest cost first, the cases of ALONE before every shard.
set(K2_TEST_SHARDS 4 CACHE STRING "CTest tests per test executable that sets no SHARDS")
function(k2_register_test_shards target name)
  cmake_parse_arguments(ARG "" "SHARDS;COST" "ALONE" ${ARGN})
  set(shards ${K2_TEST_SHARDS})
  if(ARG_SHARDS)
    set(shards ${ARG_SHARDS})
  endif()
  # Every test process runs BLAS on one thread, as the program does (its
  # main sets it): the linear model's problems are small, and on a loaded
  # machine BLAS's own threads wait for each other far longer than they
  # compute. No test is about BLAS's threads.
  set(environment "QT_QPA_PLATFORM=offscreen" "OPENBLAS_NUM_THREADS=1")
  if(K2_SANITIZE)
    # Leaks are errors. The suppressions name only libraries outside the
    # project that keep caches for the life of the process.
    #
    # The thread-local blocks of libraries loaded at run time (the GL driver,
    # Qt's plug-ins) are not traced through __tls_get_addr: this compiler's
    # sanitizer guesses a block's bounds from the 16 bytes before it, which
    # with this C library are the allocator's own header when the block
    # starts 16 bytes into a page; the checker then scanned a range starting
    # near address 0 and its tracer crashed at the end of a run whose tests
    # had passed. The blocks are allocations of the checked heap, reached
    # from each thread's static block, so what they point to is still found.
    list(APPEND environment "ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/leak_suppressions.txt:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1")
  endif()
  if(K2_SANITIZE_THREADS)
    # OpenBLAS's own threads are not instrumented: the one BLAS thread set
    # above also keeps its internal hand-overs out of the reports.
    list(APPEND environment "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
  endif()
  set(excluded)
  foreach(case IN LISTS ARG_ALONE)
    add_test(NAME ${name}.${case} COMMAND ${target} --gtest_filter=${case} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}.${case} PROPERTIES ENVIRONMENT "${environment}" COST 100
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" FAIL_REGULAR_EXPRESSION "\\[==========\\] 0 tests from")
    list(APPEND excluded ${case})
  endforeach()
  set(arguments)
  if(excluded)
    list(JOIN excluded ":" filter)
    set(arguments "--gtest_filter=-${filter}")
  endif()
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}.shard${shard} COMMAND ${target} ${arguments} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}.shard${shard} PROPERTIES
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
    if(ARG_COST)
      math(EXPR cost "${ARG_COST} / ${shards}")
      set_tests_properties(${name}.shard${shard} PROPERTIES COST ${cost})
    endif()
  endforeach()
endfunction()
