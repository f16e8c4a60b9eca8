#!/usr/bin/env bash
# Configures and builds Ulmora in build/ (Ninja, all cores); ULMORA_WERROR=ON
# makes warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DULMORA_WERROR="${ULMORA_WERROR:-OFF}" >/dev/null
cmake --build build --parallel "$(nproc)"
