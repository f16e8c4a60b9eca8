#!/usr/bin/env bash
# Sets up, builds and runs the example solve.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
./build/examples/ulmora_example_hello
