// Voronoi remesher, first half: the progress bar, farthest-point sampling, the dual mesh of the
// geodesic Voronoi diagram, hole filling and the mesh-building callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CommentCapture.h"
#include "GeodesicFixtures.h"
#include "MeshInvariants.h"
#include "Orv_Config.h"
#include "Orv_GeodesicMesh.h"
#include "Orv_ProgressBar.h"
#include "Orv_VoronoiMesh.h"

using Orv::Orv_Face;
using Orv::Orv_GeodesicMesh;
using Orv::Orv_GeodesicVertex;
using Orv::Orv_VoronoiMesh;
using Orv::Orv_VoronoiVertex;

namespace {

// The cast is unchecked, so the mesh must hold Orv_GeodesicVertex objects, and index i must be
// below GetNbrVertex.
Orv_GeodesicVertex* GV(Orv_GeodesicMesh& m, unsigned i) { return static_cast<Orv_GeodesicVertex*>(m.GetVertex(i)); }

// What a bar of the given width writes from Begin to End.
std::string FullBar(unsigned width) {
  // For width 40 this is 42 frame characters, then 41 backspaces that put the cursor just right of
  // the left border, then 40 ticks drawn over the filler and the closing border drawn over the old
  // one. One backspace more or less would shift the ticks against the frame.
  return "|" + std::string(width, '-') + "|" + std::string(width + 1, '\b') + std::string(width, '*') + "|";
}

// Records with vertices i and j swapped (positions and triangle indices), so that a chosen
// point of the fixture gets a chosen ID.
void SwapVertices(orvtest::MeshRecords& m, int i, int j) {
  if (i == j) return;
  std::swap(m.points[i], m.points[j]);
  // Only the numbering changes, the surface stays the same. The else matters: an index just
  // renamed from i to j must not be tested again, or it would be turned straight back into i.
  for (TriangleFaceData& t : m.faces)
    for (int& v : t.v)
      if (v == i)
        v = j;
      else if (v == j)
        v = i;
}

int NearestPoint(const orvtest::MeshRecords& m, double x, double y, double z) {
  // Squared distances give the same order as distances, so no root is taken. The strict comparison
  // keeps the lowest index on a tie, and an empty record set returns 0, which is then no valid
  // index.
  int best = 0;
  double bd = 1e30;
  for (size_t i = 0; i < m.points.size(); ++i) {
    const float* p = m.points[i].p;
    const double d = (p[0] - x) * (p[0] - x) + (p[1] - y) * (p[1] - y) + (p[2] - z) * (p[2] - z);
    if (d < bd) {
      bd = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// A set drops duplicates, so comparing its size with the list's shows whether a vertex was sampled
// twice. It is ordered by address, so it serves for membership and counting, not for sample order.
std::set<Orv_GeodesicVertex*> AsSet(const Orv_VoronoiMesh::T_VertexList& l) { return {l.begin(), l.end()}; }

// Base vertex IDs of a coarse face, sorted.
std::vector<unsigned> BaseIds(Orv_Face& f) {
  // Sorting removes the winding and the choice of first corner, so two faces on the same samples
  // compare equal. The face must belong to a coarse mesh whose vertices have a base vertex,
  // because GetBaseVertex is dereferenced unchecked.
  std::vector<unsigned> ids;
  for (int k = 0; k < 3; ++k) ids.push_back(static_cast<Orv_VoronoiVertex*>(f.GetVertex(k))->GetBaseVertex()->GetID());
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Progress bar

TEST(ProgressBar, WritesFrameBackspacesExactlyWidthTicksAndClosingBorder) {
  // The step counts lie below, at and above the 40 ticks. With 1 step a single update must draw
  // the whole bar; with 1000 steps a tick is due only once in 25 updates; 39 and 41 do not divide
  // evenly. The last fraction is steps / steps, exactly 1, so the output must be the same for each
  // count.
  for (unsigned steps : {1u, 3u, 7u, 39u, 40u, 41u, 100u, 1000u}) {
    SCOPED_TRACE(steps);
    testing::internal::CaptureStdout();
    Orv::Orv_ProgressBar bar(40, '|', '-', '*');
    bar.Begin();
    for (unsigned i = 0; i < steps; ++i) bar.Update(double(i + 1) / steps);
    bar.End();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, FullBar(40));
  }
}

TEST(ProgressBar, BeginWritesFortyTwoCharactersAndFortyOneBackspaces) {
  testing::internal::CaptureStdout();
  Orv::Orv_ProgressBar bar(40, '|', '-', '*');
  bar.Begin();
  const std::string out = testing::internal::GetCapturedStdout();
  // One backspace fewer than the characters written leaves the left border standing: 42 written,
  // 41 taken back, 83 in total.
  ASSERT_EQ(out.size(), 42u + 41u);
  EXPECT_EQ(out.substr(0, 42), "|" + std::string(40, '-') + "|");
  EXPECT_EQ(out.substr(42), std::string(41, '\b'));
}

TEST(ProgressBar, IgnoresFallingFractionsAndNeverDrawsPastTheFrame) {
  testing::internal::CaptureStdout();
  // The border character is the same on both sides, so the closing one is '[' too. However many
  // ticks 0.5 draws, the call with 7.0 may add only what is missing up to 10.
  Orv::Orv_ProgressBar bar(10, '[', ' ', '#');
  bar.Begin();
  bar.Update(0.5);
  bar.Update(0.2);  // ignored
  bar.Update(7.0);  // clamped to the frame
  bar.End();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[" + std::string(10, ' ') + "[" + std::string(11, '\b') + std::string(10, '#') + "[");
}

TEST(VoronoiSampling, ProgressBarFollowsTheSamplingAndEndsTheLine) {
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(2));
  Orv_VoronoiMesh::T_VertexList samples;
  testing::internal::CaptureStdout();
  // The last argument switches the bar on. The list starts empty, so the returned count equals its
  // new length.
  const int added = Orv_VoronoiMesh::AddFurthestPointsIterate(samples, *mesh, 13, false, true);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(added, 13);
  EXPECT_EQ(out, FullBar(40) + "\n");
  // With the bar switched off the same function must write nothing at all, not even the line end.
  // The call goes on from the 13 samples already in the list.
  testing::internal::CaptureStdout();
  Orv_VoronoiMesh::AddFurthestPointsIterate(samples, *mesh, 3, false, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// ---------------------------------------------------------------------------------------------
// Sampling

TEST(VoronoiSampling, FindMaxVertexTakesLowestIdOnTiesAndSkipsVerticesWithoutFace) {
  orvtest::MeshRecords r = orvtest::FlatGrid(2);
  r.points.push_back(orvtest::MakePoint(9, 9, 0));  // vertex 9: no face
  auto mesh = orvtest::BuildMesh(r);
  // Vertices 4 and 7 tie at 2.0 and the rest of the grid lies at 1.0, so the lower ID 4 must win.
  // Vertex 9 has the largest distance, 5.0, but belongs to no face, so it must be passed over.
  for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) GV(*mesh, i)->SetDistance(1.0);
  GV(*mesh, 9)->SetDistance(5.0);
  GV(*mesh, 4)->SetDistance(2.0);
  GV(*mesh, 7)->SetDistance(2.0);
  EXPECT_EQ(Orv_VoronoiMesh::FindMaxVertex(*mesh), GV(*mesh, 4));

  orvtest::MeshRecords points;
  points.points.push_back(orvtest::MakePoint(0, 0, 0));
  auto faceless = orvtest::BuildMesh(points);
  EXPECT_EQ(Orv_VoronoiMesh::FindMaxVertex(*faceless), nullptr);
}

TEST(VoronoiSampling, FindMaxFaceLiesTowardsTheFarthestNeighbourAndItsLowerFlank) {
  // Around (2, 2) of a 4 x 4 grid the farthest neighbour is (3, 3) under both fields; its two
  // flanking neighbours are (3, 2) and (2, 3), and the face holds the lower one.
  const int n = 4;
  struct Case {
    double ax, ay;
    int lowerI, lowerJ;
  };
  // In grid steps, the first field gives (3, 3) the value 3.3, (3, 2) the value 3.2 and (2, 3) the
  // value 2.3, so the lower flank is (2, 3). The second field swaps the weights, and with them the
  // flank, so a fixed choice of side would fail one of the cases.
  const Case cases[] = {{1.0, 0.1, 2, 3}, {0.1, 1.0, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lowerI);
    auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(n));
    for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i)
      GV(*mesh, i)->SetDistance(c.ax * mesh->GetVertex(i)->GetPosition()[0] + c.ay * mesh->GetVertex(i)->GetPosition()[1]);
    Orv_Face* f = Orv_VoronoiMesh::FindMaxFace(*GV(*mesh, orvtest::GridIndex(n, 2, 2)));
    ASSERT_NE(f, nullptr);
    // The corners are compared as a set, since the order in which the face stores them does not
    // matter here.
    std::set<unsigned> corners = {f->GetVertex(0)->GetID(), f->GetVertex(1)->GetID(), f->GetVertex(2)->GetID()};
    EXPECT_EQ(corners, (std::set<unsigned>{unsigned(orvtest::GridIndex(n, 2, 2)), unsigned(orvtest::GridIndex(n, 3, 3)),
                                           unsigned(orvtest::GridIndex(n, c.lowerI, c.lowerJ))}));
  }
  orvtest::MeshRecords points;
  points.points.push_back(orvtest::MakePoint(0, 0, 0));
  auto faceless = orvtest::BuildMesh(points);
  EXPECT_EQ(Orv_VoronoiMesh::FindMaxFace(*GV(*faceless, 0)), nullptr);
}

TEST(VoronoiSampling, FirstSampleIsRandomVertexOrFarthestFromIt) {
  // On a flat square the vertex farthest from any vertex is a corner.
  const int n = 6;
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(n));
  const std::set<unsigned> corners = {unsigned(orvtest::GridIndex(n, 0, 0)), unsigned(orvtest::GridIndex(n, n, 0)),
                                      unsigned(orvtest::GridIndex(n, 0, n)), unsigned(orvtest::GridIndex(n, n, n))};
  // The seed decides the random starting vertex, and thereby which corner is farthest. Several
  // seeds vary the start while each run stays repeatable, and any of the four corners is accepted.
  for (unsigned seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(seed);
    std::srand(seed);
    Orv_VoronoiMesh::T_VertexList samples;
    ASSERT_TRUE(Orv_VoronoiMesh::AddFurthestPoint(samples, *mesh, false));
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(corners.count(samples.front()->GetID()), 1u);
    // The fine mesh is left reset after the first sample.
    EXPECT_EQ(samples.front()->GetState(), Orv_GeodesicVertex::far);

    // With the last argument true the random vertex itself is the sample, so any vertex is a valid
    // result and only its presence can be checked.
    Orv_VoronoiMesh::T_VertexList random;
    ASSERT_TRUE(Orv_VoronoiMesh::AddFurthestPoint(random, *mesh, true));
    ASSERT_EQ(random.size(), 1u);
    EXPECT_NE(random.front(), nullptr);
  }
}

TEST(VoronoiSampling, EverySampleIsFarthestFromThoseBeforeIt) {
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(3));
  std::srand(7);
  Orv_VoronoiMesh::T_VertexList samples;
  ASSERT_TRUE(Orv_VoronoiMesh::AddFurthestPoint(samples, *mesh, true));
  for (int k = 0; k < 12; ++k) {
    SCOPED_TRACE(k);
    // The copy is taken before the call because the check below must march from the earlier
    // samples only. With the new sample among the sources its own distance would be zero.
    Orv_VoronoiMesh::T_VertexList before = samples;
    ASSERT_TRUE(Orv_VoronoiMesh::AddFurthestPoint(samples, *mesh, false));
    // Independent check: a fresh march from all earlier samples, then the farthest vertex.
    Orv_GeodesicMesh& m = *mesh;
    // This march overwrites the distances stored in the fine mesh, so samples.back() then holds
    // its distance to the nearest earlier sample. It must equal the largest distance found
    // anywhere on the mesh.
    Orv_VoronoiMesh::PerformFastMarching(m, before);
    double best = -1;
    for (unsigned i = 0; i < m.GetNbrVertex(); ++i) best = std::max(best, GV(m, i)->GetDistance());
    EXPECT_NEAR(samples.back()->GetDistance(), best, 1e-12);
  }
}

TEST(VoronoiSampling, IteratedSamplingGivesTheSamplesOfSingleCalls) {
  // The flat grid has many equal distances, so the lowest-ID rule on ties decides often.
  struct Case {
    const char* name;
    orvtest::MeshRecords records;
    unsigned nbr;
    bool random;
  };
  // The last case asks for more than there is: Icosphere(1) has 42 vertices, so 3 of the 45
  // requests must fail, and both ways of sampling must report 42 successes.
  const Case cases[] = {{"flat grid", orvtest::FlatGrid(30), 80, false},
                        {"flat grid, random start", orvtest::FlatGrid(30), 80, true},
                        {"icosphere", orvtest::Icosphere(4), 300, false},
                        {"all of a small mesh and beyond", orvtest::Icosphere(1), 45, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A march stores its distances, fronts and states in the vertices, so each way of sampling
    // needs a mesh of its own. Vertices of the two meshes are therefore compared by ID, not by
    // pointer.
    auto a = orvtest::BuildMesh(c.records);
    auto b = orvtest::BuildMesh(c.records);
    std::srand(13);
    Orv_VoronoiMesh::T_VertexList single;
    int okSingle = 0;
    for (unsigned k = 0; k < c.nbr; ++k) okSingle += Orv_VoronoiMesh::AddFurthestPoint(single, *a, c.random) ? 1 : 0;
    // Seeding again with the same value gives the second run the same random start as the first.
    // Without it the two sample lists could differ from the first entry on.
    std::srand(13);
    Orv_VoronoiMesh::T_VertexList iterated;
    const int okIterated = Orv_VoronoiMesh::AddFurthestPointsIterate(iterated, *b, c.nbr, c.random, false);
    EXPECT_EQ(okIterated, okSingle);
    std::vector<unsigned> ids1, ids2;
    for (Orv_GeodesicVertex* v : single) ids1.push_back(v->GetID());
    for (Orv_GeodesicVertex* v : iterated) ids2.push_back(v->GetID());
    EXPECT_EQ(ids1, ids2);
    // Both leave the distances, fronts and states of the same last march.
    for (unsigned i = 0; i < a->GetNbrVertex(); ++i) {
      // Distances are compared exactly, without tolerance: the iterated version must arrive at the
      // very same numbers, not just at close ones.
      ASSERT_EQ(GV(*a, i)->GetDistance(), GV(*b, i)->GetDistance()) << i;
      ASSERT_EQ(GV(*a, i)->GetState(), GV(*b, i)->GetState()) << i;
      // Both fronts must be null or neither, which makes the ID comparison below valid once the
      // first pointer is known to be set.
      ASSERT_EQ(GV(*a, i)->GetFront() == nullptr, GV(*b, i)->GetFront() == nullptr) << i;
      if (GV(*a, i)->GetFront() != nullptr) {
        ASSERT_EQ(GV(*a, i)->GetFront()->GetID(), GV(*b, i)->GetFront()->GetID());
      }
    }
    // Iterated sampling must leave no insertion callback on the mesh, where a later march would
    // find it.
    EXPECT_EQ(b->VertexInsersionCallback_, nullptr);
  }
}

TEST(VoronoiSampling, RefusesWhenEveryVertexIsSampledOrNoVertexHasFace) {
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(0));  // 12 vertices
  Orv_VoronoiMesh::T_VertexList samples;
  // Asking for 15 samples on 12 vertices is no error: the call stops when no unsampled vertex is
  // left and returns the number really added. One more single call must then return false and
  // leave the list as it was.
  EXPECT_EQ(Orv_VoronoiMesh::AddFurthestPointsIterate(samples, *mesh, 15, false, false), 12);
  EXPECT_EQ(AsSet(samples).size(), 12u);
  EXPECT_EQ(samples.size(), 12u);
  EXPECT_FALSE(Orv_VoronoiMesh::AddFurthestPoint(samples, *mesh, false));
  EXPECT_EQ(samples.size(), 12u);

  orvtest::MeshRecords points;
  points.points.push_back(orvtest::MakePoint(0, 0, 0));
  points.points.push_back(orvtest::MakePoint(1, 0, 0));
  auto faceless = orvtest::BuildMesh(points);
  // Points without faces are refused both for an empty list, where a first sample is wanted, and
  // for a list that already has one. In both cases the list must stay unchanged, so no null entry
  // may be appended.
  Orv_VoronoiMesh::T_VertexList none;
  EXPECT_FALSE(Orv_VoronoiMesh::AddFurthestPoint(none, *faceless, false));
  EXPECT_TRUE(none.empty());
  Orv_VoronoiMesh::T_VertexList one(1, GV(*faceless, 0));
  EXPECT_FALSE(Orv_VoronoiMesh::AddFurthestPoint(one, *faceless, false));
  EXPECT_EQ(one.size(), 1u);
  EXPECT_EQ(one.front(), GV(*faceless, 0));
}

// perCall: one AddFurthestPoint call per sample, so that the distance of every new sample can
// be read; otherwise AddFurthestPointsIterate (which gives the same samples, see above).
struct SamplingCase {
  int level;
  unsigned nbr;
  bool perCall;
};

class VoronoiSamplingOnSphere : public testing::TestWithParam<SamplingCase> {};

TEST_P(VoronoiSamplingOnSphere, DistinctSamplesNonIncreasingRadiusNearHexagonalCover) {
  const SamplingCase c = GetParam();
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(c.level));
  std::srand(3);
  Orv_VoronoiMesh::T_VertexList samples;
  std::vector<double> radius;
  if (c.perCall) {
    for (unsigned k = 0; k < c.nbr; ++k) {
      ASSERT_TRUE(Orv_VoronoiMesh::AddFurthestPoint(samples, *mesh, false)) << k;
      // The first sample has no earlier one to measure from, and the mesh is reset after it, so
      // radii start with the second sample. Without perCall the vector stays empty and the check
      // for falling radii has nothing to compare.
      if (k >= 1) radius.push_back(samples.back()->GetDistance());
    }
  } else {
    ASSERT_EQ(Orv_VoronoiMesh::AddFurthestPointsIterate(samples, *mesh, c.nbr, false, false), int(c.nbr));
  }
  ASSERT_EQ(samples.size(), c.nbr);
  const std::set<Orv_GeodesicVertex*> set = AsSet(samples);
  EXPECT_EQ(set.size(), c.nbr);
  // A further source can only shorten distances, so the largest distance left, which is the new
  // sample's radius, can never grow. Equal radii are allowed because a symmetric sphere has many
  // ties.
  for (size_t k = 1; k < radius.size(); ++k) ASSERT_LE(radius[k], radius[k - 1]) << k;
  for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) ASSERT_EQ(set.count(GV(*mesh, i)->GetFront()), 1u) << i;

  // Covering radius against the hexagonal optimum: N regular hexagons of circumradius r
  // covering the area A have r = sqrt(2 A / (3 sqrt(3) N)).
  Orv_VoronoiMesh::PerformFastMarching(*mesh, samples);
  double cover = 0;
  for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) {
    Orv_GeodesicVertex* v = GV(*mesh, i);
    ASSERT_EQ(set.count(v->GetFront()), 1u) << i;
    cover = std::max(cover, v->GetDistance());
  }
  // A regular hexagon of circumradius r has the area 3 sqrt(3) / 2 * r^2; setting N of them equal
  // to A and solving for r gives this line. For an area of 4 pi and 100 samples it is about 0.220.
  const double hex = std::sqrt(2 * mesh->GetArea() / (3 * std::sqrt(3.0) * c.nbr));
  std::printf("[ figures  ] %u vertices, %u samples: covering radius %.5f, hexagonal optimum %.5f, ratio %.3f\n",
              mesh->GetNbrVertex(), c.nbr, cover, hex, cover / hex);
  EXPECT_LE(cover, 2 * hex);
  // The small slack allows for the cover being read at vertices only, which can miss a slightly
  // larger distance inside a face.
  EXPECT_GE(cover, hex * 0.999);  // nothing covers better than hexagons
}

INSTANTIATE_TEST_SUITE_P(Icospheres, VoronoiSamplingOnSphere,
                         testing::Values(SamplingCase{5, 100, true}, SamplingCase{5, 1000, true},
                                         SamplingCase{7, 100, true}, SamplingCase{7, 1000, false}),
                         [](const testing::TestParamInfo<SamplingCase>& i) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them to be unique, for example Level5_100Samples.
                           return "Level" + std::to_string(i.param.level) + "_" + std::to_string(i.param.nbr) +
                                  "Samples";
                         });

// ---------------------------------------------------------------------------------------------
// Dual mesh

struct DualCase {
  int level;
  unsigned nbr;
  bool fixHole;
};

class VoronoiDualMesh : public testing::TestWithParam<DualCase> {};

TEST_P(VoronoiDualMesh, ClosedGenusZeroWithTwoNMinusFourFacesEveryDirectedEdgeOnce) {
  const DualCase c = GetParam();
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(c.level));
  std::srand(11);
  Orv_VoronoiMesh coarse;
  // The samples go straight into BaseVertexList_, which BuildMesh takes as its input, so the list
  // must be filled before the build.
  ASSERT_EQ(Orv_VoronoiMesh::AddFurthestPointsIterate(coarse.BaseVertexList_, *mesh, c.nbr, false, false),
            int(c.nbr));
  coarse.BuildMesh(*mesh, c.fixHole);

  ASSERT_EQ(coarse.GetNbrVertex(), c.nbr);
  unsigned i = 0;
  for (Orv_GeodesicVertex* s : coarse.BaseVertexList_) {
    // Coarse vertices are numbered in the order of the sample list, so one running index can walk
    // along with it. The static lookup must lead from the sample back to the same coarse vertex.
    Orv_VoronoiVertex* v = coarse.GetVoronoiVertex(i++);
    ASSERT_EQ(v->GetBaseVertex(), s);
    EXPECT_EQ(Orv_VoronoiMesh::GetVoronoiFromGeodesic(*s), v);
    EXPECT_EQ(v->GetPosition()[0], s->GetPosition()[0]);
  }
  // In a closed triangle mesh 3F = 2E, and genus zero means V - E + F = 2, which together give F =
  // 2V - 4: 20 faces for 12 samples, 196 for 100 and 1996 for 1000.
  EXPECT_EQ(coarse.GetNbrFace(), 2 * c.nbr - 4);
  EXPECT_EQ(orvtest::CheckMeshInvariants(coarse), "");
  EXPECT_EQ(orvtest::CheckClosedManifold(coarse), "");
  EXPECT_EQ(orvtest::CheckOutward(coarse), "");
  EXPECT_EQ(orvtest::EulerCharacteristic(coarse), 2);

  // Faces are numbered by ascending key: largest, then middle, then smallest sample ID.
  for (unsigned f = 1; f < coarse.GetNbrFace(); ++f) {
    std::vector<unsigned> a = BaseIds(*coarse.GetFace(f - 1)), b = BaseIds(*coarse.GetFace(f));
    // BaseIds sorts ascending, so reversing puts the largest ID first: {1, 1026, 2000} becomes
    // {2000, 1026, 1}. Comparing vectors then follows the key order, and the strict comparison
    // also rules out two faces on the same three samples.
    std::reverse(a.begin(), a.end());
    std::reverse(b.begin(), b.end());
    ASSERT_LT(a, b) << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Icospheres, VoronoiDualMesh,
                         testing::Values(DualCase{3, 12, false}, DualCase{5, 100, false}, DualCase{5, 100, true},
                                         DualCase{6, 1000, true}),
                         [](const testing::TestParamInfo<DualCase>& i) {
                           // Two of the cases differ only in fixHole, so the suffix is needed to
                           // keep their names apart.
                           return "Level" + std::to_string(i.param.level) + "_" + std::to_string(i.param.nbr) +
                                  (i.param.fixHole ? "Samples_FixHole" : "Samples");
                         });

TEST(VoronoiDualMesh, KeepsFacesWhoseSampleIdsCollidedInPackedKeys) {
  // Five samples on a sphere: poles P, Q and three points A, B, C on the equator give the six
  // faces of a triangular bipyramid. With IDs P = 1026, A = 2000, B = 1, Q = 2, C = 2001 the
  // faces (B, P, A) and (B, Q, C) had the same packed key 1 + 1026 * 2^10 + 2000 * 2^20 =
  // 1 + 2 * 2^10 + 2001 * 2^20.
  static_assert(1u + 1026u * 1024u + 2000u * 1048576u == 1u + 2u * 1024u + 2001u * 1048576u, "fixture keys");
  orvtest::MeshRecords r = orvtest::Icosphere(4);  // 2562 vertices
  const double pi = 3.14159265358979323846;
  struct Place {
    int id;
    double x, y, z;
  };
  const Place places[5] = {{1026, 0, 0, 1},
                           {2, 0, 0, -1},
                           {2000, 1, 0, 0},
                           {1, std::cos(2 * pi / 3), std::sin(2 * pi / 3), 0},
                           {2001, std::cos(4 * pi / 3), std::sin(4 * pi / 3), 0}};
  // The nearest point is searched anew for each place, because an earlier swap may have moved it
  // to another index. A point already placed stays put, since the later swaps concern other
  // positions and other IDs.
  for (const Place& p : places) SwapVertices(r, NearestPoint(r, p.x, p.y, p.z), p.id);
  auto mesh = orvtest::BuildMesh(r);
  Orv_VoronoiMesh coarse;
  for (const Place& p : places) coarse.BaseVertexList_.push_back(GV(*mesh, p.id));
  coarse.BuildMesh(*mesh, false);

  ASSERT_EQ(coarse.GetNbrFace(), 6u);
  // Sorted triples in a set show that the six faces are distinct. The two looked up below are the
  // colliding pair, (B, P, A) and (B, Q, C); losing either would also leave the surface open.
  std::set<std::vector<unsigned> > faces;
  for (unsigned f = 0; f < coarse.GetNbrFace(); ++f) faces.insert(BaseIds(*coarse.GetFace(f)));
  EXPECT_EQ(faces.size(), 6u);
  EXPECT_EQ(faces.count({1, 1026, 2000}), 1u);
  EXPECT_EQ(faces.count({1, 2, 2001}), 1u);
  EXPECT_EQ(orvtest::CheckClosedManifold(coarse), "");
  EXPECT_EQ(orvtest::CheckOutward(coarse), "");
  EXPECT_EQ(orvtest::EulerCharacteristic(coarse), 2);
}

TEST(VoronoiDualMesh, TwoFrontsMakeNoFaceAndFacesOfOneTripleMakeOne) {
  // Three corners of a 3 x 3 grid: the three cells meet around one point, where one or more
  // fine faces have a corner in each cell.
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(3));
  Orv_VoronoiMesh coarse;
  coarse.BaseVertexList_ = {GV(*mesh, orvtest::GridIndex(3, 0, 0)), GV(*mesh, orvtest::GridIndex(3, 3, 0)),
                            GV(*mesh, orvtest::GridIndex(3, 0, 3))};
  coarse.BuildMesh(*mesh, false);
  // However many fine faces meet all three cells, one coarse face stands for them.
  ASSERT_EQ(coarse.GetNbrFace(), 1u);
  // The expected IDs stand in ascending order because BaseIds returns them sorted.
  EXPECT_EQ(BaseIds(*coarse.GetFace(0)),
            (std::vector<unsigned>{unsigned(orvtest::GridIndex(3, 0, 0)), unsigned(orvtest::GridIndex(3, 3, 0)),
                                   unsigned(orvtest::GridIndex(3, 0, 3))}));

  // A coarse face needs a fine face with corners in three different cells, which two samples
  // cannot give. The coarse vertices are still made. The fine mesh is reused, so fronts from the
  // three-sample build must not show through.
  Orv_VoronoiMesh two;
  two.BaseVertexList_ = {GV(*mesh, 0), GV(*mesh, orvtest::GridIndex(3, 3, 3))};
  two.BuildMesh(*mesh, false);
  EXPECT_EQ(two.GetNbrFace(), 0u);
  EXPECT_EQ(two.GetNbrVertex(), 2u);
}

TEST(VoronoiDualMesh, StaticVertexMapForgetsEarlierAndDestroyedCoarseMeshes) {
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(2));
  Orv_GeodesicVertex* a = GV(*mesh, 3);
  Orv_GeodesicVertex* b = GV(*mesh, 40);
  // The count is read before any coarse mesh exists, so that it can be compared once the inner
  // scope has destroyed the coarse mesh and its references.
  const int uses = b->GetUseCount();
  {
    Orv_VoronoiMesh first;
    first.BaseVertexList_ = {a, b};
    first.CreateVoronoiVertex();
    EXPECT_EQ(Orv_VoronoiMesh::GetVoronoiFromGeodesic(*a), first.GetVoronoiVertex(0));
    // A new build of the same coarse mesh drops the entries of the samples it no longer has.
    first.BaseVertexList_ = {b};
    first.CreateVoronoiVertex();
    EXPECT_EQ(Orv_VoronoiMesh::GetVoronoiFromGeodesic(*a), nullptr);
    EXPECT_EQ(Orv_VoronoiMesh::GetVoronoiFromGeodesic(*b), first.GetVoronoiVertex(0));
  }
  // The coarse mesh is gone: no entry may point into it.
  EXPECT_EQ(Orv_VoronoiMesh::GetVoronoiFromGeodesic(*b), nullptr);
  // The coarse vertices held counted references to their base vertices and gave them back.
  EXPECT_EQ(b->GetUseCount(), uses);
  EXPECT_EQ(orvtest::CheckMeshInvariants(*mesh), "");
}

// ---------------------------------------------------------------------------------------------
// Hole filling

namespace {

// A coarse mesh made directly from records (faces with connectivity).
std::unique_ptr<Orv_VoronoiMesh> CoarseFrom(const orvtest::MeshRecords& r) {
  // Vertices are set before faces, because faces refer to them, and connectivity is built last,
  // when the faces are in place. The caller owns the mesh. No base vertices are assigned, so
  // BaseIds must not be used on its faces.
  std::unique_ptr<Orv_VoronoiMesh> m(new Orv_VoronoiMesh());
  m->SetNbrVertex(static_cast<unsigned>(r.points.size()));
  for (unsigned i = 0; i < r.points.size(); ++i) {
    Orv::Orv_Vertex* v = m->CreateNewVertex();
    v->SetPosition(Orv::Orv_Vector3D(r.points[i].p[0], r.points[i].p[1], r.points[i].p[2]));
    m->SetVertex(i, v);
  }
  m->SetNbrFace(static_cast<unsigned>(r.faces.size()));
  for (unsigned i = 0; i < r.faces.size(); ++i) {
    Orv_Face* f = m->CreateNewFace();
    for (int k = 0; k < 3; ++k) f->SetVertex(*m->GetVertex(r.faces[i].v[k]), k);
    m->SetFace(i, f);
  }
  m->BuildConnectivity();
  return m;
}

// Records without vertex v and the faces that use it (later indices move down by one).
orvtest::MeshRecords WithoutFan(orvtest::MeshRecords r, int v) {
  std::vector<TriangleFaceData> kept;
  // Each face is a copy, so renumbering leaves r.faces alone while it is being walked. Faces using
  // v are skipped first, so no remaining index equals v. Removing vertex 0 of the octahedron keeps
  // 4 of 8 faces, turns indices 1 to 5 into 0 to 4, and opens a hole of 4 edges.
  for (TriangleFaceData t : r.faces) {
    if (t.v[0] == v || t.v[1] == v || t.v[2] == v) continue;
    for (int& k : t.v)
      if (k > v) --k;
    kept.push_back(t);
  }
  r.faces = kept;
  r.points.erase(r.points.begin() + v);
  return r;
}

}  // namespace

TEST(VoronoiFixHole, FillsHolesWithTrianglesOrientedAgainstTheirNeighbours) {
  struct Case {
    const char* name;
    orvtest::MeshRecords records;
    unsigned holeEdges;
    unsigned added;
  };
  orvtest::MeshRecords octa = orvtest::Octahedron();
  orvtest::MeshRecords oneFaceLess = octa;
  oneFaceLess.faces.erase(oneFaceLess.faces.begin() + 3);
  // A hole with k edges is closed by k - 2 triangles without a new vertex, hence 3 and 1, 4 and 2,
  // 5 and 3. Subdividing the icosahedron leaves its original vertices with five neighbours, so the
  // level 2 case has a five-edged hole as well.
  const Case cases[] = {
      {"octahedron without one face", oneFaceLess, 3, 1},
      {"octahedron without a vertex fan", WithoutFan(octa, 0), 4, 2},
      {"icosahedron without a vertex fan", WithoutFan(orvtest::Icosphere(0), 0), 5, 3},
      {"icosphere without a vertex fan", WithoutFan(orvtest::Icosphere(2), 0), 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = CoarseFrom(c.records);
    const unsigned before = m->GetNbrFace();
    const std::string comments = orvtest::CaptureComments([&] { m->FixHole(); });
    // The comments are compared character by character, so the wording expected here, spelling
    // included, must change together with the text that FixHole emits.
    EXPECT_EQ(comments, "  * " + std::to_string(c.holeEdges) + " boundary edges detected.\n" + "  * Filing a hole of " +
                            std::to_string(c.holeEdges) + " vertex.\n");
    EXPECT_EQ(m->GetNbrFace(), before + c.added);
    // Connectivity is rebuilt after the filling so that the checks see the added faces linked to
    // their neighbours. A new triangle wound the wrong way would run along a shared edge in the
    // same direction as its neighbour.
    m->BuildConnectivity();
    EXPECT_EQ(orvtest::CheckMeshInvariants(*m), "");
    EXPECT_EQ(orvtest::CheckClosedManifold(*m), "");
    EXPECT_EQ(orvtest::CheckOutward(*m), "");
    EXPECT_EQ(orvtest::EulerCharacteristic(*m), 2);
  }
}

TEST(VoronoiFixHole, ClosedMeshReportsNoBoundaryEdgeAndGetsNoFace) {
  auto m = CoarseFrom(orvtest::Icosphere(1));
  const unsigned before = m->GetNbrFace();
  EXPECT_EQ(orvtest::CaptureComments([&] { m->FixHole(); }), "  * 0 boundary edges detected.\n");
  EXPECT_EQ(m->GetNbrFace(), before);
}

TEST(VoronoiFixHole, BuildMeshCommentsItsStagesAndFillsHoles) {
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(3));
  std::srand(5);
  Orv_VoronoiMesh coarse;
  Orv_VoronoiMesh::AddFurthestPointsIterate(coarse.BaseVertexList_, *mesh, 20, false, false);
  const std::string text = orvtest::CaptureComments([&] { coarse.BuildMesh(*mesh, true); });
  // Finding the text at position 0 means that the comments begin with these stages in this order.
  // The match stops before the number of boundary edges, which this test leaves open.
  EXPECT_EQ(text.find("  * Recomputing the whole Voronoi diagram.\n  * Building the faces.\n"
                      "  * Building connectivity.\n  * Fixing holes.\n  * "),
            0u)
      << text;
  EXPECT_EQ(orvtest::CheckClosedManifold(coarse), "");
}

// ---------------------------------------------------------------------------------------------
// Mesh-building callback

TEST(VoronoiMeshBuilding, ManifoldTestCountsCommonNeighboursOtherThanTheFirst) {
  // The neighbour links are set by hand, without mesh or faces, so the test depends on nothing but
  // the neighbour lists. The helper adds each link from both ends.
  Orv_VoronoiVertex v[6];
  auto link = [&](int a, int b) {
    v[a].AddNeighbor(v[b]);
    v[b].AddNeighbor(v[a]);
  };
  // a = 0, b = 1; common neighbours of 0 among 1's neighbours: 2 and 3.
  link(0, 1);
  link(0, 2);
  link(0, 3);
  link(1, 2);
  link(1, 3);
  // Two common neighbours are the limit, since an edge of a manifold surface borders at most two
  // triangles. Adding 4 as a third one must make the test fail.
  EXPECT_TRUE(Orv_VoronoiMesh::TestManifoldStructure(v[0], v[1]));
  link(0, 4);
  link(1, 4);
  EXPECT_FALSE(Orv_VoronoiMesh::TestManifoldStructure(v[0], v[1]));
  // Vertex 0 itself never counts, even listed in 1's neighbours.
  EXPECT_TRUE(Orv_VoronoiMesh::TestManifoldStructure(v[5], v[1]));
  // With 4 taken out of 1's neighbours the common count falls from three back to two, so the same
  // pair must pass again.
  v[1].RemoveNeighbor(v[4]);
  EXPECT_FALSE(v[1].IsNeighbor(v[4]));
  EXPECT_TRUE(Orv_VoronoiMesh::TestManifoldStructure(v[0], v[1]));
}

TEST(VoronoiMeshBuilding, CallbackLinksAdjacentCellsBothWaysWithinTheManifoldLimit) {
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(4));
  std::srand(9);
  Orv_VoronoiMesh coarse;
  Orv_VoronoiMesh::AddFurthestPointsIterate(coarse.BaseVertexList_, *mesh, 30, false, false);
  coarse.BuildMesh(*mesh, false);
  // Edges are stored as directed pairs in face order. An edge on a boundary would be present in
  // one direction only, which is why the lookup further down tries both.
  std::set<std::pair<Orv_VoronoiVertex*, Orv_VoronoiVertex*> > dualEdges;
  for (unsigned f = 0; f < coarse.GetNbrFace(); ++f)
    for (int k = 0; k < 3; ++k)
      dualEdges.insert(std::make_pair(static_cast<Orv_VoronoiVertex*>(coarse.GetFace(f)->GetVertex(k)),
                                      static_cast<Orv_VoronoiVertex*>(coarse.GetFace(f)->GetVertex((k + 1) % 3))));

  // The coarse mesh is built first, so its vertices exist when the callback links them. The
  // callback is installed for this one march and removed afterwards, so that no later march on the
  // mesh adds links.
  mesh->NewDeadVertexCallback_ = Orv_VoronoiMesh::FastMarchingCallbackFunction_MeshBuilding;
  Orv_VoronoiMesh::PerformFastMarching(*mesh, coarse.BaseVertexList_);
  mesh->NewDeadVertexCallback_ = nullptr;

  unsigned links = 0, dual = 0;
  for (unsigned i = 0; i < coarse.GetNbrVertex(); ++i) {
    Orv_VoronoiVertex* V = coarse.GetVoronoiVertex(i);
    EXPECT_GE(V->GetNbrNeighbor(), 3u) << i;
    for (auto it = V->BeginNeighborIterator(); it != V->EndNeighborIterator(); ++it) {
      EXPECT_NE(*it, V);
      EXPECT_TRUE((*it)->IsNeighbor(*V)) << i;
      // A link is met once from each end, and dual counts it in the same way, so the ratio is not
      // affected.
      ++links;
      if (dualEdges.count(std::make_pair(V, *it)) != 0 || dualEdges.count(std::make_pair(*it, V)) != 0) ++dual;
    }
  }
  // The links follow the cells met while the fronts grow, nearly always the final neighbours.
  EXPECT_GE(dual, links * 9 / 10);
}
