#!/usr/bin/env bash
# Times the MILP suite against Cbc: installs Debian's coinor-cbc (the `cbc`
# program, for this benchmark only) when it is missing, builds the benchmark
# and runs it with the arguments given (see bench/miplib_bench.cpp), e.g.
#   bash bench/miplib_bench.sh jobs=8 threads=1,2,4,8
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v cbc >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends coinor-cbc >/dev/null
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DULMORA_BUILD_BENCH=ON >/dev/null
cmake --build build --target ulmora_miplib_bench
export OPENBLAS_CORETYPE=Haswell
exec ./build/bench/ulmora_miplib_bench "$@"
