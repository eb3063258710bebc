// Elementary types of the decimation mesh model: vectors, vertices, triangles, borders,
// weight lists and the collapse queue.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include "border.h"
#include "pmesh.h"
#include "vec3.h"

TEST(DrumloVec3, DegenerateNormalisationAndDivision) {
  Vec3 z;
  z.normalize();
  EXPECT_EQ(z, Vec3(0, 0, 0));
  Vec3 v(1, 2, 3);
  EXPECT_EQ(v / 0.0f, v);
  v /= 0.0f;
  EXPECT_EQ(v, Vec3(1, 2, 3));
  Vec3 n(3, 0, 4);
  n.normalize();
  EXPECT_FLOAT_EQ(n.length(), 1.0f);
  EXPECT_EQ(Vec3(1, 0, 0).cross(Vec3(0, 1, 0)), Vec3(0, 0, 1));
  std::ostringstream os;
  os << Vec3(0.5f, 100.0f, 1e-7f);
  EXPECT_EQ(os.str(), "<0.5, 100, 1e-07>");
}

// Lengths and unit normals of copies scaled by powers of two: the length scales by the same
// power and the direction stays, bit for bit, from vectors whose squares would sink into
// subnormals up to vectors whose squares would overflow a float.
TEST(DrumloVec3, LengthAndUnitCrossFollowAPowerOfTwoScale) {
  const Vec3 edges[][2] = {
      {Vec3(3, 0, 4), Vec3(0, 1, 0)},
      {Vec3(0.0123f, -0.0457f, 0.0031f), Vec3(-0.0212f, 0.0045f, 0.0398f)},
      {Vec3(1.5f, 1e-3f, -2.25f), Vec3(0.7f, 0.3f, 0.1f)},
  };
  for (const auto& e : edges) {
    const float len = e[0].length();
    const Vec3 n = e[0].unitcross(e[1]);
    for (int k : {-120, -100, -80, -60, -20, 20, 60, 80, 100, 120}) {
      SCOPED_TRACE(k);
      auto scaled = [k](const Vec3& v) {
        return Vec3(std::ldexp(v.x, k), std::ldexp(v.y, k), std::ldexp(v.z, k));
      };
      EXPECT_EQ(scaled(e[0]).length(), std::ldexp(len, k));
      EXPECT_EQ(scaled(e[0]).unitcross(scaled(e[1])), n);
      EXPECT_EQ(scaled(e[0]).unitcross(e[1]), n);
    }
  }
  EXPECT_EQ(Vec3(3e38f, 3e38f, 0).length(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(Vec3(0, 0, 0).length(), 0.0f);
  EXPECT_EQ(Vec3(0, 0, 0).unitcross(Vec3(1, 2, 3)), Vec3(0, 0, 0));
}

TEST(DrumloVertex, EqualityCopyAndWeightLists) {
  vertex a(1, 2, 3), b(1, 2, 3);
  a.setIndex(4);
  b.setIndex(9);
  EXPECT_TRUE(a == b);  // same position and normal, different index
  b.setVertNomal(Vec3(0, 0, 1));
  EXPECT_FALSE(a == b);

  // Chain a -> b -> c: c holds (c, 0.5), (b, 0.25), (a, 0.25) in that order.
  vertex va(0, 0, 0), vb(1, 0, 0), vc(2, 0, 0);
  va.setIndex(0);
  vb.setIndex(1);
  vc.setIndex(2);
  for (vertex* v : {&va, &vb, &vc}) v->InitDecimationNbrVertVec();
  vb.UpdateDecimationNbrVertVec(va);
  vc.UpdateDecimationNbrVertVec(vb);
  const auto& w = vc.getDecimationNbrVerts();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0]._vertIndex, 2);
  EXPECT_EQ(w[0]._weight, 0.5);
  EXPECT_EQ(w[1]._vertIndex, 1);
  EXPECT_EQ(w[1]._weight, 0.25);
  EXPECT_EQ(w[2]._vertIndex, 0);
  EXPECT_EQ(w[2]._weight, 0.25);

  // A copy starts without a weight list; an assignment keeps the target's list.
  vertex copy(vc);
  EXPECT_TRUE(copy.getDecimationNbrVerts().empty());
  EXPECT_EQ(copy.getIndex(), 2);
  vb = vc;
  EXPECT_EQ(vb.getDecimationNbrVerts().size(), 2u);
  // Moving (as the vertex vector does when it grows) keeps the list.
  vertex moved(std::move(vc));
  EXPECT_EQ(moved.getDecimationNbrVerts().size(), 3u);
}

TEST(DrumloTriangle, ChangeVertexAndChecks) {
  Mesh m;
  for (int i = 0; i < 10; ++i) m.addVertex(float(i), float(i * i % 7), float(i % 3));
  triangle t(&m, 7, 7, 9);
  t.changeVertex(7, 3);
  EXPECT_EQ(t.getVert1Index(), 3);
  EXPECT_EQ(t.getVert2Index(), 7);
  EXPECT_EQ(t.getVert3Index(), 9);
  // The consistency checks stay on in every build and name their condition.
  EXPECT_DEATH(t.changeVertex(9, 9), "vFrom != vTo");
  EXPECT_DEATH(t.changeVertex(5, 1), "vFrom == _vert1 \\|\\| vFrom == _vert2 \\|\\| vFrom == _vert3");
}

TEST(DrumloBorder, OneEntryPerVertexPairFirstKept) {
  std::set<border> s;
  s.insert(border(5, 2, 11));
  s.insert(border(2, 5, 12));
  s.insert(border(2, 6, 13));
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s.begin()->_vertLow, 2);
  EXPECT_EQ(s.begin()->_vertHigh, 5);
  EXPECT_EQ(s.begin()->_triIndex, 11);
}

TEST(DrumloQueue, CostOrderWithInsertionOrderTies) {
  VertexQueue q;
  q.reset(8);
  const double costs[8] = {3.0, 1.0, 2.0, 1.0, 0.5, 1.0, 2.0, 1.0};
  for (int i = 0; i < 8; ++i) q.insert(i, costs[i]);
  q.remove(5);  // taking one out keeps the others' order
  q.insert(5, 1.0);  // back in: now the latest of the equal costs
  std::vector<int> expected = {4, 1, 3, 7, 5, 2, 6, 0};
  EXPECT_EQ(q.inOrder(), expected);
  std::vector<int> popped;
  while (!q.empty()) {
    popped.push_back(q.first());
    q.popFirst();
  }
  EXPECT_EQ(popped, expected);
  EXPECT_FALSE(q.contains(3));
  EXPECT_EQ(q[3]->_index, -1);

  // The printout lists the queue in order with each vertex's cost and target.
  Mesh m;
  m.addVertex(0, 0, 0);
  m.addVertex(1, 0, 0);
  m.getVertex(0).setEdgeRemoveCost(2.5);
  m.getVertex(0).setMinCostEdgeVert(1);
  m.getVertex(1).setEdgeRemoveCost(0.5);
  q.reset(2);
  q.insert(0, 2.5);
  q.insert(1, 0.5);
  EXPECT_EQ(q[0]->_index, 0);
  std::ostringstream os;
  dumpset(q, m, os);
  EXPECT_EQ(os.str(),
            "+++ Dumping set of vertices +++\n"
            "\tvertex 0 in set: 1 cost: 0.5 min edge vert: -1\n"
            "\tvertex 1 in set: 0 cost: 2.5 min edge vert: 1\n"
            "+++ End of dumping set of vertices +++ \n");
}
