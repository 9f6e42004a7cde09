# Each library keeps one source per class in source/, its headers in include/,
# one GoogleTest program per test file in test/ and one benchmark per file in bench/.

function(quorvel_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/source/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
endfunction()

# Adds one executable per file matching pattern (relative to the current source folder) and
# returns their names in result_var.
function(quorvel_programs pattern result_var)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  set(names)
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/libraries/testsupport)
    list(APPEND names ${name})
  endforeach()
  set(${result_var} ${names} PARENT_SCOPE)
endfunction()

# Every test is bounded, so that a hung one fails on its own instead of stopping the run, and
# labelled by what it takes: "unit" for a library's classes, "command" for the built commands,
# "sweep" for the fault sweeps (the slowest). The arguments are the libraries the tests link;
# LABEL names the label of the folder's tests (default "unit").
function(quorvel_tests)
  if(NOT QUORVEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "LABEL" "")
  if(NOT arg_LABEL)
    set(arg_LABEL unit)
  endif()
  quorvel_programs(test/*Test.cpp tests)
  foreach(test_name IN LISTS tests)
    target_include_directories(${test_name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
    target_compile_definitions(${test_name} PRIVATE QUORVEL_FUZZ_REGRESSIONS="${PROJECT_SOURCE_DIR}/fuzz/regressions")
    target_link_libraries(${test_name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest_main GTest::gmock Threads::Threads)
    set(label ${arg_LABEL})
    set(timeout 120)
    if(test_name MATCHES "SweepTest$")
      set(label sweep)
      set(timeout 600)
    endif()
    # Parameterised tests are named by their name generators, not by a print of their values.
    gtest_discover_tests(${test_name} DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
                         PROPERTIES TIMEOUT ${timeout} LABELS ${label})
  endforeach()
endfunction()

function(quorvel_benchmarks)
  if(NOT QUORVEL_BENCHMARKS)
    return()
  endif()
  quorvel_programs(bench/*Benchmark.cpp benches)
  foreach(bench_name IN LISTS benches)
    target_include_directories(${bench_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/test)
    target_link_libraries(${bench_name} PRIVATE ${ARGN} benchmark::benchmark_main)
    if(QUORVEL_MIMALLOC)
      # Ahead of the C library, so that it serves malloc; the benchmark library's C++ runtime is
      # shared, so mimalloc's operator new is taken as well, which no benchmark tells apart.
      target_link_libraries(${bench_name} PRIVATE mimalloc mimalloc_settings)
    endif()
  endforeach()
endfunction()
