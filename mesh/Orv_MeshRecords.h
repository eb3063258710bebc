// Flat point and triangle records through which meshes travel between producers
// (readers, the voxel-face mesh builder, up-sampling) and consumers (the geodesic mesh,
// the polygon object writer). Plain aggregates, held by value in std::vector.
#pragma once

// x, y, z in that order; also carries a normal where a reader or writer passes normals.
struct PointCoordinateData {
  float p[3];
};

// 0-based indices of the triangle's vertices 0, 1 and 2 in that order (the order fixes
// the face's orientation). The voxel-face mesh builder also uses it as an (x, y, z)
// voxel triple.
struct TriangleFaceData {
  int v[3];
};
