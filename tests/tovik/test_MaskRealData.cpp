// Mask operations and the voxel-face builder on real labelled volumes (skipped when the
// shared data is absent): the largest region agrees with an independent 26-connected
// union-find labelling (tie rule included), the surface has one square per exposed face
// and no open edge, and the closing of the region contains it and has no one-voxel hole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "MaskOperations.h"
#include "MeshFrom3DMask.h"
#include "VoxelTestVolumes.h"
#include "analyze.h"
#include "orv_run.h"

using voxeltest::Volume;

namespace {

// Components of the voxels where in[i] is set, 26-connected, by union-find; returns for
// each voxel its component's root (-1 outside).
std::vector<int> UnionFind26(const std::vector<char>& in, int X, int Y, int Z) {
  const int n = X * Y * Z;
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  std::function<int(int)> find = [&](int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < Y; ++y)
      for (int x = 0; x < X; ++x) {
        const int i = x + X * (y + Y * z);
        if (!in[i]) continue;
        for (int dz = -1; dz <= 1; ++dz)
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int a = x + dx, b = y + dy, c = z + dz;
              if (a < 0 || b < 0 || c < 0 || a >= X || b >= Y || c >= Z) continue;
              const int j = a + X * (b + Y * c);
              if (in[j]) parent[find(j)] = find(i);
            }
      }
  std::vector<int> root(n, -1);
  for (int i = 0; i < n; ++i)
    if (in[i]) root[i] = find(i);
  return root;
}

struct RealCase {
  const char* file;
  int label;
};

}  // namespace

TEST(MaskOpsRealData, LargestRegionSurfaceAndClosing) {
  const std::vector<RealCase> cases = {
      {"volumes/aal_hippoL_u8.hdr", 37},  {"volumes/aal_hippoL_u8.hdr", 41},
      {"volumes/aal_hippoL_i16_be.hdr", 37}, {"volumes/itk_kmeans_seg.hdr", 0},
      {"volumes/itk_kmeans_seg.hdr", 3},  {"volumes/nibabel_standard.hdr", 255},
  };
  int ran = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file << " label " << c.label);
    const std::string path = orvtest::SharedData(c.file);
    if (path.empty()) continue;
    AnalyzeIOClass io;
    AnalyzeImage image;
    ASSERT_EQ(io.readImage(path.c_str(), &image, true), 0);
    const int dx = image.header.dim[1], dy = image.header.dim[2], dz = image.header.dim[3];
    const int X = dx + 10, Y = dy + 10, Z = dz + 10;

    Volume<int> labels(X, Y, Z, 1);
    std::vector<char> in(static_cast<std::size_t>(X) * Y * Z, 0);
    for (int z = 0; z < dz; ++z)
      for (int y = 0; y < dy; ++y)
        for (int x = 0; x < dx; ++x)
          if (static_cast<int>(io.getVoxelValue(&image, x, y, z)) == c.label) {
            labels.at(x + 5, y + 5, z + 5) = -1;
            in[(x + 5) + X * ((y + 5) + Y * (z + 5))] = 1;
          }
    if (labels.Count(-1) == 0) continue;
    ++ran;

    // Reference: the largest union-find component; among equal sizes the one whose first
    // voxel in scan order comes first.
    const std::vector<int> root = UnionFind26(in, X, Y, Z);
    std::map<int, std::pair<int, int>> comp;  // root -> (size, first voxel)
    for (int i = 0; i < static_cast<int>(root.size()); ++i) {
      if (root[i] < 0) continue;
      auto it = comp.find(root[i]);
      if (it == comp.end()) comp[root[i]] = {1, i};
      else ++it->second.first;
    }
    int best = -1;
    for (const auto& e : comp)
      if (best < 0 || e.second.first > comp[best].first ||
          (e.second.first == comp[best].first && e.second.second < comp[best].second))
        best = e.first;

    FindLargestConnectedRegion(labels.data(), X, Y, Z);
    Volume<bool> mask(X, Y, Z, false);
    std::size_t mismatches = 0, kept = 0;
    for (int z = 0; z < Z; ++z)
      for (int y = 0; y < Y; ++y)
        for (int x = 0; x < X; ++x) {
          const int i = x + X * (y + Y * z);
          const bool want = root[i] == best;
          const int v = labels.at(x, y, z);
          mismatches += (v == -1) != want || (v != -1 && v != 1);
          mask.at(x, y, z) = v == -1;
          kept += want;
        }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(mask.Count(true), kept);

    // Surface: two triangles per exposed voxel face, every edge on an even number of
    // triangles (2, or 4 where voxels touch along an edge only).
    std::size_t exposed = 0;
    for (int z = 1; z < Z - 1; ++z)
      for (int y = 1; y < Y - 1; ++y)
        for (int x = 1; x < X - 1; ++x)
          if (mask.at(x, y, z))
            exposed += !mask.at(x - 1, y, z) + !mask.at(x + 1, y, z) + !mask.at(x, y - 1, z) +
                       !mask.at(x, y + 1, z) + !mask.at(x, y, z - 1) + !mask.at(x, y, z + 1);
    CMeshFrom3DMask<bool> builder;
    builder.SetMask(mask.data(), X, Y, Z, true, image.header.pixdim[1], image.header.pixdim[2],
                    image.header.pixdim[3]);
    std::vector<PointCoordinateData> points;
    std::vector<TriangleFaceData> faces, voxels;
    builder.GetMesh2(points, faces, voxels);
    EXPECT_EQ(faces.size(), 2 * exposed);
    std::map<std::pair<int, int>, int> edges;
    for (const auto& f : faces)
      for (int k = 0; k < 3; ++k) {
        const int a = std::min(f.v[k], f.v[(k + 1) % 3]), b = std::max(f.v[k], f.v[(k + 1) % 3]);
        ++edges[{a, b}];
      }
    for (const auto& e : edges) {
      ASSERT_TRUE(e.second == 2 || e.second == 4) << e.second;
    }

    // Closing: contains the region, and leaves no one-voxel hole.
    Volume<bool> closed(X, Y, Z, false);
    closed.Paint([&](int x, int y, int z) { return mask.at(x, y, z); }, true);
    MaskClosing(closed.data(), X, Y, Z);
    for (int z = 0; z < Z; ++z)
      for (int y = 0; y < Y; ++y)
        for (int x = 0; x < X; ++x)
          if (mask.at(x, y, z)) {
            ASSERT_TRUE(closed.at(x, y, z)) << x << " " << y << " " << z;
          }
    testing::internal::CaptureStdout();
    DetectInteriorPoints(closed.data(), X, Y, Z);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
  if (ran == 0) GTEST_SKIP() << "shared volumes not available";
}
