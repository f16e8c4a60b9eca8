#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite, then the thread check of
# the parallel runs under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600
bash scripts/tsan.sh
