#!/usr/bin/env bash
# Installs what is missing, builds in Release, and runs the suite's main job on the bundled
# small example. Results go to out/demo/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$ORV_ROOT"
orv_install_dependencies
orv_build build-release Release -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCH=OFF
bin=build-release/bin
out=out/demo
mkdir -p "$out"
