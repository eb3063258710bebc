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

# Drumlo: the Tovik surface decimated to 10% of its triangles (quadric error, minimum corner
# angle 0.1 rad, edges up to 20 mm), with its decimation matrix.
"$bin/Drumlo" "$out/example_label1.obj" 2 0.1 0.1 20 "$out/example_label1_decimated.obj" \
  "$out/example_label1_decimation.raw"
tris_in=$(awk 'NR == 1 { n = $7 } NR == 2 * n + 3 { print $1; exit }' "$out/example_label1.obj")
tris_out=$(awk 'NR == 1 { n = $7 } NR == 2 * n + 3 { print $1; exit }' "$out/example_label1_decimated.obj")
echo "Drumlo: $tris_in triangles -> $tris_out, surface $out/example_label1_decimated.obj," \
  "decimation matrix $out/example_label1_decimation.raw"

# Selvar: dense correspondence between the Tovik surface and a coarser copy of it (Drumlo at
# 60%), eigen orders 5 to 10, uniform start weights, with both correspondence maps.
"$bin/Drumlo" "$out/example_label1.obj" 2 0.6 0.1 10 "$out/example_label1_coarse.obj"
"$bin/Selvar" "$out/example_label1.obj" "$out/example_label1_coarse.obj" -1 -1 10 5 0.05 2 3 \
  "$out/SourceEF.raw" "$out/TargetEF.raw" "$out/SourceWeight.raw" "$out/TargetWeight.raw" \
  "$out/S2T.obj" "$out/T2S.obj" "$out/S2TMap.raw" "$out/T2SMap.raw" > "$out/selvar.log"
echo "Selvar: maps $out/S2TMap.raw and $out/T2SMap.raw, moved surfaces $out/S2T.obj and" \
  "$out/T2S.obj, weights and eigenfunctions beside them (progress log $out/selvar.log)"
