# Build options.
option(CHORWELL_BENCH "Build the micro benchmarks" ON)
set(CHORWELL_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address (ASan+UBSan) or thread")

if(CHORWELL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(CHORWELL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The libFuzzer targets of fuzz/: every library is built with AddressSanitizer, UBSan and
# coverage instrumentation for the fuzzing engine. Clang instruments with -fsanitize=fuzzer;
# GCC (needed while the installed clang cannot compile the project's C++23) with its
# trace-pc and trace-cmp callbacks, which fuzz/gcc_coverage.cpp feeds to libFuzzer.
option(CHORWELL_FUZZ "Build the libFuzzer targets in fuzz/" OFF)
if(CHORWELL_FUZZ)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
  else()
    add_compile_options(-fsanitize-coverage=trace-pc,trace-cmp)
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
