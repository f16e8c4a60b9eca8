#!/usr/bin/env bash
# Checks the style of what changed, sets up, builds and runs the whole test
# suite, then runs it a second time
# in a build with AddressSanitizer (leak checker on) and
# UndefinedBehaviorSanitizer, where any report fails the run (this build
# also replays the seed corpora of the fuzz targets), and last the thread
# check of the parallel runs under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
# Warnings of the library, examples and benchmarks are errors here, and what
# changed must be formatted and free of clang-tidy findings (scripts/lint.sh).
export ULMORA_WERROR=ON
bash scripts/lint.sh
bash scripts/build.sh
# The Netlib LPs run here (label netlib); MIPLIB's cap6000 under the classic
# search (label miplib_long) is left to `ctest -L miplib_long`.
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600 -LE '^miplib_long$'

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DULMORA_SANITIZE=address,undefined -DULMORA_BUILD_FUZZ=ON >/dev/null
cmake --build build-asan --parallel "$(nproc)"
# The packaging tests build consumers outside the instrumented tree; they ran
# in the first pass. So did the library-layout test: it finds a library through
# libulmora's own run path, which the sanitizer's dlopen interceptor bypasses.
# The Netlib solves (label netlib) are whole-solver runs of
# minutes under the sanitizers, and so is the differential tester's seed list
# (label differential, about 2,300 solves in child processes with a time
# limit each): the first pass has them.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$PWD/tests/sanitizer/lsan.supp":print_suppressions=0 \
  ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)" --timeout 900 \
  -E '^(install_test|exported_symbols_test|c_gorvat_deps_test)$' \
  -LE '^(netlib|miplib_long|differential)'

bash scripts/tsan.sh
