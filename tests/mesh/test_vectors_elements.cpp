// Fixed-size vectors, reference counting, and the per-face / per-vertex operations.
#include <gtest/gtest.h>

#include <cmath>

#include "MeshFixtures.h"
#include "Orv_Face.h"
#include "Orv_Vector2D.h"
#include "Orv_Vector3D.h"
#include "Orv_Vertex.h"

using Orv::Orv_Face;
using Orv::Orv_Vector2D;
using Orv::Orv_Vector3D;
using Orv::Orv_Vertex;

namespace {

// With the default tolerance of 0 each component must match exactly (0 and -0 still count as
// equal), and a NaN component fails. Callers pass a tolerance only where rounding is expected.
void ExpectVec(const Orv_Vector3D& v, double x, double y, double z, double tol = 0) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

// Counts destructions in an int owned by the test, so the result can be read after the object is
// gone. That int must outlive the counter.
struct TracedCounter : Orv::Orv_SmartCounter {
  explicit TracedCounter(int* deaths) : deaths_(deaths) {}
  ~TracedCounter() override { ++*deaths_; }
  int* deaths_;
};

}  // namespace

TEST(VectorStatic, NormalizeShortVectorsBecomeUnitX) {
  struct Case {
    Orv_Vector3D in;
    // A vector below the limit loses its direction as well as its length: (0, 0, -5e-10) becomes
    // +x, not -z. Callers therefore get a unit vector even for zero input.
    Orv_Vector3D out;
  } cases[] = {
      {Orv_Vector3D(0, 0, 0), Orv_Vector3D(1, 0, 0)},
      {Orv_Vector3D(1e-10, 0, 0), Orv_Vector3D(1, 0, 0)},
      {Orv_Vector3D(0, 0, -5e-10), Orv_Vector3D(1, 0, 0)},
      {Orv_Vector3D(0, 1e-9, 0), Orv_Vector3D(0, 1, 0)},  // exactly 1e-9: divided by its norm
      {Orv_Vector3D(3, 0, 4), Orv_Vector3D(0.6, 0, 0.8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in[0] << " " << c.in[1] << " " << c.in[2]);
    Orv_Vector3D v = c.in;
    v.Normalize();
    ExpectVec(v, c.out[0], c.out[1], c.out[2], 1e-15);
  }
}

TEST(VectorStatic, DivisionByZeroAndReciprocal) {
  Orv_Vector3D a(1, 2, 3);
  // The two forms treat a zero divisor differently: the in-place one leaves the vector unchanged,
  // while the binary one below returns the zero vector.
  a /= 0.0;
  ExpectVec(a, 1, 2, 3);
  ExpectVec(Orv_Vector3D(1, 2, 3) / 0.0, 0, 0, 0);
  ExpectVec(Orv_Vector3D(2, 4, 6) / 2.0, 1, 2, 3);
  // Division multiplies by the reciprocal: 1 / 3 then * 3 differs from a true division here.
  Orv_Vector3D b(1, 0, 0);
  b /= 49.0;
  EXPECT_EQ(b[0], 1.0 * (1.0 / 49.0));
  Orv_Vector3D n(1, 2, 3);
  // NaN does not compare equal to zero, so it misses the zero-divisor case and spreads into the
  // components.
  n /= std::nan("");
  EXPECT_TRUE(std::isnan(n[0]) && std::isnan(n[2]));
}

TEST(VectorStatic, ProductsNormsAndRotation) {
  EXPECT_EQ(Orv_Vector3D(1, 2, 3) * Orv_Vector3D(4, 5, 6), 32.0);  // dot, not component-wise
  ExpectVec(Orv_Vector3D(1, 0, 0) ^ Orv_Vector3D(0, 1, 0), 0, 0, 1);
  ExpectVec(Orv_Vector3D(0, 1, 0) ^ Orv_Vector3D(1, 0, 0), 0, 0, -1);
  // The ~ operator is the Euclidean norm: sqrt(9 + 16 + 144) = 13.
  EXPECT_EQ(~Orv_Vector3D(3, 4, 12), 13.0);
  EXPECT_EQ(Orv_Vector3D(3, 4, 12).Norm(), 13.0);
  EXPECT_EQ(Orv_Vector3D(3, 4, 12).SquareNorm(), 169.0);
  ExpectVec(-Orv_Vector3D(1, -2, 0), -1, 2, 0);
  // The scaling binds tighter than the sum: (2, 3, 4) - (0, 0, 2) = (2, 3, 2).
  ExpectVec(Orv_Vector3D(1, 2, 3) + Orv_Vector3D(1, 1, 1) - Orv_Vector3D(0, 0, 4) * 0.5, 2, 3, 2);

  Orv_Vector2D r = Orv_Vector2D(1, 0).Rotate(M_PI / 2);
  EXPECT_NEAR(r[0], 0, 1e-15);
  EXPECT_NEAR(r[1], 1, 1e-15);
  // The two indices choose the plane of rotation: the pair (1, 2) makes a half turn to (-1, -2),
  // and the remaining coordinate comes out as 0 instead of 7.
  Orv_Vector3D t = Orv_Vector3D(1, 7, 2).Rotate(M_PI, 0, 2);  // coordinate 1 is dropped
  ExpectVec(t, -1, 0, -2, 1e-15);

  Orv_Vector3D s;
  s.SetValue(2.5);
  ExpectVec(s, 2.5, 2.5, 2.5);
  s.SetCoord(1, 2, 3);
  EXPECT_EQ(s.GetData()[2], 3.0);
}

TEST(SmartCounter, CheckAndDeleteDropsLastReference) {
  EXPECT_FALSE(Orv::Orv_SmartCounter::CheckAndDelete(nullptr));
  int deaths = 0;
  TracedCounter* c = new TracedCounter(&deaths);
  c->UseIt();
  c->UseIt();
  // The return value tells whether the object was destroyed. The count goes from 2 to 1 here, so c
  // may still be read; the second call takes it to 0 and leaves c dangling.
  EXPECT_FALSE(Orv::Orv_SmartCounter::CheckAndDelete(c));
  EXPECT_EQ(c->GetUseCount(), 1);
  EXPECT_EQ(deaths, 0);
  EXPECT_TRUE(Orv::Orv_SmartCounter::CheckAndDelete(c));
  EXPECT_EQ(deaths, 1);
}

TEST(SmartCounter, SlotsTakeNewReferenceBeforeReleasingOld) {
  int deaths = 0;
  {
    Orv_Face* f = new Orv_Face();
    f->UseIt();
    Orv_Vertex* v = new Orv_Vertex();
    f->SetVertex(*v, 0);
    EXPECT_EQ(v->GetUseCount(), 1);
    // The slot holds the only reference to v. Releasing it before taking the new one would drop
    // the count from 1 to 0 and delete the vertex being stored.
    f->SetVertex(*v, 0);  // same vertex into the same slot: must survive
    EXPECT_EQ(v->GetUseCount(), 1);
    EXPECT_EQ(v->GetFace(), f);

    TracedCounter* data = new TracedCounter(&deaths);
    v->SetUserData(data);
    v->SetUserData(data);  // re-setting keeps it alive
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(data->GetUseCount(), 1);
    Orv::Orv_SmartCounter::CheckAndDelete(f);  // releases v, which releases its user data
  }
  EXPECT_EQ(deaths, 1);
}

TEST(Face, EdgeNumbersAndLookups) {
  Orv_Vertex* a = new Orv_Vertex();
  Orv_Vertex* b = new Orv_Vertex();
  Orv_Vertex* c = new Orv_Vertex();
  Orv_Vertex* d = new Orv_Vertex();
  // d never enters the face, so it needs a reference of its own to be released at the end; a, b
  // and c are kept alive by the face's slots alone.
  d->UseIt();
  Orv_Face* f = new Orv_Face();
  f->UseIt();
  Orv_Face* n0 = new Orv_Face();
  Orv_Face* n1 = new Orv_Face();
  f->SetVertex(*a, *b, *c);
  f->SetFaceNeighbor(n0, n1, nullptr);
  // An edge carries the index of the corner opposite to it, whichever way round its ends are
  // given: a, b, c sit in slots 0, 1, 2, so a-b is edge 2. A vertex outside the face, or the same
  // vertex twice, gives -1.
  struct Case {
    Orv_Vertex* x;
    Orv_Vertex* y;
    int edge;
  } cases[] = {{a, b, 2}, {b, a, 2}, {b, c, 0}, {c, b, 0}, {c, a, 1}, {a, c, 1}, {a, d, -1}, {d, a, -1}, {a, a, -1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.edge);
    EXPECT_EQ(f->GetEdgeNumber(*k.x, *k.y), k.edge);
    EXPECT_EQ(f->GetVertex(*k.x, *k.y), k.edge < 0 ? nullptr : f->GetVertex(k.edge));
    // A null result is ambiguous: edge a-b exists but has no neighbour, and a pair that is no edge
    // gives null too. Only the edge number tells them apart.
    EXPECT_EQ(f->GetFaceNeighbor(*k.x, *k.y), k.edge < 0 ? nullptr : f->GetFaceNeighbor(k.edge));
  }
  // The neighbour looked up by one vertex is the one across the edge opposite it.
  EXPECT_EQ(f->GetFaceNeighbor(*a), n0);
  EXPECT_EQ(f->GetFaceNeighbor(*d), nullptr);
  EXPECT_EQ(f->GetEdgeNumber(*n1), 1);
  EXPECT_EQ(f->GetEdgeNumber(*f), -1);
  EXPECT_EQ(f->GetEdgeNumber(*c), 2);
  EXPECT_EQ(f->GetEdgeNumber(*d), -1);
  // The successor wraps around from slot 2 to slot 0.
  EXPECT_EQ(f->GetNextVertex(*c), a);
  EXPECT_EQ(f->GetNextVertex(*d), nullptr);
  Orv::Orv_SmartCounter::CheckAndDelete(f);
  Orv::Orv_SmartCounter::CheckAndDelete(d);
  // The face's neighbour links own nothing, so these two are deleted by hand after f is gone.
  delete n0;
  delete n1;
}

TEST(Face, AreaNormalAndEdgeMeasures) {
  Orv_Face* f = new Orv_Face();
  f->UseIt();
  EXPECT_EQ(f->GetArea(), 0.0);  // no vertices yet
  Orv_Vertex* v[3];
  const double p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < 3; ++i) {
    v[i] = new Orv_Vertex();
    // The test's own reference keeps each vertex alive when a later SetVertex drops it from the
    // face, as happens to v[2] in the degenerate case.
    v[i]->UseIt();
    v[i]->SetPosition(Orv_Vector3D(p[i][0], p[i][1], p[i][2]));
  }
  f->SetVertex(*v[0], *v[1], *v[2]);
  EXPECT_EQ(f->GetArea(), 0.5);
  ExpectVec(f->ComputeNormal(), 0, 0, 1);
  // The squared sides are 1 + 2 + 1.
  EXPECT_DOUBLE_EQ(f->GetEdgeSquareNorm(), 4.0);
  EXPECT_DOUBLE_EQ(f->GetEdgeLength(), 2.0 + std::sqrt(2.0));
  f->SetVertex(*v[2], *v[1], *v[0]);
  ExpectVec(f->ComputeNormal(), 0, 0, -1);
  // Two equal corners make the cross product zero, and the normal falls back to unit x as in
  // Normalize.
  f->SetVertex(*v[0], *v[0], *v[1]);  // degenerate
  ExpectVec(f->ComputeNormal(), 1, 0, 0);
  Orv::Orv_SmartCounter::CheckAndDelete(f);
  for (Orv_Vertex* x : v) EXPECT_TRUE(Orv::Orv_SmartCounter::CheckAndDelete(x));
}

TEST(Vertex, UniqueIdsAndAssignment) {
  Orv_Vertex a, b, c;
  a.SetID(5);
  b.SetID(3);
  // 163843 = 5 * 2^15 + 3, with the larger ID in front, so argument order does not matter. The
  // triple below sorts likewise: 7 * 2^20 + 2 * 2^10 + 1 = 7342081.
  EXPECT_EQ(Orv_Vertex::ComputeUniqueId(a, b), 163843u);
  EXPECT_EQ(Orv_Vertex::ComputeUniqueId(b, a), 163843u);
  a.SetID(2);
  b.SetID(7);
  c.SetID(1);
  EXPECT_EQ(Orv_Vertex::ComputeUniqueId(a, b, c), 7342081u);
  EXPECT_EQ(Orv_Vertex::ComputeUniqueId(c, a, b), 7342081u);
  EXPECT_EQ(Orv_Vertex::ComputeUniqueId(b, c, a), 7342081u);

  Orv_Vertex fresh;
  ExpectVec(fresh.GetNormal(), 0, 0, 1);
  ExpectVec(fresh.GetMinCurvDirection(), 1, 0, 0);
  ExpectVec(fresh.GetMaxCurvDirection(), 0, 1, 0);

  Orv_Face f;
  // src must be on the heap: the face's slot holds its only reference and deletes it when f is
  // destroyed.
  Orv_Vertex* src = new Orv_Vertex();
  src->SetPosition(Orv_Vector3D(1, 2, 3));
  src->SetTexCoords(0.25, 0.5);
  src->SetID(9);
  f.SetVertex(*src, 0);
  Orv_Vertex dst;
  dst.SetFace(f);
  // Assignment copies the data but not the mesh link: both vertices pointed to f before, yet dst
  // ends with no face.
  dst = *src;
  ExpectVec(dst.GetPosition(), 1, 2, 3);
  EXPECT_EQ(dst.GetID(), 9u);
  EXPECT_EQ(dst.GetTexV(), 0.5);
  EXPECT_EQ(dst.GetFace(), nullptr);
}

TEST(Vertex, RawNormalWithoutFacesIsUnitX) {
  Orv_Vertex v;
  v.BuildRawNormal();
  ExpectVec(v.GetNormal(), 1, 0, 0);
}

// A closed fan of 30 faces around the origin whose first 21 faces (in walk order) are flat and
// whose last 9 rise: only the first 21 count, so the normal is exactly +z.
TEST(Vertex, RawNormalUsesFirst21FacesOfTheWalk) {
  orvtest::MeshRecords m;
  m.points.push_back(orvtest::MakePoint(0, 0, 0));
  // Rim point k has index 1 + k. Face k joins rim points k and k + 1, so faces 0 to 20 stay flat,
  // face 21 is the first to touch a raised point, and face 29 closes the ring from a raised point
  // to point 0.
  for (int k = 0; k < 30; ++k)
    m.points.push_back(orvtest::MakePoint(std::cos(2 * M_PI * k / 30), std::sin(2 * M_PI * k / 30), k >= 22 ? 0.5 : 0));
  for (int k = 0; k < 30; ++k) m.faces.push_back(orvtest::MakeTriangle(0, 1 + k, 1 + (k + 1) % 30));
  auto mesh = orvtest::BuildMesh(m);
  Orv_Vertex* o = mesh->GetVertex(0);
  o->BuildRawNormal();
  ExpectVec(o->GetNormal(), 0, 0, 1, 1e-12);
  // Without the cap the rising faces would tilt it: check that they do tilt the full sum.
  Orv_Vector3D sum;
  for (unsigned i = 0; i < mesh->GetNbrFace(); ++i) sum += mesh->GetFace(i)->ComputeNormal();
  EXPECT_GT(std::fabs(sum[0]) + std::fabs(sum[1]), 1e-3);
}

TEST(Vertex, RawNormalWeightsByAngleAtFaceVertex0) {
  // Icosphere vertex normals point along the position; rotating a face's corners changes the
  // weights (the angle at the face's first vertex) but not its orientation.
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(1));
  mesh->BuildRawNormal();
  for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) {
    const Orv_Vector3D& p = mesh->GetVertex(i)->GetPosition();
    // The dot product checks the sign as well, so inward normals fail.
    EXPECT_GT(mesh->GetVertex(i)->GetNormal() * p, 0.99);
  }
  orvtest::MeshRecords fan;  // apex with three unequal faces
  fan.points = {orvtest::MakePoint(0, 0, 2), orvtest::MakePoint(1, 0, 0), orvtest::MakePoint(0, 2, 0),
                orvtest::MakePoint(-1, -1, 0)};
  fan.faces = {orvtest::MakeTriangle(0, 1, 2), orvtest::MakeTriangle(0, 2, 3), orvtest::MakeTriangle(0, 3, 1),
               orvtest::MakeTriangle(1, 3, 2)};
  auto m1 = orvtest::BuildMesh(fan);
  // Same winding, but the face's first corner is now vertex 1. Its weight changes from the angle
  // at the apex, about 51 degrees, to the one at vertex 1, about 78 degrees, which tilts the
  // normal compared below.
  fan.faces[0] = orvtest::MakeTriangle(1, 2, 0);
  auto m2 = orvtest::BuildMesh(fan);
  m1->GetVertex(1)->BuildRawNormal();
  m2->GetVertex(1)->BuildRawNormal();
  EXPECT_GT((m1->GetVertex(1)->GetNormal() - m2->GetVertex(1)->GetNormal()).Norm(), 1e-3);
}
