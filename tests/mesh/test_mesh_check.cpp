// The mesh library's validity checker: each invariant, broken on a small mesh, is the one the
// check names; sound meshes pass every invariant that holds for them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "MeshFixtures.h"
#include "Orv_Face.h"
#include "Orv_GeodesicMesh.h"
#include "Orv_MeshCheck.h"
#include "Orv_Vertex.h"

using orvtest::MakePoint;
using orvtest::MakeTriangle;
using orvtest::MeshRecords;

namespace {

// Derives defective meshes from sound ones and runs CheckMesh on them with a bit mask of the
// invariants to test. The helpers take their records by value and return a changed copy, so one
// base mesh can serve many cases. Some defects are put into the records before the mesh is built;
// others are made by a callback that alters the finished mesh. The result is then compared by
// failed bit, detail text and description.
MeshRecords WithLonelyPoint(MeshRecords m) {
  m.points.push_back(MakePoint(3, 3, 3));
  return m;
}

MeshRecords WithFlippedFace(MeshRecords m) {
  // Swapping two corners reverses the winding, so this face runs along its shared edges in the
  // same direction as its neighbours.
  std::swap(m.faces[1].v[0], m.faces[1].v[1]);
  return m;
}

MeshRecords WithFin(MeshRecords m) {  // a fifth face on an edge of a tetrahedron
  m.points.push_back(MakePoint(2, 2, 2));
  // The point must be added first: on a tetrahedron it gets index 4, which is size 5 minus 1. The
  // chosen edge already has two faces, so this one is the third.
  m.faces.push_back(MakeTriangle(m.faces[0].v[0], m.faces[0].v[1], static_cast<int>(m.points.size()) - 1));
  return m;
}

MeshRecords WithRepeatedCorner(MeshRecords m) {
  // Appended last, so on a tetrahedron it becomes face 4, the number the expected detail names.
  m.faces.push_back(MakeTriangle(0, 0, 1));
  return m;
}

MeshRecords Inverted(MeshRecords m) {
  // Reversing every face keeps neighbours consistent with one another and flips only the sign of
  // the enclosed volume.
  for (TriangleFaceData& f : m.faces) std::swap(f.v[0], f.v[1]);
  return m;
}

}  // namespace

TEST(MeshCheck, SoundMeshesPassWhatHoldsForThem) {
  struct Case {
    const char* name;
    MeshRecords m;
    unsigned holds;
  };
  const unsigned all = Orv::kMeshStructure | Orv::kMeshSurface | Orv::kClosed | Orv::kOutward;
  // The grid's mask leaves out kClosed because its outer edges have one face each; the other
  // invariants are still required of it.
  const Case cases[] = {
      {"tetrahedron", orvtest::Tetrahedron(1.0), all},
      {"icosphere", orvtest::Icosphere(2), all},
      {"torus", orvtest::Torus(3, 1, 12, 8), all},
      {"open grid", orvtest::SquareGrid(4), all & ~Orv::kClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = orvtest::BuildMesh(c.m);
    ASSERT_TRUE(mesh);
    const Orv::Orv_MeshCheckResult r = Orv::CheckMesh(*mesh, c.holds);
    EXPECT_TRUE(r.Ok()) << r.Describe();
    EXPECT_EQ(r.Describe(), "");
  }
}

// Every invariant broken on its own: the check names it and the element where it failed.
TEST(MeshCheck, NamesTheInvariantThatFailed) {
  using Corrupt = std::function<void(Orv::Orv_GeodesicMesh&)>;
  struct Case {
    const char* name;
    MeshRecords m;
    Corrupt corrupt;  // may be empty
    Orv::Orv_MeshInvariant expect;
    const char* detail;  // expected part of the detail
  };
  const MeshRecords tet = orvtest::Tetrahedron(1.0);
  // Cases with a callback damage a sound tetrahedron; those with nullptr carry the defect in their
  // records. For two pieces, the union has 4 + 4 = 8 vertices, and the 4 of the second tetrahedron
  // cannot be reached from vertex 0.
  const Case cases[] = {
      {"vertex ID", tet, [](Orv::Orv_GeodesicMesh& m) { m.GetVertex(2)->SetID(7); }, Orv::kVertexSlots,
       "vertex slot 2 holds ID 7"},
      {"face ID", tet, [](Orv::Orv_GeodesicMesh& m) { m.GetFace(1)->SetID(0); }, Orv::kFaceSlots,
       "face slot 1 holds ID 0"},
      {"neighbour link", tet,
       [](Orv::Orv_GeodesicMesh& m) { m.GetFace(0)->SetFaceNeighbor(m.GetFace(0), 0); }, Orv::kFaceNeighbours,
       "has no link back"},
      {"missing link", tet,
       [](Orv::Orv_GeodesicMesh& m) {
         Orv::Orv_Face* f = m.GetFace(0);
         for (int k = 0; k < 3; ++k) {
           // Never null here, as each edge of a tetrahedron has a face on both sides and every
           // pass clears a different link.
           Orv::Orv_Face* g = f->GetFaceNeighbor(k);
           // The slot in g that leads back to f need not equal k. Both sides are cleared, because
           // a link removed on one side only would be a one-way link, not a missing one.
           const int back = g->GetEdgeNumber(*f);
           f->SetFaceNeighbor(nullptr, k);
           g->SetFaceNeighbor(nullptr, back);
         }
       },
       Orv::kSharedEdgeLinks, "share an edge but are not neighbours"},
      {"incident face", tet,
       [](Orv::Orv_GeodesicMesh& m) {
         Orv::Orv_Vertex* v = m.GetVertex(0);
         // Each tetrahedron face omits one vertex, so exactly one face passes this test and
         // becomes the wrong incident face.
         for (unsigned f = 0; f < m.GetNbrFace(); ++f)
           if (m.GetFace(f)->GetEdgeNumber(*v) < 0) v->SetFace(*m.GetFace(f));
       },
       Orv::kIncidentFaces, "vertex 0 points to face"},
      {"reference count", tet, [](Orv::Orv_GeodesicMesh& m) { m.GetVertex(3)->UseIt(); }, Orv::kReferenceCounts,
       "vertex 3 has"},
      {"no faces", MeshRecords{tet.points, {}}, nullptr, Orv::kNotEmpty, "the surface has no faces"},
      {"repeated corner", WithRepeatedCorner(tet), nullptr, Orv::kDistinctCorners, "face 4 uses one vertex twice"},
      {"edge of three faces", WithFin(tet), nullptr, Orv::kEdgeManifold, "belongs to more than two faces"},
      {"flipped face", WithFlippedFace(tet), nullptr, Orv::kConsistentOrientation, "not consistently oriented"},
      {"lonely vertex", WithLonelyPoint(tet), nullptr, Orv::kEveryVertexUsed, "vertex 4 lies in no face"},
      {"two pieces", orvtest::Union(tet, orvtest::Translated(tet, 4, 0, 0)), nullptr, Orv::kConnected,
       "4 of 8 vertices are not connected to vertex 0"},
      {"open grid", orvtest::SquareGrid(3), nullptr, Orv::kClosed, "faces"},
      {"inside out", Inverted(tet), nullptr, Orv::kOutward, "signed volume"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = orvtest::BuildMesh(c.m);
    ASSERT_TRUE(mesh);
    // A nullptr entry becomes an empty std::function, which would throw if called.
    if (c.corrupt) c.corrupt(*mesh);
    // Only the expected invariant is requested, so other invariants broken by the same defect
    // cannot add bits to the result.
    const Orv::Orv_MeshCheckResult r = Orv::CheckMesh(*mesh, c.expect);
    EXPECT_EQ(r.failed, static_cast<unsigned>(c.expect)) << r.Describe();
    EXPECT_NE(r.detail.find(c.detail), std::string::npos) << r.detail;
    // Position 0 means the description must begin with the invariant's name and a colon, not
    // merely contain them.
    EXPECT_EQ(r.Describe().find(std::string(Orv::Orv_MeshInvariantName(c.expect)) + ": "), 0u) << r.Describe();
    // These surface defects come from the records: the structure Initialize built is sound
    // (a repeated corner or a third face on an edge leaves links that do not pair up).
    if (!c.corrupt && c.expect != Orv::kDistinctCorners && c.expect != Orv::kEdgeManifold) {
      EXPECT_EQ(Orv::CheckMesh(*mesh, Orv::kMeshStructure).Describe(), "");
    }
  }
}
