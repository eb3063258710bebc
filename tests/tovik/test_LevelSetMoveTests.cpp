// Move tests of the level set on hand-made 3x3x3 neighbourhoods: simple-point tests,
// well-composedness, regularity and the block component counter.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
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

// Straightforward references of the move tests on one 3x3x3 block, position 9 dz + 3 dy + dx.
// A block holds a level-set sign per position: true for inside (< 0), false for outside.
using SignBlock = std::array<bool, 27>;

int Steps(int p, int q) {
  return std::abs(p / 9 - q / 9) + std::abs((p / 3) % 3 - (q / 3) % 3) + std::abs(p % 3 - q % 3);
}
bool Touching(int p, int q) {  // within each other's 3x3x3 block
  return std::abs(p / 9 - q / 9) <= 1 && std::abs((p / 3) % 3 - (q / 3) % 3) <= 1 &&
         std::abs(p % 3 - q % 3) <= 1;
}

// For step limit 1, 2, 3: the positions adjacent to each position (6-, 18-, 26-adjacency).
struct Adjacency {
  int count[4][27] = {};
  int next[4][27][26] = {};
  Adjacency() {
    for (int limit = 1; limit <= 3; ++limit)
      for (int p = 0; p < 27; ++p)
        for (int q = 0; q < 27; ++q)
          if (q != p && Touching(p, q) && Steps(p, q) <= limit) next[limit][p][count[limit][p]++] = q;
  }
};
const Adjacency kAdjacency;

// Components of the marked positions, neighbours at most `limit` steps apart, counted when
// they hold a position at most `limit` steps from the centre.
int ReferenceComponents(const SignBlock& marked, int limit) {
  bool seen[27] = {};
  int queue[27];
  int count = 0;
  for (int p = 0; p < 27; ++p) {
    if (!marked[p] || seen[p]) continue;
    seen[p] = true;
    int tail = 0;
    queue[tail++] = p;
    bool counted = false;
    for (int h = 0; h < tail; ++h) {
      const int q = queue[h];
      if (Steps(q, 13) <= limit) counted = true;
      for (int k = 0; k < kAdjacency.count[limit][q]; ++k) {
        const int r = kAdjacency.next[limit][q][k];
        if (marked[r] && !seen[r]) {
          seen[r] = true;
          queue[tail++] = r;
        }
      }
    }
    if (counted) ++count;
  }
  return count;
}

bool IsCorner(int p) { return Steps(p, 13) == 3; }

// One 26-component of `side` around the centre and one 6-component of the other side in
// the 18-neighbourhood touching a face of the centre.
int ReferenceSimple(const SignBlock& inside, bool side26IsInside) {
  SignBlock a{}, b{};
  for (int p = 0; p < 27; ++p) {
    const bool isSide = inside[p] == side26IsInside;
    a[p] = p != 13 && isSide;
    b[p] = p != 13 && !isSide && !IsCorner(p);
  }
  return ReferenceComponents(a, 3) == 1 && ReferenceComponents(b, 1) == 1 ? 1 : 0;
}

// No 2x2 checkerboard through the centre in an axis plane and no 2x2x2 cube around it
// whose only voxels of one side are two opposite corners, once the centre changed side.
int ReferenceWellComposed(const SignBlock& before) {
  SignBlock s = before;
  s[13] = !s[13];
  auto at = [&](int z, int y, int x) { return s[9 * z + 3 * y + x]; };
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) {
      const bool planes[3][4] = {
          {at(1, a, b), at(1, a, b + 1), at(1, a + 1, b), at(1, a + 1, b + 1)},
          {at(a, 1, b), at(a, 1, b + 1), at(a + 1, 1, b), at(a + 1, 1, b + 1)},
          {at(a, b, 1), at(a, b + 1, 1), at(a + 1, b, 1), at(a + 1, b + 1, 1)}};
      for (const auto& q : planes)
        if (q[0] == q[3] && q[1] == q[2] && q[0] != q[1]) return 0;
    }
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k)
        for (int c = 0; c < 8; ++c) {
          // Corner c of the cube and its opposite corner 7 - c against the other six.
          const int cz = c >> 2, cy = (c >> 1) & 1, cx = c & 1;
          const bool m = at(i + cz, j + cy, k + cx);
          if (at(i + 1 - cz, j + 1 - cy, k + 1 - cx) != m) continue;
          int others = 0;
          for (int o = 0; o < 8; ++o)
            if (o != c && o != 7 - c && at(i + (o >> 2), j + ((o >> 1) & 1), k + (o & 1)) != m) ++others;
          if (others == 6) return 0;
        }
  return 1;
}

int ReferenceRegularity(const SignBlock& inside, int speed, int t) {
  if (t == 0) return 1;
  if (speed == 0) return t < 0 ? 1 : 0;
  int n = 0;
  for (int p = 0; p < 27; ++p)
    if (p != 13 && inside[p] == (speed > 0)) ++n;
  return n > t ? 1 : 0;
}

// Blocks to try: every block with at most two voxels of one side around the centre (and
// the same with the sides exchanged), each with the centre on either side, then random
// blocks of varied density.
std::vector<SignBlock> TrialBlocks(int randomCount) {
  std::vector<SignBlock> blocks;
  for (bool centre : {false, true})
    for (bool sparseSide : {false, true})
      for (int a = -1; a < 27; ++a)
        for (int b = a; b < 27; ++b) {
          if (a == 13 || b == 13) continue;
          SignBlock s;
          s.fill(!sparseSide);
          if (a >= 0) s[a] = sparseSide;
          if (b >= 0) s[b] = sparseSide;
          s[13] = centre;
          blocks.push_back(s);
        }
  std::mt19937 rng(20240917u);
  const double densities[] = {0.15, 0.35, 0.5, 0.65, 0.85};
  for (int i = 0; i < randomCount; ++i) {
    std::bernoulli_distribution in(densities[i % 5]);
    SignBlock s;
    for (int p = 0; p < 27; ++p) s[p] = in(rng);
    blocks.push_back(s);
  }
  return blocks;
}

std::string Describe(const SignBlock& s) {
  std::string out;
  for (int p = 0; p < 27; ++p) out += (p % 9 == 0 && p ? "|" : "") + std::string(s[p] ? "-" : "+");
  return out;
}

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

// The bit-parallel counter agrees with a plain breadth-first search on every pattern of up
// to two marks, on every pattern with one mark missing, and on many random patterns.
TEST(LevelSetMoveTests, ComponentCounterMatchesBreadthFirstSearch) {
  std::vector<SignBlock> patterns;
  for (int a = -1; a < 27; ++a)
    for (int b = a; b < 27; ++b) {
      SignBlock sparse, dense;
      sparse.fill(false);
      dense.fill(true);
      if (a >= 0) sparse[a] = true, dense[a] = false;
      if (b >= 0) sparse[b] = true, dense[b] = false;
      patterns.push_back(sparse);
      patterns.push_back(dense);
    }
  std::mt19937 rng(77031u);
  for (int i = 0; i < (1 << 16); ++i) {
    const uint32_t bits = static_cast<uint32_t>(rng()) & ((1u << 27) - 1);
    const uint32_t thin = bits & static_cast<uint32_t>(rng());  // sparser: about a quarter
    SignBlock m;
    for (int p = 0; p < 27; ++p) m[p] = ((i & 1 ? thin : bits) >> p) & 1u;
    patterns.push_back(m);
  }
  CFixedTopologyFastLevelSet3D ls;
  unsigned char* nb = ls.neighbourMarks();
  int failures = 0;
  for (const auto& m : patterns) {
    for (int p = 0; p < 27; ++p) nb[p] = m[p] ? static_cast<unsigned char>(1 + p % 3) : 0;
    const int types[3] = {6, 18, 26};
    for (int limit = 1; limit <= 3 && failures < 10; ++limit) {
      const int got = ls.CountConnectedComponents(types[limit - 1]);
      const int expected = ReferenceComponents(m, limit);
      if (got != expected) {
        ++failures;
        ADD_FAILURE() << "type " << types[limit - 1] << " marks " << Describe(m) << ": " << got
                      << " instead of " << expected;
      }
    }
  }
  EXPECT_EQ(ls.CountConnectedComponents(10), 0);
}

// Each move test, and the sweep that applies them together, gives the verdict of the
// straightforward reference on structured and random blocks, with both centre sides,
// both speed signs and several regularity thresholds.
TEST(LevelSetMoveTests, MoveTestsMatchReferenceOnManyBlocks) {
  const std::vector<SignBlock> blocks = TrialBlocks(1 << 15);
  // One interior voxel: the centre of a 3x3x3 grid; its block is the whole grid.
  float*** image = NewVolume3D<float>(3, 3, 3, 1.0f);
  CFixedTopologyFastLevelSet3D ls;
  ASSERT_TRUE(ls.Initialize(image, 3, 3, 3, 0.0f));
  ls.SetTopologyFlag(true);
  int* phi = ls.getLevelSetFunction();
  const unsigned int centre = 13;
  const int thresholds[] = {0, 3, 10, -1};
  int failures = 0;
  size_t sweeps = 0;
  for (size_t i = 0; i < blocks.size() && failures < 10; ++i) {
    const SignBlock& s = blocks[i];
    for (int p = 0; p < 27; ++p) phi[p] = s[p] ? (p == 13 ? -1 : -3) : (p == 13 ? 1 : 3);
    const int speed = s[13] ? -1 : 1;  // the move the centre may make
    ls.getSpeed()[centre] = speed;
    ls.setRegularityThreshold(0);
    const int tp = ls.bNoTpChange(centre), tp2 = ls.bNoTpChange2(centre), wc = ls.bWellComposed(centre);
    const int expectedTp = ReferenceSimple(s, false), expectedTp2 = ReferenceSimple(s, true);
    const int expectedWc = ReferenceWellComposed(s);
    if (tp != expectedTp || tp2 != expectedTp2 || wc != expectedWc) {
      ++failures;
      ADD_FAILURE() << "block " << Describe(s) << ": simple " << tp << tp2 << " well-composed " << wc
                    << " instead of " << expectedTp << expectedTp2 << expectedWc;
    }
    for (int t : thresholds) {
      ls.setRegularityThreshold(t);
      for (int sp : {speed, 0}) {
        ls.getSpeed()[centre] = sp;
        const int expected = ReferenceRegularity(s, sp, t);
        if (ls.TestRegularity(centre) != expected) {
          ++failures;
          ADD_FAILURE() << "block " << Describe(s) << " speed " << sp << " t " << t << ": regularity "
                        << 1 - expected;
        }
      }
    }
    // The sweep moves the centre exactly when all four tests accept. It is listed only
    // when a 6-neighbour lies on the other side; every 8th block is run through it.
    if (i % 8 != 0) continue;
    const bool listed = s[4] != s[13] || s[10] != s[13] || s[12] != s[13] || s[14] != s[13] ||
                        s[16] != s[13] || s[22] != s[13];
    if (!listed) continue;
    for (int p = 0; p < 27; ++p) image[p / 9][(p / 3) % 3][p % 3] = s[p] ? -1.0f : 1.0f;
    for (int t : {0, 10}) {
      for (bool topology : {true, false}) {
        ASSERT_TRUE(ls.Initialize(image, 3, 3, 3, 0.0f));
        phi = ls.getLevelSetFunction();
        ls.SetTopologyFlag(topology);
        ls.setRegularityThreshold(t);
        ls.getSpeed()[centre] = speed;
        const bool accept = (!topology || (expectedTp && expectedTp2)) && expectedWc &&
                            ReferenceRegularity(s, speed, t);
        ls.totalscansmooth();
        ++sweeps;
        if ((phi[centre] < 0) != (s[13] != accept)) {
          ++failures;
          ADD_FAILURE() << "block " << Describe(s) << " t " << t << " topology " << topology
                        << ": the sweep " << (accept ? "refused" : "made") << " the move";
        }
      }
    }
    ls.Initialize(image, 3, 3, 3, 0.0f);
    phi = ls.getLevelSetFunction();
    ls.SetTopologyFlag(true);
  }
  EXPECT_GT(sweeps, 1000u);
  DeleteVolume3D(image, 3, 3);
}
