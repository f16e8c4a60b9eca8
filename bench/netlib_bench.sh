#!/usr/bin/env bash
# Times the Netlib set against Clp: installs Debian's coinor-clp (the `clp`
# program, for this benchmark only), builds the benchmark and runs it with
# the arguments given (see bench/netlib_bench.cpp), for example
#   bash bench/netlib_bench.sh jobs=8
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clp >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends coinor-clp >/dev/null
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DULMORA_BUILD_BENCH=ON >/dev/null
cmake --build build --target ulmora_netlib_bench
exec ./build/bench/ulmora_netlib_bench "$@"
