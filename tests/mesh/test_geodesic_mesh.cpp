// Geodesic mesh construction, ring neighbourhoods and the random vertex query.
#include <gtest/gtest.h>

#include <list>
#include <set>

#include "MeshFixtures.h"
#include "MeshInvariants.h"
#include "Orv_GeodesicMesh.h"

using Orv::Orv_GeodesicMesh;
using Orv::Orv_GeodesicVertex;
using Orv::Orv_Vertex;

// Builds small meshes from point and face records, or from a file path, and checks what each
// operation on Orv_GeodesicMesh leaves behind. Construction must give consistent elements with
// default geodesic state, and rejected input must leave the mesh empty. Neighbourhood queries
// share the mesh's VertexMarks_, so the tests check that the marks are all false again after a
// walk. The remaining cases cover random vertex choice by state, insertion after construction, and
// assignment, which must not carry over owned pointers or front data.
TEST(GeodesicMesh, InitializeBuildsElementsAndMarks) {
  orvtest::MeshRecords r = orvtest::Tetrahedron();
  Orv_GeodesicMesh mesh;
  ASSERT_TRUE(mesh.Initialize(r.points, r.faces));
  ASSERT_EQ(mesh.GetNbrVertex(), 4u);
  ASSERT_EQ(mesh.GetNbrFace(), 4u);
  EXPECT_EQ(orvtest::CheckMeshInvariants(mesh), "");
  for (unsigned i = 0; i < 4; ++i) {
    // GetVertex returns the base type, so this cast is valid only because the mesh creates
    // geodesic vertices; nothing checks that at run time here.
    auto* v = static_cast<Orv_GeodesicVertex*>(mesh.GetVertex(i));
    EXPECT_EQ(v->GetNormal().Norm(), 0.0);
    EXPECT_EQ(v->GetTexU(), 0.0);
    // Exact equality is intended: the position must be the record's coordinate converted to
    // double, with no scaling or recentring.
    EXPECT_EQ(v->GetPosition()[2], double(r.points[i].p[2]));
    EXPECT_EQ(v->GetDistance(), 1e9);
    EXPECT_EQ(v->GetState(), Orv_GeodesicVertex::far);
    EXPECT_EQ(v->GetFront(), nullptr);
    EXPECT_EQ(v->GetFrontOverlapInfo().pFront2_, nullptr);
    EXPECT_EQ(v->GetFrontOverlapInfo().rDist2_, 1e9);
    EXPECT_EQ(v->GetFrontOverlapInfo().rDist1_, 1e9);
    // The vertex index doubles as a face index because a tetrahedron has four of each. Its surface
    // is closed, so no edge may lack a neighbour.
    for (int j = 0; j < 3; ++j) EXPECT_NE(mesh.GetFace(i)->GetFaceNeighbor(j), nullptr);
  }
  EXPECT_EQ(mesh.VertexMarks_, std::vector<bool>(4, false));
  EXPECT_EQ(mesh.FaceMarks_, std::vector<bool>(4, false));
  ASSERT_EQ(mesh.LandmarkFeatures_.size(), 4u);
  EXPECT_TRUE(mesh.LandmarkFeatures_[3].empty());
  EXPECT_EQ(mesh.NbrRing_, 5);
  // The default weight callback has to be callable and give 1.0, whereas the default stop callback
  // is null.
  EXPECT_EQ(mesh.WeightCallback_(*static_cast<Orv_GeodesicVertex*>(mesh.GetVertex(0))), 1.0);
  EXPECT_EQ(mesh.ForceStopCallback_, nullptr);
  // This flag and the interpolation type below are static, so a test that changed them without
  // restoring them would break these checks.
  EXPECT_TRUE(Orv_GeodesicMesh::bUseUnfolding_);
  EXPECT_EQ(Orv::Orv_GeodesicFace::TriangulationInterpolationType_, 1);

  // Initialize again with nothing: the old elements are released.
  std::vector<PointCoordinateData> none;
  std::vector<TriangleFaceData> noFaces;
  // Empty records are valid input: the call succeeds and yields an empty mesh, unlike out-of-range
  // indices, which make it return false.
  ASSERT_TRUE(mesh.Initialize(none, noFaces));
  EXPECT_EQ(mesh.GetNbrVertex(), 0u);
  EXPECT_EQ(mesh.GetNbrFace(), 0u);
  EXPECT_TRUE(mesh.VertexMarks_.empty());
}

TEST(GeodesicMesh, InitializeRejectsIndicesOutsideThePoints) {
  // Valid indices are 0 to 3, so these are one below the range, the first past its end and one far
  // beyond.
  for (int bad : {-1, 4, 1000000}) {
    SCOPED_TRACE(bad);
    orvtest::MeshRecords r = orvtest::Tetrahedron();
    r.faces[2].v[1] = bad;
    auto tetra = orvtest::Tetrahedron();
    Orv_GeodesicMesh mesh;
    // Starts from a filled mesh, so the zero counts below show that a failed call also drops the
    // previous elements.
    ASSERT_TRUE(mesh.Initialize(tetra.points, tetra.faces));
    EXPECT_FALSE(mesh.Initialize(r.points, r.faces));
    EXPECT_EQ(mesh.GetNbrVertex(), 0u);
    EXPECT_EQ(mesh.GetNbrFace(), 0u);
  }
}

TEST(GeodesicMesh, MissingFileGivesEmptyMeshSilently) {
  Orv_GeodesicMesh mesh;
  testing::internal::CaptureStdout();
  // This overload reports nothing about the failure; InitializeChecked returns false and puts the
  // path into the error text.
  mesh.Initialize("/nonexistent/dir/none.obj");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(mesh.GetNbrVertex(), 0u);
  std::string error;
  EXPECT_FALSE(mesh.InitializeChecked("/nonexistent/dir/none.obj", error));
  EXPECT_NE(error.find("/nonexistent/dir/none.obj"), std::string::npos);
}

TEST(GeodesicMesh, RingNeighbourhoods) {
  auto mesh = orvtest::BuildMesh(orvtest::SquareGrid(4));
  // The grid has 5 points per side, so index 12 is 2 * 5 + 2.
  Orv_Vertex* c = mesh->GetVertex(12);  // (2, 2): both rings lie inside the grid
  struct Case {
    int rings;
    // List length including the centre: one ring gives 1 + 6 = 7, two rings give 1 + 6 + 12 = 19
    // distinct vertices plus the repeated centre, 20.
    size_t entries;
  } cases[] = {{0, 1}, {1, 7}, {2, 20}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rings);
    // The three null entries would raise the size and sit at the front if the query appended to
    // the list.
    std::list<Orv_Vertex*> out(3, nullptr);  // emptied first
    mesh->FindNeighborhood(c, k.rings, out);
    EXPECT_EQ(out.size(), k.entries);
    EXPECT_EQ(out.front(), c);
    std::set<Orv_Vertex*> distinct(out.begin(), out.end());
    if (k.rings >= 2) {
      EXPECT_EQ(distinct.size() + 1, out.size());  // c is met again in ring 2
    }
    EXPECT_EQ(mesh->VertexMarks_, std::vector<bool>(mesh->GetNbrVertex(), false));
  }
  std::list<Orv_Vertex*> three;
  // Counted through a set because the list may repeat vertices.
  mesh->FindNeighborhood(c, 3, three);
  // All of the 5 x 5 grid but the corners (0, 4) and (4, 0), four edges away.
  EXPECT_EQ(std::set<Orv_Vertex*>(three.begin(), three.end()).size(), 23u);

  std::list<Orv::Orv_Face*> faces;
  mesh->FindNeighborhood(c, 1, faces);
  EXPECT_EQ(faces.size(), 6u);
  // GetEdgeNumber gives a negative value for a vertex outside the face, so this requires each face
  // found to touch c.
  for (Orv::Orv_Face* f : faces) EXPECT_GE(f->GetEdgeNumber(*c), 0);
  EXPECT_EQ(mesh->VertexMarks_, std::vector<bool>(mesh->GetNbrVertex(), false));
}

TEST(GeodesicMesh, RandomFarVertex) {
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(2));
  ASSERT_NE(mesh->GetRandomVertex(true), nullptr);
  for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i)
    static_cast<Orv_GeodesicVertex*>(mesh->GetVertex(i))->SetState(Orv_GeodesicVertex::dead);
  // With each vertex dead, passing true leaves no candidate and yields null, while false still
  // finds a vertex.
  EXPECT_EQ(mesh->GetRandomVertex(true), nullptr);
  EXPECT_NE(mesh->GetRandomVertex(false), nullptr);
}

// Regression: vertices inserted after Initialize had no mark, and the ring walk indexed past
// the end of the marks.
TEST(GeodesicMesh, RingsAroundAnInsertedVertex) {
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(1));
  // The weights sum to 1 and lie inside the face, so x gets its three corners as neighbours; one
  // ring is then x plus 3, or 4 entries.
  Orv_Vertex* x = mesh->InsertVertexInFace(*mesh->GetFace(0), 0.2, 0.3, 0.5);
  std::list<Orv_Vertex*> out;
  mesh->FindNeighborhood(x, 1, out);
  EXPECT_EQ(out.size(), 4u);
  std::list<Orv::Orv_Face*> faces;
  mesh->FindNeighborhood(x, 2, faces);
  EXPECT_FALSE(faces.empty());
}

// Regression: the implicit assignments copied the interpolation pointer of a face (freed twice)
// and the geodesic state of vertices and meshes.
TEST(GeodesicMesh, AssignmentsCopyOnlyWhatTheyShould) {
  // A do-nothing interpolation, needed only to give a face a heap object to own.
  struct Interp : Orv::Orv_TriangularInterpolation_ABC {
    void SetUpTriangularInterpolation(Orv::Orv_GeodesicFace&) override {}
    void ComputeGradient(Orv_GeodesicVertex&, Orv_GeodesicVertex&, Orv_GeodesicVertex&, double, double, double&,
                         double&) override {}
    double ComputeValue(Orv_GeodesicVertex&, Orv_GeodesicVertex&, Orv_GeodesicVertex&, double, double) override {
      return 0;
    }
    int GetType() override { return 0; }
  };
  {
    // Both faces are destroyed at the end of this block, where a shared interpolation pointer
    // would be deleted a second time.
    Orv::Orv_GeodesicFace a, b;
    a.SetTriangularInterpolation(*new Interp());
    a.SetID(4);
    b = a;
    EXPECT_EQ(b.GetID(), 4u);
    EXPECT_EQ(b.GetTriangularInterpolation(), nullptr);
  }
  Orv_GeodesicVertex v, w;
  v.SetDistance(3.5);
  v.SetID(8);
  w = v;
  EXPECT_EQ(w.GetID(), 8u);
  // w was never given a distance, so it must still report the default 1e9 and not 3.5.
  EXPECT_EQ(w.GetDistance(), 1e9);

  auto src = orvtest::BuildMesh(orvtest::Octahedron());
  // The heap holds raw pointers to src's own vertices; copied over, they would refer to another
  // mesh.
  src->FrontHeap_.push_back(static_cast<Orv_GeodesicVertex*>(src->GetVertex(0)));
  Orv_GeodesicMesh copy;
  copy = *src;
  EXPECT_TRUE(copy.FrontHeap_.empty());
  EXPECT_EQ(copy.VertexMarks_.size(), 6u);
  EXPECT_EQ(orvtest::CheckMeshInvariants(copy), "");
  // A checked cast, since copied vertices must again be geodesic ones for the static casts used
  // elsewhere to hold.
  EXPECT_NE(dynamic_cast<Orv_GeodesicVertex*>(copy.GetVertex(2)), nullptr);
}
