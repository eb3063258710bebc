// Mask operations that run the level set: the two contact repairs, the level-set based
// largest-region filter, and the surface of level-set results.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FixedTopologyFastLevelSet3D.h"
#include "MaskOperations.h"
#include "MeshFrom3DMask.h"
#include "VoxelTestVolumes.h"

using voxeltest::Ball;
using voxeltest::CoutCapture;
using voxeltest::Volume;

namespace {

// The lines of `text` that start with "Iter " or "Case " (the level set's own sweep
// numbers are left out).
std::vector<std::string> RepairLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Iter ", 0) == 0 || line.rfind("Case ", 0) == 0) out.push_back(line);
  return out;
}

bool IsSubset(const Volume<bool>& a, const Volume<bool>& b) {
  for (int z = 0; z < a.Z(); ++z)
    for (int y = 0; y < a.Y(); ++y)
      for (int x = 0; x < a.X(); ++x)
        if (a.at(x, y, z) && !b.at(x, y, z)) return false;
  return true;
}

}  // namespace

TEST(MaskOpsContactRepair, ReportsContactsPassByPass) {
  enum Which { kForeground, kBackground };
  struct Case {
    const char* name;
    Which which;
    int N;
    std::function<void(Volume<bool>&)> paint;
    std::vector<std::string> expected;  // "Iter" and "Case" lines of the whole run
    std::vector<std::array<int, 3>> removed;  // voxels that leave the mask
  };
  auto pass = [](int n, std::vector<std::string> cases) {
    std::vector<std::string> lines = {"Iter " + std::to_string(n) + " for mask modification"};
    lines.insert(lines.end(), cases.begin(), cases.end());
    return lines;
  };
  auto thrice = [&](std::vector<std::string> cases) {
    std::vector<std::string> all;
    for (int n = 1; n <= 3; ++n) {
      auto p = pass(n, cases);
      all.insert(all.end(), p.begin(), p.end());
    }
    return all;
  };
  auto Concat = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // The simple-point tests refuse to cut the last 26-connection between two parts, so
  // such contacts persist through all three passes.
  const std::vector<Case> cases = {
      {"no contact: one pass, nothing else", kForeground, 12,
       [](Volume<bool>& v) { v.Paint(Ball(6, 6, 5, 9), true); }, pass(1, {}), {}},
      {"corner contact between two cubes, reported from both voxels", kForeground, 10,
       [](Volume<bool>& v) { v.Box(3, 3, 3, 4, 4, 4, true); v.Box(5, 5, 5, 6, 6, 6, true); },
       thrice({"Case 1 at 4 4  4", "Case 1 at 5 5  5"}), {}},
      // The bottom contact voxels can leave (the bars stay 26-connected through the upper
      // contact); the upper contact is the bars' last link and persists.
      {"edge contacts between two bars, in scan order", kForeground, 9,
       [](Volume<bool>& v) { v.Box(2, 2, 2, 3, 3, 3, true); v.Box(4, 4, 2, 5, 5, 3, true); },
       Concat({pass(1, {"Case 2 at 3 3  2", "Case 2 at 4 4  2", "Case 2 at 3 3  3", "Case 2 at 4 4  3"}),
               pass(2, {"Case 2 at 3 3  3", "Case 2 at 4 4  3"}), pass(3, {"Case 2 at 3 3  3", "Case 2 at 4 4  3"})}),
       {{3, 3, 2}, {4, 4, 2}}},
      {"background: no contact", kBackground, 12,
       [](Volume<bool>& v) { v.Box(2, 2, 2, 8, 8, 8, true); v.at(5, 5, 5) = false; }, pass(1, {}), {}},
      {"background: two holes touching at a corner", kBackground, 10,
       [](Volume<bool>& v) { v.Box(2, 2, 2, 7, 7, 7, true); v.at(4, 4, 4) = false; v.at(5, 5, 5) = false; },
       thrice({"Case 1 at 4 4  4", "Case 1 at 5 5  5"}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Volume<bool> mask(c.N, c.N, c.N, false), before(c.N, c.N, c.N, false);
    c.paint(mask);
    c.paint(before);
    for (const auto& r : c.removed) before.at(r[0], r[1], r[2]) = false;
    std::string text;
    {
      CoutCapture out;
      if (c.which == kForeground) ModifyMaskForGoodMesh(mask.data(), c.N, c.N, c.N);
      else ModifyBackgroundForGoodMesh(mask.data(), c.N, c.N, c.N);
      text = out.str();
    }
    EXPECT_EQ(RepairLines(text), c.expected);
    EXPECT_EQ(mask.Where(true), before.Where(true));
    if (c.expected.size() == 1) {
      EXPECT_EQ(text, c.expected[0] + "\n");
    }
  }
}

// Regions that reach the grid border: nothing is read or written outside the grid (the
// sanitizer build checks), and the foreground repair only ever removes voxels.
TEST(MaskOpsContactRepair, RegionsOnTheGridBorder) {
  const int N = 6;
  Volume<bool> mask(N, N, N, false), before(N, N, N, false);
  for (Volume<bool>* v : {&mask, &before}) {
    v->Box(0, 0, 0, 2, 2, 5, true);
    v->at(3, 3, 1) = true;  // edge contact with the bar
    v->at(5, 5, 5) = true;  // grid corner
    v->at(4, 4, 4) = true;  // corner contact with it
  }
  CoutCapture out;
  ModifyMaskForGoodMesh(mask.data(), N, N, N);
  EXPECT_TRUE(IsSubset(mask, before));
  Volume<bool> bg(N, N, N, true);
  bg.at(0, 0, 0) = false;
  bg.at(1, 1, 1) = false;
  bg.at(5, 5, 4) = false;
  ModifyBackgroundForGoodMesh(bg.data(), N, N, N);
  DetectInteriorPoints(bg.data(), N, N, N);
  EXPECT_FALSE(RepairLines(out.str()).empty());
}

TEST(MaskOpsLargestRegion2, KeepsTheLargestGrownRegion) {
  struct Case {
    const char* name;
    int N;
    std::function<void(Volume<bool>&)> paint;
    std::function<void(Volume<bool>&)> expected;
  };
  const std::vector<Case> cases = {
      {"larger of two balls", 22,
       [](Volume<bool>& v) { v.Paint(Ball(5, 5, 5, 5), true); v.Paint(Ball(14, 14, 13, 16), true); },
       [](Volume<bool>& v) { v.Paint(Ball(14, 14, 13, 16), true); }},
      {"tie: the earlier seed in scan order wins", 12,
       [](Volume<bool>& v) { v.Box(7, 2, 2, 9, 4, 4, true); v.Box(2, 6, 6, 4, 8, 8, true); },
       [](Volume<bool>& v) { v.Box(7, 2, 2, 9, 4, 4, true); }},
      {"no foreground: the mask stays empty", 6, [](Volume<bool>&) {}, [](Volume<bool>&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Volume<bool> mask(c.N, c.N, c.N, false), want(c.N, c.N, c.N, false);
    c.paint(mask);
    c.expected(want);
    CoutCapture out;
    FindLargestConnectedRegion2(mask.data(), c.N, c.N, c.N);
    EXPECT_EQ(mask.Where(true), want.Where(true));
  }
  // A region that reaches the grid border: border voxels are never listed, so the first
  // seed that grows is (1, 1, 0), reaching the 3x4x3 interior of the box. Later seeds on
  // the border regrow (and relabel) the same interior; the result is still the region of
  // the first largest run.
  Volume<bool> mask(7, 6, 5, false), before(7, 6, 5, false);
  for (Volume<bool>* v : {&mask, &before}) {
    v->Box(0, 0, 0, 3, 5, 4, true);
    v->at(6, 5, 4) = true;
  }
  CoutCapture out;
  FindLargestConnectedRegion2(mask.data(), 7, 6, 5);
  EXPECT_TRUE(IsSubset(mask, before));
  EXPECT_EQ(mask.Count(true), 37u);
  EXPECT_TRUE(mask.at(1, 1, 0));
  EXPECT_TRUE(mask.at(3, 4, 3));
}

// The level set keeps regions well-composed, so the voxel-face surface of its result is a
// closed 2-manifold; with the topology tests on, a region grown from a block is one genus-0
// surface whatever the speed's shape.
TEST(MeshFrom3DMask, SurfaceOfLevelSetResultsIsAClosedManifold) {
  const int N = 26;
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pos(4, N - 5), rad(4, 20);
    Volume<float> speed(N, N, N, -1.0f), start(N, N, N, 1.0f);
    speed.Paint(Ball(N / 2, N / 2, N / 2, 9), 1.0f);
    for (int k = 0; k < 12; ++k) speed.Paint(Ball(pos(rng), pos(rng), pos(rng), rad(rng)), 1.0f);
    speed.Paint([&](int x, int y, int z) {  // random holes, clear of the start block
      return std::abs(x - N / 2) + std::abs(y - N / 2) + std::abs(z - N / 2) > 3 && rng() % 7 == 0;
    }, -1.0f);
    // Keep every positive speed two voxels clear of the border.
    speed.Paint([&](int x, int y, int z) {
      return x < 2 || y < 2 || z < 2 || x > N - 3 || y > N - 3 || z > N - 3;
    }, -1.0f);
    start.Box(N / 2 - 1, N / 2 - 1, N / 2 - 1, N / 2 + 1, N / 2 + 1, N / 2 + 1, -1.0f);

    for (bool topology : {true, false}) {
      SCOPED_TRACE(topology ? "topology on" : "topology off");
      CFixedTopologyFastLevelSet3D ls;
      ASSERT_TRUE(ls.Initialize(start.data(), N, N, N, 0.1f));
      ls.SetTopologyFlag(topology);
      ls.setGaussWin(1.0f, 3, 0.5f, 0.5f);
      {
        CoutCapture quiet;
        ls.ComputeGenusZeroSurfaceMultiStage(speed.data(), 8);
        ls.ComputeGenusZeroSurface(speed.data());
      }
      const int* phi = ls.getLevelSetFunction();
      Volume<bool> mask(N, N, N, false);
      mask.Paint([&](int x, int y, int z) { return phi[x + N * (y + N * z)] < 0; }, true);
      CMeshFrom3DMask<bool> builder;
      builder.SetMask(mask.data(), N, N, N, true, 1.0, 1.0, 1.0);
      std::vector<PointCoordinateData> points;
      std::vector<TriangleFaceData> faces, voxels;
      builder.GetMesh2(points, faces, voxels);
      const auto t = voxeltest::Analyse(points, faces);
      EXPECT_TRUE(t.closed);
      EXPECT_TRUE(t.manifold);
      EXPECT_EQ(t.Euler() % 2, 0);
      if (topology) {  // without the tests, holes of the speed may become cavities
        EXPECT_EQ(t.components, 1);
        EXPECT_EQ(t.Euler(), 2);
      }
    }
  }
}
