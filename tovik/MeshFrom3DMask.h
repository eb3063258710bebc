// Voxel-face mesh builder: turns the voxels of a 3-D mask that equal a foreground value
// into the closed triangle surface made of their exposed faces.
//
// Contract
// - The mask is borrowed (never copied, never freed) and indexed mask[z][y][x]: an array
//   of Z pointers to arrays of Y pointers to rows of X elements, x fastest.
// - Corner (a, b, c), 0 <= a <= X, 0 <= b <= Y, 0 <= c <= Z, is shared by voxels a - 1 and
//   a along x (likewise y, z) and lies at ((a - 0.5) dx, (b - 0.5) dy, (c - 0.5) dz),
//   computed in double and stored as float. Voxel (x, y, z) is centred at
//   (x dx, y dy, z dz).
// - A face of a foreground voxel is exposed when the voxel across it is not foreground
//   or lies outside the grid. Each exposed face gives two triangles (C1, C2, C3) and
//   (C1, C3, C4); corners get 0-based vertex indices in the order of first use, voxels
//   are visited z outermost, x innermost, and their faces in the order -x, +x, -y, +y,
//   -z, +z. Triangles face outward on -x, +y, -z faces and inward on +x, -y, +z faces;
//   the first triangle is always an outward -x triangle, so orienting the surface
//   consistently from face 0 turns every triangle outward.
// - faceVoxels[i] holds, in v[0], v[1], v[2], the (x, y, z) of the voxel whose face
//   produced triangle i.
// - Degenerate input: an empty mask (no foreground voxel), a null mask or a size below 1
//   leaves the three output vectors empty. Only voxels inside the grid are ever read.
// - Voxels that touch only along an edge or at a corner share corners, so the surface is
//   then non-manifold there; the mask's producer avoids such contacts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Orv_MeshRecords.h"

template <typename T>
class CMeshFrom3DMask {
 public:
  CMeshFrom3DMask() {}
  ~CMeshFrom3DMask() {}

  // Stores the arguments; the mask must stay valid while GetMesh2 runs.
  void SetMask(T*** mask_, int X_, int Y_, int Z_, T foreground_, double dx_, double dy_,
               double dz_) {
    mask = mask_;
    X = X_;
    Y = Y_;
    Z = Z_;
    foreground = foreground_;
    dx = dx_;
    dy = dy_;
    dz = dz_;
  }

  // Empties the three vectors and fills them with the exposed-face surface.
  void GetMesh2(std::vector<PointCoordinateData>& points, std::vector<TriangleFaceData>& faces,
                std::vector<TriangleFaceData>& faceVoxels) const;

 private:
  T*** mask = nullptr;
  int X = 0;
  int Y = 0;
  int Z = 0;
  T foreground = T();
  double dx = 1.0;
  double dy = 1.0;
  double dz = 1.0;
};

template <typename T>
void CMeshFrom3DMask<T>::GetMesh2(std::vector<PointCoordinateData>& points,
                                  std::vector<TriangleFaceData>& faces,
                                  std::vector<TriangleFaceData>& faceVoxels) const {
  points.clear();
  faces.clear();
  faceVoxels.clear();
  if (mask == nullptr || X < 1 || Y < 1 || Z < 1) return;

  // Corner indices. A corner of plane c is used only by voxel slices c - 1 and c, and the
  // slices are visited in increasing z, so two corner planes suffice: plane z (lower) and
  // plane z + 1 (upper). The indices handed out are those of a full corner grid.
  const std::size_t planeSize = static_cast<std::size_t>(X + 1) * static_cast<std::size_t>(Y + 1);
  std::vector<int> lower(planeSize, -1);
  std::vector<int> upper(planeSize, -1);
  int nextIndex = 0;

  // Corner (a, b, c) with c == z (lower plane) or c == z + 1 (upper plane).
  auto cornerIndex = [&](int a, int b, int c, int z) -> int {
    std::vector<int>& plane = (c == z) ? lower : upper;
    int& slot = plane[static_cast<std::size_t>(b) * static_cast<std::size_t>(X + 1) +
                      static_cast<std::size_t>(a)];
    if (slot < 0) {
      slot = nextIndex++;
      PointCoordinateData p;
      p.p[0] = static_cast<float>((a - 0.5) * dx);
      p.p[1] = static_cast<float>((b - 0.5) * dy);
      p.p[2] = static_cast<float>((c - 0.5) * dz);
      points.push_back(p);
    }
    return slot;
  };

  // Corner offsets (a - x, b - y, c - z) of C1..C4 for the six faces, in visiting order.
  static const int kCorners[6][4][3] = {
      {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},  // -x
      {{1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}},  // +x
      {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}},  // -y
      {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},  // +y
      {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}},  // -z
      {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}},  // +z
  };

  for (int z = 0; z < Z; ++z) {
    if (z > 0) {
      lower.swap(upper);
      std::fill(upper.begin(), upper.end(), -1);
    }
    for (int y = 0; y < Y; ++y) {
      const T* row = mask[z][y];
      for (int x = 0; x < X; ++x) {
        if (!(row[x] == foreground)) continue;
        const bool exposed[6] = {
            x == 0 || !(row[x - 1] == foreground),
            x == X - 1 || !(row[x + 1] == foreground),
            y == 0 || !(mask[z][y - 1][x] == foreground),
            y == Y - 1 || !(mask[z][y + 1][x] == foreground),
            z == 0 || !(mask[z - 1][y][x] == foreground),
            z == Z - 1 || !(mask[z + 1][y][x] == foreground),
        };
        for (int f = 0; f < 6; ++f) {
          if (!exposed[f]) continue;
          int c[4];
          for (int k = 0; k < 4; ++k) {
            c[k] = cornerIndex(x + kCorners[f][k][0], y + kCorners[f][k][1],
                               z + kCorners[f][k][2], z);
          }
          const TriangleFaceData voxel = {{x, y, z}};
          const TriangleFaceData t1 = {{c[0], c[1], c[2]}};
          const TriangleFaceData t2 = {{c[0], c[2], c[3]}};
          faces.push_back(t1);
          faceVoxels.push_back(voxel);
          faces.push_back(t2);
          faceVoxels.push_back(voxel);
        }
      }
    }
  }
}
