#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and fuzzes each for SECONDS.
#
#   bash scripts/fuzz.sh SECONDS [TARGET...]
#
# Targets: mps_reader mps_roundtrip options_file tuner_file debug_options
# option_byname (all when none is named). New inputs are kept in
# build-fuzz/corpus/TARGET; a finding stops the run with its input saved.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz.sh SECONDS [TARGET...]}
shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(mps_reader mps_roundtrip options_file tuner_file debug_options option_byname)
fi
bash scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DULMORA_BUILD_TESTS=OFF -DULMORA_BUILD_EXAMPLES=OFF -DULMORA_BUILD_FUZZ=ON \
  -DULMORA_SANITIZE=address,undefined >/dev/null
cmake --build build-fuzz --parallel "${JOBS:-$(nproc)}" --target "${targets[@]/%/_fuzz}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/findings/$t"
  echo "fuzz: $t for ${seconds}s"
  "build-fuzz/tests/fuzz/${t}_fuzz" -max_total_time="$seconds" -max_len=4096 \
    -artifact_prefix="build-fuzz/findings/$t/" "build-fuzz/corpus/$t" "tests/fuzz/corpus/$t"
done
