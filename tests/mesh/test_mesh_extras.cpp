// Up-sampling, vertex curvature and the general mesh utilities.
#include <gtest/gtest.h>

#include <cmath>
#include <list>

#include "MeshFixtures.h"
#include "MeshInvariants.h"
#include "MeshUpSampling.h"
#include "Orv_GeodesicMesh.h"

using Orv::Orv_Face;
using Orv::Orv_Vector3D;
using Orv::Orv_Vertex;
using orvtest::MakePoint;
using orvtest::MakeTriangle;
using orvtest::MeshRecords;

namespace {

// Runs one up-sampling pass over a mesh built from the records. The up-sampler gets a bare
// pointer, so the mesh has to stay alive until UpSample returns; the points and faces are then
// copied out, and the result no longer depends on either object.
MeshRecords UpSampled(const MeshRecords& in) {
  auto mesh = orvtest::BuildMesh(in);
  MeshUpSampling up;
  up._srcMesh = mesh.get();
  up.UpSample();
  MeshRecords out;
  out.points = up._outPoints;
  out.faces = up._outFaces;
  return out;
}

// Compares corner by corner, so a cyclic shift such as (5, 4, 0) for (0, 5, 4) counts as a
// different face. The checks below therefore pin the corner order as well as the orientation.
bool SameFace(const TriangleFaceData& t, int a, int b, int c) { return t.v[0] == a && t.v[1] == b && t.v[2] == c; }

}  // namespace

TEST(MeshUpSampling, SingleTriangleAndSharedEdge) {
  MeshRecords one;
  one.points = {MakePoint(0, 0, 0), MakePoint(1, 0, 0), MakePoint(0, 1, 0)};
  one.faces = {MakeTriangle(0, 1, 2)};
  MeshRecords r = UpSampled(one);
  ASSERT_EQ(r.points.size(), 6u);
  ASSERT_EQ(r.faces.size(), 4u);
  // With three old points, the midpoint opposite corner k gets index 3 + k: 3 lies on edge 1-2, 4
  // on 2-0 and 5 on 0-1. Faces 0 to 2 are the corner pieces, each starting with its old vertex,
  // and face 3 is the middle piece.
  EXPECT_TRUE(SameFace(r.faces[0], 0, 5, 4));
  EXPECT_TRUE(SameFace(r.faces[1], 1, 3, 5));
  EXPECT_TRUE(SameFace(r.faces[2], 2, 4, 3));
  EXPECT_TRUE(SameFace(r.faces[3], 3, 4, 5));
  EXPECT_EQ(r.points[3].p[0], 0.5f);  // midpoint of the edge opposite vertex 0
  EXPECT_EQ(r.points[3].p[1], 0.5f);
  EXPECT_EQ(r.points[5].p[0], 0.5f);  // opposite vertex 2
  EXPECT_EQ(r.points[5].p[1], 0.0f);

  // The second triangle shares edge 1-2, so there are 5 edges and 4 + 5 = 9 points. A midpoint
  // made separately by each face would give 10 and leave a crack along the shared edge, which the
  // Euler characteristic of 1 would also expose.
  MeshRecords two = one;
  two.points.push_back(MakePoint(1, 1, 0));
  two.faces.push_back(MakeTriangle(2, 1, 3));
  r = UpSampled(two);
  EXPECT_EQ(r.points.size(), 9u);
  EXPECT_EQ(r.faces.size(), 8u);
  auto mesh = orvtest::BuildMesh(r);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(orvtest::CheckMeshInvariants(*mesh), "");
  EXPECT_EQ(orvtest::EulerCharacteristic(*mesh), 1);
}

TEST(MeshUpSampling, ClosedMeshGetsOneMidpointPerEdge) {
  MeshRecords in = orvtest::Translated(orvtest::Icosphere(1), 0.1, 0.2, 0.3);
  MeshRecords r = UpSampled(in);
  // In a closed mesh each edge belongs to two faces, hence 3F / 2 edges: 80 faces give 120
  // midpoints here.
  const size_t nE = in.faces.size() * 3 / 2;
  EXPECT_EQ(r.points.size(), in.points.size() + nE);
  EXPECT_EQ(r.faces.size(), 4 * in.faces.size());
  auto mesh = orvtest::BuildMesh(r);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(orvtest::CheckMeshInvariants(*mesh), "");
  EXPECT_EQ(orvtest::CheckClosedManifold(*mesh), "");
  EXPECT_EQ(orvtest::EulerCharacteristic(*mesh), 2);
  EXPECT_EQ(orvtest::CheckOutward(*mesh), "");  // orientation kept
  // The input points keep their indices and coordinates; the midpoints are appended behind them.
  for (size_t i = 0; i < in.points.size(); ++i) EXPECT_EQ(r.points[i].p[2], in.points[i].p[2]);
  // A midpoint is the float rounding of the double midpoint.
  const TriangleFaceData& t = in.faces[0];
  // Corners 1 and 2 of face 0 span the edge opposite its corner 0, whose midpoint is the first
  // appended point.
  const float* a = in.points[t.v[1]].p;
  const float* b = in.points[t.v[2]].p;
  EXPECT_EQ(r.points[in.points.size()].p[0], static_cast<float>((double(a[0]) + double(b[0])) / 2.0));
}

TEST(VertexCurvature, VertexWithoutFaceGetsDefaults) {
  Orv_Vertex v;
  v.SetNormal(Orv_Vector3D(3, 3, 3));
  // rTotalArea_ is static and keeps growing across meshes and tests, so a test can rely only on
  // the difference from a value taken beforehand.
  const double before = Orv_Vertex::rTotalArea_;
  v.BuildCurvatureData();
  // The normal set above is overwritten with the z axis, and the two directions become the x and y
  // axes, so the vertex still ends up with a usable frame.
  EXPECT_EQ(v.GetNormal()[2], 1.0);
  EXPECT_EQ(v.GetMinCurvDirection()[0], 1.0);
  EXPECT_EQ(v.GetMaxCurvDirection()[1], 1.0);
  EXPECT_EQ(v.GetMinCurv(), 0.0);
  EXPECT_EQ(v.GetMaxCurv(), 0.0);
  EXPECT_EQ(Orv_Vertex::rTotalArea_, before);
}

TEST(VertexCurvature, PlanarVertexHasNoCurvature) {
  auto mesh = orvtest::BuildMesh(orvtest::SquareGrid(4));
  // SquareGrid(4) has 5 x 5 vertices, so index 12 = 2 * 5 + 2 is the centre, away from the
  // boundary.
  Orv_Vertex* c = mesh->GetVertex(12);
  c->BuildCurvatureData();
  EXPECT_NEAR(c->GetMinCurv(), 0, 1e-9);
  EXPECT_NEAR(c->GetMaxCurv(), 0, 1e-9);
  EXPECT_NEAR(c->GetNormal()[2], 1, 1e-12);
}

TEST(VertexCurvature, SphereCurvatureAndTotalArea) {
  const double R = 2.0;
  MeshRecords s = orvtest::Icosphere(4);
  for (PointCoordinateData& p : s.points)
    for (float& c : p.p) c = static_cast<float>(c * R);
  auto mesh = orvtest::BuildMesh(s);
  const double before = Orv_Vertex::rTotalArea_;
  mesh->BuildCurvatureData();
  const double pass = Orv_Vertex::rTotalArea_ - before;
  // The mixed areas of the vertices tile the surface, so one pass adds about 4 * pi * 4 = 50.3 to
  // the total. The 1 % tolerance covers the facets lying inside the true sphere.
  EXPECT_NEAR(pass, 4 * M_PI * R * R, 0.01 * 4 * M_PI * R * R);
  for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) {
    Orv_Vertex* v = mesh->GetVertex(i);
    EXPECT_NEAR(v->GetMinCurv(), 1 / R, 0.05 / R) << i;
    EXPECT_NEAR(v->GetMaxCurv(), 1 / R, 0.05 / R) << i;
    // Position / R is the unit radial direction, so the product is the cosine of the angle between
    // it and the normal; a normal pointing inward would give about -1.
    EXPECT_GT(v->GetNormal() * v->GetPosition() / R, 0.999) << i;
  }
  // A second pass adds the same area again instead of starting from zero.
  mesh->BuildCurvatureData();
  EXPECT_NEAR(Orv_Vertex::rTotalArea_ - before, 2 * pass, 1e-9 * pass);
}

TEST(VertexCurvature, TorusOuterEquatorPrincipalDirections) {
  const double R = 3, r = 1;
  const int nu = 120, nv = 60;
  auto mesh = orvtest::BuildMesh(orvtest::Torus(R, r, nu, nv));
  for (int i : {0, 17, 60}) {
    SCOPED_TRACE(i);
    // Vertices are numbered ring by ring with nv per ring, so i * nv is the first vertex of ring
    // i. Rings 0, 17 and 60 sit at 0, 51 and 180 degrees around the axis.
    Orv_Vertex* v = mesh->GetVertex(i * nv);  // j = 0: outer equator
    v->BuildCurvatureData();
    // On the outer equator the principal curvatures are 1 / r = 1 around the tube and 1 / (R + r)
    // = 0.25 around the axis.
    EXPECT_NEAR(v->GetMaxCurv(), 1 / r, 0.03);
    EXPECT_NEAR(v->GetMinCurv(), 1 / (R + r), 0.03);
    const double u = 2 * M_PI * i / nu;
    // The one-ring fit samples only six directions on this anisotropic grid, so the
    // directions come out within about 20 degrees; a swap of min and max would give ~0.
    EXPECT_GT(std::fabs(v->GetMaxCurvDirection()[2]), 0.9);  // around the tube
    // The second vector is the tangent of the large circle at angle u. The absolute value is taken
    // because a principal direction has no preferred sign.
    EXPECT_GT(std::fabs(v->GetMinCurvDirection() * Orv_Vector3D(-std::sin(u), std::cos(u), 0)), 0.9);
    EXPECT_NEAR(v->GetMinCurvDirection() * v->GetMaxCurvDirection(), 0, 1e-12);
  }
}

// Mixed area of a single triangle at its vertex 0: Voronoi part when no corner is obtuse, half
// the area when the corner at the vertex is obtuse, a quarter when another corner is.
TEST(VertexCurvature, MixedAreaOfOneTriangle) {
  // The expected areas follow from the triangle area. The equilateral one has 0.433 and gives a
  // third of it; the second has 0.5 and gives half, 0.25; the third has 0.5 and gives a quarter,
  // 0.125; the last has 0.2 and gives a quarter, 0.05.
  struct Case {
    const char* name;
    double ax, ay, bx, by;
    double area;
  } cases[] = {
      {"equilateral", 1, 0, 0.5, std::sqrt(0.75), std::sqrt(0.75) / 2 / 3},
      {"obtuse at the vertex", 1, 0, -1, 1, 0.25},
      {"obtuse at the neighbour", 1, 0, 2, 1, 0.125},
      {"obtuse at the right vertex", 2, 0, 1, 0.2, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshRecords m;
    m.points = {MakePoint(0, 0, 0), MakePoint(c.ax, c.ay, 0), MakePoint(c.bx, c.by, 0)};
    m.faces = {MakeTriangle(0, 1, 2)};
    auto mesh = orvtest::BuildMesh(m);
    double area = 0;
    mesh->GetVertex(0)->ComputeNormalAndCurvature(area);
    EXPECT_NEAR(area, c.area, 1e-6);
  }
}

TEST(MeshUtilities, MeasuresAndRigidChanges) {
  MeshRecords one;
  one.points = {MakePoint(1, 2, 3)};
  auto single = orvtest::BuildMesh(one);
  Orv_Vector3D lo, hi;
  single->GetBoundingBox(lo, hi);
  EXPECT_EQ(lo[0], 1.0);
  EXPECT_EQ(hi[2], 3.0);
  MeshRecords far;
  // All three coordinates lie above 1e9, the value the minimum search starts from, so the lower
  // corner never moves down to the point. The upper corner does reach it.
  far.points = {MakePoint(2e9, 3e9, 4e9)};
  orvtest::BuildMesh(far)->GetBoundingBox(lo, hi);
  EXPECT_EQ(lo[0], 1e9);  // the start value stays
  EXPECT_EQ(hi[1], static_cast<double>(3e9f));

  auto cube = orvtest::BuildMesh(orvtest::Cube());
  // The unit cube is centred on the origin, so its corners lie at sqrt(3 * 0.25) from it.
  EXPECT_DOUBLE_EQ(cube->GetBoundingRadius(), std::sqrt(0.75));
  cube->ScaleVertex(2);
  cube->TranslateVertex(Orv_Vector3D(1, 0, 0));
  EXPECT_NEAR(cube->GetArea(), 24, 1e-12);
  EXPECT_NEAR(cube->GetBarycenter()[0], 1, 1e-12);
  // Eight vertices with mean x of 1 are now divided by 10 slots, giving 0.8.
  cube->SetNbrVertex(cube->GetNbrVertex() + 2);  // empty slots count in the divisor
  EXPECT_NEAR(cube->GetBarycenter()[0], 0.8, 1e-12);
}

TEST(MeshUtilities, BoundariesAndPerimeters) {
  auto closed = orvtest::BuildMesh(orvtest::Icosphere(1));
  std::list<std::list<Orv_Vertex*> > loops;
  closed->ExtractAllBoundaries(loops);
  EXPECT_TRUE(loops.empty());

  auto square = orvtest::BuildMesh(orvtest::SquareGrid(1));
  unsigned n = 0;
  EXPECT_DOUBLE_EQ(square->GetPerimeter(&n), 4.0);
  // The argument returns the number of boundary loops, not of edges.
  EXPECT_EQ(n, 1u);

  auto grid = orvtest::BuildMesh(orvtest::SquareGrid(4));
  loops.clear();
  grid->ExtractAllBoundaries(loops);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(loops.front().size(), 16u);
  // A loop that passed through a vertex twice would still have the right length but fewer distinct
  // entries.
  std::set<Orv_Vertex*> distinct(loops.front().begin(), loops.front().end());
  EXPECT_EQ(distinct.size(), 16u);
  for (Orv_Vertex* v : loops.front()) EXPECT_TRUE(v->IsBoundaryVertex());
  EXPECT_NEAR(Orv::Orv_Mesh::GetPerimeter(loops.front(), true), 4.0, 1e-6);
  // Without the closing edge, 15 of the 16 edges of length 0.25 are summed.
  EXPECT_NEAR(Orv::Orv_Mesh::GetPerimeter(loops.front(), false), 3.75, 1e-6);
}

TEST(MeshUtilities, InsertVertexKeepsTheMeshSound) {
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(1));
  const unsigned nV = mesh->GetNbrVertex(), nF = mesh->GetNbrFace();
  Orv_Vertex* x = mesh->InsertVertexInFace(*mesh->GetFace(7), 1 / 3.0, 1 / 3.0, 1 / 3.0);
  EXPECT_EQ(x->GetNormal()[0], 1.0);
  EXPECT_EQ(mesh->GetNbrVertex(), nV + 1);
  // Face 7 is replaced by three faces around the new vertex, a net gain of two.
  EXPECT_EQ(mesh->GetNbrFace(), nF + 2);
  EXPECT_EQ(orvtest::CheckMeshInvariants(*mesh), "");
  EXPECT_EQ(orvtest::CheckClosedManifold(*mesh), "");
  EXPECT_EQ(orvtest::CheckOutward(*mesh), "");

  Orv_Face* f = mesh->GetFace(3);
  bool isNew = false;
  Orv_Vertex* m = mesh->InsertVertexInEdge(*f->GetVertex(0), *f->GetVertex(1), 0.5, isNew);
  EXPECT_TRUE(isNew);
  EXPECT_EQ(mesh->GetNbrVertex(), nV + 2);
  // An interior edge has two faces and each is cut in two, so two more are added to the two from
  // the face insertion.
  EXPECT_EQ(mesh->GetNbrFace(), nF + 4);
  EXPECT_EQ(orvtest::CheckMeshInvariants(*mesh), "");
  EXPECT_EQ(orvtest::CheckClosedManifold(*mesh), "");
  EXPECT_EQ(orvtest::CheckOutward(*mesh), "");
  EXPECT_GT(m->GetNormal() * m->GetPosition(), 0.9);
  // The weight belongs to the first vertex: 0 returns the second one and 1 the first. At either
  // end the existing vertex is returned and nothing is inserted.
  EXPECT_EQ(mesh->InsertVertexInEdge(*f->GetVertex(0), *f->GetVertex(2), 0.0, isNew), f->GetVertex(2));
  EXPECT_FALSE(isNew);
  EXPECT_EQ(mesh->InsertVertexInEdge(*f->GetVertex(0), *f->GetVertex(2), 1.0, isNew), f->GetVertex(0));
  EXPECT_EQ(mesh->GetNbrVertex(), nV + 2);

  auto grid = orvtest::BuildMesh(orvtest::SquareGrid(2));
  mesh = nullptr;
  // A boundary edge has a single face to cut, so the 8 triangles of the grid become 9.
  grid->InsertVertexInEdge(*grid->GetVertex(0), *grid->GetVertex(1), 0.25, isNew);  // boundary edge
  EXPECT_EQ(grid->GetNbrFace(), 9u);
  EXPECT_EQ(orvtest::CheckMeshInvariants(*grid), "");
  EXPECT_EQ(orvtest::CheckOutward(*grid), "");
}

namespace {
// The walk callbacks receive just the visited element, so the count lives at file scope and must
// be reset before each walk.
int g_visits = 0;
void CountVertex(Orv_Vertex&) { ++g_visits; }
void CountFace(Orv_Face&) { ++g_visits; }
}  // namespace

TEST(MeshUtilities, ComponentWalksAndNormalFlips) {
  auto mesh = orvtest::BuildMesh(orvtest::Union(orvtest::Torus(3, 1, 12, 6), orvtest::Translated(orvtest::Cube(), 9, 0, 0)));
  g_visits = 0;
  Orv::Orv_Mesh::IterateConnectedComponent_Face(*mesh->GetFace(0), CountFace);
  EXPECT_EQ(g_visits, 144);
  g_visits = 0;
  // The 12 x 6 torus fills vertices 0 to 71, so 72 is the first vertex of the cube; a walk that
  // leaked into the torus would count more than 8.
  Orv::Orv_Mesh::IterateConnectedComponent_Vertex(*mesh->GetVertex(72), CountVertex);
  EXPECT_EQ(g_visits, 8);
  mesh->BuildRawNormal();
  mesh->FlipNormals();
  // Vertex 0 lies on the outer equator at (4, 0, 0), where the outward normal points along +x, so
  // the sign of x tells whether the normals are flipped.
  EXPECT_LT(mesh->GetVertex(0)->GetNormal()[0], 0);
  mesh->ReOrientNormals();
  EXPECT_GT(mesh->GetVertex(0)->GetNormal()[0], 0);
}
