# The builds of scripts/test, scripts/fuzz and scripts/race, sourced by them.
#
#   configure_plain DIR      g++, as users build quarn, with tests and benchmarks
#   configure_sanitized DIR  clang 16 with AddressSanitizer and UBSan; the fuzz targets build
#                            here too, without coverage, to replay their seed corpora
#   configure_fuzzing DIR    the same with libFuzzer's coverage in every object of quarn, for
#                            scripts/fuzz (a quarter slower to build, so not the test build)
#   configure_threaded DIR   clang 16 with ThreadSanitizer, for scripts/race (not part of
#                            scripts/test: it finds races between threads, which the tests
#                            only meet now and then)
#
# The plain build compiles at -O1, which builds in half the time of -O2 while the tests run
# just as well; the sanitized one at -O0, where instrumented code builds in two fifths of the
# time of -O1 and the sanitizers see everything, and without debug information (a fifth of
# its build time): a sanitizer's report still names every function of its stack. All are
# unity builds, like every build of quarn (see CMakeLists.txt). A directory that is already
# configured keeps its cache and is only updated.

configure_plain() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 >/dev/null
}

# clang rather than g++: g++ has no libFuzzer, and clang 16 is the first clang whose C++23
# support covers std::expected as libstdc++ 12 defines it.
configure_sanitized() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DQUARN_SANITIZE=ON -DQUARN_FUZZ=OFF -DQUARN_FUZZ_REPLAY=ON \
    -DQUARN_BUILD_BENCH=OFF >/dev/null
}

configure_fuzzing() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=Debug \
    "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1" -DQUARN_SANITIZE=ON -DQUARN_FUZZ=ON \
    -DQUARN_BUILD_TESTS=OFF -DQUARN_BUILD_BENCH=OFF >/dev/null
}

configure_threaded() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=Debug \
    "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DQUARN_BUILD_BENCH=OFF >/dev/null
}

# What the sanitizers do when they find something: stop at once, with a stack trace.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
