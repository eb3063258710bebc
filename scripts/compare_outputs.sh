#!/usr/bin/env bash
# Runs Tovik, Drumlo and Selvar of two builds on the same inputs and compares what they write,
# to show that a change leaves the programs' outputs as they were.
#
#   scripts/compare_outputs.sh [options] BEFORE AFTER
#
# BEFORE and AFTER are build folders (holding bin/Tovik, bin/Drumlo, bin/Selvar) or the bin
# folders themselves. Cases: the bundled example volume, small generated volumes (balls, a torus,
# a hollow ball, two regions, a grooved block) run with the options the end-to-end tests use,
# the real volumes of ../shared/data/volumes, a few real meshes of ../shared/data/meshes_polyobj
# for Drumlo and Selvar. Selvar's inputs (coarse copies made by Drumlo) are made once, by the
# BEFORE build, and handed to both.
#
# Every output file is compared byte for byte. A file that differs is reported with the size
# of the difference: for .obj files the largest difference of a number over the largest number
# of the file; for raw double files (Selvar's eigenfunctions and weights, Drumlo's matrix) the
# largest |a - b| over the largest |a| of the file, Selvar's eigenfunctions each up to its sign
# (the solver may return either); Selvar's maps by the points they give on the other surface,
# over its bounding box (a point on a shared edge or corner has several equal records). With
# --raw-tol T a raw double file within relative T counts as agreeing; .obj files must agree byte
# for byte. Standard output is compared too; a log that differs is listed but does not fail
# the run (use --logs to make it fail).
#
# Options:
#   --quick       skip the larger cases (real volumes at NumEV 100, the 37k bunny)
#   --raw-tol T   relative tolerance for raw double files (default 0: bytes must agree)
#   --logs        a differing standard output fails the comparison
#   --keep DIR    keep the outputs in DIR (default: a temporary folder, removed at the end)
#   --only LIST   comma-separated programs to run (tovik,drumlo,selvar; default all)
# Exit status: 0 when everything agrees, 1 when an output differs or a run fails on one side
# only, 2 for wrong arguments.
set -uo pipefail

usage() { sed -n '2,32p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }

quick=0 rawtol=0 logsfail=0 keep="" only="tovik,drumlo,selvar"
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --raw-tol) rawtol=${2:?}; shift ;;
    --logs) logsfail=1 ;;
    --keep) keep=${2:?}; shift ;;
    --only) only=${2:?}; shift ;;
    -h|--help) usage ;;
    -*) echo "unknown option $1" >&2; usage ;;
    *) args+=("$1") ;;
  esac
  shift
done
[ ${#args[@]} -eq 2 ] || usage

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
data=$(cd "$root/.." && pwd)/shared/data
[ -d "$data" ] || data=""

bindir() {
  local d=$1
  if [ -x "$d/bin/Tovik" ] || [ -x "$d/bin/Selvar" ] || [ -x "$d/bin/Drumlo" ]; then d=$d/bin; fi
  (cd "$d" 2>/dev/null && pwd) || { echo "no such folder: $1" >&2; exit 2; }
}
before=$(bindir "${args[0]}")
after=$(bindir "${args[1]}")
for prog in Tovik Drumlo Selvar; do
  p=$(echo "$prog" | tr 'A-Z' 'a-z')
  case ",$only," in *",$p,"*) ;; *) continue ;; esac
  for d in "$before" "$after"; do
    [ -x "$d/$prog" ] || { echo "missing $d/$prog" >&2; exit 2; }
  done
done
wants() { case ",$only," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }

if [ -n "$keep" ]; then
  work=$keep
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/compare_outputs.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/in" "$work/before" "$work/after"

# Compares two files; prints nothing when their bytes agree, otherwise one line saying how
# far apart they are. Exit 0 when they agree (or raw doubles within the tolerance), 1 if not.
cat > "$work/compare.py" <<'EOF'
import sys, array, math, re

def read_polyobj(path):
    t = open(path).read().split()
    n = int(t[6])
    P = [tuple(map(float, t[7 + 3 * i:10 + 3 * i])) for i in range(n)]
    k = 7 + 6 * n
    nf = int(t[k])
    flag = int(t[k + 1])
    k += 2 + (4 * n if flag == 2 else 4 if flag == 1 else 0) + nf
    F = [tuple(map(int, t[k + 3 * i:k + 3 * i + 3])) for i in range(nf)]
    return P, F

def numbers(path):
    with open(path, 'rb') as f:
        return f.read()

a_path, b_path, tol = sys.argv[1], sys.argv[2], float(sys.argv[3])
a, b = numbers(a_path), numbers(b_path)
if a == b:
    sys.exit(0)
raw = a_path.endswith('.raw')
if raw:
    if len(a) != len(b) or len(a) % 8:
        print('sizes %d and %d bytes' % (len(a), len(b)))
        sys.exit(1)
    x, y = array.array('d'), array.array('d')
    x.frombytes(a)
    y.frombytes(b)
    # Selvar's map files: per vertex a face of the other surface and three barycentric
    # weights. A point on an edge or at a corner has several equal records, so the maps are
    # compared by the points they give, over the other surface's bounding box.
    other = {'S2TMap.raw': 5, 'T2SMap.raw': 4}.get(a_path.rsplit('/', 1)[-1])
    if other is not None and len(sys.argv) > 5 and len(x) % 4 == 0:
        P, F = read_polyobj(sys.argv[other])
        lo = [min(p[c] for p in P) for c in range(3)]
        hi = [max(p[c] for p in P) for c in range(3)]
        diag = math.sqrt(sum((hi[c] - lo[c]) ** 2 for c in range(3))) or 1.0
        worst, faces, weights = 0.0, 0, 0.0
        for r in range(len(x) // 4):
            u, v = x[4 * r:4 * r + 4], y[4 * r:4 * r + 4]
            if u[0] != v[0]:
                faces += 1
            else:
                weights = max(weights, max(abs(u[j] - v[j]) for j in range(1, 4)))
            pu = [sum(u[1 + j] * P[F[int(u[0])][j]][c] for j in range(3)) for c in range(3)]
            pv = [sum(v[1 + j] * P[F[int(v[0])][j]][c] for j in range(3)) for c in range(3)]
            worst = max(worst, max(abs(pu[c] - pv[c]) for c in range(3)) / diag)
        print('%d of %d records on another face (a point on a shared edge or corner), weights on '
              'the same face within %.3g, images within %.3g of the bounding box'
              % (faces, len(x) // 4, weights, worst))
        sys.exit(0 if worst <= tol and weights <= tol else 1)
    # Selvar's eigenfunction files: k blocks of n doubles, n from the weight file beside them.
    # An eigenvector's sign is arbitrary (the solver may return either), so each block is
    # compared with the other file's block and with its negation.
    n = len(x)
    m = re.match(r'(.*)EF\.raw$', a_path)
    if m:
        try:
            with open(m.group(1) + 'Weight.raw', 'rb') as f:
                w = len(f.read()) // 8
            if w > 0 and len(x) % w == 0:
                n = w
        except OSError:
            pass
    worst, count, flipped = 0.0, 0, 0
    for start in range(0, len(x), n):
        u, v = x[start:start + n], y[start:start + n]
        scale = max((abs(t) for t in u if math.isfinite(t)), default=0.0) or 1.0
        def dist(sign):
            d = 0.0
            for p, q in zip(u, v):
                if p == sign * q:
                    continue
                d = max(d, abs(p - sign * q) / scale if math.isfinite(p) and math.isfinite(q) else math.inf)
            return d
        same, opposite = dist(1.0), (dist(-1.0) if n != len(x) else math.inf)
        if opposite < same:
            flipped += 1
        count += sum(1 for p, q in zip(u, v) if p != q)
        worst = max(worst, min(same, opposite))
    blocks = len(x) // n
    sign = ', %d of %d eigenfunctions of opposite sign' % (flipped, blocks) if n != len(x) else ''
    print('%d of %d doubles differ, largest |a-b|/max|a| %.3g%s' % (count, len(x), worst, sign))
    sys.exit(0 if worst <= tol else 1)
ta, tb = a.split(), b.split()
if len(ta) != len(tb):
    print('%d and %d tokens' % (len(ta), len(tb)))
    sys.exit(1)
def value(t):
    try:
        return float(t)
    except ValueError:
        return math.nan
scale = max((abs(value(t)) for t in ta if math.isfinite(value(t))), default=0.0) or 1.0
worst, count = 0.0, 0
for u, v in zip(ta, tb):
    if u == v:
        continue
    count += 1
    fu, fv = value(u), value(v)
    worst = max(worst, abs(fu - fv) / scale if math.isfinite(fu) and math.isfinite(fv) else math.inf)
print('%d of %d numbers differ, largest difference %.3g of the largest |number|' % (count, len(ta), worst))
sys.exit(1)
EOF

# Small labelled volumes like those of the end-to-end tests, as u8 Analyze pairs.
cat > "$work/volumes.py" <<'EOF'
import struct, sys, math

def write(name, dims, spacing, label_at):
    X, Y, Z = dims
    hdr = bytearray(348)
    struct.pack_into('<i', hdr, 0, 348)
    struct.pack_into('<i', hdr, 32, 16384)
    hdr[38] = ord('r')
    struct.pack_into('<8h', hdr, 40, 4, X, Y, Z, 1, 0, 0, 0)
    struct.pack_into('<h', hdr, 70, 2)
    struct.pack_into('<h', hdr, 72, 8)
    struct.pack_into('<8f', hdr, 76, 0.0, spacing[0], spacing[1], spacing[2], 1.0, 0, 0, 0)
    img = bytearray(X * Y * Z)
    i = 0
    for z in range(Z):
        for y in range(Y):
            for x in range(X):
                img[i] = label_at(x, y, z)
                i += 1
    struct.pack_into('<i', hdr, 140, max(img))
    open(name + '.hdr', 'wb').write(hdr)
    open(name + '.img', 'wb').write(img)

out = sys.argv[1]
def ball(c, r):
    return lambda x, y, z: 1 if (x - c[0])**2 + (y - c[1])**2 + (z - c[2])**2 <= r * r else 0
write(out + '/ball12', (28, 28, 28), (1, 1, 1), ball((13.5, 13.5, 13.5), 10.5))
write(out + '/ball_aniso', (24, 20, 16), (0.8, 1.0, 1.5), ball((11.5, 9.5, 7.5), 6.2))
def torus(x, y, z):
    rho = math.hypot(x - 15.5, y - 15.5)
    return 1 if math.hypot(rho - 8.0, z - 6.5) <= 3.2 else 0
write(out + '/torus', (32, 32, 14), (1, 1, 1), torus)
def hollow(x, y, z):
    d = math.sqrt((x - 12)**2 + (y - 12)**2 + (z - 12)**2)
    return 1 if 4.0 < d <= 9.5 else 0
write(out + '/hollow', (25, 25, 25), (1, 1, 1), hollow)
def two(x, y, z):
    if (x - 7)**2 + (y - 10)**2 + (z - 10)**2 <= 16: return 2
    if (x - 20)**2 + (y - 10)**2 + (z - 10)**2 <= 36: return 2
    return 0
write(out + '/two_regions', (30, 20, 20), (1, 1, 1), two)
def groove(x, y, z):
    if not (3 <= x <= 16 and 3 <= y <= 12 and 3 <= z <= 12): return 0
    return 0 if (x == 9 and z >= 8) else 1
write(out + '/groove', (20, 16, 16), (1, 1, 1), groove)
EOF

status=0
fails=()
note() { echo "$@"; }

# run NAME PROGRAM ARGS... : runs PROGRAM of both builds with ARGS, in which @OUT@ stands for
# the side's output folder; then compares every file the runs wrote.
run_case() {
  local name=$1 prog=$2
  shift 2
  local side
  rm -f "$work/$name.times"
  for side in before after; do
    local dir=$work/$side/$name bin
    [ $side = before ] && bin=$before || bin=$after
    rm -rf "$dir"
    mkdir -p "$dir"
    local a=() x
    for x in "$@"; do a+=("${x//@OUT@/$dir}"); done
    local t0=$EPOCHREALTIME
    (cd "$dir" && "$bin/$prog" "${a[@]}" > "$dir/stdout.log" 2> "$dir/stderr.log")
    echo $? > "$dir/status"
    local t1=$EPOCHREALTIME
    awk -v s=$side -v a=$t0 -v b=$t1 'BEGIN { printf "%s %.2f\n", s, b - a }' >> "$work/$name.times"
  done
  # Selvar's maps point into the other surface: its two input meshes.
  local meshargs=()
  [ "$prog" = Selvar ] && [ $# -ge 2 ] && meshargs=("$1" "$2")
  local sb sa
  sb=$(cat "$work/before/$name/status")
  sa=$(cat "$work/after/$name/status")
  local msg="" bad=0
  if [ "$sb" != "$sa" ]; then
    msg="exit status $sb before, $sa after"
    bad=1
  fi
  local f rel
  for f in $( (cd "$work/before/$name" && ls; cd "$work/after/$name" && ls) | sort -u); do
    case "$f" in stdout.log|stderr.log|status) continue ;; esac
    if [ ! -e "$work/before/$name/$f" ] || [ ! -e "$work/after/$name/$f" ]; then
      msg="$msg; $f written by one side only"
      bad=1
      continue
    fi
    if ! rel=$(python3 "$work/compare.py" "$work/before/$name/$f" "$work/after/$name/$f" "$rawtol" \
                 "${meshargs[@]}"); then
      msg="$msg; $f: $rel"
      bad=1
    elif [ -n "$rel" ]; then
      msg="$msg; $f within tolerance: $rel"
    fi
  done
  local logs=""
  for f in stdout.log stderr.log; do
    if ! cmp -s "$work/before/$name/$f" "$work/after/$name/$f"; then
      logs="$logs $f"
      [ $logsfail = 1 ] && bad=1
    fi
  done
  [ -n "$logs" ] && msg="$msg; differing log:$logs"
  msg=${msg#; }
  local times
  times=$(awk '{ printf "%s%s %ss", (NR > 1 ? ", " : ""), $1, $2 }' "$work/$name.times")
  if [ $bad = 0 ]; then
    note "same     $name ($times)${msg:+ $msg}"
  else
    note "DIFFERS  $name ($times) $msg"
    fails+=("$name")
    status=1
  fi
}

python3 "$work/volumes.py" "$work/in"
ex=$root/examples/example_labels
vol=$data/volumes

if wants tovik; then
  echo "== Tovik"
  run_case tovik_example_label1 Tovik "$ex" 1 0 50 3 3 0 1 @OUT@/surface.obj 0 0 @OUT@/boundary.obj @OUT@/mask
  run_case tovik_example_label2 Tovik "$ex" 2 1 30 3 3 0 0 @OUT@/surface.obj
  run_case tovik_example_subpixel Tovik "$ex" 1 0 40 2 2 1 1 @OUT@/surface.obj 0 1
  run_case tovik_ball_no_repair Tovik "$work/in/ball12" 1 0 40 1e9 5 0 1 @OUT@/surface.obj
  run_case tovik_ball_repairs Tovik "$work/in/ball12" 1 0 30 1.0 2 0 1 @OUT@/surface.obj
  run_case tovik_ball_threshold_zero Tovik "$work/in/ball12" 1 0 20 0 5 0 1 @OUT@/surface.obj
  run_case tovik_ball_closing Tovik "$work/in/ball12" 1 1 20 1e9 3 0 1 @OUT@/surface.obj 0 1
  run_case tovik_ball_laplacian Tovik "$work/in/ball12" 1 0 10 1.2 3 0 1 @OUT@/surface.obj 1
  run_case tovik_ball_aniso_subpixel Tovik "$work/in/ball_aniso" 1 0 30 2 2 1 1 @OUT@/surface.obj
  run_case tovik_torus_genus_free Tovik "$work/in/torus" 1 1 30 2 3 0 0 @OUT@/surface.obj 0 0 @OUT@/boundary.obj @OUT@/mask
  run_case tovik_torus_genus_zero Tovik "$work/in/torus" 1 1 30 2 3 0 1 @OUT@/surface.obj
  run_case tovik_hollow_pieces Tovik "$work/in/hollow" 1 0 20 3 2 0 0 @OUT@/surface.obj
  run_case tovik_two_regions Tovik "$work/in/two_regions" 2 0 20 1e9 2 0 1 @OUT@/surface.obj
  run_case tovik_groove_closing Tovik "$work/in/groove" 1 1 20 2 2 0 1 @OUT@/surface.obj 0 1
  run_case tovik_empty_label Tovik "$work/in/ball12" 7 0 20 2 2 0 1 @OUT@/surface.obj
  if [ -n "$data" ]; then
    run_case tovik_nibabel Tovik "$vol/nibabel_standard" 255 0 10 3 3 0 1 @OUT@/surface.obj
    run_case tovik_hippo_u8 Tovik "$vol/aal_hippoL_u8" 37 0 50 3 3 0 1 @OUT@/surface.obj 0 0 @OUT@/boundary.obj @OUT@/mask
    run_case tovik_hippo_f32_be_subpixel Tovik "$vol/aal_hippoL_f32_be" 37 1 50 2 1 1 1 @OUT@/surface.obj
    run_case tovik_hippo_i32_laplacian Tovik "$vol/aal_hippoL_i32" 37 0 20 2 2 0 1 @OUT@/surface.obj 1
    run_case tovik_hippo_i16_be_no_repair Tovik "$vol/aal_hippoL_i16_be" 37 0 100 1e9 3 0 1 @OUT@/surface.obj
    if [ $quick = 0 ]; then
      run_case tovik_kmeans_label4_closing Tovik "$vol/itk_kmeans_seg" 4 0 50 3 1 0 0 @OUT@/surface.obj 0 1
      run_case tovik_kmeans_label3_no_repair Tovik "$vol/itk_kmeans_seg" 3 0 100 1e30 3 0 1 @OUT@/surface.obj
    fi
  fi
fi

meshes=$data/meshes_polyobj
if wants drumlo && [ -n "$data" ]; then
  echo "== Drumlo"
  run_case drumlo_hand_shortest Drumlo "$meshes/cgal_hand.obj" 1 0.3 0.1 20 @OUT@/out.obj @OUT@/matrix.raw
  run_case drumlo_elephant_quadric Drumlo "$meshes/cgal_elephant.obj" 2 0.2 0.1 20 @OUT@/out.obj @OUT@/matrix.raw
  run_case drumlo_bones_area Drumlo "$meshes/cgal_bones.obj" 3 0.5 0.2 5 @OUT@/out.obj
  run_case drumlo_head_open Drumlo "$meshes/cgal_head.obj" 2 500 0.1 20 @OUT@/out.obj @OUT@/matrix.raw
  run_case drumlo_bad_method Drumlo "$meshes/cgal_hand.obj" 4 0.3 0.1 20 @OUT@/out.obj
  [ $quick = 0 ] && run_case drumlo_bunny_quadric Drumlo "$meshes/cgal_bunny00.obj" 2 0.1 0.1 20 @OUT@/out.obj @OUT@/matrix.raw
fi

if wants selvar && [ -n "$data" ]; then
  echo "== Selvar"
  # An asymmetric ellipsoid with a bump (no repeated eigenvalues, as in the end-to-end tests)
  # at two resolutions and a sheared copy; coarse copies of real meshes made once, by the
  # BEFORE build's Drumlo. Symmetric shapes (spheres, the eight) are left out: their repeated
  # eigenvalues leave the eigenfunctions, and so the maps, to round-off.
  python3 - "$work/in" "$data/tools" <<'PYEOF'
import math, sys
sys.path.insert(0, sys.argv[2])
from make_icosphere import icosphere
import mesh2obj
out = sys.argv[1]
def ellipsoid(level, shear):
    V, F = icosphere(level)
    dn = math.sqrt(0.5 ** 2 + 0.6 ** 2 + 0.62 ** 2)
    d = (0.5 / dn, 0.6 / dn, 0.62 / dn)
    W = []
    for v in V:
        r = math.sqrt(sum(c * c for c in v))
        u = [c / r for c in v]
        bump = 0.25 * math.exp(-sum((u[k] - d[k]) ** 2 for k in range(3)) / 0.15)
        p = [u[k] * (1.0, 1.3, 1.7)[k] + bump * u[k] for k in range(3)]
        if shear:
            p = [p[0] * 1.1 + 0.05 * p[1] * p[2], p[1], p[2] * 0.95]
        W.append(tuple(p))
    return W, F
for name, level, shear in (('ellipsoid2', 2, False), ('ellipsoid3', 3, False), ('ellipsoid3_sheared', 3, True)):
    V, F = ellipsoid(level, shear)
    mesh2obj.write_polyobj('%s/%s.obj' % (out, name), V, F)
PYEOF
  "$before/Drumlo" "$meshes/npm_bunny.obj" 2 0.7 0.1 20 "$work/in/bunny_coarse.obj" > /dev/null
  "$before/Drumlo" "$meshes/cgal_hand.obj" 2 0.6 0.1 20 "$work/in/hand_coarse.obj" > /dev/null
  # Smooth positive start weights of the sheared ellipsoid.
  python3 - "$work/in/ellipsoid3_sheared.obj" "$work/in/ellipsoid3_sheared_w0.raw" <<'PYEOF'
import array, math, sys
tok = open(sys.argv[1]).read().split()
n = int(tok[6])
w = array.array('d', [1.0 + 0.3 * math.sin(2.0 * float(tok[7 + 3 * i])) * math.cos(1.5 * float(tok[8 + 3 * i]))
                      for i in range(n)])
open(sys.argv[2], 'wb').write(w.tobytes())
PYEOF
  sel_out=(@OUT@/SourceEF.raw @OUT@/TargetEF.raw @OUT@/SourceWeight.raw @OUT@/TargetWeight.raw
           @OUT@/S2T.obj @OUT@/T2S.obj)
  maps=(@OUT@/S2TMap.raw @OUT@/T2SMap.raw)
  in=$work/in
  run_case selvar_ellipsoid_identity Selvar "$in/ellipsoid3.obj" "$in/ellipsoid3.obj" -1 -1 8 3 0.5 2 2 "${sel_out[@]}" "${maps[@]}"
  run_case selvar_ellipsoid_two_resolutions Selvar "$in/ellipsoid2.obj" "$in/ellipsoid3.obj" -1 -1 8 3 0.02 2 4 "${sel_out[@]}" "${maps[@]}"
  run_case selvar_ellipsoid_sheared_weights Selvar "$in/ellipsoid3.obj" "$in/ellipsoid3_sheared.obj" -1 "$in/ellipsoid3_sheared_w0.raw" 10 4 0.05 2 3 "${sel_out[@]}" "${maps[@]}"
  run_case selvar_ellipsoid_source_only Selvar "$in/ellipsoid3.obj" "$in/ellipsoid3_sheared.obj" -1 -1 6 3 0.05 1 2 "${sel_out[@]}" "${maps[@]}" 1
  run_case selvar_bunny_no_maps Selvar "$meshes/npm_bunny.obj" "$in/bunny_coarse.obj" -1 -1 10 6 0.05 1 2 "${sel_out[@]}"
  [ $quick = 0 ] && run_case selvar_hand_coarse Selvar "$meshes/cgal_hand.obj" "$in/hand_coarse.obj" -1 -1 12 6 0.05 2 2 "${sel_out[@]}" "${maps[@]}"
fi

echo
if [ $status = 0 ]; then
  if [ "$rawtol" = 0 ]; then echo "All outputs agree."
  else echo "All outputs agree (raw double files within relative $rawtol)."; fi
else
  echo "Outputs differ in: ${fails[*]}"
fi
[ -n "$keep" ] && echo "Outputs kept in $work"
exit $status
