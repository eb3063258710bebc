// Move tests of the level set on hand-made 3x3x3 neighbourhoods: simple-point tests,
// well-composedness, regularity and the block component counter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FixedTopologyFastLevelSet3D.h"
#include "VolumeArrays.h"

namespace {

// A 5x5x5 grid whose centre (2, 2, 2) is the voxel under test; `inside` lists the block
// offsets (dx, dy, dz in -1..1) that are inside, the centre included when it is.
struct Block {
  std::vector<std::vector<int>> inside;
  bool centreInside = false;
};

struct Probe {
  CFixedTopologyFastLevelSet3D ls;
  float*** image = nullptr;
  unsigned int centre = 2 + 5 * 2 + 25 * 2;
  explicit Probe(const Block& b, bool topology) {
    image = NewVolume3D<float>(5, 5, 5, 1.0f);
    for (const auto& o : b.inside) image[2 + o[2]][2 + o[1]][2 + o[0]] = -1.0f;
    image[2][2][2] = b.centreInside ? -1.0f : 1.0f;
    ls.Initialize(image, 5, 5, 5, 0.1f);
    ls.SetTopologyFlag(topology);
    ls.getSpeed()[centre] = b.centreInside ? -1 : 1;
  }
  ~Probe() { DeleteVolume3D(image, 5, 5); }
};

std::vector<std::vector<int>> AllNeighbours() {
  std::vector<std::vector<int>> out;
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx || dy || dz) out.push_back({dx, dy, dz});
  return out;
}

}  // namespace

TEST(LevelSetMoveTests, NeighbourhoodTable) {
  struct Case {
    const char* name;
    Block block;
    int tp, tp2, wc;  // expected bNoTpChange, bNoTpChange2, bWellComposed (topology on)
  };
  const std::vector<Case> cases = {
      // Filling v would join two inside components (in either connectivity pair).
      {"two opposite inside faces", {{{-1, 0, 0}, {1, 0, 0}}, false}, 0, 0, 1},
      {"one inside face", {{{0, 0, -1}}, false}, 1, 1, 1},
      // The square v, +x, +y, +x+y becomes a checkerboard.
      {"inside +x+y edge only", {{{1, 1, 0}}, false}, 0, 1, 0},
      // Removing a lone voxel deletes a component: no inside 6-component touches it.
      {"lone inside voxel", {{}, true}, 0, 0, 1},
      // Only the 3-D test sees an inside corner alone with the centre.
      {"inside +x+y+z corner only", {{{1, 1, 1}}, false}, 0, 1, 0},
      // Removing an inside voxel whose 26 neighbours are all inside would make a cavity.
      {"interior voxel", {AllNeighbours(), true}, 0, 0, 1},
      // A flat slab: moving its centre off keeps the topology.
      {"slab below, grow into it", {{{-1, -1, -1}, {0, -1, -1}, {1, -1, -1}, {-1, 0, -1}, {0, 0, -1},
                                     {1, 0, -1}, {-1, 1, -1}, {0, 1, -1}, {1, 1, -1}}, false}, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe p(c.block, true);
    EXPECT_EQ(p.ls.bNoTpChange(p.centre), c.tp);
    EXPECT_EQ(p.ls.bNoTpChange2(p.centre), c.tp2);
    EXPECT_EQ(p.ls.bWellComposed(p.centre), c.wc);
    EXPECT_EQ(p.ls.TestRegularity(p.centre), 1);  // threshold 0: off
    // With the topology flag off the simple-point tests accept without looking.
    Probe off(c.block, false);
    EXPECT_EQ(off.ls.bNoTpChange(off.centre), 1);
    EXPECT_EQ(off.ls.bNoTpChange2(off.centre), 1);
    EXPECT_EQ(off.ls.bWellComposed(off.centre), c.wc);
  }
}

TEST(LevelSetMoveTests, RegularityCountsTheSideMovedTo) {
  // Grow: 9 inside neighbours (a slab) -> accepted for t <= 8, refused from 9 on.
  Block slab{{{-1, -1, -1}, {0, -1, -1}, {1, -1, -1}, {-1, 0, -1}, {0, 0, -1}, {1, 0, -1}, {-1, 1, -1},
              {0, 1, -1}, {1, 1, -1}},
             false};
  Probe grow(slab, true);
  const std::vector<std::pair<int, int>> growCases = {{1, 1}, {8, 1}, {9, 0}, {10, 0}, {-1, 1}};
  for (auto [t, expected] : growCases) {
    grow.ls.setRegularityThreshold(t);
    EXPECT_EQ(grow.ls.TestRegularity(grow.centre), expected) << "t=" << t;
  }
  // One inside face neighbour: refused as soon as the test is on.
  Probe single({{{0, 0, -1}}, false}, true);
  single.ls.setRegularityThreshold(1);
  EXPECT_EQ(single.ls.TestRegularity(single.centre), 0);

  // Shrink: an inside centre with 17 outside neighbours (the slab is inside plus centre).
  Block top = slab;
  top.centreInside = true;
  Probe shrink(top, true);
  shrink.ls.setRegularityThreshold(16);
  EXPECT_EQ(shrink.ls.TestRegularity(shrink.centre), 1);
  shrink.ls.setRegularityThreshold(17);
  EXPECT_EQ(shrink.ls.TestRegularity(shrink.centre), 0);
  // Frozen speed: accepted only for a negative threshold.
  shrink.ls.getSpeed()[shrink.centre] = 0;
  EXPECT_EQ(shrink.ls.TestRegularity(shrink.centre), 0);
  shrink.ls.setRegularityThreshold(-1);
  EXPECT_EQ(shrink.ls.TestRegularity(shrink.centre), 1);
}

TEST(LevelSetMoveTests, ComponentCounterByConnectivity) {
  CFixedTopologyFastLevelSet3D ls;
  auto set = [&](const std::vector<int>& positions) {
    unsigned char* nb = ls.neighbourMarks();
    for (int p = 0; p < 27; ++p) nb[p] = 0;
    for (int p : positions) nb[p] = 1;
  };
  const std::vector<int> corners = {0, 2, 6, 8, 18, 20, 24, 26};
  const std::vector<int> edges = {1, 3, 5, 7, 9, 11, 15, 17, 19, 21, 23, 25};
  const std::vector<int> faces = {4, 10, 12, 14, 16, 22};
  struct Case {
    const char* name;
    std::vector<int> marks;
    int c6, c18, c26;
  };
  const std::vector<Case> cases = {
      {"corners", corners, 0, 0, 8},
      {"edges only", edges, 0, 1, 1},  // edge positions are 18-adjacent around every face
      {"faces", faces, 6, 1, 1},
      {"face and its edges", {4, 1, 3, 5, 7}, 1, 1, 1},
      {"one edge and one corner", {1, 0}, 0, 1, 1},
      {"empty", {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set(c.marks);
    EXPECT_EQ(ls.CountConnectedComponents(6), c.c6);
    set(c.marks);
    EXPECT_EQ(ls.CountConnectedComponents(18), c.c18);
    set(c.marks);
    EXPECT_EQ(ls.CountConnectedComponents(26), c.c26);
  }
}

// Voxels whose block would reach outside the grid are never accepted, and nothing is read
// outside it (run under the sanitizer).
TEST(LevelSetMoveTests, BorderVoxelsAreRefusedWithoutReadingOutside) {
  float*** image = NewVolume3D<float>(4, 4, 4, 1.0f);
  image[0][0][0] = -1.0f;
  CFixedTopologyFastLevelSet3D ls;
  ASSERT_TRUE(ls.Initialize(image, 4, 4, 4, 0.1f));
  ls.SetTopologyFlag(true);
  ls.setRegularityThreshold(3);
  for (unsigned int v : {0u, 3u, 15u, 63u, 64u, 4000000000u}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(ls.bNoTpChange(v), 0);
    EXPECT_EQ(ls.bNoTpChange2(v), 0);
    EXPECT_EQ(ls.bWellComposed(v), 0);
    EXPECT_EQ(ls.TestRegularity(v), 0);
  }
  DeleteVolume3D(image, 4, 4);
}
