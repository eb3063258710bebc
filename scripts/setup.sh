#!/usr/bin/env bash
# Shared set-up of demo.sh and test.sh: installs the Debian packages the build needs
# (only those that are missing) and configures and builds one build directory.
#   orv_install_dependencies
#   orv_build DIR BUILD_TYPE [extra cmake arguments...]
# The build runs CMAKE_BUILD_PARALLEL_LEVEL jobs where that is set, one per core otherwise.
set -euo pipefail

ORV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ORV_PACKAGES=(cmake make g++ pkgconf libgtest-dev libsuperlu-dev libarpack2-dev liblapack-dev
              libblas-dev libopenblas-serial-dev libtnt-dev libjama-dev)

orv_install_dependencies() {
  local missing=()
  for p in "${ORV_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

orv_build() {
  local dir=$1 type=$2
  shift 2
  cmake -S "$ORV_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
  cmake --build "$dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
}
