// The fixed-topology level set: window weights, initial band, sweep semantics, drivers and
// their output, reconstruction of shaped and random masks with and without topology
// control (checked with an independent topology computation), and grid borders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FixedTopologyFastLevelSet3D.h"
#include "VolumeArrays.h"
#include "VoxelRegionTopology.h"
#include "orv_run.h"

using voxeltopo::Region;

namespace {

using Pred = std::function<bool(int, int, int)>;

Region Shape(int X, int Y, int Z, const Pred& inside) {
  Region r{X, Y, Z, std::vector<unsigned char>(static_cast<size_t>(X) * Y * Z, 0)};
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < Y; ++y)
      for (int x = 0; x < X; ++x) r.in[static_cast<size_t>(x) + X * (y + static_cast<size_t>(Y) * z)] = inside(x, y, z);
  return r;
}

Pred BallPred(double c, double r2) {
  return [=](int x, int y, int z) { return (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c) <= r2; };
}

Pred TorusPred(double cx, double cy, double cz, double R, double r) {
  return [=](int x, int y, int z) {
    double q = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) - R;
    return q * q + (z - cz) * (z - cz) <= r * r;
  };
}

// The bounding box of a region, borders included.
Region BoundingBox(const Region& r) {
  int lo[3] = {r.X, r.Y, r.Z}, hi[3] = {-1, -1, -1};
  for (int z = 0; z < r.Z; ++z)
    for (int y = 0; y < r.Y; ++y)
      for (int x = 0; x < r.X; ++x)
        if (r.at(x, y, z)) {
          int c[3] = {x, y, z};
          for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
          }
        }
  return Shape(r.X, r.Y, r.Z, [=](int x, int y, int z) {
    return x >= lo[0] && x <= hi[0] && y >= lo[1] && y <= hi[1] && z >= lo[2] && z <= hi[2];
  });
}

// The 3x3x3 block around the first voxel (scan order) whose whole block is in the region.
Region InnerBlock(const Region& r) {
  for (int z = 1; z < r.Z - 1; ++z)
    for (int y = 1; y < r.Y - 1; ++y)
      for (int x = 1; x < r.X - 1; ++x) {
        bool all = true;
        for (int k = 0; k < 27 && all; ++k) all = r.at(x + k % 3 - 1, y + (k / 3) % 3 - 1, z + k / 9 - 1);
        if (all)
          return Shape(r.X, r.Y, r.Z, [=](int a, int b, int c) {
            return std::abs(a - x) <= 1 && std::abs(b - y) <= 1 && std::abs(c - z) <= 1;
          });
      }
  return Shape(r.X, r.Y, r.Z, [](int, int, int) { return false; });
}

float*** ToImage(const Region& r, float inside, float outside) {
  float*** v = NewVolume3D<float>(r.X, r.Y, r.Z, outside);
  for (int z = 0; z < r.Z; ++z)
    for (int y = 0; y < r.Y; ++y)
      for (int x = 0; x < r.X; ++x)
        if (r.at(x, y, z)) v[z][y][x] = inside;
  return v;
}

Region FromLevelSet(CFixedTopologyFastLevelSet3D& ls, int X, int Y, int Z) {
  const int* phi = ls.getLevelSetFunction();
  Region r{X, Y, Z, std::vector<unsigned char>(static_cast<size_t>(X) * Y * Z, 0)};
  for (size_t i = 0; i < r.in.size(); ++i) r.in[i] = phi[i] < 0;
  return r;
}

// The narrow band is consistent: values are +-1 / +-3, each list holds exactly its +-1
// voxels once, only interior voxels are listed, and every interior voxel with a
// 6-neighbour on the other side is listed.
void ExpectBandConsistent(CFixedTopologyFastLevelSet3D& ls, int X, int Y, int Z) {
  const int* phi = ls.getLevelSetFunction();
  const size_t n = static_cast<size_t>(X) * Y * Z;
  std::vector<int> in = ls.insideList().Contents(), out = ls.outsideList().Contents();
  EXPECT_EQ(in.size(), static_cast<size_t>(ls.insideList().count()));
  std::vector<unsigned char> seen(n, 0);
  for (int v : in) {
    ASSERT_EQ(phi[v], -1) << v;
    ASSERT_EQ(seen[v]++, 0) << v;
  }
  for (int v : out) {
    ASSERT_EQ(phi[v], 1) << v;
    ASSERT_EQ(seen[v]++, 0) << v;
  }
  size_t bad = 0;
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < Y; ++y)
      for (int x = 0; x < X; ++x) {
        size_t v = static_cast<size_t>(x) + X * (y + static_cast<size_t>(Y) * z);
        int p = phi[v];
        if (p != 1 && p != -1 && p != 3 && p != -3) ++bad;
        bool interior = x >= 1 && x <= X - 2 && y >= 1 && y <= Y - 2 && z >= 1 && z <= Z - 2;
        if ((p == 1 || p == -1) && (!interior || !seen[v])) ++bad;
        if (!interior) continue;
        const size_t nb[6] = {v - 1, v + 1, v - X, v + X, v - static_cast<size_t>(X) * Y, v + static_cast<size_t>(X) * Y};
        bool other = false;
        for (size_t w : nb) other = other || ((phi[w] < 0) != (p < 0));
        if (other && p != 1 && p != -1) ++bad;
      }
  EXPECT_EQ(bad, 0u);
}

struct Rebuilt {
  Region region;
  std::string out;
};

// Tovik's first reconstruction: regularity stages 10, 9, 8, then without regularity.
Rebuilt Reconstruct(const Region& target, const Region& start, bool topology) {
  float*** init = ToImage(start, -1.0f, 1.0f);
  float*** speed = ToImage(target, 1.0f, -1.0f);
  CFixedTopologyFastLevelSet3D ls;
  EXPECT_TRUE(ls.Initialize(init, target.X, target.Y, target.Z, 0.1f));
  ls.SetTopologyFlag(topology);
  ls.setGaussWin(1.0f, 3, 0.5f, 0.5f);
  testing::internal::CaptureStdout();
  ls.ComputeGenusZeroSurfaceMultiStage(speed, 8);
  ls.ComputeGenusZeroSurface(speed);
  Rebuilt result{FromLevelSet(ls, target.X, target.Y, target.Z), testing::internal::GetCapturedStdout()};
  ExpectBandConsistent(ls, target.X, target.Y, target.Z);
  DeleteVolume3D(init, target.Y, target.Z);
  DeleteVolume3D(speed, target.Y, target.Z);
  return result;
}

size_t Differences(const Region& a, const Region& b) {
  size_t d = 0;
  for (size_t i = 0; i < a.in.size(); ++i) d += a.in[i] != b.in[i];
  return d;
}

std::vector<int> Lines(const std::string& text) {
  std::vector<int> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line.rfind("Stage ", 0) == 0 ? -std::stoi(line.substr(6)) : std::stoi(line));
  return out;
}

}  // namespace

TEST(LevelSet, GaussWindowWeightsAndThresholds) {
  struct Case {
    float sigma;
    int n;
    float low, high;
    int centre, corner, sum, lowT, highT;
  };
  const std::vector<Case> cases = {{1.0f, 3, 0.5f, 0.5f, 8, 2, 90, 45, 45},
                                   {1.0f, 5, 0.2f, 0.8f, 806, 2, 12306, 2461, 9844}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    CFixedTopologyFastLevelSet3D ls;
    ls.setGaussWin(c.sigma, c.n, c.low, c.high);
    const std::vector<int>& k = ls.gaussKernel();
    ASSERT_EQ(k.size(), static_cast<size_t>(c.n * c.n * c.n));
    EXPECT_EQ(k[k.size() / 2], c.centre);
    EXPECT_EQ(k[0], c.corner);
    EXPECT_EQ(k.back(), c.corner);
    EXPECT_EQ(ls.kernelSum(), c.sum);
    EXPECT_EQ(ls.lowThreshold(), c.lowT);
    EXPECT_EQ(ls.highThreshold(), c.highT);
    if (c.n == 3) {
      EXPECT_EQ(k[4], 5);   // face position (dz 0, dy 1, dx 1)
      EXPECT_EQ(k[1], 3);   // edge position
    }
  }
}

TEST(BoundaryList, AppendRemoveKeepsOrderAndReusesNodes) {
  BoundaryList list;
  list.Reset(2);
  for (int v : {10, 11, 12, 13, 14}) list.append(v);
  EXPECT_EQ(list.Contents(), (std::vector<int>{10, 11, 12, 13, 14}));
  // One pass over the first five entries removing 11 and 14 (the last) and appending.
  list.begin();
  for (int i = 0; i < 5; ++i) {
    int v = list.current();
    if (v == 11 || v == 14) {
      list.remove();
      list.append(v + 100);
    } else {
      list.advance();
    }
  }
  EXPECT_EQ(list.Contents(), (std::vector<int>{10, 12, 13, 111, 114}));
  EXPECT_EQ(list.count(), 5);
  list.begin();
  while (list.count() > 0) list.remove();
  EXPECT_TRUE(list.Contents().empty());
  list.append(7);
  EXPECT_EQ(list.Contents(), (std::vector<int>{7}));
}

// Passes that stop part way, remove and append as they go, and lists that are appended to
// between passes keep the order and count of a plain sequence.
TEST(BoundaryList, PartialPassesKeepTheOrderOfAPlainSequence) {
  std::mt19937 rng(5150u);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    BoundaryList list;
    list.Reset(static_cast<int>(rng() % 8));
    std::vector<int> model;
    int next = 0;
    for (int pass = 0; pass < 12; ++pass) {
      for (int k = static_cast<int>(rng() % 5); k > 0; --k) {
        list.append(next);
        model.push_back(next++);
      }
      // Visit a prefix of the entries held (sometimes all), removing some of them and
      // appending new entries, which this pass does not reach.
      const size_t visit = rng() % (model.size() + 3);
      std::vector<int> kept, appended;
      list.begin();
      size_t i = 0;
      for (; i < visit && i < model.size(); ++i) {
        ASSERT_EQ(list.current(), model[i]);
        if (rng() % 3 == 0) {
          list.remove();
        } else {
          kept.push_back(model[i]);
          list.advance();
        }
        if (rng() % 4 == 0) {
          list.append(next);
          appended.push_back(next++);
        }
      }
      for (; i < model.size(); ++i) kept.push_back(model[i]);
      kept.insert(kept.end(), appended.begin(), appended.end());
      model = kept;
      ASSERT_EQ(list.count(), static_cast<int>(model.size()));
      ASSERT_EQ(list.Contents(), model);
    }
    // Past the last entry there is nothing to visit.
    list.begin();
    for (size_t i = 0; i < model.size(); ++i) list.advance();
    EXPECT_EQ(list.current(), -1);
    list.remove();
    EXPECT_EQ(list.Contents(), model);
  }
}

TEST(LevelSet, InitialBandInScanOrder) {
  // A 2x1x1 inside pair next to a zero voxel in a 6x5x5 grid.
  float*** img = NewVolume3D<float>(6, 5, 5, 1.0f);
  img[2][2][2] = -1.0f;
  img[2][2][3] = -1.0f;
  img[2][3][3] = 0.0f;  // inside, but never listed by the initial scan
  CFixedTopologyFastLevelSet3D ls;
  ASSERT_TRUE(ls.Initialize(img, 6, 5, 5, 0.0f));
  const int* phi = ls.getLevelSetFunction();
  auto idx = [](int x, int y, int z) { return x + 6 * y + 30 * z; };
  EXPECT_EQ(ls.insideList().Contents(), (std::vector<int>{idx(2, 2, 2), idx(3, 2, 2)}));
  std::vector<int> outside = ls.outsideList().Contents();
  EXPECT_EQ(outside.size(), 9u);  // the 6-neighbours of the pair but the zero voxel
  EXPECT_TRUE(std::is_sorted(outside.begin(), outside.end()));
  EXPECT_EQ(phi[idx(3, 3, 2)], -3);
  EXPECT_EQ(phi[idx(3, 4, 2)], 3);  // next to the zero voxel only: not listed
  EXPECT_EQ(phi[idx(0, 0, 0)], 3);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(ls.getSpeed()[i], 0);
  DeleteVolume3D(img, 5, 5);
}

TEST(LevelSet, DriversPrintSweepsAndStages) {
  const Region ball = Shape(16, 16, 16, BallPred(7.5, 20.0));
  {
    // No inside voxel: two empty lists, one sweep.
    float*** init = NewVolume3D<float>(16, 16, 16, 1.0f);
    float*** speed = ToImage(ball, 1.0f, -1.0f);
    CFixedTopologyFastLevelSet3D ls;
    ls.Initialize(init, 16, 16, 16, 0.1f);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ls.ComputeGenusZeroSurface(speed), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1\n");
    DeleteVolume3D(init, 16, 16);
    DeleteVolume3D(speed, 16, 16);
  }
  for (int last : {8, 11}) {
    SCOPED_TRACE(last);
    const Region start = InnerBlock(ball);
    float*** init = ToImage(start, -1.0f, 1.0f);
    float*** speed = ToImage(ball, 1.0f, -1.0f);
    CFixedTopologyFastLevelSet3D ls;
    ls.Initialize(init, 16, 16, 16, 0.1f);
    ls.SetTopologyFlag(true);
    testing::internal::CaptureStdout();
    int sweeps = ls.ComputeGenusZeroSurfaceMultiStage(speed, last);
    std::vector<int> lines = Lines(testing::internal::GetCapturedStdout());
    // Stage lines (negative here) 1, 2, ... and sweep numbers counting on across stages.
    int stage = 0, sweep = 0;
    for (int l : lines) {
      if (l < 0)
        EXPECT_EQ(-l, ++stage);
      else
        EXPECT_EQ(l, ++sweep);
    }
    EXPECT_EQ(stage, last == 8 ? 3 : 1);
    EXPECT_EQ(sweep, sweeps);
    EXPECT_EQ(ls.regularityThreshold(), last == 8 ? 7 : 9);
    EXPECT_GE(sweeps, stage);

    testing::internal::CaptureStdout();
    EXPECT_EQ(ls.ComputeGenusZeroSurfaceTwoStage(speed, last == 8 ? 8 : 10), 1);  // already stable
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stage 1\n1\n");
    DeleteVolume3D(init, 16, 16);
    DeleteVolume3D(speed, 16, 16);
  }
}

TEST(LevelSet, SweepLimitAndFrozenVoxels) {
  const Region ball = Shape(16, 16, 16, BallPred(7.5, 30.0));
  float*** init = ToImage(InnerBlock(ball), -1.0f, 1.0f);
  float*** speed = ToImage(ball, 1.0f, -1.0f);
  {
    CFixedTopologyFastLevelSet3D ls;
    ls.Initialize(init, 16, 16, 16, 0.1f);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ls.ComputeGenusZeroSurface(speed, 2));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1\n2\n");
  }
  {
    // Every voxel frozen: nothing moves.
    std::vector<int> frozen;
    for (int v = 0; v < 16 * 16 * 16; ++v) frozen.push_back(v);
    CFixedTopologyFastLevelSet3D ls;
    ls.Initialize(init, 16, 16, 16, 0.1f);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ls.ComputeGenusZeroSurface(speed, frozen), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Differences(FromLevelSet(ls, 16, 16, 16), InnerBlock(ball)), 0u);
  }
  DeleteVolume3D(init, 16, 16);
  DeleteVolume3D(speed, 16, 16);
}

// A lone inside voxel with negative speed: kept with topology control (removing it would
// delete a component), removed in the first sweep without it.
// Speeds are truncated towards zero: -0.99 freezes the voxel.
TEST(LevelSet, LoneVoxelLeavesOnlyWithoutTopologyControl) {
  struct Case {
    bool topology;
    float speed;
    bool stays;
  };
  for (const Case& c : {Case{true, -1.0f, true}, Case{false, -1.0f, false}, Case{false, -0.99f, true},
                        Case{false, -7.5f, false}}) {
    SCOPED_TRACE(testing::Message() << c.topology << " " << c.speed);
    float*** init = NewVolume3D<float>(7, 7, 7, 1.0f);
    init[3][3][3] = -1.0f;
    float*** speed = NewVolume3D<float>(7, 7, 7, c.speed);
    CFixedTopologyFastLevelSet3D ls;
    ls.Initialize(init, 7, 7, 7, 0.1f);
    ls.SetTopologyFlag(c.topology);
    testing::internal::CaptureStdout();
    int sweeps = ls.ComputeGenusZeroSurface(speed);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sweeps, c.stays ? 1 : 2);
    EXPECT_EQ(ls.getLevelSetFunction()[3 + 7 * 3 + 49 * 3] < 0, c.stays);
    ExpectBandConsistent(ls, 7, 7, 7);
    DeleteVolume3D(init, 7, 7);
    DeleteVolume3D(speed, 7, 7);
  }
}

// Rebuilding shaped masks from a start shape: the result keeps the start's topology (a
// ball), never holds a critical configuration, and reproduces well-composed genus-0
// masks exactly; without topology control a torus is reproduced exactly.
TEST(LevelSet, ReconstructionKeepsTheStartTopology) {
  const Region ball = Shape(18, 18, 18, BallPred(8.5, 36.0));
  const Region torus = Shape(24, 24, 14, TorusPred(11.5, 11.5, 6.5, 6.5, 2.6));
  const Region hollow = Shape(20, 20, 20, [](int x, int y, int z) {
    double d = (x - 9.5) * (x - 9.5) + (y - 9.5) * (y - 9.5) + (z - 9.5) * (z - 9.5);
    return d <= 49.0 && d > 9.0;
  });
  const Region ell = Shape(16, 16, 16, [](int x, int y, int z) {
    bool a = x >= 3 && x <= 12 && y >= 3 && y <= 6 && z >= 3 && z <= 12;
    bool b = x >= 3 && x <= 6 && y >= 3 && y <= 12 && z >= 3 && z <= 12;
    return a || b;
  });
  struct Case {
    const char* name;
    const Region* target;
    bool fromBox;
    bool topology;
    bool exact;
  };
  const std::vector<Case> cases = {
      {"ball from inner block", &ball, false, true, true},
      {"ball from bounding box", &ball, true, true, true},
      {"L block from inner block", &ell, false, true, true},
      {"L block from bounding box", &ell, true, true, true},
      {"torus from bounding box", &torus, true, true, false},
      {"torus from inner block", &torus, false, true, false},
      {"hollow ball from bounding box", &hollow, true, true, false},
      {"torus without topology control", &torus, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Region& target = *c.target;
    ASSERT_EQ(voxeltopo::CriticalConfigurations(target), 0);
    Region start = c.fromBox ? BoundingBox(target) : InnerBlock(target);
    Rebuilt r = Reconstruct(target, start, c.topology);
    EXPECT_EQ(voxeltopo::CriticalConfigurations(r.region), 0);
    voxeltopo::Topology t = voxeltopo::Describe(r.region);
    if (c.topology) {
      EXPECT_EQ(t.components, 1);
      EXPECT_EQ(t.cavities, 0);
      EXPECT_EQ(t.handles, 0);
      EXPECT_EQ(t.euler, 1);
    }
    if (c.exact) {
      EXPECT_EQ(Differences(r.region, target), 0u);
    }
    EXPECT_NE(r.out.find("Stage 3\n"), std::string::npos);
  }
  // The torus itself has one handle, and the topology-free rebuild keeps it.
  EXPECT_EQ(voxeltopo::Describe(torus).handles, 1);
  EXPECT_EQ(voxeltopo::Describe(hollow).cavities, 1);
}

// Random masks: whatever the target, the rebuilt region is a ball topologically and well
// composed; the target's own voxels decide only where it may go.
TEST(LevelSet, RandomMasksKeepBallTopology) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    for (bool fromBox : {false, true}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << (fromBox ? " box" : " block"));
      std::mt19937 rng(seed);
      std::bernoulli_distribution coin(seed % 2 ? 0.55 : 0.7);
      const int n = 14;
      Region target = Shape(n, n, n, [](int, int, int) { return false; });
      for (int z = 2; z < n - 2; ++z)
        for (int y = 2; y < n - 2; ++y)
          for (int x = 2; x < n - 2; ++x) target.in[static_cast<size_t>(x) + n * (y + n * z)] = coin(rng);
      // A solid core so that the inner-block start exists.
      for (int z = 5; z <= 7; ++z)
        for (int y = 5; y <= 7; ++y)
          for (int x = 5; x <= 7; ++x) target.in[static_cast<size_t>(x) + n * (y + n * z)] = 1;
      Region start = fromBox ? BoundingBox(target) : InnerBlock(target);
      Rebuilt r = Reconstruct(target, start, true);
      voxeltopo::Topology t = voxeltopo::Describe(r.region);
      EXPECT_EQ(t.components, 1);
      EXPECT_EQ(t.cavities, 0);
      EXPECT_EQ(t.handles, 0);
      EXPECT_EQ(voxeltopo::CriticalConfigurations(r.region), 0);
    }
  }
}

// Regions and speeds that reach the grid border: nothing is read or written outside the
// grid (sanitizer build), border voxels keep their initial side, the band stays consistent.
TEST(LevelSet, GridBorderIsNeverCrossed) {
  const int X = 9, Y = 8, Z = 7;
  struct Case {
    const char* name;
    Pred start;
    float speed;
    bool topology;
  };
  const std::vector<Case> cases = {
      {"slab on the x = 0 face grows everywhere", [](int x, int, int) { return x <= 2; }, 1.0f, true},
      {"voxel next to the corner grows", [](int x, int y, int z) { return x == 1 && y == 1 && z == 1; }, 1.0f, false},
      {"full grid but one voxel shrinks", [](int x, int y, int z) { return !(x == 4 && y == 4 && z == 3); }, -1.0f, false},
      {"everything inside, shrink", [](int, int, int) { return true; }, -1.0f, true},
      {"one border voxel", [](int x, int y, int z) { return x == 0 && y == 3 && z == 3; }, 1.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Region start = Shape(X, Y, Z, c.start);
    float*** init = ToImage(start, -1.0f, 1.0f);
    float*** speed = NewVolume3D<float>(X, Y, Z, c.speed);
    CFixedTopologyFastLevelSet3D ls;
    ASSERT_TRUE(ls.Initialize(init, X, Y, Z, 0.0f));
    ls.SetTopologyFlag(c.topology);
    ls.setGaussWin(1.0f, 5, 0.2f, 0.8f);
    testing::internal::CaptureStdout();
    ls.ComputeGenusZeroSurfaceMultiStage(speed, 8);
    ls.ComputeGenusZeroSurface(speed);
    ls.update(2);
    testing::internal::GetCapturedStdout();
    Region got = FromLevelSet(ls, X, Y, Z);
    size_t borderChanged = 0;
    for (int z = 0; z < Z; ++z)
      for (int y = 0; y < Y; ++y)
        for (int x = 0; x < X; ++x) {
          bool border = x == 0 || y == 0 || z == 0 || x == X - 1 || y == Y - 1 || z == Z - 1;
          if (border && got.at(x, y, z) != start.at(x, y, z)) ++borderChanged;
        }
    EXPECT_EQ(borderChanged, 0u);
    ExpectBandConsistent(ls, X, Y, Z);
    DeleteVolume3D(init, Y, Z);
    DeleteVolume3D(speed, Y, Z);
  }
}

// Window speeds on a 5x5x5 cube with the 3-wide window. smoothspeed counts, for an inside
// voxel, only inside voxels reachable in 2 steps (never the window corners), so every voxel
// on a cube edge falls below the low threshold; the fixed-map variant counts the whole
// window, so only the 8 cube corners do.
TEST(LevelSet, WindowSpeedsOnACube) {
  const Region cube = Shape(13, 13, 13, [](int x, int y, int z) {
    return x >= 4 && x <= 8 && y >= 4 && y <= 8 && z >= 4 && z <= 8;
  });
  float*** init = ToImage(cube, -1.0f, 1.0f);
  CFixedTopologyFastLevelSet3D ls;
  ls.Initialize(init, 13, 13, 13, 0.1f);
  ls.SetTopologyFlag(true);
  ls.setGaussWin(1.0f, 3, 0.5f, 0.5f);
  auto idx = [](int x, int y, int z) { return x + 13 * y + 169 * z; };
  auto onCubeEdge = [](int x, int y, int z) {
    int extremes = (x == 4 || x == 8) + (y == 4 || y == 8) + (z == 4 || z == 8);
    return x >= 4 && x <= 8 && y >= 4 && y <= 8 && z >= 4 && z <= 8 && extremes >= 2;
  };
  const int* speed = ls.getSpeed();
  auto count = [&](int sign) {
    int n = 0;
    for (int i = 0; i < 13 * 13 * 13; ++i) n += sign < 0 ? speed[i] < 0 : speed[i] > 0;
    return n;
  };
  ls.smoothspeed();
  EXPECT_EQ(count(-1), 44);
  EXPECT_EQ(count(1), 0);
  EXPECT_EQ(speed[idx(4, 4, 4)], -1);
  EXPECT_EQ(speed[idx(6, 4, 4)], -1);
  EXPECT_EQ(speed[idx(6, 6, 4)], 0);

  std::vector<int> fixed(13 * 13 * 13, 0);
  fixed[idx(8, 8, 8)] = 1;
  ls.ComputeSmoothingSpeedWithFixedMap(fixed.data());
  EXPECT_EQ(count(-1), 7);
  EXPECT_EQ(speed[idx(4, 4, 4)], -1);
  EXPECT_EQ(speed[idx(6, 4, 4)], 0);
  EXPECT_EQ(speed[idx(8, 8, 8)], 0);

  // One smoothing round removes cube-edge voxels only, keeping a well-composed ball.
  testing::internal::CaptureStdout();
  ls.update(1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0\n_bChange=1  iter=1  \n");
  Region got = FromLevelSet(ls, 13, 13, 13);
  size_t removed = 0, wrong = 0;
  for (int z = 0; z < 13; ++z)
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 13; ++x)
        if (got.at(x, y, z) != cube.at(x, y, z)) {
          ++removed;
          if (got.at(x, y, z) || !onCubeEdge(x, y, z)) ++wrong;
        }
  EXPECT_GT(removed, 0u);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(voxeltopo::Describe(got).handles, 0);
  EXPECT_EQ(voxeltopo::Describe(got).components, 1);
  EXPECT_EQ(voxeltopo::CriticalConfigurations(got), 0);
  ExpectBandConsistent(ls, 13, 13, 13);

  // writeResult stores the level set as native ints, x fastest.
  const std::string path = orvtest::ScratchDir("levelset") + "/phi.raw";
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ls.writeResult(path.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "xsize = 13  ysize=13  zsize=13\n");
  std::string raw = orvtest::ReadFile(path);
  ASSERT_EQ(raw.size(), 13u * 13 * 13 * sizeof(int));
  EXPECT_EQ(0, std::memcmp(raw.data(), ls.getLevelSetFunction(), raw.size()));
  DeleteVolume3D(init, 13, 13);
}

// Within a pass, list order (the initial scan order, z outermost, x innermost) decides
// which of two conflicting moves happens: each alone keeps the topology, both together
// would not.
TEST(LevelSet, FirstInScanOrderWinsAConflict) {
  struct Case {
    const char* name;
    Pred start;
    std::vector<std::vector<int>> movers;  // voxels with non-zero speed, in scan order
    float speed;
  };
  const std::vector<Case> cases = {
      // Two bars joined at x = 2; filling both gap voxels at x = 6 would close a loop.
      {"grow: closing a loop",
       [](int x, int y, int z) { return z == 3 && ((x >= 2 && x <= 6 && (y == 3 || y == 6)) || (x == 2 && y >= 3 && y <= 6)); },
       {{6, 4, 3}, {6, 5, 3}}, 1.0f},
      // Two blocks joined by a two-voxel bridge; removing both would cut them apart.
      {"shrink: cutting a bridge",
       [](int x, int y, int z) {
         bool blocks = (x <= 4 || x >= 6) && x >= 2 && x <= 8 && y >= 2 && y <= 5 && z >= 2 && z <= 4;
         return blocks || (x == 5 && (y == 3 || y == 4) && z == 3);
       },
       {{5, 3, 3}, {5, 4, 3}}, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int X = 11, Y = 10, Z = 7;
    Region start = Shape(X, Y, Z, c.start);
    float*** init = ToImage(start, -1.0f, 1.0f);
    float*** speed = NewVolume3D<float>(X, Y, Z, 0.0f);
    for (const auto& m : c.movers) speed[m[2]][m[1]][m[0]] = c.speed;
    CFixedTopologyFastLevelSet3D ls;
    ls.Initialize(init, X, Y, Z, 0.1f);
    ls.SetTopologyFlag(true);
    testing::internal::CaptureStdout();
    ls.ComputeGenusZeroSurface(speed);
    testing::internal::GetCapturedStdout();
    Region got = FromLevelSet(ls, X, Y, Z);
    const auto& first = c.movers[0];
    const auto& second = c.movers[1];
    EXPECT_NE(got.at(first[0], first[1], first[2]), start.at(first[0], first[1], first[2]));
    EXPECT_EQ(got.at(second[0], second[1], second[2]), start.at(second[0], second[1], second[2]));
    EXPECT_EQ(Differences(got, start), 1u);
    EXPECT_EQ(voxeltopo::Describe(got).handles, voxeltopo::Describe(start).handles);
    DeleteVolume3D(init, Y, Z);
    DeleteVolume3D(speed, Y, Z);
  }
}

// One sweep step by step on a lone voxel without topology control: it leaves in the
// shrink step and stays listed as +1 (the outside cleaning does not visit it), while its
// former neighbours are cleaned; the next sweep cleans it too.
TEST(LevelSet, ShrunkVoxelIsCleanedOnlyInTheNextSweep) {
  float*** init = NewVolume3D<float>(7, 7, 7, 1.0f);
  init[3][3][3] = -1.0f;
  CFixedTopologyFastLevelSet3D ls;
  ls.Initialize(init, 7, 7, 7, 0.1f);
  const int v = 3 + 7 * 3 + 49 * 3;
  EXPECT_EQ(ls.outsideList().count(), 6);
  ls.getSpeed()[v] = -1;
  EXPECT_TRUE(ls.UpdateOneIter());
  EXPECT_EQ(ls.insideList().count(), 0);
  EXPECT_EQ(ls.outsideList().Contents(), std::vector<int>{v});
  EXPECT_EQ(ls.getLevelSetFunction()[v], 1);
  EXPECT_EQ(ls.getLevelSetFunction()[v + 1], 3);
  EXPECT_FALSE(ls.UpdateOneIter());
  EXPECT_EQ(ls.outsideList().count(), 0);
  EXPECT_EQ(ls.getLevelSetFunction()[v], 3);
  DeleteVolume3D(init, 7, 7);
}

// Voxels appended during a pass are visited only in the next sweep: a bar grows by one
// voxel per sweep (6 growth sweeps and the final sweep that changes nothing).
TEST(LevelSet, GrowthAdvancesOneVoxelPerSweep) {
  for (bool topology : {true, false}) {
    SCOPED_TRACE(topology);
    float*** init = NewVolume3D<float>(11, 7, 7, 1.0f);
    float*** speed = NewVolume3D<float>(11, 7, 7, 0.0f);
    init[3][3][2] = -1.0f;
    for (int x = 2; x <= 8; ++x) speed[3][3][x] = 1.0f;
    CFixedTopologyFastLevelSet3D ls;
    ls.Initialize(init, 11, 7, 7, 0.1f);
    ls.SetTopologyFlag(topology);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ls.ComputeGenusZeroSurface(speed), 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1\n2\n3\n4\n5\n6\n7\n");
    for (int x = 0; x < 11; ++x) EXPECT_EQ(ls.getLevelSetFunction()[x + 11 * 3 + 77 * 3] < 0, x >= 2 && x <= 8) << x;
    DeleteVolume3D(init, 7, 7);
    DeleteVolume3D(speed, 7, 7);
  }
}

// A real labelled volume (left hippocampus of an atlas, padded by 5 voxels as Tovik does):
// rebuilt with topology control from its bounding box it is a well-composed ball.
TEST(LevelSet, RealHippocampusRebuildsAsABall) {
  const std::string hdr = orvtest::SharedData("volumes/aal_hippoL_u8.img");
  if (hdr.empty()) GTEST_SKIP() << "no shared volumes";
  // Read the raw u8 voxels directly (36 x 47 x 46, x fastest) to keep this test about the
  // level set alone.
  std::string raw = orvtest::ReadFile(hdr);
  ASSERT_EQ(raw.size(), 36u * 47 * 46);
  const int X = 46, Y = 57, Z = 56;
  Region target = Shape(X, Y, Z, [&](int x, int y, int z) {
    if (x < 5 || y < 5 || z < 5 || x >= 41 || y >= 52 || z >= 51) return false;
    return static_cast<unsigned char>(raw[static_cast<size_t>(x - 5) + 36 * ((y - 5) + 47 * static_cast<size_t>(z - 5))]) == 37;
  });
  ASSERT_EQ(std::count(target.in.begin(), target.in.end(), 1), 7469);
  for (bool fromBox : {true, false}) {
    SCOPED_TRACE(fromBox);
    Rebuilt r = Reconstruct(target, fromBox ? BoundingBox(target) : InnerBlock(target), true);
    voxeltopo::Topology t = voxeltopo::Describe(r.region);
    EXPECT_EQ(t.components, 1);
    EXPECT_EQ(t.cavities, 0);
    EXPECT_EQ(t.handles, 0);
    EXPECT_EQ(voxeltopo::CriticalConfigurations(r.region), 0);
    // The rebuilt region stays close to the label: most voxels agree.
    EXPECT_LT(Differences(r.region, target), 7469u / 10);
  }
}

// The map-driven speeds: GMExpandSpeed lets outside entries with a >= 1 and b >= 0 grow and
// freezes every inside entry; GMsmoothspeed keeps smoothspeed's inside speeds.
TEST(LevelSet, MapDrivenSpeeds) {
  const Region cube = Shape(9, 9, 9, [](int x, int y, int z) {
    return x >= 3 && x <= 5 && y >= 3 && y <= 5 && z >= 3 && z <= 5;
  });
  float*** init = ToImage(cube, -1.0f, 1.0f);
  CFixedTopologyFastLevelSet3D ls;
  ls.Initialize(init, 9, 9, 9, 0.1f);
  ls.setGaussWin(1.0f, 3, 0.5f, 0.5f);
  std::vector<int> a(729, 1), b(729, 0);
  const int below = 4 + 9 * 4 + 81 * 2, above = 4 + 9 * 4 + 81 * 6, side = 2 + 9 * 4 + 81 * 4;
  a[below] = 0;
  b[above] = -1;
  ls.GMExpandSpeed(a.data(), b.data());
  const int* speed = ls.getSpeed();
  EXPECT_EQ(speed[below], 0);
  EXPECT_EQ(speed[above], 0);
  EXPECT_EQ(speed[side], 1);
  EXPECT_EQ(speed[3 + 9 * 3 + 81 * 3], 0);
  int growing = 0;
  for (int i = 0; i < 729; ++i) growing += speed[i] == 1;
  EXPECT_EQ(growing, ls.outsideList().count() - 2);

  std::vector<float> fa(729, 2.0f), fb(729, 0.0f);
  ls.GMsmoothspeed(fa.data(), fb.data(), nullptr);
  for (int i = 0; i < 729; ++i) EXPECT_LE(speed[i], 0) << i;
  EXPECT_EQ(speed[3 + 9 * 3 + 81 * 3], -1);  // a cube corner
  DeleteVolume3D(init, 9, 9);
}

// An image value of exactly 0 is inside but is never listed by Initialize, even next to
// positive voxels; it joins the inside list only once a 6-neighbour leaves the region.
TEST(LevelSet, ZeroVoxelJoinsTheInsideListWhenANeighbourLeaves) {
  float*** init = NewVolume3D<float>(7, 7, 7, 1.0f);
  init[3][3][3] = -1.0f;  // v
  init[3][3][4] = 0.0f;   // w, the +x neighbour of v
  CFixedTopologyFastLevelSet3D ls;
  ASSERT_TRUE(ls.Initialize(init, 7, 7, 7, 0.0f));
  ls.SetTopologyFlag(false);
  auto idx = [](int x, int y, int z) { return x + 7 * y + 49 * z; };
  const int v = idx(3, 3, 3), w = idx(4, 3, 3);
  const int* phi = ls.getLevelSetFunction();
  EXPECT_EQ(ls.insideList().Contents(), std::vector<int>{v});
  EXPECT_EQ(phi[w], -3);
  EXPECT_EQ(phi[idx(5, 3, 3)], 3);     // next to w only: not listed either
  EXPECT_EQ(ls.outsideList().count(), 5);  // the 6-neighbours of v but w
  ls.getSpeed()[v] = -1;                 // v may leave; w is frozen
  EXPECT_TRUE(ls.UpdateOneIter());
  EXPECT_EQ(phi[v], 1);
  EXPECT_EQ(phi[w], -1);
  EXPECT_EQ(ls.insideList().Contents(), std::vector<int>{w});
  EXPECT_EQ(ls.outsideList().Contents(), std::vector<int>{v});
  DeleteVolume3D(init, 7, 7);
}
