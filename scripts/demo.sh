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

# Tovik: label 1 (a peanut) of the bundled labelled volume -> smoothed closed surface, with
# the raw boundary surface of the region and the final mask beside it.
# (examples/example_labels.hdr/.img are made by examples/make_example_volume.cpp.)
"$bin/Tovik" examples/example_labels 1 0 50 3 3 0 1 "$out/example_label1.obj" 0 0 \
  "$out/example_label1_boundary.obj" "$out/example_label1_mask" > "$out/tovik.log"
grep 'Euler Number' "$out/tovik.log"
echo "Tovik: surface written to $out/example_label1.obj (boundary surface $out/example_label1_boundary.obj," \
  "mask $out/example_label1_mask.hdr/.img, progress log $out/tovik.log)"
