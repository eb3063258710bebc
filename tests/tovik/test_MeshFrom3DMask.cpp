// Voxel-face mesh builder: counts, corner placement, the face table's orientation, vertex
// numbering, and the topology of the surfaces of real-sized shapes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MeshFrom3DMask.h"
#include "VoxelTestVolumes.h"

using voxeltest::Analyse;
using voxeltest::Volume;

namespace {

// Builds triangle meshes from small voxel masks and checks them at growing depth: counts first,
// then corner positions, numbering and winding, then the topology that Analyse reports. Masks pass
// through Build, which returns points, triangles and source voxels together. The last two lists
// run in parallel: triangle i lies on a face of voxel i, and the winding check depends on that
// pairing. Euler numbers follow from V - E + F, which for a closed triangle surface is V - F/2.
struct Mesh {
  std::vector<PointCoordinateData> points;
  std::vector<TriangleFaceData> faces;
  std::vector<TriangleFaceData> voxels;
};

// The vectors go in with 3, 5 and 7 leftover entries, so a builder that appended to them would
// fail even the empty mask, which has to give 0 points and 0 faces. T must match the mask's
// element type, since the foreground value is compared with voxels of that type.
template <typename T>
Mesh Build(const Volume<T>& v, T foreground, double dx = 1, double dy = 1, double dz = 1) {
  CMeshFrom3DMask<T> builder;
  builder.SetMask(v.data(), v.X(), v.Y(), v.Z(), foreground, dx, dy, dz);
  Mesh m;
  // Stale content must be dropped.
  m.points.resize(3);
  m.faces.resize(5);
  m.voxels.resize(7);
  builder.GetMesh2(m.points, m.faces, m.voxels);
  return m;
}

// Expected numbers follow from exposed squares: each one gives two triangles, and voxel corners at
// the same place are one point.
struct SmallCase {
  const char* name;
  int X, Y, Z;
  std::vector<std::array<int, 3>> voxels;
  int points, faces;
};

}  // namespace

// Two voxels sharing a face hide 2 of 12 squares, leaving 10 squares or 20 triangles, and share 4
// of 16 corners, leaving 12 points. An edge contact hides nothing and shares 2 corners (14
// points), a corner contact shares 1 (15). The full 2x2x2 grid has 27 lattice corners, of which
// the central one is on no exposed square, so 26.
TEST(MeshFrom3DMask, SmallMasksGiveExpectedCounts) {
  const std::vector<SmallCase> cases = {
      {"empty mask", 4, 4, 4, {}, 0, 0},
      {"one interior voxel", 5, 5, 5, {{2, 2, 2}}, 8, 12},
      {"one voxel filling a 1x1x1 grid (all faces on the border)", 1, 1, 1, {{0, 0, 0}}, 8, 12},
      {"voxel in the far grid corner", 3, 4, 5, {{2, 3, 4}}, 8, 12},
      {"two voxels sharing a face", 5, 5, 5, {{1, 2, 2}, {2, 2, 2}}, 12, 20},
      {"two voxels sharing an edge only", 5, 5, 5, {{1, 1, 2}, {2, 2, 2}}, 14, 24},
      {"two voxels sharing a corner only", 5, 5, 5, {{1, 1, 1}, {2, 2, 2}}, 15, 24},
      {"full 2x2x2 grid", 2, 2, 2, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, 26, 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Volume<bool> mask(c.X, c.Y, c.Z, false);
    for (const auto& p : c.voxels) mask.at(p[0], p[1], p[2]) = true;
    const Mesh m = Build(mask, true);
    EXPECT_EQ(static_cast<int>(m.points.size()), c.points);
    EXPECT_EQ(static_cast<int>(m.faces.size()), c.faces);
    // Fatal on a mismatch, because the two lists are only meaningful index by index.
    ASSERT_EQ(m.voxels.size(), m.faces.size());
    for (const auto& v : m.voxels) EXPECT_TRUE(mask.at(v.v[0], v.v[1], v.v[2]));
    for (const auto& f : m.faces)
      for (int k = 0; k < 3; ++k) {
        EXPECT_GE(f.v[k], 0);
        EXPECT_LT(f.v[k], c.points);
      }
  }
}

TEST(MeshFrom3DMask, OneVoxelCornersLieHalfASpacingFromItsCentre) {
  struct Spacing { double dx, dy, dz; int x, y, z; };
  const std::vector<Spacing> cases = {{1, 1, 1, 0, 0, 0}, {2, 1, 0.5, 0, 0, 0},
                                      {0.9375, 1.5, 3.0, 3, 4, 5}};
  for (const auto& s : cases) {
    SCOPED_TRACE(::testing::Message() << "spacing " << s.dx << " " << s.dy << " " << s.dz
                                      << " voxel " << s.x << " " << s.y << " " << s.z);
    Volume<bool> mask(6, 7, 8, false);
    mask.at(s.x, s.y, s.z) = true;
    const Mesh m = Build(mask, true, s.dx, s.dy, s.dz);
    ASSERT_EQ(m.points.size(), 8u);
    ASSERT_EQ(m.faces.size(), 12u);
    // Corner (x, y, z) comes first.
    EXPECT_FLOAT_EQ(m.points[0].p[0], static_cast<float>((s.x - 0.5) * s.dx));
    EXPECT_FLOAT_EQ(m.points[0].p[1], static_cast<float>((s.y - 0.5) * s.dy));
    EXPECT_FLOAT_EQ(m.points[0].p[2], static_cast<float>((s.z - 0.5) * s.dz));
    // Sets ignore the order of the other seven corners. Exact comparison works here because these
    // spacings and products are representable in float without rounding.
    std::set<std::array<float, 3>> expected, got;
    for (int a = 0; a <= 1; ++a)
      for (int b = 0; b <= 1; ++b)
        for (int c = 0; c <= 1; ++c)
          expected.insert({static_cast<float>((s.x + a - 0.5) * s.dx),
                           static_cast<float>((s.y + b - 0.5) * s.dy),
                           static_cast<float>((s.z + c - 0.5) * s.dz)});
    for (const auto& p : m.points) got.insert({p.p[0], p.p[1], p.p[2]});
    EXPECT_EQ(got, expected);
    for (const auto& v : m.voxels) {
      EXPECT_EQ(v.v[0], s.x);
      EXPECT_EQ(v.v[1], s.y);
      EXPECT_EQ(v.v[2], s.z);
    }
    const auto t = Analyse(m.points, m.faces);
    EXPECT_TRUE(t.manifold);
    EXPECT_EQ(t.Euler(), 2);
  }
  // The corner (0, 0, 0) of voxel (0, 0, 0) with spacings (2, 1, 0.5).
  Volume<bool> mask(2, 2, 2, false);
  mask.at(0, 0, 0) = true;
  const Mesh m = Build(mask, true, 2, 1, 0.5);
  EXPECT_FLOAT_EQ(m.points[0].p[0], -1.0f);
  EXPECT_FLOAT_EQ(m.points[0].p[1], -0.5f);
  EXPECT_FLOAT_EQ(m.points[0].p[2], -0.25f);
}

// Every triangle lies on an exposed face of its voxel, winds as the face table says
// (outward on -x, +y, -z; inward on +x, -y, +z), vertices are numbered in order of first
// use without duplicates, and flipping the inward triangles orients the whole closed
// surface consistently.
TEST(MeshFrom3DMask, TrianglesFollowTheFaceTable) {
  // Three different spacings give half sizes of 0.5, 1 and 0.25, so a mix-up of axes fails the
  // corner check below.
  const double dx = 1.0, dy = 2.0, dz = 0.5;
  Volume<bool> mask(16, 14, 12, false);
  mask.Paint(voxeltest::Ball(7, 6, 5, 16), true);
  mask.Box(10, 4, 3, 15, 8, 7, true);  // flush on the ball, reaches the +x grid border
  mask.Box(2, 0, 9, 4, 2, 11, true);   // reaches the -y and +z borders
  const Mesh m = Build(mask, true, dx, dy, dz);
  ASSERT_FALSE(m.faces.empty());
  ASSERT_EQ(m.voxels.size(), m.faces.size());

  // Numbering by first use, positions distinct.
  int seen = 0;
  // seen is the next unused index. After a first triangle 0, 1, 2 it is 3, so the next corner may
  // be 0 to 3, while a 4 would skip a number. Ending at the point count also proves that no point
  // is unused.
  for (const auto& f : m.faces)
    for (int k = 0; k < 3; ++k) {
      ASSERT_LE(f.v[k], seen) << "index used before the smaller ones";
      if (f.v[k] == seen) ++seen;
    }
  EXPECT_EQ(seen, static_cast<int>(m.points.size()));
  std::set<std::array<float, 3>> distinct;
  for (const auto& p : m.points) distinct.insert({p.p[0], p.p[1], p.p[2]});
  EXPECT_EQ(distinct.size(), m.points.size());

  // The bounds come first so that a neighbour outside the grid counts as background instead of
  // being read. The box reaches x = 15, whose +x neighbour is 16.
  auto fg = [&](int x, int y, int z) {
    return x >= 0 && y >= 0 && z >= 0 && x < mask.X() && y < mask.Y() && z < mask.Z() &&
           mask.at(x, y, z);
  };
  // A copy is turned outward, so the winding checks keep reading the builder's own order.
  std::vector<TriangleFaceData> outward = m.faces;
  std::map<int, int> perDirection;
  for (std::size_t i = 0; i < m.faces.size(); ++i) {
    const auto& f = m.faces[i];
    const auto& vox = m.voxels[i];
    const double centre[3] = {vox.v[0] * dx, vox.v[1] * dy, vox.v[2] * dz};
    const double h[3] = {0.5 * dx, 0.5 * dy, 0.5 * dz};
    double q[3][3];
    for (int k = 0; k < 3; ++k)
      for (int a = 0; a < 3; ++a) q[k][a] = m.points[f.v[k]].p[a] - centre[a];
    // The axis on which all three corners share one side of the voxel is the face's axis.
    int axis = -1, side = 0;
    // On a +x face all three corners have q[k][0] = +0.5, while on the other two axes they fall on
    // both sides. So just one axis can match, and its sign gives the side.
    for (int a = 0; a < 3; ++a) {
      bool allMinus = true, allPlus = true;
      for (int k = 0; k < 3; ++k) {
        allMinus = allMinus && std::fabs(q[k][a] + h[a]) < 1e-5;
        allPlus = allPlus && std::fabs(q[k][a] - h[a]) < 1e-5;
      }
      if (allMinus || allPlus) { axis = a; side = allPlus ? 1 : -1; }
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(std::fabs(q[k][a]), h[a], 1e-5) << "not a voxel corner";
    }
    ASSERT_GE(axis, 0) << "triangle " << i << " is not on a face of its voxel";
    // The voxel across the face has to be background or outside the grid; otherwise the triangle
    // would lie between two foreground voxels.
    int n[3] = {vox.v[0], vox.v[1], vox.v[2]};
    n[axis] += side;
    ASSERT_TRUE(fg(vox.v[0], vox.v[1], vox.v[2]));
    ASSERT_FALSE(fg(n[0], n[1], n[2])) << "triangle " << i << " on a hidden face";
    // Winding: normal of (q0, q1, q2) against the face direction.
    const double e1[3] = {q[1][0] - q[0][0], q[1][1] - q[0][1], q[1][2] - q[0][2]};
    const double e2[3] = {q[2][0] - q[0][0], q[2][1] - q[0][1], q[2][2] - q[0][2]};
    const double nrm[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                           e1[0] * e2[1] - e1[1] * e2[0]};
    // The normal of an axis-aligned triangle has one non-zero component. Its sign times side is
    // positive when it points out of the voxel: on -z, a negative z component times -1.
    const bool isOutward = nrm[axis] * side > 0;
    const bool tableOutward = (axis == 0 && side < 0) || (axis == 1 && side > 0) ||
                              (axis == 2 && side < 0);
    EXPECT_EQ(isOutward, tableOutward) << "triangle " << i << " axis " << axis << " side " << side;
    if (i == 0) {
      EXPECT_EQ(axis, 0);
      EXPECT_EQ(side, -1);
      EXPECT_TRUE(isOutward);
    }
    if (!isOutward) std::swap(outward[i].v[1], outward[i].v[2]);
    // Keys 0 to 5 stand for -x, +x, -y, +y, -z, +z; all six must occur, or a row of the table
    // would go unchecked.
    ++perDirection[axis * 2 + (side > 0)];
  }
  EXPECT_EQ(perDirection.size(), 6u);

  const auto t = Analyse(m.points, m.faces);
  ASSERT_TRUE(t.manifold);
  // Neighbours with the same orientation run along their common edge in opposite directions, so
  // each directed edge occurs once. A triangle left the wrong way round would give a count of 2.
  // The manifold check has to pass first, because an edge with four triangles would also repeat.
  std::map<std::pair<int, int>, int> directed;
  for (const auto& f : outward)
    for (int k = 0; k < 3; ++k) ++directed[{f.v[k], f.v[(k + 1) % 3]}];
  for (const auto& e : directed) EXPECT_EQ(e.second, 1) << "edge " << e.first.first << "-" << e.first.second;
}

TEST(MeshFrom3DMask, ShapesGiveClosedManifoldsOfTheirGenus) {
  struct ShapeCase {
    const char* name;
    int N;
    std::function<void(Volume<bool>&)> paint;
    long voxels;  // -1: not checked
    int V, F;     // -1: not checked
    int components, euler;
  };
  // The fourth argument of Ball is the squared radius here: 400 is radius 20, and 16 around 4
  // reaches 0 and 8, both borders of the 9-voxel grid. For the large ball 7544 - 15084 / 2 = 2.
  // Each sphere adds 2 and a torus 0, so two balls and a ball with a cavity both give 4.
  const std::vector<ShapeCase> cases = {
      {"radius-20 digital ball", 43, [](Volume<bool>& v) { v.Paint(voxeltest::Ball(21, 21, 21, 400), true); },
       33401, 7544, 15084, 1, 2},
      {"ball touching every grid border", 9, [](Volume<bool>& v) { v.Paint(voxeltest::Ball(4, 4, 4, 16), true); },
       -1, -1, -1, 1, 2},
      {"solid torus", 24, [](Volume<bool>& v) { v.Paint(voxeltest::Torus(11.5, 11.5, 8, 7, 3), true); },
       -1, -1, -1, 1, 0},
      {"two balls", 30, [](Volume<bool>& v) {
         v.Paint(voxeltest::Ball(7, 7, 7, 25), true);
         v.Paint(voxeltest::Ball(20, 21, 19, 36), true);
       }, -1, -1, -1, 2, 4},
      {"hollow ball (cavity)", 24, [](Volume<bool>& v) {
         v.Paint(voxeltest::Ball(12, 12, 12, 81), true);
         v.Paint(voxeltest::Ball(12, 12, 12, 16), false);
       }, -1, -1, -1, 2, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Volume<bool> mask(c.N, c.N, c.N, false);
    c.paint(mask);
    if (c.voxels >= 0) {
      EXPECT_EQ(static_cast<long>(mask.Count(true)), c.voxels);
    }
    const Mesh m = Build(mask, true);
    if (c.V >= 0) {
      EXPECT_EQ(static_cast<int>(m.points.size()), c.V);
      EXPECT_EQ(static_cast<int>(m.faces.size()), c.F);
    }
    const auto t = Analyse(m.points, m.faces);
    EXPECT_TRUE(t.closed);
    EXPECT_TRUE(t.manifold);
    EXPECT_EQ(t.components, c.components);
    EXPECT_EQ(t.Euler(), c.euler);
  }
}

// The template on int: only voxels equal to the foreground label count, other labels are
// outside, so the face between labels 1 and 2 is exposed.
TEST(MeshFrom3DMask, IntMaskUsesOnlyTheForegroundLabel) {
  // Label 1 touches label 2 across a 3x3 face. Taking any non-zero label as foreground would merge
  // them into a 4x3x3 box with 132 triangles instead of 84.
  Volume<int> labels(6, 5, 5, 0);
  labels.Box(1, 1, 1, 2, 3, 3, 1);
  labels.Box(3, 1, 1, 4, 3, 3, 2);
  const Mesh m = Build(labels, 2);
  // A 2x3x3 box: 2*(2*3 + 2*3 + 3*3) squares, 3x4x4 corners minus the 4 inside the box.
  EXPECT_EQ(m.faces.size(), 2u * 2u * (6u + 6u + 9u));
  EXPECT_EQ(m.points.size(), 3u * 4u * 4u - 4u);
  for (const auto& v : m.voxels) EXPECT_EQ(labels.at(v.v[0], v.v[1], v.v[2]), 2);
}
