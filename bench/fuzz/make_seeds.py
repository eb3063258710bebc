#!/usr/bin/env python3
"""Writes the small seed inputs of the fuzz harnesses into seeds/<reader>/."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def put(kind, name, data):
    path = os.path.join(here, "seeds", kind, name)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def polyobj(points, tris, colours_per_vertex):
    n = len(points)
    out = ["P 0.3 0.7 0.5 100 1 %d" % n]
    out += ["%g %g %g" % p for p in points]
    out += ["%g %g %g" % p for p in points]  # normals
    out.append("")
    out.append("%d" % len(tris))
    if colours_per_vertex:
        out.append("2 " + " ".join("0 0.5 0.75 1" for _ in points))
    else:
        out.append("0 1 1 1 1")
    out.append(" ".join(str(3 * (i + 1)) for i in range(len(tris))))
    out.append(" ".join("%d %d %d" % t for t in tris))
    return "\n".join(out) + "\n"


tet_p = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)]
tet_t = [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)]
oct_p = [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)]
oct_t = [(0, 2, 4), (2, 1, 4), (1, 3, 4), (3, 0, 4), (2, 0, 5), (1, 2, 5), (3, 1, 5), (0, 3, 5)]
put("obj", "tet.obj", polyobj(tet_p, tet_t, True))
put("obj", "oct.obj", polyobj(oct_p, oct_t, False))


def subdivide(points, tris):
    """Splits every triangle into four at its edge midpoints (pushed onto the unit sphere)."""
    pts = list(points)
    mid = {}

    def m(a, b):
        key = (min(a, b), max(a, b))
        if key not in mid:
            p = [(pts[a][k] + pts[b][k]) / 2 for k in range(3)]
            r = sum(c * c for c in p) ** 0.5
            pts.append(tuple(round(c / r, 4) for c in p))
            mid[key] = len(pts) - 1
        return mid[key]

    out = []
    for a, b, c in tris:
        ab, bc, ca = m(a, b), m(b, c), m(c, a)
        out += [(a, ab, ca), (ab, b, bc), (ca, bc, c), (ab, bc, ca)]
    return pts, out


sub_p, sub_t = subdivide(oct_p, oct_t)
put("obj", "oct_sub.obj", polyobj(sub_p, sub_t, True))


def ply(points, tris):
    out = ["ply", "format ascii 1.0", "element vertex %d" % len(points),
           "property float x", "property float y", "property float z",
           "element face %d" % len(tris), "property list uchar int vertex_indices", "end_header"]
    out += ["%g %g %g" % p for p in points]
    out += ["3 %d %d %d" % t for t in tris]
    return "\n".join(out) + "\n"


put("ply", "tet.ply", ply(tet_p, tet_t))
put("ply", "oct.ply", ply(oct_p, oct_t))
put("ply", "oct_sub.ply", ply(sub_p, sub_t))


def analyze(dims, datatype, big, voxels, offset=0.0):
    e = ">" if big else "<"
    h = bytearray(348)
    struct.pack_into(e + "i", h, 0, 348)
    h[38] = ord("r")
    struct.pack_into(e + "8h", h, 40, 3, dims[0], dims[1], dims[2], 1, 0, 0, 0)
    bits = {2: 8, 4: 16, 8: 32, 16: 32}[datatype]
    struct.pack_into(e + "hh", h, 70, datatype, bits)
    struct.pack_into(e + "8f", h, 76, 0, 1, 1, 1, 0, 0, 0, 0)
    struct.pack_into(e + "f", h, 108, offset)
    code = {2: "B", 4: "h", 8: "i", 16: "f"}[datatype]
    img = b"\0" * int(offset) + struct.pack(e + "%d%s" % (len(voxels), code), *voxels)
    return bytes(h) + img


vox = [0, 1, 2, 1, 0, 3, 1, 1]
put("analyze", "u8_le.bin", analyze((2, 2, 2), 2, False, vox))
put("analyze", "s16_be.bin", analyze((2, 2, 2), 4, True, vox))
put("analyze", "s32_le_off.bin", analyze((2, 2, 2), 8, False, vox, 4.0))
put("analyze", "f32_be.bin", analyze((2, 2, 2), 16, True, [float(v) for v in vox]))
put("weights", "four.bin", bytes([4]) + struct.pack("<4d", 1.0, 0.5, 2.0, 1e-3))
put("weights", "none.bin", bytes([0]))
