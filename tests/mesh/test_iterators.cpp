// One-ring walks: closed fans, boundary fans (with the rewind), high valence, damaged links.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MeshFixtures.h"
#include "Orv_GeodesicMesh.h"

using Orv::Orv_Face;
using Orv::Orv_FaceIterator;
using Orv::Orv_Vertex;
using Orv::Orv_VertexIterator;

namespace {

std::vector<unsigned> Neighbours(Orv_Vertex* v) {
  std::vector<unsigned> ids;
  for (Orv_VertexIterator it = v->BeginVertexIterator(); it != v->EndVertexIterator(); ++it)
    ids.push_back((*it)->GetID());
  return ids;
}

std::vector<unsigned> Faces(Orv_Vertex* v) {
  std::vector<unsigned> ids;
  for (Orv_FaceIterator it = v->BeginFaceIterator(); it != v->EndFaceIterator(); ++it) ids.push_back((*it)->GetID());
  return ids;
}

// An open fan around vertex 0 at the origin: rim vertices 1..k+1 on the upper half circle,
// face j = (0, j+1, j+2) (counter-clockwise seen from +z). `order` lists the faces in record
// order, so order[0] becomes the origin's incident face.
orvtest::MeshRecords OpenFan(int k, const std::vector<int>& order) {
  orvtest::MeshRecords m;
  m.points.push_back(orvtest::MakePoint(0, 0, 0));
  for (int j = 0; j <= k; ++j) m.points.push_back(orvtest::MakePoint(std::cos(M_PI * j / k), std::sin(M_PI * j / k), 0));
  for (int j : order) m.faces.push_back(orvtest::MakeTriangle(0, j + 1, j + 2));
  return m;
}

// Bipyramid: ring of n vertices 0..n-1, apexes n (top) and n+1 (bottom).
orvtest::MeshRecords Bipyramid(int n) {
  orvtest::MeshRecords m;
  for (int j = 0; j < n; ++j) m.points.push_back(orvtest::MakePoint(std::cos(2 * M_PI * j / n), std::sin(2 * M_PI * j / n), 0));
  m.points.push_back(orvtest::MakePoint(0, 0, 1));
  m.points.push_back(orvtest::MakePoint(0, 0, -1));
  for (int j = 0; j < n; ++j) {
    m.faces.push_back(orvtest::MakeTriangle(n, j, (j + 1) % n));
    m.faces.push_back(orvtest::MakeTriangle(n + 1, (j + 1) % n, j));
  }
  return m;
}

}  // namespace

TEST(OneRing, VertexWithoutFaces) {
  Orv_Vertex v;
  EXPECT_TRUE(v.BeginVertexIterator() == v.EndVertexIterator());
  EXPECT_TRUE(v.BeginFaceIterator() == v.EndFaceIterator());
  EXPECT_EQ(v.GetNumberNeighbor(), 0u);
  EXPECT_FALSE(v.IsBoundaryVertex());
}

TEST(OneRing, InteriorValenceSixTurnsCounterClockwise) {
  auto mesh = orvtest::BuildMesh(orvtest::SquareGrid(2));
  Orv_Vertex* c = mesh->GetVertex(4);  // centre (0.5, 0.5)
  EXPECT_EQ(c->GetNumberNeighbor(), 6u);
  EXPECT_FALSE(c->IsBoundaryVertex());
  std::vector<unsigned> nb = Neighbours(c);
  ASSERT_EQ(nb.size(), 6u);
  double prev = -1e9, turned = 0;
  std::vector<unsigned> cycle = nb;
  cycle.push_back(nb.front());
  for (unsigned id : cycle) {
    const Orv::Orv_Vector3D d = mesh->GetVertex(id)->GetPosition() - c->GetPosition();
    double a = std::atan2(d[1], d[0]);
    if (prev > -1e9) {
      double step = a - prev;
      if (step < 0) step += 2 * M_PI;
      EXPECT_GT(step, 0);
      EXPECT_LT(step, M_PI);
      turned += step;
    }
    prev = a;
    Orv_Face *left, *right;
    c->GetFaces(*mesh->GetVertex(id), left, right);
    ASSERT_TRUE(left && right);
    EXPECT_NE(left, right);
    EXPECT_GE(left->GetEdgeNumber(*c, *mesh->GetVertex(id)), 0);
    EXPECT_GE(right->GetEdgeNumber(*c, *mesh->GetVertex(id)), 0);
  }
  EXPECT_NEAR(turned, 2 * M_PI, 1e-6);  // once around, each neighbour once
  EXPECT_EQ(Faces(c).size(), 6u);
  Orv_Face *left, *right;
  c->GetFaces(*c, left, right);
  EXPECT_EQ(left, nullptr);
  EXPECT_EQ(right, nullptr);
}

TEST(OneRing, BoundaryFanStartingInTheMiddle) {
  // Faces L = 0, M = 1, R = 2; M is the incident face. Rim vertices 1..4.
  auto mesh = orvtest::BuildMesh(OpenFan(3, {1, 0, 2}));
  Orv_Vertex* o = mesh->GetVertex(0);
  EXPECT_EQ(Neighbours(o), (std::vector<unsigned>{2, 3, 4, 1}));
  EXPECT_EQ(o->GetNumberNeighbor(), 4u);
  EXPECT_TRUE(o->IsBoundaryVertex());
  // Face IDs are record positions: M = 0, L = 1, R = 2.
  EXPECT_EQ(Faces(o), (std::vector<unsigned>{0, 2, 1}));
  Orv_Face *left, *right;
  o->GetFaces(*mesh->GetVertex(4), left, right);
  EXPECT_EQ(left, mesh->GetFace(2));
  EXPECT_EQ(right, nullptr);
  o->GetFaces(*mesh->GetVertex(1), left, right);
  EXPECT_EQ(left, nullptr);
  EXPECT_EQ(right, mesh->GetFace(1));
  // Left and right vertices at the extra boundary position.
  Orv_VertexIterator it = o->BeginVertexIterator();
  ++it;
  ++it;
  EXPECT_EQ((*it)->GetID(), 4u);
  EXPECT_EQ(it.GetRightFace(), nullptr);
  EXPECT_EQ(it.GetRightVertex(), nullptr);
  EXPECT_EQ(it.GetLeftVertex()->GetID(), 3u);
}

// Regression: the face iterator gave up rewinding after 19 faces and the vertex iterator after
// about 100 positions, which cut the one-ring of high-valence vertices.
TEST(OneRing, LongFansAreWalkedCompletely) {
  for (int k : {3, 19, 20, 25, 150}) {
    SCOPED_TRACE(k);
    std::vector<int> order;
    order.push_back(k - 1);  // rightmost face first: the walk must rewind at once
    for (int j = 0; j < k - 1; ++j) order.push_back(j);
    auto mesh = orvtest::BuildMesh(OpenFan(k, order));
    Orv_Vertex* o = mesh->GetVertex(0);
    EXPECT_EQ(Faces(o).size(), static_cast<size_t>(k));
    EXPECT_EQ(o->GetNumberNeighbor(), static_cast<unsigned>(k + 1));
  }
  auto bip = orvtest::BuildMesh(Bipyramid(150));
  Orv_Vertex* top = bip->GetVertex(150);
  EXPECT_EQ(top->GetNumberNeighbor(), 150u);
  EXPECT_EQ(Faces(top).size(), 150u);
  EXPECT_FALSE(top->IsBoundaryVertex());
  std::vector<unsigned> nb = Neighbours(top);
  for (size_t j = 0; j < nb.size(); ++j) EXPECT_EQ(nb[j], j);  // ring order, once each
}

TEST(OneRing, EqualityIgnoresCount) {
  auto mesh = orvtest::BuildMesh(orvtest::Tetrahedron());
  Orv_Vertex* v = mesh->GetVertex(0);
  Orv_VertexIterator a = v->BeginVertexIterator();
  Orv_VertexIterator b(a.GetRightFace(), v, *a, nullptr, 57);
  EXPECT_TRUE(a == b);
  Orv_FaceIterator fa = v->BeginFaceIterator();
  Orv_FaceIterator fb(*fa, v, fa.GetLeftVertex(), 99);
  EXPECT_TRUE(fa == fb);
}

namespace {

// Faces with hand-made neighbour links, for connectivity that BuildConnectivity never makes.
struct HandMesh {
  Orv::Orv_Mesh mesh;
  void Init(int nV, const std::vector<std::vector<int> >& faces) {
    mesh.SetNbrVertex(nV);
    for (int i = 0; i < nV; ++i) mesh.SetVertex(i, mesh.CreateNewVertex());
    mesh.SetNbrFace(static_cast<unsigned>(faces.size()));
    for (size_t i = 0; i < faces.size(); ++i) {
      Orv_Face* f = mesh.CreateNewFace();
      mesh.SetFace(static_cast<unsigned>(i), f);
      f->SetVertex(*mesh.GetVertex(faces[i][0]), *mesh.GetVertex(faces[i][1]), *mesh.GetVertex(faces[i][2]));
    }
  }
  Orv_Face* F(int i) { return mesh.GetFace(i); }
  Orv_Vertex* V(int i) { return mesh.GetVertex(i); }
};

}  // namespace

// Regression: on links that cycle without coming back to the start face (an edge shared by
// more than two faces), the walks and the vertex iterator's rewind never ended.
TEST(OneRing, CyclicDamagedLinksEndTheWalk) {
  // Vertices O = 0, X = 1, Y = 2, B = 3. F0 = (O, X, Y) with a boundary across (O, Y);
  // F1 = (O, B, X) and F2 = (O, X, B) link to each other across both of their edges at O.
  HandMesh h;
  h.Init(4, {{0, 1, 2}, {0, 3, 1}, {0, 1, 3}});
  h.F(0)->SetFaceNeighbor(h.F(1), h.F(0)->GetEdgeNumber(*h.V(0), *h.V(1)));
  h.F(1)->SetFaceNeighbor(h.F(2), h.F(1)->GetEdgeNumber(*h.V(0), *h.V(3)));
  h.F(1)->SetFaceNeighbor(h.F(2), h.F(1)->GetEdgeNumber(*h.V(0), *h.V(1)));
  h.F(2)->SetFaceNeighbor(h.F(1), h.F(2)->GetEdgeNumber(*h.V(0), *h.V(1)));
  h.F(2)->SetFaceNeighbor(h.F(1), h.F(2)->GetEdgeNumber(*h.V(0), *h.V(3)));
  Orv_Vertex* o = h.V(0);
  unsigned n = o->GetNumberNeighbor();  // must return
  EXPECT_LE(n, Orv::kMaxWalkSteps + 2);
  size_t faces = Faces(o).size();
  EXPECT_LE(faces, static_cast<size_t>(Orv::kMaxWalkSteps) + 2);
  o->IsBoundaryVertex();
}
