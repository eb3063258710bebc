// Interpolation of vertex distances inside faces: linear, quadratic and cubic objects and the
// face operations that create and refit them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GeodesicFieldSupport.h"
#include "Orv_MatrixNxP.h"
#include "Orv_TriangularInterpolation_Cubic.h"
#include "Orv_TriangularInterpolation_Linear.h"
#include "Orv_TriangularInterpolation_Quadratic.h"

using namespace orvtest;
using Orv::Orv_GeodesicFace;
using Orv::Orv_GeodesicVertex;
using Orv::Orv_TriangularInterpolation_ABC;
using Orv::Orv_TriangularInterpolation_Cubic;
using Orv::Orv_TriangularInterpolation_Linear;
using Orv::Orv_TriangularInterpolation_Quadratic;
using Orv::Orv_Vector3D;

namespace {

Orv_GeodesicVertex& Corner(Orv_GeodesicFace& f, int i) { return *static_cast<Orv_GeodesicVertex*>(f.GetVertex(i)); }

Orv_Vector3D PointOf(Orv_GeodesicFace& f, double a, double b) {
  return f.GetVertex(0)->GetPosition() * a + f.GetVertex(1)->GetPosition() * b +
         f.GetVertex(2)->GetPosition() * (1 - a - b);
}

// The gradient (dx, dy) of the edge basis as a 3-D vector.
Orv_Vector3D GradientVector(Orv_GeodesicFace& f, double dx, double dy) {
  Orv_Vector3D u0 = f.GetVertex(0)->GetPosition() - f.GetVertex(2)->GetPosition();
  Orv_Vector3D u1 = f.GetVertex(1)->GetPosition() - f.GetVertex(2)->GetPosition();
  u0.Normalize();
  u1.Normalize();
  return u0 * dx + u1 * dy;
}

// g without its component along the face normal.
Orv_Vector3D InPlane(Orv_GeodesicFace& f, const Orv_Vector3D& g) {
  const Orv_Vector3D n = f.ComputeNormal();
  return g - n * (g * n);
}

bool IsInterior(Orv_GeodesicFace& f) {
  return f.GetFaceNeighbor(0) != nullptr && f.GetFaceNeighbor(1) != nullptr && f.GetFaceNeighbor(2) != nullptr;
}

// A flat grid whose vertices, border ones included, are moved by up to 4/37 of the spacing in x
// and y: faces of many shapes, coordinates that are not round, borders that are not straight.
MeshRecords JitteredGrid(int n) {
  MeshRecords m = FlatGrid(n, 1, kUniformDiagonals);
  unsigned seed = 7;
  for (PointCoordinateData& p : m.points)
    for (int k = 0; k < 2; ++k) {
      seed = seed * 1103515245u + 12345u;
      p.p[k] += static_cast<float>(int((seed >> 10) % 9) - 4) / 37.0f;
    }
  return m;
}

struct FlatMeshCase {
  std::string name;
  MeshRecords records;
  int minRegularBoundaryFaces;  // straight borders make most boundary fits singular
};

std::vector<FlatMeshCase> FlatMeshes() {
  return {{"lifted grid, uniform diagonals", Lifted(FlatGrid(6, 1, kUniformDiagonals)), 0},
          {"lifted grid, alternating diagonals", Lifted(FlatGrid(6, 1, kAlternatingDiagonals)), 0},
          {"sheared grid", ShearedGrid(6), 0},
          {"jittered lifted grid", Lifted(JitteredGrid(6)), 16}};
}

const double kBary[][2] = {{0.2, 0.3}, {1.0 / 3, 1.0 / 3}, {0.6, 0.1}, {0.05, 0.9}, {0.45, 0.45}};

double Affine(const Orv_Vector3D& p) { return 1.5 + 0.3 * p[0] - 0.8 * p[1] + 0.15 * p[2]; }
const Orv_Vector3D kAffineGradient(0.3, -0.8, 0.15);

double Quadratic(const Orv_Vector3D& p) {
  const double x = p[0], y = p[1], z = p[2];
  return 0.3 + 0.5 * x - 0.2 * y + 0.1 * z + 0.05 * x * x - 0.03 * x * y + 0.07 * y * y + 0.02 * z * z - 0.04 * y * z;
}
Orv_Vector3D QuadraticGradient(const Orv_Vector3D& p) {
  const double x = p[0], y = p[1], z = p[2];
  return Orv_Vector3D(0.5 + 0.1 * x - 0.03 * y, -0.2 - 0.03 * x + 0.14 * y - 0.04 * z, 0.1 + 0.04 * z - 0.04 * y);
}

// Whether the six fitting points of a flat face (its corners and the apexes of its neighbours,
// or the boundary edges' midpoints) determine a second-order polynomial: the smallest singular
// value of the 6 x 6 fitting matrix, relative to the largest, computed here independently of the
// interpolation classes.
bool FitIsRegular(Orv_GeodesicFace& f) {
  Orv_Vector3D P[3], Q[3];
  for (int i = 0; i < 3; ++i) P[i] = f.GetVertex(i)->GetPosition();
  for (int i = 0; i < 3; ++i) {
    Orv::Orv_Vertex* a = f.GetVertex((i + 1) % 3);
    Orv::Orv_Vertex* b = f.GetVertex((i + 2) % 3);
    Orv::Orv_Face* nb = f.GetFaceNeighbor(i);
    Q[i] = nb != nullptr ? nb->GetVertex(*a, *b)->GetPosition() : (a->GetPosition() + b->GetPosition()) * 0.5;
  }
  Orv_Vector3D e1 = P[0] - P[2];
  e1.Normalize();
  Orv_Vector3D e2 = f.ComputeNormal() ^ e1;
  const Orv_Vector3D pts[6] = {P[0], P[1], P[2], Q[0], Q[1], Q[2]};
  Orv::Orv_MatrixNxP M(6, 6);
  for (unsigned r = 0; r < 6; ++r) {
    const double x = (pts[r] - P[2]) * e1, y = (pts[r] - P[2]) * e2;
    const double row[6] = {1, x, y, x * y, x * x, y * y};
    for (unsigned k = 0; k < 6; ++k) M.SetData(r, k, row[k]);
  }
  Orv::Orv_MatrixNxP MtM(6, 6);
  for (unsigned i = 0; i < 6; ++i)
    for (unsigned j = 0; j < 6; ++j) {
      double s = 0;
      for (unsigned k = 0; k < 6; ++k) s += M.GetData(k, i) * M.GetData(k, j);
      MtM.SetData(i, j, s);
    }
  Orv::Orv_MatrixNxP V;
  Orv::Orv_VectorND ev;
  MtM.Eigenvalue(V, nullptr, &ev, nullptr);
  return ev.GetData(0) > 1e-8 * ev.GetData(5);
}

}  // namespace

// Linear values are exact at the corners and inside on affine fields, and the constant
// gradient is the in-plane gradient of the field (so dx + c dy = g0 and c dx + dy = g1).
TEST(LinearInterpolation, AffineFieldValuesAndGradientAreExact) {
  for (FlatMeshCase& c : FlatMeshes()) {
    SCOPED_TRACE(c.name);
    auto mesh = BuildMesh(c.records);
    ASSERT_TRUE(mesh);
    SetField(*mesh, Affine);
    Orv_TriangularInterpolation_Linear lin;
    for (unsigned fi = 0; fi < mesh->GetNbrFace(); ++fi) {
      Orv_GeodesicFace& f = *GF(*mesh, fi);
      Orv_GeodesicVertex &v0 = Corner(f, 0), &v1 = Corner(f, 1), &v2 = Corner(f, 2);
      lin.SetUpTriangularInterpolation(f);
      EXPECT_EQ(lin.ComputeValue(v0, v1, v2, 1, 0), v0.rDistance_);
      EXPECT_EQ(lin.ComputeValue(v0, v1, v2, 0, 1), v1.rDistance_);
      EXPECT_EQ(lin.ComputeValue(v0, v1, v2, 0, 0), v2.rDistance_);
      for (const auto& ab : kBary)
        EXPECT_NEAR(lin.ComputeValue(v0, v1, v2, ab[0], ab[1]), Affine(PointOf(f, ab[0], ab[1])), 1e-12);
      double dx, dy;
      lin.ComputeGradient(v0, v1, v2, 0.2, 0.3, dx, dy);
      const Orv_Vector3D g = GradientVector(f, dx, dy), want = InPlane(f, kAffineGradient);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], want[k], 1e-12) << "face " << fi;
    }
  }
}

// On flat meshes the six fitting points are the true positions of the face's vertices and
// apexes, so a second-order polynomial field is reproduced at every interior point of every
// interior face, with its gradient.
TEST(QuadraticInterpolation, SecondOrderFieldIsReproducedOnInteriorFaces) {
  for (FlatMeshCase& c : FlatMeshes()) {
    SCOPED_TRACE(c.name);
    auto mesh = BuildMesh(c.records);
    ASSERT_TRUE(mesh);
    SetField(*mesh, Quadratic);
    int interior = 0;
    for (unsigned fi = 0; fi < mesh->GetNbrFace(); ++fi) {
      Orv_GeodesicFace& f = *GF(*mesh, fi);
      if (!IsInterior(f)) continue;
      ++interior;
      Orv_TriangularInterpolation_Quadratic q;
      q.SetUpTriangularInterpolation(f);
      Orv_GeodesicVertex &v0 = Corner(f, 0), &v1 = Corner(f, 1), &v2 = Corner(f, 2);
      for (const auto& ab : kBary) {
        const Orv_Vector3D p = PointOf(f, ab[0], ab[1]);
        EXPECT_NEAR(q.ComputeValue(v0, v1, v2, ab[0], ab[1]), Quadratic(p), 1e-9) << "face " << fi;
        double dx, dy;
        q.ComputeGradient(v0, v1, v2, ab[0], ab[1], dx, dy);
        const Orv_Vector3D g = GradientVector(f, dx, dy), want = InPlane(f, QuadraticGradient(p));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], want[k], 1e-8) << "face " << fi;
      }
    }
    EXPECT_GT(interior, 20);
  }
}

// A missing apex becomes the boundary edge's midpoint with the mean of its end distances, a
// point consistent with any affine field: boundary faces still reproduce affine fields whenever
// their fitting system is regular (on straight grid borders most are not: the three points
// beyond the border edge's line then lie on one line too). The cosine of the angle between an
// edge and its own midpoint rounds above 1 for about a quarter of all edges: unclamped, its acos
// would make the coefficients NaN.
TEST(QuadraticInterpolation, BoundaryFacesReproduceAffineFields) {
  for (FlatMeshCase& c : FlatMeshes()) {
    SCOPED_TRACE(c.name);
    auto mesh = BuildMesh(c.records);
    ASSERT_TRUE(mesh);
    SetField(*mesh, Affine);
    int boundary = 0;
    for (unsigned fi = 0; fi < mesh->GetNbrFace(); ++fi) {
      Orv_GeodesicFace& f = *GF(*mesh, fi);
      if (IsInterior(f) || !FitIsRegular(f)) continue;
      ++boundary;
      Orv_TriangularInterpolation_Quadratic q;
      q.SetUpTriangularInterpolation(f);
      for (int k = 0; k < 6; ++k) ASSERT_TRUE(std::isfinite(q.GetCoefficients()[k])) << "face " << fi;
      Orv_GeodesicVertex &v0 = Corner(f, 0), &v1 = Corner(f, 1), &v2 = Corner(f, 2);
      // The midpoint lies on its edge's line, but a cosine one rounding step below 1 places it
      // at an angle of acos(1 - 1e-16) ~ 1.5e-8 off the line: the reproduction holds to about
      // 1e-7 here rather than 1e-9.
      for (const auto& ab : kBary)
        EXPECT_NEAR(q.ComputeValue(v0, v1, v2, ab[0], ab[1]), Affine(PointOf(f, ab[0], ab[1])), 2e-6)
            << "face " << fi;
    }
    EXPECT_GE(boundary, c.minRegularBoundaryFaces);
  }
}

// A face whose corners are collinear has no gradient basis: both the quadratic and the cubic
// object answer (0, 0) instead of dividing by a zero determinant.
TEST(QuadraticInterpolation, DegenerateFaceHasZeroGradient) {
  MeshRecords m;
  m.points = {MakePoint(0, 0, 0), MakePoint(1, 0, 0), MakePoint(2, 0, 0), MakePoint(1, 1, 0)};
  m.faces = {MakeTriangle(0, 1, 2), MakeTriangle(0, 2, 3)};
  auto mesh = BuildMesh(m);
  ASSERT_TRUE(mesh);
  SetField(*mesh, Affine);
  Orv_GeodesicFace& f = *GF(*mesh, 0);
  Orv_TriangularInterpolation_Quadratic q;
  Orv_TriangularInterpolation_Cubic c;
  std::vector<Orv_TriangularInterpolation_ABC*> objects = {&q, &c};
  for (Orv_TriangularInterpolation_ABC* o : objects) {
    o->SetUpTriangularInterpolation(f);
    double dx = 5, dy = 5;
    o->ComputeGradient(Corner(f, 0), Corner(f, 1), Corner(f, 2), 0.3, 0.3, dx, dy);
    EXPECT_EQ(dx, 0.0);
    EXPECT_EQ(dy, 0.0);
  }
}

// The value is c0 + c1 x + c2 y + c3 x y + c4 x^2 + c5 y^2 summed left to right, with the squares
// formed before they are scaled, and the gradient is formed from fx and fy as the frame defines
// them: the results are those of the polynomial written out from the coefficients and the frame,
// to the last bit (the cubic object gives the quadratic one's results, see below).
TEST(QuadraticInterpolation, ValueAndGradientAreThePolynomialOfThePlaneCoordinates) {
  auto mesh = BuildMesh(Lifted(JitteredGrid(5)));
  ASSERT_TRUE(mesh);
  SetField(*mesh, Quadratic);
  auto check = [](Orv_GeodesicFace& f, const double* c, const Orv_Vector3D& ax1, const Orv_Vector3D& ax2,
                  const Orv_Vector3D& org, Orv_TriangularInterpolation_ABC& interp) {
    Orv_GeodesicVertex &v0 = Corner(f, 0), &v1 = Corner(f, 1), &v2 = Corner(f, 2);
    const Orv_Vector3D e0 = v0.GetPosition() - v2.GetPosition(), e1 = v1.GetPosition() - v2.GetPosition();
    const Orv_Vector3D o = v2.GetPosition() - org;
    for (const auto& ab : kBary) {
      const double a = ab[0], b = ab[1];
      const double x = o * ax1 + (b * (e1 * ax1) + a * (e0 * ax1));
      const double y = o * ax2 + (b * (e1 * ax2) + a * (e0 * ax2));
      const double x2 = x * x, y2 = y * y;
      EXPECT_EQ(interp.ComputeValue(v0, v1, v2, a, b), c[0] + c[1] * x + c[2] * y + c[3] * x * y + c[4] * x2 + c[5] * y2);
      const double fx = 2 * c[4] * x + (y * c[3] + c[1]), fy = 2 * c[5] * y + (x * c[3] + c[2]);
      const double e0x = e0 * ax1, e0y = e0 * ax2, e1x = e1 * ax1, e1y = e1 * ax2;
      const double D = e1y * e0x - e0y * e1x;
      double dx, dy;
      interp.ComputeGradient(v0, v1, v2, a, b, dx, dy);
      EXPECT_EQ(dx, ~e0 * ((fx * e1y - fy * e1x) / D));
      EXPECT_EQ(dy, ~e1 * ((fy * e0x - fx * e0y) / D));
    }
  };
  for (unsigned fi = 0; fi < mesh->GetNbrFace(); ++fi) {
    SCOPED_TRACE("face " + std::to_string(fi));
    Orv_GeodesicFace& f = *GF(*mesh, fi);
    Orv_TriangularInterpolation_Quadratic q;
    q.SetUpTriangularInterpolation(f);
    check(f, q.GetCoefficients(), q.GetAxis1(), q.GetAxis2(), q.GetOrigin(), q);
  }
}

// The cubic object evaluates the same polynomial as the quadratic one.
TEST(CubicInterpolation, EvaluatesTheQuadraticPolynomial) {
  auto mesh = BuildMesh(Lifted(JitteredGrid(5)));
  ASSERT_TRUE(mesh);
  SetField(*mesh, Quadratic);
  for (unsigned fi = 0; fi < mesh->GetNbrFace(); ++fi) {
    Orv_GeodesicFace& f = *GF(*mesh, fi);
    Orv_TriangularInterpolation_Quadratic q;
    Orv_TriangularInterpolation_Cubic c;
    q.SetUpTriangularInterpolation(f);
    c.SetUpTriangularInterpolation(f);
    EXPECT_FALSE(c.IsLocalBasisComputed());
    for (const auto& ab : kBary) {
      Orv_GeodesicVertex &v0 = Corner(f, 0), &v1 = Corner(f, 1), &v2 = Corner(f, 2);
      EXPECT_EQ(c.ComputeValue(v0, v1, v2, ab[0], ab[1]), q.ComputeValue(v0, v1, v2, ab[0], ab[1]));
      double qx, qy, cx, cy;
      q.ComputeGradient(v0, v1, v2, ab[0], ab[1], qx, qy);
      c.ComputeGradient(v0, v1, v2, ab[0], ab[1], cx, cy);
      EXPECT_EQ(cx, qx);
      EXPECT_EQ(cy, qy);
    }
  }
}

// The local gradients of a vertex go to every face around it: faces without an object get a
// cubic one with its frame computed; a face holding a quadratic object keeps it.
TEST(CubicInterpolation, LocalGradientFillsTheFacesAroundAVertex) {
  const int n = 4;
  auto mesh = BuildMesh(FlatGrid(n, 1, kAlternatingDiagonals));
  ASSERT_TRUE(mesh);
  SetField(*mesh, Affine);
  Orv_GeodesicVertex& v = *GV(*mesh, GridIndex(n, 2, 2));  // valence 8
  std::vector<Orv_GeodesicFace*> around;
  for (Orv::Orv_FaceIterator it = v.BeginFaceIterator(); it != v.EndFaceIterator(); ++it)
    around.push_back(static_cast<Orv_GeodesicFace*>(*it));
  ASSERT_EQ(around.size(), 8u);
  Orv_TriangularInterpolation_Quadratic* kept = new Orv_TriangularInterpolation_Quadratic();
  around[3]->SetTriangularInterpolation(*kept);

  Orv_TriangularInterpolation_Cubic::ComputeLocalGradient(v);

  for (size_t k = 0; k < around.size(); ++k) {
    SCOPED_TRACE(k);
    Orv_TriangularInterpolation_ABC* o = around[k]->GetTriangularInterpolation();
    ASSERT_NE(o, nullptr);
    if (k == 3) {
      EXPECT_EQ(o, kept);
      continue;
    }
    Orv_TriangularInterpolation_Cubic* c = dynamic_cast<Orv_TriangularInterpolation_Cubic*>(o);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsLocalBasisComputed());
    const int corner = around[k]->GetEdgeNumber(v);
    EXPECT_TRUE(std::isfinite(c->GetLocalGradient(corner, 0)));
    EXPECT_TRUE(std::isfinite(c->GetLocalGradient(corner, 1)));
    EXPECT_EQ(c->GetLocalGradient((corner + 1) % 3, 0), 0.0);  // other corners untouched
  }
}

// What the face set-up makes or keeps for each interpolation type and object already held.
TEST(FaceInterpolationSetUp, TypeDecidesWhichObjectIsMadeOrKept) {
  InterpolationTypeGuard guard;
  enum Kind { kNone, kLinear, kQuadratic, kCubic };
  struct Case {
    int type;
    Kind held;
    Kind expected;
    bool kept;
  };
  const Case cases[] = {
      {1, kNone, kQuadratic, false},  {1, kQuadratic, kQuadratic, true}, {1, kCubic, kCubic, true},
      {1, kLinear, kQuadratic, false}, {0, kNone, kLinear, false},       {0, kQuadratic, kLinear, false},
      {0, kLinear, kLinear, true},     {2, kNone, kCubic, false},        {2, kQuadratic, kCubic, false},
      {2, kCubic, kCubic, true},       {7, kNone, kQuadratic, false},
  };
  auto kindOf = [](Orv_TriangularInterpolation_ABC* o) {
    if (o == nullptr) return kNone;
    if (dynamic_cast<Orv_TriangularInterpolation_Linear*>(o)) return kLinear;
    if (dynamic_cast<Orv_TriangularInterpolation_Cubic*>(o)) return kCubic;
    return kQuadratic;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " held " + std::to_string(c.held));
    auto mesh = BuildMesh(Lifted(FlatGrid(3, 1, kAlternatingDiagonals)));
    ASSERT_TRUE(mesh);
    SetField(*mesh, Affine);
    Orv_GeodesicFace& f = *GF(*mesh, 8);
    Orv_TriangularInterpolation_ABC* held = nullptr;
    if (c.held == kLinear) held = new Orv_TriangularInterpolation_Linear();
    if (c.held == kQuadratic) held = new Orv_TriangularInterpolation_Quadratic();
    if (c.held == kCubic) held = new Orv_TriangularInterpolation_Cubic();
    if (held != nullptr) f.SetTriangularInterpolation(*held);
    Orv_GeodesicFace::TriangulationInterpolationType_ = c.type;
    f.SetUpTriangularInterpolation();
    Orv_TriangularInterpolation_ABC* now = f.GetTriangularInterpolation();
    EXPECT_EQ(kindOf(now), c.expected);
    EXPECT_EQ(now == held, c.kept);
    // The object is fitted to the current distances, and refitted when they change.
    Orv_GeodesicVertex &v0 = Corner(f, 0), &v1 = Corner(f, 1), &v2 = Corner(f, 2);
    const Orv_Vector3D p = PointOf(f, 0.2, 0.3);
    EXPECT_NEAR(now->ComputeValue(v0, v1, v2, 0.2, 0.3), Affine(p), 1e-9);
    SetField(*mesh, [](const Orv_Vector3D& q) { return 2 * Affine(q) - 1; });
    f.SetUpTriangularInterpolation();
    // Under a type no object reports (7), the quadratic object is made anew at every set-up.
    if (c.type != 7) {
      EXPECT_EQ(f.GetTriangularInterpolation(), now);
    }
    now = f.GetTriangularInterpolation();
    EXPECT_NEAR(now->ComputeValue(v0, v1, v2, 0.2, 0.3), 2 * Affine(p) - 1, 1e-9);
  }
}

// The face's gradient forwards to its object, setting one up when the face holds none.
TEST(FaceInterpolationSetUp, FaceGradientForwardsToItsObject) {
  auto mesh = BuildMesh(Lifted(FlatGrid(3, 1, kUniformDiagonals)));
  ASSERT_TRUE(mesh);
  SetField(*mesh, Affine);
  Orv_GeodesicFace& f = *GF(*mesh, 8);  // interior
  ASSERT_EQ(f.GetTriangularInterpolation(), nullptr);
  double dx, dy;
  f.ComputeGradient(Corner(f, 0), Corner(f, 1), Corner(f, 2), 0.3, 0.3, dx, dy);
  ASSERT_NE(f.GetTriangularInterpolation(), nullptr);
  const Orv_Vector3D g = GradientVector(f, dx, dy), want = InPlane(f, kAffineGradient);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], want[k], 1e-9);
}
