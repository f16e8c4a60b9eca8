#!/usr/bin/env bash
# Installs the build tools and libraries Ulmora needs from Debian packages.
# Idempotent: does nothing (and prints nothing) when everything is present.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config gfortran
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libopenblas-dev liblapack-dev liblapacke-dev
  libcjson-dev zlib1g-dev
  libmumps-seq-dev
  libmetis-dev
  coinor-libclp-dev coinor-libcoinutils-dev coinor-libosi-dev coinor-libcgl-dev
  clang libomp-dev clang-format clang-tidy python3
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
