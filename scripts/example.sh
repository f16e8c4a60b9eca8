#!/usr/bin/env bash
# Sets up, builds and runs the examples: the release string, HS71 through
# callbacks (interior point, active set, SQP, and interior point with
# crossover), a QP given by structure, an LP read from an MPS file, the
# synthes1 MINLP through callbacks and a binary program through the older loader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
./build/examples/ulmora_example_hello
for algorithm in 1 3 4; do ./build/examples/ulmora_example_hs71 "$algorithm"; done
./build/examples/ulmora_example_hs71 1 20
./build/examples/ulmora_example_qp_struct
./build/examples/ulmora_example_mps examples/data/wyndor.mps
for method in 1 2 3 4; do ./build/examples/ulmora_example_synthes1 "$method"; done
./build/examples/ulmora_example_mip_older
