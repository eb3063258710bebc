// Voronoi remesher, second half: geodesic boundaries inserted into the fine mesh, parameter
// coordinates over the coarse triangles, flattening of the base vertices by classical scaling,
// and the interpolation callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CommentCapture.h"
#include "GeodesicFixtures.h"
#include "Orv_Config.h"
#include "MeshInvariants.h"
#include "Orv_GeodesicMesh.h"
#include "Orv_GeodesicPath.h"
#include "Orv_MatrixNxP.h"
#include "Orv_VoronoiMesh.h"

using Orv::Orv_Face;
using Orv::Orv_GeodesicMesh;
using Orv::Orv_GeodesicVertex;
using Orv::Orv_Vector2D;
using Orv::Orv_Vector3D;
using Orv::Orv_VoronoiMesh;
using Orv::Orv_VoronoiVertex;

namespace {

Orv_GeodesicVertex* GV(Orv_GeodesicMesh& m, unsigned i) { return static_cast<Orv_GeodesicVertex*>(m.GetVertex(i)); }

// GetFaces reports the faces on the two sides of the edge a-b through its reference arguments. One
// face is enough, so a border edge counts as well as an interior one. Both pointers start at null
// so that a pair without a common edge reads as not neighbouring.
bool AreNeighbours(Orv::Orv_Vertex& a, Orv::Orv_Vertex& b) {
  Orv_Face* left = nullptr;
  Orv_Face* right = nullptr;
  a.GetFaces(b, left, right);
  return left != nullptr || right != nullptr;
}

// A fine icosphere sampled by farthest points, with its dual mesh (holes filled).
struct Remeshed {
  std::unique_ptr<Orv_GeodesicMesh> fine;
  // Declared after fine so that it is destroyed first: the coarse mesh holds base vertices that
  // belong to the fine mesh and gives them back when it goes.
  std::unique_ptr<Orv_VoronoiMesh> coarse;
};

// The seed is set right before the sampling, which draws from std::rand, so the same arguments
// give the same samples. BuildMesh works from BaseVertexList_, so the sampling has to fill that
// list first.
Remeshed Remesh(int level, unsigned nbr, unsigned seed) {
  Remeshed r;
  r.fine = orvtest::BuildMesh(orvtest::Icosphere(level));
  r.coarse.reset(new Orv_VoronoiMesh());
  std::srand(seed);
  Orv_VoronoiMesh::AddFurthestPointsIterate(r.coarse->BaseVertexList_, *r.fine, nbr, false, false);
  r.coarse->BuildMesh(*r.fine, true);
  return r;
}

// Every coarse edge (a, b) once, as (higher ID, lower ID) coarse vertices.
std::vector<std::pair<Orv_VoronoiVertex*, Orv_VoronoiVertex*> > CoarseEdges(Orv_VoronoiMesh& m) {
  std::set<Orv_VoronoiMesh::T_EdgeKey> seen;
  std::vector<std::pair<Orv_VoronoiVertex*, Orv_VoronoiVertex*> > edges;
  for (unsigned f = 0; f < m.GetNbrFace(); ++f)
    for (int k = 0; k < 3; ++k) {
      auto* a = static_cast<Orv_VoronoiVertex*>(m.GetFace(f)->GetVertex(k));
      auto* b = static_cast<Orv_VoronoiVertex*>(m.GetFace(f)->GetVertex((k + 1) % 3));
      // Putting the higher ID first matches the direction in which the boundary chains are traced,
      // so callers can compare e.first with the front of a chain and e.second with its back.
      if (a->GetID() < b->GetID()) std::swap(a, b);
      // An edge shared by two faces turns up once from each of them. The insertion into the set
      // succeeds for the first sighting alone, and the second one is dropped.
      if (seen.insert(Orv_VoronoiMesh::MakeEdgeKey(*a, *b)).second) edges.push_back(std::make_pair(a, b));
    }
  return edges;
}

// Straight-line distance. It equals the geodesic distance on a flat patch as long as the segment
// stays inside the patch, which is how the flattening test uses it as the true value.
double PlanarDistance(const Orv::Orv_Vertex& a, const Orv::Orv_Vertex& b) {
  return (a.GetPosition() - b.GetPosition()).Norm();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Geodesic boundaries

struct BoundaryCase {
  int level;
  unsigned nbr;
};

// Carries no state: each parameter builds its own pair of meshes inside the test body. The plain
// TEST further down that uses the same suite name does not derive from this class, and the
// parameterised tests are registered under the prefix Icospheres.
class VoronoiBoundaries : public testing::TestWithParam<BoundaryCase> {};

TEST_P(VoronoiBoundaries, EveryCoarseEdgeGetsAChainOfFineNeighboursBetweenItsBaseVertices) {
  const BoundaryCase c = GetParam();
  {
    Remeshed r = Remesh(c.level, c.nbr, 21);
    Orv_GeodesicMesh& fine = *r.fine;
    Orv_VoronoiMesh& coarse = *r.coarse;
    // Asserted before any path is traced: the checks on edges and chains below assume a coarse
    // mesh that is a closed surface.
    ASSERT_EQ(orvtest::CheckClosedManifold(coarse), "");
    // The sizes before refinement. New fine vertices get IDs from nV0 upwards, which is how the
    // test later tells inserted path points from original vertices.
    const unsigned nV0 = fine.GetNbrVertex(), nF0 = fine.GetNbrFace();
    coarse.BuildGeodesicBoundaries(fine);

    const auto edges = CoarseEdges(coarse);
    // Equal sizes together with a successful lookup for each edge below mean that the map holds
    // the coarse edges and nothing else.
    EXPECT_EQ(coarse.GeodesicBoundaryMap_.size(), edges.size());
    std::set<Orv_GeodesicVertex*> inserted;
    size_t longest = 0;
    for (const auto& e : edges) {
      auto it = coarse.GeodesicBoundaryMap_.find(Orv_VoronoiMesh::MakeEdgeKey(*e.first, *e.second));
      ASSERT_NE(it, coarse.GeodesicBoundaryMap_.end());
      ASSERT_NE(it->second, nullptr);
      const Orv_VoronoiMesh::T_VertexList& L = *it->second;
      // Two different base vertices end the chain, so it has two entries or more. The pairwise
      // walk below needs this too, since it starts from the second element.
      ASSERT_GE(L.size(), 2u);
      longest = std::max(longest, L.size());
      // Traced from the higher coarse ID's base vertex towards the lower one's.
      EXPECT_EQ(L.front(), e.first->GetBaseVertex());
      EXPECT_EQ(L.back(), e.second->GetBaseVertex());
      // The chains are checked after all paths are in. A path traced later can split an edge that
      // an earlier chain runs along, so this also shows that earlier chains were updated;
      // otherwise two successive entries would no longer share an edge.
      for (auto a = L.begin(), b = std::next(L.begin()); b != L.end(); ++a, ++b) {
        ASSERT_NE(*a, *b);
        ASSERT_TRUE(AreNeighbours(**a, **b)) << (*a)->GetID() << " " << (*b)->GetID();
      }
      // A set is used because chains can share an inserted vertex where paths meet, and it must be
      // counted once. Base vertices are original ones, with IDs below nV0, and drop out.
      for (Orv_GeodesicVertex* v : L)
        if (v->GetID() >= nV0) inserted.insert(v);
    }
    // The fine mesh grew by exactly the inserted path points; left reset, without a force-stop
    // callback.
    EXPECT_GT(fine.GetNbrVertex(), nV0);
    EXPECT_EQ(fine.GetNbrVertex() - nV0, inserted.size());
    EXPECT_GT(fine.GetNbrFace(), nF0);
    EXPECT_EQ(fine.ForceStopCallback_, nullptr);
    for (unsigned i = 0; i < fine.GetNbrVertex(); ++i) ASSERT_EQ(GV(fine, i)->GetState(), Orv_GeodesicVertex::far);
    std::printf("[ figures  ] %u fine vertices, %u samples: %zu coarse edges, %u vertices inserted, longest chain %zu\n",
                nV0, c.nbr, edges.size(), fine.GetNbrVertex() - nV0, longest);
    // Once the coarse mesh has given back its base vertices, the refined fine mesh is a closed,
    // consistently oriented surface again.
    r.coarse.reset();
    // The map is static and stores pointers to chains, so an entry left behind after the coarse
    // mesh is gone could point to a list that no longer exists and would be seen by the next mesh.
    EXPECT_TRUE(Orv_VoronoiMesh::BoundaryEdgeMap_.empty());
    EXPECT_EQ(orvtest::CheckMeshInvariants(fine), "");
    EXPECT_EQ(orvtest::CheckClosedManifold(fine), "");
    EXPECT_EQ(orvtest::CheckOutward(fine), "");
    // V - E + F is 2 for a sphere, and splitting an edge must not change it: one more vertex,
    // three more edges and two more faces give 1 - 3 + 2 = 0.
    EXPECT_EQ(orvtest::EulerCharacteristic(fine), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Icospheres, VoronoiBoundaries,
                         testing::Values(BoundaryCase{4, 20}, BoundaryCase{5, 60}, BoundaryCase{6, 100}),
                         [](const testing::TestParamInfo<BoundaryCase>& i) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names. The first parameter gives Level4_20Samples.
                           return "Level" + std::to_string(i.param.level) + "_" + std::to_string(i.param.nbr) +
                                  "Samples";
                         });

// Marches over a flat grid, traces one path, and plants a hand-made chain on the first edge that
// the path crosses before inserting the path. This isolates the update of an earlier chain from
// the rest of the boundary building.
TEST(VoronoiBoundaries, InsertedPathSplitsAnEarlierChainAlongTheEdgeItCrosses) {
  const int n = 12;
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(n, 1, orvtest::kAlternatingDiagonals));
  Orv_GeodesicMesh& fine = *mesh;
  // Source and start lie 9 steps apart in one grid direction and 5 in the other. The line between
  // them follows neither a grid line nor a diagonal, so it has to cross edges strictly inside.
  Orv_GeodesicVertex* source = GV(fine, orvtest::GridIndex(n, 1, 2));
  Orv_GeodesicVertex* start = GV(fine, orvtest::GridIndex(n, 10, 7));
  fine.ResetGeodesicMesh();
  fine.PerformFastMarching(source);
  std::unique_ptr<Orv::Orv_GeodesicPath> owned(new Orv::Orv_GeodesicPath());
  Orv::Orv_GeodesicPath& path = *owned;
  path.ComputePath(*start, 5000);
  // The first point strictly inside an edge: an earlier chain runs along that edge.
  Orv_GeodesicVertex* u1 = nullptr;
  Orv_GeodesicVertex* u2 = nullptr;
  // The coordinate gives the position of a path point on the edge between its two vertices, from 0
  // to 1. The margin of 1e-6 skips points that sit on a vertex, where there is no edge to split.
  for (Orv::Orv_GeodesicPoint* p : path.GetPointList())
    if (p->GetCoord() > 1e-6 && p->GetCoord() < 1 - 1e-6) {
      u1 = p->GetVertex1();
      u2 = p->GetVertex2();
      break;
    }
  ASSERT_NE(u1, nullptr);
  // The map is static, so entries left from elsewhere would point to chains that have nothing to
  // do with this mesh.
  Orv_VoronoiMesh::BoundaryEdgeMap_.clear();
  // The crossed edge lies between the second and third entries. Vertices 0 and 1 are mere end
  // markers that need not be neighbours of u2 and u1, because their links are not registered in
  // the map. After the split the list must read 0, u2, w, u1, 1: five entries, with the new vertex
  // w at index 2.
  Orv_VoronoiMesh::T_VertexList earlier = {GV(fine, 0), u2, u1, GV(fine, 1)};
  // Registers the address of a local list. The map therefore has to be cleared before the test
  // returns, which the last line does.
  Orv_VoronoiMesh::BoundaryEdgeMap_.insert(std::make_pair(Orv_VoronoiMesh::MakeEdgeKey(*u1, *u2), &earlier));

  const unsigned nV0 = fine.GetNbrVertex();
  Orv_VoronoiMesh::T_VertexList L;
  Orv_VoronoiMesh::AddPathToMeshVertex(fine, path, L);

  ASSERT_EQ(earlier.size(), 5u);
  Orv_GeodesicVertex* w = *std::next(earlier.begin(), 2);
  EXPECT_GE(w->GetID(), nV0);
  EXPECT_TRUE(AreNeighbours(*u1, *w));
  EXPECT_TRUE(AreNeighbours(*u2, *w));
  // The crossing vertex belongs to both chains: the new path and the earlier one share w instead
  // of having one vertex each at the same place.
  EXPECT_NE(std::find(L.begin(), L.end(), w), L.end());
  // The chain is registered for both halves of the split edge.
  for (Orv_GeodesicVertex* end : {u1, u2}) {
    // One edge can belong to several chains, so the lookup yields a range that is searched for
    // this chain. Both halves need the entry because a later path may cross either of them and
    // must then find the chain to update.
    auto range = Orv_VoronoiMesh::BoundaryEdgeMap_.equal_range(Orv_VoronoiMesh::MakeEdgeKey(*end, *w));
    bool found = false;
    for (auto it = range.first; it != range.second; ++it) found = found || it->second == &earlier;
    EXPECT_TRUE(found);
  }
  // The path starts at its start vertex without a new vertex there and stays a neighbour chain;
  // new vertices carry the interpolated distance and the front of the march.
  EXPECT_EQ(L.front(), start);
  for (auto a = L.begin(), b = std::next(L.begin()); b != L.end(); ++a, ++b) ASSERT_TRUE(AreNeighbours(**a, **b));
  for (unsigned i = nV0; i < fine.GetNbrVertex(); ++i) {
    Orv_GeodesicVertex* v = GV(fine, i);
    EXPECT_EQ(v->GetFront(), source);
    // On a flat grid the true distance is the straight line to the source. The tolerance is 5
    // percent of the grid width, 0.05 * 12 = 0.6, which leaves room for the error of the march and
    // of the interpolation along the split edge.
    EXPECT_NEAR(v->GetDistance(), (v->GetPosition() - source->GetPosition()).Norm(), 0.05 * 12);
  }
  owned.reset();  // the path's points hold counted references to fine vertices
  EXPECT_EQ(orvtest::CheckMeshInvariants(fine), "");
  EXPECT_EQ(orvtest::CheckOutward(fine), "");
  Orv_VoronoiMesh::BoundaryEdgeMap_.clear();
}

// Every coarse vertex marches once, also the ones whose edges were all traced from their other
// ends; every coarse edge traces one path, while its lower endpoint marches.
TEST(VoronoiRemeshing, StagesCommentOncePerCoarseVertexAndEdgeInOrder) {
  Remeshed r = Remesh(4, 20, 21);
  Orv_GeodesicMesh& fine = *r.fine;
  Orv_VoronoiMesh& coarse = *r.coarse;
  const unsigned n = coarse.GetNbrVertex();
  ASSERT_EQ(n, 20u);
  std::vector<int> tracedFrom(n, 0);
  // Counts paths at the lower-ID end of each edge, which is the second of the pair. A closed
  // triangulation of the sphere with 20 vertices has 3 * 20 - 6 = 54 edges, so the counts add up
  // to 54.
  for (const auto& e : CoarseEdges(coarse)) ++tracedFrom[e.second->GetID()];
  // The vertex with the highest ID is the lower end of no edge. It traces no path but still has to
  // give its marching line, so this case is known to be present.
  ASSERT_EQ(tracedFrom[n - 1], 0);

  struct Stage {
    const char* name;
    std::function<void()> run;
    std::string expected;
  };
  std::string boundaries, parametrisation, flattening;
  // Builds the expected text in the order of the work. A vertex with tracedFrom[i] == 3
  // contributes one marching line followed by three path lines; the closing lines of the other two
  // stages come once, after the loop.
  for (unsigned i = 0; i < n; ++i) {
    boundaries += "  * Performing Fast Marching.\n";
    for (int k = 0; k < tracedFrom[i]; ++k) boundaries += "  * Computing geodesic path.\n";
    parametrisation += "  * Performing local fast marching.\n";
    flattening += "  * Computing distance information for vertex " + std::to_string(i) + ".\n";
  }
  parametrisation += "  * Computing geodesic parametrisation.\n";
  flattening += "  * Performing the multidimensional scaling.\n";
  std::map<unsigned, Orv_Vector2D> points;
  // The lambdas run later, in array order, on the same two meshes. The order matters: the
  // boundaries refine the fine mesh on which the parametrisation and the flattening then work.
  const Stage stages[] = {
      {"boundaries", [&] { coarse.BuildGeodesicBoundaries(fine); }, boundaries},
      {"parametrisation", [&] { coarse.BuildGeodesicParametrization(fine); }, parametrisation},
      {"flattening", [&] { coarse.FlattenBasePoints(fine, points); }, flattening},
  };
  for (const Stage& s : stages) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(orvtest::CaptureComments(s.run), s.expected);
  }
  EXPECT_EQ(points.size(), n);
}

// ---------------------------------------------------------------------------------------------
// Parametrisation

TEST(VoronoiParametrization, BaseVerticesStandForThemselvesAndOthersGetAreaCoordinates) {
  Remeshed r = Remesh(5, 40, 4);
  Orv_GeodesicMesh& fine = *r.fine;
  Orv_VoronoiMesh& coarse = *r.coarse;
  coarse.BuildGeodesicBoundaries(fine);
  coarse.BuildGeodesicParametrization(fine);
  // The static pointer and the stop callback are working state of the marches. Left set, they
  // would act on the next march over this mesh.
  EXPECT_EQ(Orv_VoronoiMesh::pCurrentVoronoiVertex_, nullptr);
  EXPECT_EQ(fine.ForceStopCallback_, nullptr);

  // Edge lengths: geodesic distances between base vertices, near the great-circle arcs.
  const auto edges = CoarseEdges(coarse);
  EXPECT_EQ(coarse.EdgeLengthMap_.size(), edges.size());
  for (const auto& e : edges) {
    auto it = coarse.EdgeLengthMap_.find(Orv_VoronoiMesh::MakeEdgeKey(*e.first, *e.second));
    ASSERT_NE(it, coarse.EdgeLengthMap_.end());
    const Orv_Vector3D p = e.first->GetBaseVertex()->GetPosition(), q = e.second->GetBaseVertex()->GetPosition();
    // The angle between the two position vectors is the arc length on a unit sphere. Rounding can
    // push the cosine slightly beyond 1 or -1, where acos returns NaN, hence the clamp.
    const double arc = std::acos(std::max(-1.0, std::min(1.0, (p * q) / (p.Norm() * q.Norm()))));
    EXPECT_NEAR(it->second, arc, 0.03 * arc);
  }

  // Base vertices have the fixed coordinates (1, 0, 0) checked here, so they are collected to be
  // left out of the general check further down.
  std::set<const Orv_GeodesicVertex*> bases;
  for (unsigned i = 0; i < coarse.GetNbrVertex(); ++i) {
    Orv_VoronoiVertex* W = coarse.GetVoronoiVertex(i);
    Orv_GeodesicVertex* b = W->GetBaseVertex();
    bases.insert(b);
    double c[3];
    Orv_VoronoiVertex* p[3];
    // GetParameterVertex returns the coarse vertex in slot k and writes the value stored with it
    // into c[k]. For a base vertex the slots must hold its own coarse vertex and then the other
    // two corners of one adjacent face, in the order of that face.
    for (unsigned k = 0; k < 3; ++k) p[k] = b->GetParameterVertex(k, c[k]);
    Orv_Face* F = W->GetFace();
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(p[0], W);
    EXPECT_EQ(p[1], F->GetNextVertex(*W));
    EXPECT_EQ(p[2], F->GetNextVertex(*p[1]));
    EXPECT_EQ(c[0], 1.0);
    EXPECT_EQ(c[1], 0.0);
    EXPECT_EQ(c[2], 0.0);
  }

  std::set<Orv_VoronoiMesh::T_FaceKey> coarseFaces;
  for (unsigned f = 0; f < coarse.GetNbrFace(); ++f) {
    Orv_Face* F = coarse.GetFace(f);
    // The lookup further down passes the corners in slot order, not in face order, so it counts on
    // a key that is the same for any order of the three corners.
    coarseFaces.insert(Orv_VoronoiMesh::MakeFaceKey(*F->GetVertex(0), *F->GetVertex(1), *F->GetVertex(2)));
  }
  unsigned full = 0, inFace = 0;
  for (unsigned i = 0; i < fine.GetNbrVertex(); ++i) {
    Orv_GeodesicVertex* v = GV(fine, i);
    if (bases.count(v) != 0) continue;
    double c[3];
    Orv_VoronoiVertex* p[3];
    for (unsigned k = 0; k < 3; ++k) p[k] = v->GetParameterVertex(k, c[k]);
    ASSERT_NE(p[0], nullptr) << i;  // every vertex lies in the star of its nearest sample
    // With fewer than three parameter vertices the slots still hold distances instead of area
    // coordinates, so the checks on sum and sign do not apply.
    if (p[2] == nullptr) continue;
    ++full;
    // Three zeros are a valid result: they mean that the distances and edge lengths gave no usable
    // areas, as in the last two cases of the table test below. The sum can be 1 only for the
    // others.
    const bool zero = c[0] == 0 && c[1] == 0 && c[2] == 0;
    if (!zero) {
      EXPECT_NEAR(c[0] + c[1] + c[2], 1.0, 1e-9) << i;
      for (double x : c) EXPECT_GE(x, 0.0);
    }
    if (coarseFaces.count(Orv_VoronoiMesh::MakeFaceKey(*p[0], *p[1], *p[2])) != 0) ++inFace;
  }
  // Nearly every fine vertex is reached by the three corners of the coarse triangle it lies in.
  EXPECT_GT(full, fine.GetNbrVertex() * 8 / 10);
  EXPECT_GT(inFace, full * 95 / 100);
  // Every coarse triangle has a centre: the fine vertex nearest to equal coordinates.
  for (const auto& key : coarseFaces) {
    auto it = coarse.FaceCenterMap_.find(key);
    ASSERT_NE(it, coarse.FaceCenterMap_.end());
    double c[3];
    for (unsigned k = 0; k < 3; ++k) it->second->GetParameterVertex(k, c[k]);
    // The sum of the three deviations limits how far the centre may be off: (0.4, 0.35, 0.25)
    // gives about 0.17 and passes, (0.5, 0.3, 0.2) gives about 0.33 and fails.
    EXPECT_LT(std::fabs(c[0] - 1.0 / 3) + std::fabs(c[1] - 1.0 / 3) + std::fabs(c[2] - 1.0 / 3), 0.3);
  }
  std::printf("[ figures  ] %u fine vertices: %u with three parameter vertices, %u of them in their coarse face\n",
              fine.GetNbrVertex(), full, inFace);
}

// Feeds ComputeVertexParameters with hand-set distances and edge lengths instead of marched ones.
// The positions in the grid play no part; it only supplies vertices to carry the data.
TEST(VoronoiParametrization, AreaCoordinatesFromDistancesAndEdgeLengths) {
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(3));
  Orv_GeodesicMesh& fine = *mesh;
  // Distance from the centre of an equilateral triangle with side 1 to each of its corners.
  const double s3 = 1.0 / std::sqrt(3.0);
  struct Case {
    const char* name;
    // Lij is the length of the edge between corners i and j, dk the distance from the tested
    // vertex to corner k, and ck the coordinate expected for that corner.
    double L12, L02, L01;  // 0: the edge has no length entry
    double d0, d1, d2;
    double c0, c1, c2;
  };
  // A coordinate is the share of the area spanned by the vertex and the opposite edge. In the
  // midpoint case the triangle with sides 1, 0.5, 0.5 is flat, so c0 is 0 and the other two areas
  // are equal, 0.5 each. In the collinear case the sides 2, 1, 1 and twice 1, 0, 1 are all flat,
  // so there is no total to divide by.
  const Case cases[] = {
      {"centre of an equilateral triangle", 1, 1, 1, s3, s3, s3, 1.0 / 3, 1.0 / 3, 1.0 / 3},
      {"at the first corner", 1, 1, 1, 0, 1, 1, 1, 0, 0},
      {"midpoint of the edge opposite the first corner", 1, 1, 1, std::sqrt(0.75), 0.5, 0.5, 0, 0.5, 0.5},
      {"collinear distances: all areas zero", 2, 1, 1, 0, 1, 1, 0, 0, 0},
      {"an edge without length", 1, 0, 1, s3, s3, s3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Orv_VoronoiMesh coarse;
    coarse.BaseVertexList_ = {GV(fine, 0), GV(fine, 3), GV(fine, 12)};
    coarse.CreateVoronoiVertex();  // three coarse vertices without faces
    Orv_VoronoiVertex* V[3] = {coarse.GetVoronoiVertex(0), coarse.GetVoronoiVertex(1), coarse.GetVoronoiVertex(2)};
    if (c.L12 > 0) coarse.EdgeLengthMap_[Orv_VoronoiMesh::MakeEdgeKey(*V[1], *V[2])] = c.L12;
    if (c.L02 > 0) coarse.EdgeLengthMap_[Orv_VoronoiMesh::MakeEdgeKey(*V[0], *V[2])] = c.L02;
    if (c.L01 > 0) coarse.EdgeLengthMap_[Orv_VoronoiMesh::MakeEdgeKey(*V[0], *V[1])] = c.L01;
    // The fine mesh is shared by the cases, so the slots filled in the previous round have to be
    // emptied before new entries are added.
    fine.ResetParametrizationData();
    Orv_GeodesicVertex* r = GV(fine, 5);
    r->AddParameterVertex(*V[0], c.d0);
    r->AddParameterVertex(*V[1], c.d1);
    r->AddParameterVertex(*V[2], c.d2);
    Orv_GeodesicVertex* two = GV(fine, 6);  // only two parameter vertices: keeps its distances
    two->AddParameterVertex(*V[0], 0.25);
    two->AddParameterVertex(*V[1], 0.75);

    coarse.ComputeVertexParameters(fine);
    double x[3];
    for (unsigned k = 0; k < 3; ++k) r->GetParameterVertex(k, x[k]);
    // Working out an area from side lengths alone takes a square root, which can turn round-off
    // near 1e-16 into about 1e-8 for a flat triangle. The tolerance allows for that.
    EXPECT_NEAR(x[0], c.c0, 1e-6);
    EXPECT_NEAR(x[1], c.c1, 1e-6);
    EXPECT_NEAR(x[2], c.c2, 1e-6);
    two->GetParameterVertex(0, x[0]);
    two->GetParameterVertex(1, x[1]);
    EXPECT_EQ(x[0], 0.25);
    EXPECT_EQ(x[1], 0.75);
    // A coarse vertex without a face: its base vertex stands for it alone.
    for (unsigned k = 0; k < 3; ++k) {
      // The start value -1 shows that the weight 1.0 was written by the call.
      double w0 = -1, w1 = -1;
      EXPECT_EQ(V[k]->GetBaseVertex()->GetParameterVertex(0, w0), V[k]);
      EXPECT_EQ(w0, 1.0);
      EXPECT_EQ(V[k]->GetBaseVertex()->GetParameterVertex(1, w1), nullptr);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Flattening

TEST(VoronoiFlattening, ClassicalScalingOfExactDistancesRecoversThemToRoundOff) {
  // A jittered 5 x 4 lattice, rotated and shifted.
  std::vector<Orv_Vector2D> p;
  std::srand(17);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 5; ++i) {
      const double x = i + 0.3 * (std::rand() % 1000) / 1000.0, y = j + 0.3 * (std::rand() % 1000) / 1000.0;
      // The matrix entries 0.6 and 0.8 form a pure rotation, since 0.36 + 0.64 = 1. Neither it nor
      // the shift by (7, -3) changes a distance, so the scaling cannot profit from axis-aligned or
      // centred input.
      p.push_back(Orv_Vector2D(0.6 * x - 0.8 * y + 7, 0.8 * x + 0.6 * y - 3));
    }
  for (bool lattice : {false, true}) {
    SCOPED_TRACE(lattice ? "regular lattice" : "jittered lattice");
    std::vector<Orv_Vector2D> q = p;
    if (lattice)
      for (unsigned k = 0; k < q.size(); ++k) q[k] = Orv_Vector2D(k % 5, k / 5);
    const unsigned n = static_cast<unsigned>(q.size());
    Orv::Orv_MatrixNxP D2(n, n, 0.0);
    for (unsigned i = 0; i < n; ++i)
      for (unsigned j = 0; j < n; ++j) D2.SetData(i, j, (q[i] - q[j]) * (q[i] - q[j]));
    std::vector<Orv_Vector2D> xy;
    ASSERT_TRUE(Orv_VoronoiMesh::ComputeClassicalScaling(D2, xy));
    ASSERT_EQ(xy.size(), n);
    double worst = 0;
    // Distances are compared, not coordinates, because scaling fixes the points only up to
    // rotation, reflection and shift.
    for (unsigned i = 0; i < n; ++i)
      for (unsigned j = i + 1; j < n; ++j) worst = std::max(worst, std::fabs((xy[i] - xy[j]).Norm() - (q[i] - q[j]).Norm()));
    std::printf("[ figures  ] classical scaling of exact distances (%s): largest distance error %.3g\n",
                lattice ? "lattice" : "jittered", worst);
    EXPECT_LT(worst, 1e-9);
  }
}

// A 1 x 1 matrix has one eigenvalue, while plane coordinates need two. The output list starts with
// three entries to show that a failed call empties it.
TEST(VoronoiFlattening, SinglePointHasNoSecondEigenvalue) {
  Orv::Orv_MatrixNxP D2(1, 1, 0.0);
  std::vector<Orv_Vector2D> xy(3);
  EXPECT_FALSE(Orv_VoronoiMesh::ComputeClassicalScaling(D2, xy));
  EXPECT_TRUE(xy.empty());
}

TEST(VoronoiFlattening, FlatPatchRecoversPairwiseDistancesAndKeepsTheCoarseVertices) {
  const int n = 60;
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(n, 1, orvtest::kAlternatingDiagonals));
  Orv_GeodesicMesh& fine = *mesh;
  Orv_VoronoiMesh coarse;
  std::srand(2);
  Orv_VoronoiMesh::AddFurthestPointsIterate(coarse.BaseVertexList_, fine, 9, false, false);
  // The patch has a border of its own, so unlike on the spheres hole filling is left off.
  coarse.BuildMesh(fine, false);
  std::vector<Orv::Orv_Vertex*> before;
  for (unsigned i = 0; i < coarse.GetNbrVertex(); ++i) before.push_back(coarse.GetVertex(i));

  std::map<unsigned, Orv_Vector2D> points;
  coarse.FlattenBasePoints(fine, points);
  ASSERT_EQ(points.size(), 9u);
  // The faces still hold the coarse vertices of the mesh.
  for (unsigned i = 0; i < coarse.GetNbrVertex(); ++i) EXPECT_EQ(coarse.GetVertex(i), before[i]);
  EXPECT_EQ(orvtest::CheckMeshInvariants(coarse), "");

  double worst = 0;
  for (Orv_GeodesicVertex* a : coarse.BaseVertexList_)
    for (Orv_GeodesicVertex* b : coarse.BaseVertexList_) {
      // A point paired with itself has a true distance of zero, which would be divided by below.
      if (a == b) continue;
      // The result is keyed by the ID of the base vertex in the fine mesh, not by the index of the
      // coarse vertex.
      const double flat = (points[a->GetID()] - points[b->GetID()]).Norm();
      const double truth = PlanarDistance(*a, *b);
      worst = std::max(worst, std::fabs(flat - truth) / truth);
    }
  std::printf("[ figures  ] flattening 9 base points of a %d x %d patch: largest relative distance error %.4f\n", n, n,
              worst);
  EXPECT_LT(worst, 0.01);
}

TEST(VoronoiFlattening, BaseVertexOnAnotherComponentLeavesTheResultEmpty) {
  auto mesh = orvtest::BuildMesh(orvtest::TwoComponents());
  Orv_VoronoiMesh coarse;
  coarse.BaseVertexList_ = {GV(*mesh, 0), GV(*mesh, 50), GV(*mesh, 170)};
  std::map<unsigned, Orv_Vector2D> points;
  // A leftover entry that must be gone afterwards: a march from one component cannot reach a base
  // vertex on the other, so there is no full distance table to scale. The coarse vertices, which
  // nothing has built before the call, exist afterwards all the same.
  points[7] = Orv_Vector2D(1, 1);
  coarse.FlattenBasePoints(*mesh, points);
  EXPECT_TRUE(points.empty());
  EXPECT_EQ(coarse.GetNbrVertex(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Interpolation support

TEST(VoronoiInterpolation, NearestNeighbourMarchCoversWhereTheNewPointIsNearest) {
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(4));
  Orv_GeodesicMesh& fine = *mesh;
  Orv_VoronoiMesh::T_VertexList samples;
  std::srand(8);
  Orv_VoronoiMesh::AddFurthestPointsIterate(samples, fine, 12, false, false);
  Orv_VoronoiMesh::PerformFastMarching(fine, samples);
  // Saves each vertex's distance and nearest sample in its user data while the march from the
  // samples is still in place. The marches from the new point overwrite the vertices' own values,
  // and the callbacks need the old ones to compare with.
  Orv_VoronoiMesh::PrepareInterpolation(fine);
  std::vector<double> saved(fine.GetNbrVertex());
  for (unsigned i = 0; i < fine.GetNbrVertex(); ++i) saved[i] = GV(fine, i)->GetDistance();

  // A new point: the vertex farthest from the samples.
  Orv_GeodesicVertex* p = Orv_VoronoiMesh::FindMaxVertex(fine);
  std::map<unsigned, double> weights;
  for (Orv_GeodesicVertex* s : samples) weights[s->GetID()] = 0;
  // A static pointer to a local map, through which the callbacks mark and weight the samples. It
  // is set back to null at the end so that it does not outlive the map.
  Orv_VoronoiMesh::pCurWeights_ = &weights;
  fine.ResetGeodesicMesh();
  fine.RegisterVertexInsersionCallbackFunction(Orv_VoronoiMesh::FastMarchingCallbackFunction_VertexInsersionRD1);
  fine.PerformFastMarching(p);
  fine.RegisterVertexInsersionCallbackFunction(nullptr);
  unsigned reached = 0;
  std::set<unsigned> natural;
  for (unsigned i = 0; i < fine.GetNbrVertex(); ++i) {
    Orv_GeodesicVertex* v = GV(fine, i);
    if (v->GetState() != Orv_GeodesicVertex::dead) continue;
    ++reached;
    // A vertex is settled by the new march only where the new point is at least as near as the old
    // samples, up to round-off.
    EXPECT_LE(v->GetDistance(), saved[i] + 1e-9) << i;
    auto* info = dynamic_cast<Orv_VoronoiMesh::Orv_GeodesicInformationDuplicata*>(v->GetUserData());
    ASSERT_NE(info, nullptr);
    if (v != p) natural.insert(info->pSavedFront_->GetID());
  }
  EXPECT_GT(reached, 1u);
  EXPECT_LT(reached, fine.GetNbrVertex() / 2);
  // The samples whose cells the new point's region entered are marked.
  unsigned marked = 0;
  // A negative weight is the mark left by the first callback; samples that were not touched keep
  // their initial zero.
  for (const auto& w : weights)
    if (w.second < 0) ++marked;
  EXPECT_GE(marked, 3u);
  EXPECT_GE(marked, natural.size());

  // Second march: every marked sample gets the inverse of its distance to the new point.
  Orv_VoronoiMesh::nNbrBaseVertex_RD_ = 0;
  fine.ResetGeodesicMesh();
  fine.RegisterVertexInsersionCallbackFunction(Orv_VoronoiMesh::FastMarchingCallbackFunction_VertexInsersionRD2);
  fine.PerformFastMarching(p);
  fine.RegisterVertexInsersionCallbackFunction(nullptr);
  EXPECT_EQ(Orv_VoronoiMesh::nNbrBaseVertex_RD_, int(marked));
  for (Orv_GeodesicVertex* s : samples) {
    const double w = weights[s->GetID()];
    // A negative value here would be a mark that the second march had not replaced by a weight.
    EXPECT_GE(w, 0.0);
    if (w > 0) {
      // For a sample at distance 0.5 the inverse of the weight may lie between 0.375 and 0.625.
      EXPECT_NEAR(1.0 / w, s->GetDistance(), 0.25 * s->GetDistance());
    }
  }
  // The stop test compares the counter with the number of weights. It stands at the number of
  // marked samples here, which is short of 12, so the march would go on; setting it to 12 by hand
  // must turn the answer to true.
  EXPECT_FALSE(Orv_VoronoiMesh::FastMarchingCallbackFunction_ForceStopRD(*p));
  Orv_VoronoiMesh::nNbrBaseVertex_RD_ = int(weights.size());
  EXPECT_TRUE(Orv_VoronoiMesh::FastMarchingCallbackFunction_ForceStopRD(*p));
  Orv_VoronoiMesh::pCurWeights_ = nullptr;
  Orv_VoronoiMesh::nNbrBaseVertex_RD_ = 0;
  for (unsigned i = 0; i < fine.GetNbrVertex(); ++i) GV(fine, i)->SetUserData(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Real surfaces

// Genus-0 scans with samples far enough apart that every cell meets its neighbours along arcs
// ending in three-cell corners (the dual is then a triangulation of the sphere). The bunny's
// paths meet many earlier splits of their own faces, where chains are bridged through a shared
// vertex.
TEST(VoronoiRealSurfaces, SampledClosedSurfacesGetClosedDualMeshesAndBoundaries) {
  struct Case {
    const char* file;
    unsigned nbr;
  };
  const Case cases[] = {{"cgal_hand.obj", 40}, {"cgal_bunny00.obj", 200}};
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(ORV_SHARED_DATA_DIR) + "/meshes_polyobj/" + c.file;
    std::unique_ptr<Orv_GeodesicMesh> fine(new Orv_GeodesicMesh());
    std::string error;
    // A file that cannot be loaded is passed over, and ran counts those that could. The test is
    // reported as skipped only if none was there.
    if (!fine->InitializeChecked(path.c_str(), error)) continue;
    ++ran;
    // Faces are oriented after the first one before the dual is built, since both the dual and the
    // outward checks depend on a consistent orientation.
    fine->ReOrientMesh(*fine->GetFace(0));
    std::unique_ptr<Orv_VoronoiMesh> coarse(new Orv_VoronoiMesh());
    std::srand(31);
    ASSERT_EQ(Orv_VoronoiMesh::AddFurthestPointsIterate(coarse->BaseVertexList_, *fine, c.nbr, false, false),
              int(c.nbr));
    coarse->BuildMesh(*fine, true);
    // In a closed triangulation E = 3F / 2, so V - E + F = 2 gives F = 2V - 4: 76 faces for 40
    // samples and 396 for 200.
    EXPECT_EQ(coarse->GetNbrFace(), 2 * c.nbr - 4);
    EXPECT_EQ(orvtest::CheckClosedManifold(*coarse), "");
    EXPECT_EQ(orvtest::CheckOutward(*coarse), "");
    EXPECT_EQ(orvtest::EulerCharacteristic(*coarse), 2);

    const unsigned nV0 = fine->GetNbrVertex();
    coarse->BuildGeodesicBoundaries(*fine);
    const auto edges = CoarseEdges(*coarse);
    EXPECT_EQ(coarse->GeodesicBoundaryMap_.size(), edges.size());
    for (const auto& e : edges) {
      auto it = coarse->GeodesicBoundaryMap_.find(Orv_VoronoiMesh::MakeEdgeKey(*e.first, *e.second));
      ASSERT_NE(it, coarse->GeodesicBoundaryMap_.end());
      const Orv_VoronoiMesh::T_VertexList& L = *it->second;
      ASSERT_GE(L.size(), 2u);
      EXPECT_EQ(L.front(), e.first->GetBaseVertex());
      EXPECT_EQ(L.back(), e.second->GetBaseVertex());
      for (auto a = L.begin(), b = std::next(L.begin()); b != L.end(); ++a, ++b)
        ASSERT_TRUE(AreNeighbours(**a, **b)) << (*a)->GetID() << " " << (*b)->GetID();
    }
    coarse->BuildGeodesicParametrization(*fine);
    for (unsigned f = 0; f < coarse->GetNbrFace(); ++f) {
      Orv_Face* F = coarse->GetFace(f);
      EXPECT_EQ(coarse->FaceCenterMap_.count(
                    Orv_VoronoiMesh::MakeFaceKey(*F->GetVertex(0), *F->GetVertex(1), *F->GetVertex(2))),
                1u);
    }
    std::printf("[ figures  ] %s: %u vertices, %u samples, %u vertices inserted by the boundaries\n", c.file, nV0,
                c.nbr, fine->GetNbrVertex() - nV0);
    // Released before the fine mesh is checked, so that the base vertices are given back first, as
    // in the icosphere test.
    coarse.reset();
    EXPECT_EQ(orvtest::CheckMeshInvariants(*fine), "");
    EXPECT_EQ(orvtest::CheckClosedManifold(*fine), "");
    EXPECT_EQ(orvtest::CheckOutward(*fine), "");
  }
  if (ran == 0) GTEST_SKIP() << "shared meshes_polyobj data not present";
}
