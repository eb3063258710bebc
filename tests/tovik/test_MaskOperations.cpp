// Mask operations: largest 26-connected region with its tie rule, the up-sampling crop,
// closing, dilation, erosion and the one-voxel-hole report, including regions that reach
// the grid border (run under the sanitizer build to catch any access outside the grid).
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "MaskOperations.h"
#include "VoxelTestVolumes.h"

using voxeltest::Ball;
using voxeltest::CoutCapture;
using voxeltest::Volume;

namespace {

using Pred = std::function<bool(int, int, int)>;

// Both corners are inclusive, so BoxPred(1, 5, 5, 2, 6, 6) covers 2x2x2 = 8 voxels. The bounds are
// captured by value, which keeps the returned predicate valid after this call ends.
Pred BoxPred(int x0, int y0, int z0, int x1, int y1, int z1) {
  return [=](int x, int y, int z) {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1 && z >= z0 && z <= z1;
  };
}
// A box whose two corners coincide, so it holds for exactly one voxel.
Pred At(int px, int py, int pz) { return BoxPred(px, py, pz, px, py, pz); }
Pred Or(Pred a, Pred b) { return [=](int x, int y, int z) { return a(x, y, z) || b(x, y, z); }; }
Pred Minus(Pred a, Pred b) { return [=](int x, int y, int z) { return a(x, y, z) && !b(x, y, z); }; }
Pred Nothing() { return [](int, int, int) { return false; }; }

// T is deduced from both arguments, so the value must have exactly the volume's element type. The
// strings it returns let a failed EXPECT_EQ print the differing voxels.
template <typename T>
std::vector<std::string> Where(const Volume<T>& v, T value) {
  return v.Where(value);
}

}  // namespace

// Each case paints regions on a grid of 1s, runs the search in place and compares the surviving -1
// voxels with a freshly painted volume.
TEST(MaskOpsLargestRegion, KeepsTheLargest26ConnectedRegion) {
  struct Case {
    const char* name;
    int X, Y, Z;
    std::vector<std::pair<Pred, int>> paint;  // applied in order
    Pred expected;                            // voxels that must end as -1
  };
  const Pred bigBall = Ball(16, 15, 14, 16), smallBall = Ball(5, 5, 5, 9);
  // Both cubes have 8 voxels. cubeA starts at z = 1 and cubeB at z = 5, but cubeB has the smaller
  // x, so a scan led by x would pick the other one.
  const Pred cubeA = BoxPred(10, 1, 1, 11, 2, 2), cubeB = BoxPred(1, 5, 5, 2, 6, 6);
  // Again 8 voxels each, now both starting at z = 4. cubeE starts at y = 3 and cubeF at y = 5,
  // while cubeF has the smaller x, so only y before x gives cubeE.
  const Pred cubeE = BoxPred(8, 2, 4, 9, 3, 5), cubeF = BoxPred(1, 5, 4, 2, 6, 5);
  // Consecutive voxels differ by one on all three axes. Under face or edge connectivity this would
  // split into three single voxels and no longer beat the two lone ones in its case.
  const Pred diagonal = Or(Or(At(3, 3, 3), At(4, 4, 4)), At(5, 3, 5));  // corner contacts only
  const Pred zeroPlane = BoxPred(0, 0, 0, 6, 5, 0);
  const std::vector<Case> cases = {
      {"larger of two balls", 24, 24, 24, {{smallBall, -1}, {bigBall, -1}}, bigBall},
      {"tie: the region whose seed comes first in z wins, not the one first in x", 14, 9, 9,
       {{cubeA, -1}, {cubeB, -1}}, cubeA},
      {"tie within one slice: first in y wins", 12, 9, 8, {{cubeE, -1}, {cubeF, -1}}, cubeE},
      {"voxels touching only at corners form one region", 8, 8, 8,
       {{At(1, 1, 1), -1}, {At(6, 1, 1), -1}, {diagonal, -1}}, diagonal},
      {"regions on the grid border are found and kept", 7, 6, 5,
       {{At(6, 5, 4), -1}, {At(6, 0, 4), -1}, {zeroPlane, -1}}, zeroPlane},
      {"whole grid", 3, 4, 2, {{BoxPred(0, 0, 0, 2, 3, 1), -1}}, BoxPred(0, 0, 0, 2, 3, 1)},
      {"values other than -1 are background", 8, 8, 8,
       {{BoxPred(1, 1, 1, 6, 6, 6), 0}, {BoxPred(2, 2, 2, 5, 5, 3), 2}, {BoxPred(2, 2, 4, 5, 5, 5), -2},
        {At(1, 1, 1), -1}},
       At(1, 1, 1)},
      {"no -1 voxel: everything becomes 1", 4, 4, 4, {{BoxPred(1, 1, 1, 2, 2, 2), 3}}, Nothing()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Volume<int> v(c.X, c.Y, c.Z, 1);
    // Later paints overwrite earlier ones: in the mixed-value case the -1 at (1, 1, 1) replaces
    // the 0 painted there first.
    for (const auto& p : c.paint) v.Paint(p.first, p.second);
    FindLargestConnectedRegion(v.data(), c.X, c.Y, c.Z);
    Volume<int> want(c.X, c.Y, c.Z, 1);
    want.Paint(c.expected, -1);
    EXPECT_EQ(Where(v, -1), Where(want, -1));
    // Together with the position check this proves that no third value is left: every voxel must
    // end as 1 or -1.
    EXPECT_EQ(v.Count(1) + v.Count(-1), static_cast<std::size_t>(c.X) * c.Y * c.Z);
  }
}

// The region's box is widened by two voxels on each side and then doubled: (1 + 4) * 2 = 10 per
// axis. The offsets are the widened box's low corner, 7 - 2 = 5 in x, so the voxel lands at (7 -
// 5) * 2 = 4 and 5.
TEST(MaskOpsUpSample, SingleVoxelGivesTenCubedBlock) {
  Volume<int> v(20, 21, 22, 1);
  v.at(7, 8, 9) = -1;
  int X = 20, Y = 21, Z = 22, offX = 0, offY = 0, offZ = 0;
  // The sizes are literals because the same call changes X, Y and Z, and the order in which
  // arguments are evaluated is not fixed.
  Volume<bool> up(MaskUpSample(v.data(), -1, X, Y, Z, offX, offY, offZ), 10, 10, 10);
  ASSERT_NE(up.data(), nullptr);
  EXPECT_EQ(X, 10);
  EXPECT_EQ(Y, 10);
  EXPECT_EQ(Z, 10);
  EXPECT_EQ(offX, 5);
  EXPECT_EQ(offY, 6);
  EXPECT_EQ(offZ, 7);
  Volume<bool> want(10, 10, 10, false);
  want.Box(4, 4, 4, 5, 5, 5, true);
  EXPECT_EQ(up.Where(true), want.Where(true));
}

// Every up-sampled voxel (u, v, w) mirrors source voxel (off + u/2, ...); the widened box
// may leave the grid when the region reaches the border, and those voxels are false.
TEST(MaskOpsUpSample, EveryBlockMirrorsItsSourceVoxel) {
  struct Case {
    const char* name;
    int X, Y, Z;
    std::vector<Pred> region;
    int offX, offY, offZ, newX, newY, newZ;
  };
  // Expected sizes are (extent + 4) * 2. The L shape spans x 4..9, giving (6 + 4) * 2 = 20 with
  // offset 4 - 2 = 2; the second region starts at 0, so its offsets are -2.
  const std::vector<Case> cases = {
      {"L-shaped region clear of the border", 16, 12, 10,
       {BoxPred(4, 3, 2, 9, 3, 2), BoxPred(4, 3, 2, 4, 7, 5), At(8, 6, 5)}, 2, 1, 0, 20, 18, 16},
      {"region reaching both ends of every axis", 5, 4, 3,
       {At(0, 0, 0), At(4, 3, 2), At(2, 1, 1)}, -2, -2, -2, 18, 16, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Volume<int> src(c.X, c.Y, c.Z, 1);
    for (const auto& p : c.region) src.Paint(p, -1);
    // In the second case this voxel, (4, 0, 0), lies inside the region's bounding box, so a crop
    // that tested for "not background" would wrongly set it. It must not coincide with a region
    // voxel.
    src.at(c.X - 1, 0, 0) = 7;  // another value is not part of the region
    // 99 matches no expected offset, so an offset left unwritten fails the checks below.
    int X = c.X, Y = c.Y, Z = c.Z, offX = 99, offY = 99, offZ = 99;
    bool*** raw = MaskUpSample(src.data(), -1, X, Y, Z, offX, offY, offZ);
    ASSERT_NE(raw, nullptr);
    Volume<bool> up(raw, X, Y, Z);
    EXPECT_EQ(offX, c.offX);
    EXPECT_EQ(offY, c.offY);
    EXPECT_EQ(offZ, c.offZ);
    EXPECT_EQ(X, c.newX);
    EXPECT_EQ(Y, c.newY);
    EXPECT_EQ(Z, c.newZ);
    for (int w = 0; w < Z; ++w)
      for (int v = 0; v < Y; ++v)
        for (int u = 0; u < X; ++u) {
          const int sx = offX + u / 2, sy = offY + v / 2, sz = offZ + w / 2;
          // Must be evaluated before the source is read: with an offset of -2, u = 0 maps to x =
          // -2, and the && below then skips src.at.
          const bool inGrid = sx >= 0 && sy >= 0 && sz >= 0 && sx < c.X && sy < c.Y && sz < c.Z;
          ASSERT_EQ(up.at(u, v, w), inGrid && src.at(sx, sy, sz) == -1) << u << " " << v << " " << w;
        }
  }
}

// The offsets start at distinct nonzero values, so a reset to zero or a swap would show.
TEST(MaskOpsUpSample, ValueAbsentReturnsNullAndKeepsArguments) {
  Volume<int> src(6, 6, 6, 1);
  int X = 6, Y = 6, Z = 6, offX = 3, offY = 4, offZ = 5;
  EXPECT_EQ(MaskUpSample(src.data(), -1, X, Y, Z, offX, offY, offZ), nullptr);
  EXPECT_EQ(X, 6);
  EXPECT_EQ(Y, 6);
  EXPECT_EQ(Z, 6);
  EXPECT_EQ(offX, 3);
  EXPECT_EQ(offY, 4);
  EXPECT_EQ(offZ, 5);
}

TEST(MaskOpsMorphology, StructuringElementsAndBorders) {
  enum Op { kClosing, kDilation, kErosion };
  struct Case {
    const char* name;
    Op op;
    int X, Y, Z;
    Pred input, expected;
  };
  const Pred block = BoxPred(2, 2, 2, 4, 4, 4);
  const Pred box = BoxPred(3, 3, 3, 7, 7, 6);  // two voxels of margin: the erosion centres reach it
  // In the last erosion case the background voxel (1, 2, 1) clears x 0..2, y 1..3, z 0..2. This
  // reaches the border planes x = 0, y = 3 and z = 0, although border voxels are never centres
  // themselves.
  const std::vector<Case> cases = {
      {"closing keeps an isolated voxel", kClosing, 7, 7, 7, At(3, 3, 3), At(3, 3, 3)},
      {"closing fills the hole of a hollow 3x3x3 block", kClosing, 9, 9, 9,
       Minus(BoxPred(3, 3, 3, 5, 5, 5), At(4, 4, 4)), BoxPred(3, 3, 3, 5, 5, 5)},
      {"closing fills a one-voxel hole of a box and keeps the box", kClosing, 11, 11, 10,
       Minus(box, At(5, 5, 4)), box},
      {"closing fills a one-voxel notch in a face of a box", kClosing, 11, 11, 10,
       Minus(box, At(7, 5, 4)), box},
      // A border voxel is never a centre: it dilates nothing, and its interior face
      // neighbour, false after the dilation, clears it.
      {"closing: a lone voxel on the border dilates nothing and is eroded", kClosing, 6, 6, 6,
       At(0, 3, 3), Nothing()},
      {"dilation grows an interior voxel to its 3x3x3 block, border included", kDilation, 6, 5, 5,
       Or(At(1, 1, 3), At(4, 2, 2)), Or(BoxPred(0, 0, 2, 2, 2, 4), BoxPred(3, 1, 1, 5, 3, 3))},
      {"dilation: a voxel on the border dilates nothing", kDilation, 6, 6, 6, At(5, 5, 2), At(5, 5, 2)},
      {"erosion shrinks a 3x3x3 block to its centre", kErosion, 7, 7, 7, block, At(3, 3, 3)},
      {"erosion shrinks a box by one voxel on every side", kErosion, 11, 11, 10, box, BoxPred(4, 4, 4, 6, 6, 5)},
      {"erosion of a full grid changes nothing (no interior background voxel)", kErosion, 4, 5, 3,
       BoxPred(0, 0, 0, 3, 4, 2), BoxPred(0, 0, 0, 3, 4, 2)},
      {"erosion: one interior background voxel clears its block, borders included", kErosion, 4, 4, 4,
       Minus(BoxPred(0, 0, 0, 3, 3, 3), At(1, 2, 1)), Minus(BoxPred(0, 0, 0, 3, 3, 3), BoxPred(0, 1, 0, 2, 3, 2))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Volume<bool> m(c.X, c.Y, c.Z, false);
    m.Paint(c.input, true);
    // Each operation works in place on m, so the input pattern is gone afterwards and the
    // expectation is painted separately.
    switch (c.op) {
      case kClosing: MaskClosing(m.data(), c.X, c.Y, c.Z); break;
      case kDilation: MaskDilation(m.data(), c.X, c.Y, c.Z); break;
      case kErosion: MaskErosion(m.data(), c.X, c.Y, c.Z); break;
    }
    Volume<bool> want(c.X, c.Y, c.Z, false);
    want.Paint(c.expected, true);
    EXPECT_EQ(m.Where(true), want.Where(true));
  }
}

TEST(MaskOpsDetectInteriorPoints, ReportsOneVoxelHolesInScanOrder) {
  Volume<bool> m(10, 9, 8, false);
  // Leaves a one-voxel false shell around the box, which is what makes the notch at x = 1 open to
  // the outside.
  m.Box(1, 1, 1, 8, 7, 6, true);
  m.at(6, 2, 2) = false;  // one-voxel hole
  // Its x is smaller than the first hole's but its y is larger, so the expected order shows that
  // rows are scanned before columns.
  m.at(2, 5, 2) = false;  // same slice, later row
  m.at(3, 3, 4) = false;  // two-voxel hole: neither voxel is reported
  m.at(4, 3, 4) = false;
  m.at(1, 4, 4) = false;  // notch on the box's face: open to the outside
  // Taken after the holes are made, to check that the report leaves the mask unchanged.
  const auto before = m.Where(true);
  CoutCapture out;
  DetectInteriorPoints(m.data(), 10, 9, 8);
  // The whole output is compared, so a line for the two-voxel hole or the notch would fail as
  // surely as a missing one.
  EXPECT_EQ(out.str(), "Interior point: 6 2 2\nInterior point: 2 5 2\n");
  EXPECT_EQ(m.Where(true), before);
}
