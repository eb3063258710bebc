// Mesh container: connectivity, orientation, areas, slot management, copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "MeshFixtures.h"
#include "MeshInvariants.h"
#include "Orv_GeodesicMesh.h"

using Orv::Orv_Face;
using Orv::Orv_Vertex;
using orvtest::MakePoint;
using orvtest::MakeTriangle;
using orvtest::MeshRecords;

namespace {

struct Fixture {
  const char* name;
  MeshRecords records;
  int euler;
  bool closed;
  double area;  // < 0: not checked
};

std::vector<Fixture> AllFixtures() {
  return {
      {"tetrahedron", orvtest::Tetrahedron(2.0), 2, true, 4 * std::sqrt(3.0)},
      {"octahedron", orvtest::Octahedron(), 2, true, 4 * std::sqrt(3.0)},
      {"cube", orvtest::Cube(), 2, true, 6.0},
      {"icosphere0", orvtest::Icosphere(0), 2, true, -1},
      {"icosphere3", orvtest::Icosphere(3), 2, true, -1},
      {"torus", orvtest::Torus(3, 1, 24, 12), 0, true, -1},
      {"grid", orvtest::SquareGrid(5), 1, false, 1.0},
  };
}

// Reverses the orientation of a random subset of faces, each in a random one of the three
// reversed corner orders, and shifts some others cyclically.
MeshRecords Scramble(MeshRecords m, unsigned seed) {
  std::mt19937 rng(seed);
  for (TriangleFaceData& t : m.faces) {
    int a = t.v[0], b = t.v[1], c = t.v[2];
    switch (rng() % 6) {
      case 0: break;
      case 1: t = MakeTriangle(b, c, a); break;
      case 2: t = MakeTriangle(c, a, b); break;
      case 3: t = MakeTriangle(b, a, c); break;
      case 4: t = MakeTriangle(a, c, b); break;
      default: t = MakeTriangle(c, b, a); break;
    }
  }
  return m;
}

}  // namespace

TEST(MeshConnectivity, TwoTrianglesShareOneEdge) {
  MeshRecords m;
  m.points = {MakePoint(0, 0, 0), MakePoint(1, 0, 0), MakePoint(0, 1, 0), MakePoint(1, 1, 0)};
  m.faces = {MakeTriangle(0, 1, 2), MakeTriangle(2, 1, 3)};  // (A, B, C), (C, B, D)
  auto mesh = orvtest::BuildMesh(m);
  Orv_Face* f = mesh->GetFace(0);
  Orv_Face* g = mesh->GetFace(1);
  EXPECT_EQ(f->GetFaceNeighbor(0), g);
  EXPECT_EQ(f->GetFaceNeighbor(1), nullptr);
  EXPECT_EQ(f->GetFaceNeighbor(2), nullptr);
  EXPECT_EQ(g->GetFaceNeighbor(2), f);
  EXPECT_EQ(g->GetFaceNeighbor(0), nullptr);
  EXPECT_EQ(g->GetFaceNeighbor(1), nullptr);
  EXPECT_EQ(orvtest::CheckMeshInvariants(*mesh), "");
}

TEST(MeshConnectivity, FixturesKeepEveryInvariant) {
  for (const Fixture& fx : AllFixtures()) {
    SCOPED_TRACE(fx.name);
    auto mesh = orvtest::BuildMesh(fx.records);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(orvtest::CheckMeshInvariants(*mesh), "");
    EXPECT_EQ(orvtest::EulerCharacteristic(*mesh), fx.euler);
    EXPECT_EQ(orvtest::CheckClosedManifold(*mesh).empty(), fx.closed);
    EXPECT_EQ(orvtest::CheckOutward(*mesh), "");  // the fixtures come oriented
    if (fx.area >= 0) {
      EXPECT_NEAR(mesh->GetArea(), fx.area, 1e-6 * fx.area);
    }
  }
  EXPECT_EQ(orvtest::Icosphere(3).points.size(), 10u * 64 + 2);
  auto sphere = orvtest::BuildMesh(orvtest::Icosphere(4));
  EXPECT_NEAR(sphere->GetArea(), 4 * M_PI, 0.01 * 4 * M_PI);
}

TEST(MeshOrientation, ScrambledFacesBecomeConsistentAndOutward) {
  std::vector<Fixture> fixtures = AllFixtures();
  // Regression: the outward test used the origin, so a sphere centred at (0, 0, -10) turned
  // inward; and only the start face's component was walked.
  fixtures.push_back({"sphere below origin", orvtest::Translated(orvtest::Icosphere(2), 0, 0, -10), 2, true, -1});
  fixtures.push_back({"sphere beside origin", orvtest::Translated(orvtest::Icosphere(1), 40, 3, 0), 2, true, -1});
  fixtures.push_back({"two components",
                      orvtest::Union(orvtest::Translated(orvtest::Icosphere(1), 0, 0, 5),
                                     orvtest::Translated(orvtest::Torus(2, 0.5, 12, 8), 0, 0, -5)),
                      2, true, -1});
  for (const Fixture& fx : fixtures) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::string(fx.name) + " seed " + std::to_string(seed));
      auto mesh = orvtest::BuildMesh(Scramble(fx.records, seed));
      ASSERT_TRUE(mesh);
      unsigned start = seed * 7919u % mesh->GetNbrFace();
      mesh->ReOrientMesh(*mesh->GetFace(start));
      EXPECT_EQ(orvtest::CheckMeshInvariants(*mesh), "");
      EXPECT_EQ(orvtest::CheckOutward(*mesh), "");
      // Every face agrees with the fixture's own orientation (its normal is unchanged up to
      // sign only for the open grid, which has no inside).
      if (fx.closed) {
        auto ref = orvtest::BuildMesh(fx.records);
        for (unsigned i = 0; i < mesh->GetNbrFace(); ++i)
          EXPECT_GT(mesh->GetFace(i)->ComputeNormal() * ref->GetFace(i)->ComputeNormal(), 0.99) << "face " << i;
      }
    }
  }
}

TEST(MeshOrientation, AllInwardMeshIsFlipped) {
  MeshRecords m = orvtest::Translated(orvtest::Cube(), 100, -50, 7);
  for (TriangleFaceData& t : m.faces) std::swap(t.v[0], t.v[1]);
  auto mesh = orvtest::BuildMesh(m);
  mesh->ReOrientMesh(*mesh->GetFace(0));
  EXPECT_EQ(orvtest::CheckOutward(*mesh), "");
  EXPECT_EQ(orvtest::CheckMeshInvariants(*mesh), "");
}

// The face reached from s = (A, B, C) across the edge B -> C is rewritten as (C, B, T), whichever
// of its six corner orders it came in.
TEST(MeshOrientation, ReachedFaceStartsWithSharedEdge) {
  const int A = 0, B = 1, C = 2, T = 3;
  const int orders[6][3] = {{B, T, C}, {T, C, B}, {C, B, T}, {B, C, T}, {C, T, B}, {T, B, C}};
  for (const auto& o : orders) {
    SCOPED_TRACE(testing::Message() << o[0] << o[1] << o[2]);
    MeshRecords m;
    m.points = {MakePoint(-1, 0, 0), MakePoint(0, -1, 0), MakePoint(0, 1, 0), MakePoint(1, 0, 0)};
    m.faces = {MakeTriangle(A, B, C), MakeTriangle(o[0], o[1], o[2])};
    auto mesh = orvtest::BuildMesh(m);
    mesh->ReOrientMesh(*mesh->GetFace(0));
    Orv_Face* nb = mesh->GetFace(1);
    EXPECT_EQ(nb->GetVertex(0)->GetID(), unsigned(C));
    EXPECT_EQ(nb->GetVertex(1)->GetID(), unsigned(B));
    EXPECT_EQ(nb->GetVertex(2)->GetID(), unsigned(T));
    Orv_Face* s = mesh->GetFace(0);
    EXPECT_EQ(s->GetVertex(0)->GetID(), unsigned(A));  // the flat start face keeps its order
    EXPECT_EQ(orvtest::CheckMeshInvariants(*mesh), "");
  }
}

TEST(MeshOrientation, FlipOrientationKeepsNeighboursOppositeVertices) {
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(1));
  mesh->FlipOrientation();
  EXPECT_EQ(orvtest::CheckMeshInvariants(*mesh), "");
  EXPECT_NE(orvtest::CheckOutward(*mesh), "");
  mesh->FlipOrientation();
  EXPECT_EQ(orvtest::CheckOutward(*mesh), "");
}

namespace {

int g_liveVertices = 0;
int g_liveFaces = 0;
struct CountedVertex : Orv_Vertex {
  CountedVertex() { ++g_liveVertices; }
  ~CountedVertex() override { --g_liveVertices; }
};
struct CountedFace : Orv_Face {
  CountedFace() { ++g_liveFaces; }
  ~CountedFace() override { --g_liveFaces; }
};
struct CountedMesh : Orv::Orv_Mesh {
  using Orv::Orv_Mesh::operator=;
  Orv_Vertex* CreateNewVertex() override { return new CountedVertex(); }
  Orv_Face* CreateNewFace() override { return new CountedFace(); }
  void Fill(const MeshRecords& r) {
    SetNbrVertex(static_cast<unsigned>(r.points.size()));
    for (unsigned i = 0; i < r.points.size(); ++i) {
      SetVertex(i, CreateNewVertex());
      GetVertex(i)->SetPosition(Orv::Orv_Vector3D(r.points[i].p[0], r.points[i].p[1], r.points[i].p[2]));
    }
    SetNbrFace(static_cast<unsigned>(r.faces.size()));
    for (unsigned i = 0; i < r.faces.size(); ++i) {
      SetFace(i, CreateNewFace());
      for (int j = 0; j < 3; ++j) GetFace(i)->SetVertex(*GetVertex(r.faces[i].v[j]), j);
    }
    BuildConnectivity();
  }
};

}  // namespace

TEST(MeshSlots, ShrinkingReleasesElementsNoLongerHeld) {
  {
    CountedMesh mesh;
    mesh.Fill(orvtest::Tetrahedron());
    EXPECT_EQ(g_liveVertices, 4);
    EXPECT_EQ(g_liveFaces, 4);
    mesh.SetNbrVertex(0);  // the faces still hold every vertex
    EXPECT_EQ(g_liveVertices, 4);
    mesh.SetNbrFace(1);  // only face 0 and its three vertices remain
    EXPECT_EQ(g_liveFaces, 1);
    EXPECT_EQ(g_liveVertices, 3);
    mesh.SetNbrFace(3);
    EXPECT_EQ(mesh.GetFace(2), nullptr);
    EXPECT_EQ(mesh.GetFace(1), nullptr);
  }
  EXPECT_EQ(g_liveVertices, 0);
  EXPECT_EQ(g_liveFaces, 0);
}

TEST(MeshSlots, ReplacingASlotReleasesTheOldElement) {
  CountedMesh mesh;
  mesh.SetNbrVertex(1);
  mesh.SetVertex(0, mesh.CreateNewVertex());
  Orv_Vertex* keep = mesh.GetVertex(0);
  mesh.SetVertex(0, keep);  // same element again: stays alive
  EXPECT_EQ(g_liveVertices, 1);
  mesh.SetVertex(0, mesh.CreateNewVertex());
  EXPECT_EQ(g_liveVertices, 1);
  EXPECT_EQ(mesh.GetVertex(0)->GetID(), 0u);
  Orv_Face* f = new CountedFace();
  mesh.AddFace(*f);
  mesh.AddFace(*new CountedFace());
  EXPECT_EQ(mesh.GetNbrFace(), 2u);
  EXPECT_EQ(mesh.GetFace(1)->GetID(), 1u);
}

TEST(MeshMeasures, AreaSkipsFacesWithMissingVertices) {
  MeshRecords m;
  m.points = {MakePoint(0, 0, 0), MakePoint(1, 0, 0), MakePoint(0, 1, 0)};
  m.faces = {MakeTriangle(0, 1, 2)};
  auto mesh = orvtest::BuildMesh(m);
  EXPECT_EQ(mesh->GetArea(), 0.5);
  mesh->SetNbrFace(2);
  mesh->SetFace(1, mesh->CreateNewFace());  // a face without vertices adds nothing
  EXPECT_EQ(mesh->GetArea(), 0.5);
}

TEST(MeshMeasures, RandomVertexNeedsTenVertices) {
  auto small = orvtest::BuildMesh(orvtest::Cube());
  std::srand(17);
  int expected = std::rand();
  std::srand(17);
  EXPECT_EQ(small->GetRandomVertex(), nullptr);  // draws no number
  EXPECT_EQ(std::rand(), expected);
  auto big = orvtest::BuildMesh(orvtest::Icosphere(2));
  Orv_Vertex* v = big->GetRandomVertex();
  ASSERT_NE(v, nullptr);
  EXPECT_NE(v->GetFace(), nullptr);
}

TEST(MeshCopy, AssignmentLinksTheCopyToItsOwnElements) {
  auto src = orvtest::BuildMesh(orvtest::Torus(3, 1, 10, 6));
  src->ReOrientMesh(*src->GetFace(3));
  CountedMesh copy;
  copy = *src;
  EXPECT_EQ(orvtest::CheckMeshInvariants(copy), "");
  ASSERT_EQ(copy.GetNbrFace(), src->GetNbrFace());
  for (unsigned i = 0; i < copy.GetNbrFace(); ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(copy.GetFace(i)->GetVertex(j)->GetID(), src->GetFace(i)->GetVertex(j)->GetID());
      EXPECT_EQ(copy.GetFace(i)->GetFaceNeighbor(j)->GetID(), src->GetFace(i)->GetFaceNeighbor(j)->GetID());
    }
  for (unsigned i = 0; i < copy.GetNbrVertex(); ++i) {
    EXPECT_EQ(copy.GetVertex(i)->GetFace()->GetID(), src->GetVertex(i)->GetFace()->GetID());
    EXPECT_EQ((copy.GetVertex(i)->GetPosition() - src->GetVertex(i)->GetPosition()).Norm(), 0.0);
  }
  EXPECT_NEAR(copy.GetArea(), src->GetArea(), 1e-12);
}

namespace {

// Concentric spheres of radii 3, 2 and 1 around (cx, cy, cz), each the boundary of a solid
// shell: the outer sphere faces away from the centre, the middle one (the cavity wall) towards
// it, the inner one (an island inside the cavity) away from it again.
MeshRecords NestedShells(double cx, double cy, double cz) {
  MeshRecords all;
  const double radius[3] = {3.0, 2.0, 1.0};
  for (int s = 0; s < 3; ++s) {
    MeshRecords m = orvtest::Icosphere(s == 0 ? 2 : 1);
    for (PointCoordinateData& p : m.points)
      for (int k = 0; k < 3; ++k) p.p[k] = static_cast<float>(p.p[k] * radius[s]);
    if (s == 1)
      for (TriangleFaceData& t : m.faces) std::swap(t.v[0], t.v[1]);
    all = orvtest::Union(all, m);
  }
  return orvtest::Translated(all, cx, cy, cz);
}

}  // namespace

// Regression: every closed component was turned to a positive enclosed volume of its own, so
// the wall of a cavity ended up facing into the solid around it. A component enclosed by an
// odd number of other closed components bounds a cavity and faces inward.
TEST(MeshOrientation, CavityWallsFaceIntoTheirCavity) {
  const MeshRecords shells = NestedShells(0.5, -7, 20);
  auto ref = orvtest::BuildMesh(shells);
  const unsigned outerFaces = static_cast<unsigned>(orvtest::Icosphere(2).faces.size());
  const unsigned middleFaces = static_cast<unsigned>(orvtest::Icosphere(1).faces.size());
  const unsigned starts[3] = {0, outerFaces + 3, outerFaces + middleFaces + 5};  // one per shell
  for (unsigned seed = 0; seed <= 3; ++seed) {
    for (unsigned start : starts) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " start face " << start);
      auto mesh = orvtest::BuildMesh(seed == 0 ? shells : Scramble(shells, seed));
      mesh->ReOrientMesh(*mesh->GetFace(start));
      EXPECT_EQ(orvtest::CheckMeshInvariants(*mesh), "");
      unsigned wrong = 0;
      for (unsigned i = 0; i < mesh->GetNbrFace(); ++i)
        wrong += mesh->GetFace(i)->ComputeNormal() * ref->GetFace(i)->ComputeNormal() < 0.99;
      EXPECT_EQ(wrong, 0u);
    }
  }
}

namespace {

// An axis-aligned cube of the given centre and side (the unit cube scaled), reversed when
// inward is set: voxel surfaces are made of such faces, and their vertices line up with the
// vertices of the components around them along every axis.
MeshRecords GridCube(double cx, double cy, double cz, double side, bool inward) {
  MeshRecords m = orvtest::Cube();
  for (PointCoordinateData& p : m.points)
    for (int k = 0; k < 3; ++k) p.p[k] = static_cast<float>(p.p[k] * side);
  if (inward)
    for (TriangleFaceData& t : m.faces) std::swap(t.v[0], t.v[1]);
  return orvtest::Translated(m, cx, cy, cz);
}

}  // namespace

// Regression: the nesting test summed the solid angle of every face of a component for every
// probe of every component inside its bounding box, so the raw boundary of a large labelled
// region (hundreds of pieces inside one big shell) took minutes to orient. The faster test must
// give the same nesting on axis-aligned surfaces, where probe vertices line up with the edges
// and vertices of the enclosing shells: a hollow box, a 4 x 4 x 4 block of islands in its
// cavity, one island holding a cavity of its own with an island inside, and a box beside it.
TEST(MeshOrientation, ManyAxisAlignedPiecesInOneShellOrientByNesting) {
  MeshRecords all = GridCube(0, 0, 0, 40, false);
  all = orvtest::Union(all, GridCube(0, 0, 0, 38, true));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) all = orvtest::Union(all, GridCube(-12 + 8 * i, -12 + 8 * j, -12 + 8 * k, 2, false));
  all = orvtest::Union(all, GridCube(8, 8, 14, 6, false));
  all = orvtest::Union(all, GridCube(8, 8, 14, 4, true));
  all = orvtest::Union(all, GridCube(8, 8, 14, 2, false));
  all = orvtest::Union(all, GridCube(60, 0, 0, 4, false));
  auto ref = orvtest::BuildMesh(all);
  for (unsigned seed = 0; seed <= 2; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    auto mesh = orvtest::BuildMesh(seed == 0 ? all : Scramble(all, seed));
    mesh->ReOrientMesh(*mesh->GetFace(12 * (seed + 3)));
    EXPECT_EQ(orvtest::CheckMeshInvariants(*mesh), "");
    unsigned wrong = 0;
    for (unsigned i = 0; i < mesh->GetNbrFace(); ++i)
      wrong += mesh->GetFace(i)->ComputeNormal() * ref->GetFace(i)->ComputeNormal() < 0.99;
    EXPECT_EQ(wrong, 0u);
  }
}
