// Fast marching on geodesic meshes: accuracy on flat, sheared and spherical meshes, several
// fronts, callbacks, the threshold form, resets and radius neighbourhoods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <set>
#include <utility>
#include <vector>

#include "GeodesicFixtures.h"
#include "GeodesicTestBuild.h"
#include "Orv_GeodesicMesh.h"

using Orv::Orv_Face;
using Orv::Orv_GeodesicMesh;
using Orv::Orv_GeodesicVertex;
using Orv::Orv_Vertex;
using orvtest::GridIndex;

namespace {

// The cast is unchecked: it relies on the mesh having been built with Orv_GeodesicVertex objects.
Orv_GeodesicVertex* GV(Orv_GeodesicMesh& m, unsigned i) { return static_cast<Orv_GeodesicVertex*>(m.GetVertex(i)); }

// The ~ operator yields the length of the difference vector, so this is the straight-line
// distance, whatever the surface between the two vertices looks like.
double Dist3(Orv_Vertex* a, Orv_Vertex* b) { return ~(a->GetPosition() - b->GetPosition()); }

int CountState(Orv_GeodesicMesh& m, Orv_GeodesicVertex::T_GeodesicVertexState s) {
  int c = 0;
  for (unsigned i = 0; i < m.GetNbrVertex(); ++i) c += GV(m, i)->GetState() == s;
  return c;
}

// Largest relative error against the Euclidean distance over vertices between 20 and 40 edge
// lengths from the source, and the smallest signed difference (march minus Euclidean).
struct PlanarErrors {
  // Stays 0 when no vertex falls in the band, so an upper bound on it means something only on a
  // mesh that reaches at least 20 units from the source.
  double maxRelativeInBand = 0;
  // Starts above any real difference so that the first vertex replaces it. The source itself
  // contributes 0 after a march, which keeps the result from being positive.
  double minDifference = 1e300;
};

// Needs a finished march from this one source on a flat mesh, where the straight line is also the
// shortest path. The signed minimum covers every vertex, the relative error only the band.
PlanarErrors MeasurePlanar(Orv_GeodesicMesh& mesh, Orv_GeodesicVertex* source) {
  PlanarErrors e;
  for (unsigned i = 0; i < mesh.GetNbrVertex(); ++i) {
    Orv_GeodesicVertex* v = GV(mesh, i);
    const double exact = Dist3(v, source);
    e.minDifference = std::min(e.minDifference, v->GetDistance() - exact);
    // Close to the source a small absolute error is a large relative one: 0.2 off is 20 % at
    // distance 1 but 1 % at distance 20. The lower limit keeps such vertices from deciding the
    // result.
    if (exact >= 20 && exact <= 40)
      e.maxRelativeInBand = std::max(e.maxRelativeInBand, std::fabs(v->GetDistance() - exact) / exact);
  }
  return e;
}

}  // namespace

// ---- Accuracy ----

TEST(GEODESIC_SUITE(FastMarching), SingleSourceIsFrozenFirstAtZeroAndOwnsEveryVertex) {
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(4));
  Orv_GeodesicVertex* s = GV(*mesh, GridIndex(4, 2, 2));
  EXPECT_TRUE(mesh->PerformFastMarchingOneStep());  // a step on an empty front ends at once
  // The set-up only places the source in the front. It is the next step that freezes it and offers
  // candidates to its neighbours, and the return value false means that the march can go on.
  mesh->SetUpFastMarching(s);
  EXPECT_FALSE(mesh->PerformFastMarchingOneStep());
  EXPECT_EQ(s->GetState(), Orv_GeodesicVertex::dead);
  EXPECT_EQ(s->GetDistance(), 0);
  EXPECT_EQ(s->GetFront(), s);
  // The first candidate of every neighbour is the edge length.
  for (Orv::Orv_VertexIterator it = s->BeginVertexIterator(); it != s->EndVertexIterator(); ++it) {
    Orv_GeodesicVertex* n = static_cast<Orv_GeodesicVertex*>(*it);
    EXPECT_EQ(n->GetState(), Orv_GeodesicVertex::alive);
    EXPECT_DOUBLE_EQ(n->GetDistance(), Dist3(n, s));
  }
  // The flush carries on from the state the single step left behind, so stepping and flushing can
  // be mixed in one march.
  mesh->PerformFastMarchingFlush();
  EXPECT_TRUE(mesh->IsFastMarchingFinished());
  EXPECT_TRUE(mesh->FrontHeap_.empty());
  for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) {
    EXPECT_EQ(GV(*mesh, i)->GetState(), Orv_GeodesicVertex::dead);
    EXPECT_EQ(GV(*mesh, i)->GetFront(), s);
  }
}

TEST(GEODESIC_SUITE(FastMarching), FlatGridDistancesNeverUndershootAndStayCloseToEuclidean) {
  struct Case {
    const char* what;
    orvtest::GridDiagonals diag;
    // The bound depends on the triangulation: with uniform diagonals, edges run along only one of
    // the two diagonal directions, so 5 % is accepted there against 2 % for the alternating
    // pattern.
    double bandTolerance;
  } cases[] = {{"uniform diagonals", orvtest::kUniformDiagonals, 0.05},
               {"alternating diagonals", orvtest::kAlternatingDiagonals, 0.02}};
  const int n = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(n, 1, c.diag));
    Orv_GeodesicVertex* s = GV(*mesh, GridIndex(n, 50, 50));
    mesh->PerformFastMarching(s);
    PlanarErrors e = MeasurePlanar(*mesh, s);
    // A path over a flat mesh cannot be shorter than the straight line, so only rounding may bring
    // the difference below zero.
    EXPECT_GE(e.minDifference, -1e-12);
    EXPECT_LT(e.maxRelativeInBand, c.bandTolerance);
    // Exact along the axes and along the diagonals that run along edges (both diagonals through
    // the centre with alternating diagonals, the rising one with uniform ones).
    for (int k = -50; k <= 50; ++k) {
      // The source sits at (50, 50), so k from -50 to 50 reaches the border, 0 and 100, without
      // leaving the grid.
      EXPECT_NEAR(GV(*mesh, GridIndex(n, 50 + k, 50))->GetDistance(), std::abs(k), 1e-12);
      EXPECT_NEAR(GV(*mesh, GridIndex(n, 50, 50 + k))->GetDistance(), std::abs(k), 1e-12);
      EXPECT_NEAR(GV(*mesh, GridIndex(n, 50 + k, 50 + k))->GetDistance(), std::abs(k) * std::sqrt(2.0), 1e-12);
      if (c.diag == orvtest::kAlternatingDiagonals) {
        EXPECT_NEAR(GV(*mesh, GridIndex(n, 50 + k, 50 - k))->GetDistance(), std::abs(k) * std::sqrt(2.0), 1e-12);
      }
    }
  }
}

TEST(GEODESIC_SUITE(FastMarching), UnfoldingKeepsObtuseShearedGridAccurate) {
  struct Case {
    bool unfolding;
    // With unfolding the error must stay below 3.5 %. Without it the error must reach at least 50
    // %, which proves that this mesh really depends on unfolding; 1e300 then stands for no upper
    // limit.
    double minError, maxError;
  } cases[] = {{true, 0.0, 0.035}, {false, 0.5, 1e300}};
  const int n = 100;
  // The switch is static and so shared by every mesh in the program. Its value is kept here and
  // put back after the loop, or later tests would march with unfolding off.
  const bool saved = Orv_GeodesicMesh::bUseUnfolding_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unfolding ? "with unfolding" : "without unfolding");
    Orv_GeodesicMesh::bUseUnfolding_ = c.unfolding;
    auto mesh = orvtest::BuildMesh(orvtest::ShearedGrid(n));
    Orv_GeodesicVertex* s = GV(*mesh, GridIndex(n, 50, 50));
    mesh->PerformFastMarching(s);
    PlanarErrors e = MeasurePlanar(*mesh, s);
    // These checks are EXPECT, not ASSERT, on purpose of control flow: a failing ASSERT would
    // return from the test before the static switch is restored.
    EXPECT_GE(e.maxRelativeInBand, c.minError);
    EXPECT_LT(e.maxRelativeInBand, c.maxError);
    EXPECT_GE(e.minDifference, -1e-9);
  }
  Orv_GeodesicMesh::bUseUnfolding_ = saved;
}

TEST(GEODESIC_SUITE(FastMarching), IcosphereDistancesFollowGreatCircles) {
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(6));
  Orv_GeodesicVertex* s = GV(*mesh, 0);
  mesh->PerformFastMarching(s);
  Orv::Orv_Vector3D ps = s->GetPosition();
  // Normalizing makes the dot product below the cosine of the angle between the two points. The
  // march distance is compared with that angle directly, which requires a sphere of radius 1.
  ps.Normalize();
  double worst = 0, farthest = 0;
  for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) {
    Orv_GeodesicVertex* v = GV(*mesh, i);
    Orv::Orv_Vector3D p = v->GetPosition();
    p.Normalize();
    // Rounding can push the dot product of two unit vectors slightly beyond 1 or -1, where acos
    // returns NaN; the clamp prevents that.
    const double exact = std::acos(std::max(-1.0, std::min(1.0, p * ps)));
    if (exact > 0.5) worst = std::max(worst, std::fabs(v->GetDistance() - exact) / exact);
    farthest = std::max(farthest, v->GetDistance());
  }
  EXPECT_LT(worst, 0.025);
  // On a unit sphere the farthest point is the antipode at distance pi, and the tolerance is 0.2 %
  // of it, about 0.0063.
  EXPECT_NEAR(farthest, M_PI, 0.002 * M_PI);
}

TEST(GEODESIC_SUITE(FastMarching), FrontStaysAHeapOfAliveVerticesWhileDistancesDrop) {
  // The sheared grid lowers many alive distances (unfolded updates); after every step the front
  // must hold each alive vertex once, in the heap order of the standard algorithms, with the
  // smallest distance first. A start vertex added in the middle of the march joins the front.
  const int n = 30;
  auto mesh = orvtest::BuildMesh(orvtest::ShearedGrid(n));
  const unsigned nV = mesh->GetNbrVertex();
  mesh->SetUpFastMarching(GV(*mesh, GridIndex(n, 5, 5)));
  int steps = 0;
  bool added = false;
  for (bool done = false; !done; ++steps) {
    done = mesh->PerformFastMarchingOneStep();
    // The counter is raised after the body, so this branch runs once, after the 201st step. The
    // march must still be under way then, and the added vertex not yet frozen, for the final step
    // count to hold.
    if (steps == 200) {
      mesh->AddStartVertex(*GV(*mesh, GridIndex(n, 25, 25)));
      // Null means that no further source is named: the vertex added just above is already
      // waiting, and the call only prepares the front again. Clearing done keeps the loop going
      // with the enlarged front.
      mesh->SetUpFastMarching(nullptr);
      added = true;
      done = false;
    }
    const std::vector<Orv_GeodesicVertex*>& front = mesh->FrontHeap_;
    ASSERT_TRUE(std::is_heap(front.begin(), front.end(), &Orv_GeodesicVertex::CompareVertex)) << "step " << steps;
    // The set drops duplicates, so equal sizes mean that no vertex is listed twice. Together with
    // the equal count and the state check below, the front is then exactly the set of alive
    // vertices.
    std::set<Orv_GeodesicVertex*> inFront(front.begin(), front.end());
    ASSERT_EQ(inFront.size(), front.size());
    ASSERT_EQ(static_cast<int>(front.size()), CountState(*mesh, Orv_GeodesicVertex::alive));
    for (Orv_GeodesicVertex* v : front) ASSERT_EQ(v->GetState(), Orv_GeodesicVertex::alive);
  }
  EXPECT_TRUE(added);
  // The grid has 31 x 31 = 961 vertices, so 961 steps are expected. A vertex frozen twice, or a
  // last step that froze nothing, would raise the count.
  EXPECT_EQ(steps, static_cast<int>(nV));  // every vertex frozen once; the last step reports the end
  EXPECT_EQ(GV(*mesh, GridIndex(n, 25, 25))->GetFront(), GV(*mesh, GridIndex(n, 25, 25)));
}

// ---- Several fronts ----

TEST(GEODESIC_SUITE(FastMarching), TwoSourcesSplitTheGridAndRecordTheirMeetingLine) {
  const int n = 40;
  const unsigned ids[2] = {static_cast<unsigned>(GridIndex(n, 10, 18)), static_cast<unsigned>(GridIndex(n, 31, 23))};
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(n, 1, orvtest::kAlternatingDiagonals));
  const unsigned nV = mesh->GetNbrVertex();
  // Holds the distance field of each source marching alone, indexed by vertex, as the reference
  // for the combined march.
  std::vector<double> single[2];
  for (int k = 0; k < 2; ++k) {
    // March results stay in the vertices, so each run has to start from a reset mesh or it would
    // meet the frozen vertices of the run before.
    mesh->ResetGeodesicMesh();
    mesh->PerformFastMarching(GV(*mesh, ids[k]));
    for (unsigned i = 0; i < nV; ++i) single[k].push_back(GV(*mesh, i)->GetDistance());
  }
  mesh->ResetGeodesicMesh();
  Orv_GeodesicVertex* s0 = GV(*mesh, ids[0]);
  Orv_GeodesicVertex* s1 = GV(*mesh, ids[1]);
  // Both sources must be in the front before the first step. One is added on its own and the other
  // through the set-up, so that they spread together in order of distance.
  mesh->AddStartVertex(*s0);
  mesh->SetUpFastMarching(s1);
  mesh->PerformFastMarchingFlush();

  int meetingVertices = 0;
  for (unsigned i = 0; i < nV; ++i) {
    Orv_GeodesicVertex* v = GV(*mesh, i);
    // An ASSERT because the next line treats every front that is not s0 as s1; a vertex without a
    // front would otherwise be compared with the wrong source.
    ASSERT_TRUE(v->GetFront() == s0 || v->GetFront() == s1);
    const int k = v->GetFront() == s0 ? 0 : 1;
    // Corners of the other front never count, so no distance falls below its own source's.
    EXPECT_GE(v->GetDistance(), single[k][i] - 1e-12);
    // A vertex may belong to the farther source, but only by up to one axis edge. With lone
    // distances of 12.6 to its owner and 12.0 to the other source, the excess of 0.6 passes.
    if (single[k][i] > single[1 - k][i]) {
      EXPECT_LE(single[k][i] - single[1 - k][i], 1.0) << "vertex " << i;
    }
    // Every vertex next to the other region names the other source in an overlap slot.
    Orv_GeodesicVertex* other = k == 0 ? s1 : s0;
    bool nextToOther = false;
    for (Orv::Orv_VertexIterator it = v->BeginVertexIterator(); it != v->EndVertexIterator(); ++it)
      nextToOther |= static_cast<Orv_GeodesicVertex*>(*it)->GetFront() == other;
    if (nextToOther) {
      ++meetingVertices;
      const Orv_GeodesicVertex::T_FrontOverlapInfo& o = v->GetFrontOverlapInfo();
      EXPECT_TRUE(o.pFront1_ == other || o.pFront2_ == other) << "vertex " << i;
    }
  }
  // The border between the regions crosses the grid and has vertices on both sides, so more than
  // 40 must be found. This also keeps the checks inside the loop from passing because they never
  // ran.
  EXPECT_GT(meetingVertices, n);
}

TEST(GEODESIC_SUITE(FastMarching), OverlapRecordKeepsTwoFrontsAndTheirSmallerDistances) {
  Orv_GeodesicVertex f1, f2, f3;
  // Each row is one call, its front and distance first and then the expected content of both
  // slots. All rows act on the same record, so their order matters and none can be moved or
  // dropped alone.
  struct Step {
    Orv_GeodesicVertex* front;
    double dist;
    Orv_GeodesicVertex* slot1;
    double dist1;
    Orv_GeodesicVertex* slot2;
    double dist2;
  } steps[] = {
      {&f1, 5, &f1, 5, nullptr, 1e9},  // an empty first slot takes the front
      {&f1, 7, &f1, 5, nullptr, 1e9},  // the same front keeps its smaller distance
      {&f1, 4, &f1, 4, nullptr, 1e9},
      {&f2, 6, &f1, 4, &f2, 6},        // a second front takes the second slot
      {&f2, 3, &f1, 4, &f2, 3},
      {&f3, 8, &f1, 4, &f3, 3},        // a third front replaces the second, smaller distance kept
      {&f3, 2, &f1, 4, &f3, 2},
  };
  Orv_GeodesicVertex::T_FrontOverlapInfo info;
  int k = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(k++);
    // When f3 arrives with 8 while f2 holds the second slot at 3, the slot becomes f3 with min(3,
    // 8) = 3. The stored distance can thus come from the front that was replaced, not from the one
    // named.
    info.RecordOverlap(*s.front, s.dist);
    EXPECT_EQ(info.pFront1_, s.slot1);
    EXPECT_EQ(info.rDist1_, s.dist1);
    EXPECT_EQ(info.pFront2_, s.slot2);
    EXPECT_EQ(info.rDist2_, s.dist2);
  }
  info.Reset();
  EXPECT_EQ(info.pFront1_, nullptr);
  EXPECT_EQ(info.pFront2_, nullptr);
  EXPECT_EQ(info.rDist1_, 1e9);
  EXPECT_EQ(info.rDist2_, 1e9);
}

TEST(GEODESIC_SUITE(FastMarching), ReachedNeighbourTakesANewFrontOnlyFromACandidateNotAboveItsDistance) {
  // One unit square (0, 0) (1, 0) (0, 1) (1, 1). Vertex 1 was reached by a front of its own
  // (it is its own front vertex) before the start vertex 0 is frozen; the step then offers it
  // the candidate 1 (the edge to vertex 0).
  struct Case {
    // In the second case vertex 1 holds 2 and is offered 1: it moves to the new front at 1, and
    // its old front is recorded with 2. In the third it holds 0.5, stays, and records the new
    // front with 1.
    const char* what;
    Orv_GeodesicVertex::T_GeodesicVertexState state;
    double distance;
    bool takesNewFront;
    double distanceAfter, overlapDistance;
  } cases[] = {
      {"alive, equal candidate: taken, old front recorded", Orv_GeodesicVertex::alive, 1.0, true, 1.0, 1.0},
      {"alive, smaller candidate: taken, old front recorded", Orv_GeodesicVertex::alive, 2.0, true, 1.0, 2.0},
      {"alive, larger candidate: kept, new front recorded", Orv_GeodesicVertex::alive, 0.5, false, 0.5, 1.0},
      {"dead: kept, new front recorded", Orv_GeodesicVertex::dead, 0.5, false, 0.5, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(1));
    Orv_GeodesicVertex* s = GV(*mesh, 0);
    Orv_GeodesicVertex* n = GV(*mesh, 1);
    if (c.state == Orv_GeodesicVertex::alive) {
      mesh->AddStartVertex(*n);
    } else {
      // A frozen vertex is not part of the front, so it is given its front and state by hand
      // instead of being added as a start vertex.
      n->SetFront(n);
      n->SetState(Orv_GeodesicVertex::dead);
    }
    // The distance has to be in place before the set-up, which orders the front by distance.
    // Changing it afterwards could leave the heap out of order.
    n->SetDistance(c.distance);
    mesh->SetUpFastMarching(s);
    // The start vertex has distance 0, below the smallest distance of 0.5 in the table, so it is
    // certain to be the one frozen by the next step.
    ASSERT_EQ(mesh->FrontHeap_.front(), s);
    mesh->PerformFastMarchingOneStep();
    ASSERT_EQ(s->GetState(), Orv_GeodesicVertex::dead);
    EXPECT_EQ(n->GetState(), c.state);
    EXPECT_EQ(n->GetFront(), c.takesNewFront ? s : n);
    EXPECT_EQ(n->GetDistance(), c.distanceAfter);
    const Orv_GeodesicVertex::T_FrontOverlapInfo& o = n->GetFrontOverlapInfo();
    // Whichever front does not own the vertex after the step is the one recorded: the old one if
    // the candidate was taken, otherwise the new one.
    EXPECT_EQ(o.pFront1_, c.takesNewFront ? n : s);
    EXPECT_EQ(o.rDist1_, c.overlapDistance);
    EXPECT_EQ(o.pFront2_, nullptr);
    if (c.state == Orv_GeodesicVertex::alive) {
      // Lowering the distance of a vertex already in the front changes its rank, so it has to be
      // moved within the heap; this check notices if it is not.
      EXPECT_TRUE(std::is_heap(mesh->FrontHeap_.begin(), mesh->FrontHeap_.end(), &Orv_GeodesicVertex::CompareVertex));
    }
  }
}

TEST(GEODESIC_SUITE(FastMarching), ThreeSourcesLeaveAThirdFrontInTheSecondSlot) {
  // Three sources around the centre of a grid: some vertex near the triple point hears all three.
  const int n = 20;
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(n, 1, orvtest::kAlternatingDiagonals));
  Orv_GeodesicVertex* s[3] = {GV(*mesh, GridIndex(n, 4, 4)), GV(*mesh, GridIndex(n, 16, 5)),
                              GV(*mesh, GridIndex(n, 9, 16))};
  mesh->AddStartVertex(*s[0]);
  mesh->AddStartVertex(*s[1]);
  mesh->SetUpFastMarching(s[2]);
  mesh->PerformFastMarchingFlush();
  bool sawThree = false;
  for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) {
    Orv_GeodesicVertex* v = GV(*mesh, i);
    const Orv_GeodesicVertex::T_FrontOverlapInfo& o = v->GetFrontOverlapInfo();
    if (o.pFront1_ != nullptr && o.pFront2_ != nullptr) {
      EXPECT_NE(o.pFront1_, o.pFront2_);
      // Two filled slots that differ from each other and from the vertex's own front name three
      // different sources in all.
      sawThree |= o.pFront1_ != v->GetFront() && o.pFront2_ != v->GetFront();
    }
  }
  EXPECT_TRUE(sawThree);
}

// ---- Callbacks, forms and resets ----

namespace {

// As an insertion callback it is given the vertex and its candidate distance; returning false
// keeps the vertex out of the front.
bool RefuseEverything(Orv_GeodesicVertex&, double) { return false; }
bool AlwaysStop(Orv_GeodesicVertex&) { return true; }

}  // namespace

TEST(GEODESIC_SUITE(FastMarching), CallbacksAndStoppingVerticesLimitTheMarch) {
  const int n = 10;
  enum Kind { kStoppingColumn, kRefuseInsertion, kForceStop };
  struct Case {
    const char* what;
    Kind kind;
  } cases[] = {{"a column of stopping vertices walls off the far side", kStoppingColumn},
               {"an insertion callback that refuses everything", kRefuseInsertion},
               {"a force-stop callback that always stops", kForceStop}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets a new mesh because registered callbacks and stopping flags would otherwise
    // carry over into the next one.
    auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(n));
    const unsigned nV = mesh->GetNbrVertex();
    Orv_GeodesicVertex* s = GV(*mesh, GridIndex(n, 2, 5));
    switch (c.kind) {
      case kStoppingColumn:
        // The column i = 5 spans the whole height, so no path leads round it. Stopping vertices
        // are frozen themselves but pass nothing on: columns 0 to 5 end dead and 6 to 10 stay far.
        for (int j = 0; j <= n; ++j) GV(*mesh, GridIndex(n, 5, j))->SetStoppingVertex(true);
        mesh->PerformFastMarching(s);
        for (int j = 0; j <= n; ++j)
          for (int i = 0; i <= n; ++i) {
            Orv_GeodesicVertex* v = GV(*mesh, GridIndex(n, i, j));
            if (i <= 5) {
              EXPECT_EQ(v->GetState(), Orv_GeodesicVertex::dead) << i << "," << j;
            } else {
              EXPECT_EQ(v->GetState(), Orv_GeodesicVertex::far) << i << "," << j;
              EXPECT_EQ(v->GetDistance(), 1e9);
            }
          }
        break;
      case kRefuseInsertion:
        mesh->RegisterVertexInsersionCallbackFunction(&RefuseEverything);
        mesh->PerformFastMarching(s);
        EXPECT_TRUE(mesh->IsFastMarchingFinished());
        EXPECT_EQ(CountState(*mesh, Orv_GeodesicVertex::dead), 1);
        EXPECT_EQ(CountState(*mesh, Orv_GeodesicVertex::far), static_cast<int>(nV) - 1);
        for (unsigned i = 0; i < nV; ++i)
          if (GV(*mesh, i) != s) {
            // A refused vertex keeps the unreached value 1e9, so the candidate it was offered must
            // not be written to it.
            EXPECT_EQ(GV(*mesh, i)->GetDistance(), 1e9);
          }
        break;
      case kForceStop: {
        mesh->RegisterForceStopCallbackFunction(&AlwaysStop);
        mesh->PerformFastMarching(s);
        // Finished does not mean that the front is empty: the callback ended the march after the
        // source was frozen and its neighbours had been admitted.
        EXPECT_TRUE(mesh->IsFastMarchingFinished());
        EXPECT_EQ(CountState(*mesh, Orv_GeodesicVertex::dead), 1);
        const size_t front = mesh->FrontHeap_.size();
        EXPECT_GT(front, 0u);
        // A further step continues the march and asks the callback again.
        EXPECT_TRUE(mesh->PerformFastMarchingOneStep());
        EXPECT_EQ(CountState(*mesh, Orv_GeodesicVertex::dead), 2);
        // Switched off, the march runs to the end.
        mesh->RegisterForceStopCallbackFunction(nullptr);
        // No new set-up is needed, since the front left by the stopped march still holds
        // everything required to continue.
        mesh->PerformFastMarchingFlush();
        EXPECT_EQ(CountState(*mesh, Orv_GeodesicVertex::dead), static_cast<int>(nV));
        break;
      }
    }
  }
}

namespace {

// Lives outside the test because the callbacks are plain functions without captured state. It
// keeps its content between tests, so it is cleared before use.
std::vector<std::pair<Orv_GeodesicVertex*, double> > g_admitted;
// Returns true so that the march goes on as it would without a callback, while the order of the
// admissions is kept for replaying them.
bool RecordAdmission(Orv_GeodesicVertex& v, double d) {
  g_admitted.push_back({&v, d});
  return true;
}

// Counts over the whole program run, so a test has to set it to 0 before the march it wants to
// measure.
int g_weightCalls = 0;
double CountingUnitWeight(Orv_GeodesicVertex&) {
  ++g_weightCalls;
  return 1.0;
}

}  // namespace

TEST(GEODESIC_SUITE(FastMarching), EqualDistancesLeaveTheFrontInTheOrderOfTheStandardHeapAlgorithms) {
  // Sixteen start vertices, no two of them adjacent, on three distance levels. After the set-up
  // and after every step the front vector must be exactly what std::make_heap, std::pop_heap
  // and std::push_heap make of a copy, so vertices of equal distance are frozen in that order.
  const int n = 6;
  for (bool admit : {false, true}) {
    SCOPED_TRACE(admit ? "first step admits the neighbours" : "nobody admitted, every step only freezes");
    auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(n));
    std::vector<Orv_GeodesicVertex*> ref;
    int k = 0;
    // Steps of 2 in both directions give 4 x 4 = 16 vertices with at least one grid line between
    // them. Freezing one therefore never changes the distance of another, and ref stays valid with
    // pops alone.
    for (int j = 0; j <= n; j += 2)
      for (int i = 0; i <= n; i += 2, ++k) {
        Orv_GeodesicVertex* v = GV(*mesh, GridIndex(n, i, j));
        mesh->AddStartVertex(*v);
        // The values run 0, 1, 2, 0, 1, 2 and so on, so each level is shared by five or six
        // vertices and the order among equals is really put to the test.
        v->SetDistance((k * 7) % 3);
        ref.push_back(v);
      }
    mesh->SetUpFastMarching(nullptr);
    std::make_heap(ref.begin(), ref.end(), &Orv_GeodesicVertex::CompareVertex);
    // Compares the vectors element by element, not just their heap property. This holds only if
    // ref was filled in the order in which the start vertices were added.
    ASSERT_EQ(mesh->FrontHeap_, ref);
    auto pop = [&ref]() {
      // pop_heap moves the top to the back and repairs the rest, and only pop_back removes it.
      // Reading back() between the two calls yields the vertex the march must freeze next.
      std::pop_heap(ref.begin(), ref.end(), &Orv_GeodesicVertex::CompareVertex);
      Orv_GeodesicVertex* v = ref.back();
      ref.pop_back();
      return v;
    };
    if (admit) {
      // The first frozen vertex has only far neighbours: each is admitted with one push.
      g_admitted.clear();
      mesh->RegisterVertexInsersionCallbackFunction(&RecordAdmission);
      Orv_GeodesicVertex* first = pop();
      mesh->PerformFastMarchingOneStep();
      EXPECT_EQ(first->GetState(), Orv_GeodesicVertex::dead);
      ASSERT_FALSE(g_admitted.empty());
      for (const auto& a : g_admitted) {
        // The distance must still be the one given at admission. Had it been lowered later in the
        // step, the vertex would have moved in the heap and a single push could not reproduce its
        // place.
        EXPECT_EQ(a.first->GetDistance(), a.second);
        ref.push_back(a.first);
        std::push_heap(ref.begin(), ref.end(), &Orv_GeodesicVertex::CompareVertex);
      }
      ASSERT_EQ(mesh->FrontHeap_, ref);
      // The comparison ends after one step here, because ref follows only one pop and the pushes
      // after it, not distances lowered by later steps.
      continue;
    }
    mesh->RegisterVertexInsersionCallbackFunction(&RefuseEverything);
    while (!ref.empty()) {
      Orv_GeodesicVertex* next = pop();
      mesh->PerformFastMarchingOneStep();
      ASSERT_EQ(next->GetState(), Orv_GeodesicVertex::dead);
      ASSERT_EQ(mesh->FrontHeap_, ref);
    }
  }
}

TEST(GEODESIC_SUITE(FastMarching), WeightCallbackIsAskedForEveryFaceAroundEveryUpdatedNeighbour) {
  // Every step asks the weight once per face around each neighbour of the frozen vertex, those
  // already frozen by the same front included; a constant weight of 1 gives the default march.
  struct Case {
    const char* what;
    orvtest::MeshRecords records;
  } cases[] = {{"open grid", orvtest::FlatGrid(5)}, {"closed icosphere", orvtest::Icosphere(2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto mesh = orvtest::BuildMesh(c.records);
    const unsigned nV = mesh->GetNbrVertex();
    long expectedCalls = 0;
    // Every vertex is frozen once and then updates each of its neighbours, so one pass over all
    // vertices gives the total. A vertex with six neighbours and six faces is updated six times
    // and adds 6 x 6 = 36 calls.
    for (unsigned i = 0; i < nV; ++i)
      for (Orv::Orv_VertexIterator it = GV(*mesh, i)->BeginVertexIterator(); it != GV(*mesh, i)->EndVertexIterator();
           ++it)
        for (Orv::Orv_FaceIterator ft = (*it)->BeginFaceIterator(); ft != (*it)->EndFaceIterator(); ++ft) ++expectedCalls;

    mesh->PerformFastMarching(GV(*mesh, 7));
    std::vector<double> plain;
    for (unsigned i = 0; i < nV; ++i) plain.push_back(GV(*mesh, i)->GetDistance());

    mesh->ResetGeodesicMesh();
    g_weightCalls = 0;
    mesh->RegisterWeightCallbackFunction(&CountingUnitWeight);
    mesh->PerformFastMarching(GV(*mesh, 7));
    EXPECT_EQ(g_weightCalls, expectedCalls);
    // Compared exactly, without a tolerance: a weight of 1 must lead to the very same arithmetic
    // as a march without a callback.
    for (unsigned i = 0; i < nV; ++i) EXPECT_EQ(GV(*mesh, i)->GetDistance(), plain[i]) << i;
  }
}

TEST(GEODESIC_SUITE(FastMarching), ThresholdFormFreezesAVertexAtTheThresholdWithoutPropagating) {
  const int n = 10;
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(n));
  const unsigned nV = mesh->GetNbrVertex();
  Orv_GeodesicVertex* s = GV(*mesh, GridIndex(n, 0, 0));
  Orv_GeodesicVertex* atThreshold = GV(*mesh, GridIndex(n, 3, 0));
  Orv_GeodesicVertex* behind = GV(*mesh, GridIndex(n, 4, 0));
  // An unrelated vertex whose state the threshold reset must not touch.
  Orv_GeodesicVertex* untouched = GV(*mesh, GridIndex(n, 10, 10));
  // Marked dead by hand, so it has a state that could be lost but no entry in the visited list.
  // That is what shows whether the reset goes by the list or by the whole mesh.
  untouched->SetDistance(5);
  untouched->SetState(Orv_GeodesicVertex::dead);

  // Must be set before the march. The vertex at (3, 0) lies exactly 3 unit edges away, so it tests
  // the limit itself, and the next one along the axis must not be reached through it.
  mesh->rDistanceThreshold_ = 3.0;
  mesh->SetUpFastMarching(s);
  mesh->PerformFastMarchingFlushWithThreshold();
  ASSERT_EQ(atThreshold->GetDistance(), 3.0);
  EXPECT_EQ(atThreshold->GetState(), Orv_GeodesicVertex::dead);
  EXPECT_EQ(behind->GetState(), Orv_GeodesicVertex::far);
  const auto& visited = mesh->VisitedVertexList_;
  EXPECT_EQ(visited.front(), s);
  EXPECT_NE(std::find(visited.begin(), visited.end(), atThreshold), visited.end());
  EXPECT_EQ(std::find(visited.begin(), visited.end(), behind), visited.end());
  int dead = 0;
  for (unsigned i = 0; i < nV; ++i) {
    Orv_GeodesicVertex* v = GV(*mesh, i);
    if (v == untouched) continue;
    const bool listed = std::find(visited.begin(), visited.end(), v) != visited.end();
    EXPECT_EQ(listed, v->GetState() == Orv_GeodesicVertex::dead) << i;
    // A vertex can be frozen beyond the limit when its predecessor was still below it. The excess
    // is at most one edge, and the longest edge is sqrt(2), about 1.41, hence the margin of 1.5.
    EXPECT_LE(v->GetState() == Orv_GeodesicVertex::dead ? v->GetDistance() : 0, 3.0 + 1.5) << i;
    dead += listed;
  }
  // Equal counts mean that no vertex is listed twice; the loop above already showed that the
  // listed vertices are the dead ones.
  EXPECT_EQ(static_cast<int>(visited.size()), dead);

  mesh->ResetGeodesicMeshWithThreshold();
  EXPECT_TRUE(mesh->VisitedVertexList_.empty());
  for (unsigned i = 0; i < nV; ++i)
    if (GV(*mesh, i) != untouched) {
      EXPECT_EQ(GV(*mesh, i)->GetState(), Orv_GeodesicVertex::far) << i;
    }
  EXPECT_EQ(untouched->GetState(), Orv_GeodesicVertex::dead);
  EXPECT_EQ(untouched->GetDistance(), 5);
}

TEST(GEODESIC_SUITE(FastMarching), ResetsClearExactlyTheirOwnState) {
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(6));
  Orv_GeodesicVertex* v = GV(*mesh, 3);
  Orv::Orv_VoronoiVertex* p = reinterpret_cast<Orv::Orv_VoronoiVertex*>(GV(*mesh, 5));  // never dereferenced
  // Gives every field a value unlike its reset value, so that each reset shows both what it clears
  // and what it keeps. It is run again before each reset because the one before has cleared part
  // of it.
  auto fill = [&]() {
    v->SetDistance(2);
    v->SetState(Orv_GeodesicVertex::dead);
    v->SetFront(GV(*mesh, 1));
    v->SetStoppingVertex(true);
    v->GetFrontOverlapInfo().RecordOverlap(*GV(*mesh, 2), 3);
    // Has to come before the two lines below: it empties the slots, so that the new entry lands in
    // slot 0 on every call, and it also clears the boundary flag set last.
    v->ResetParametrizationData();
    v->AddParameterVertex(*p, 0.25);
    v->SetBoundaryReached(true);
  };

  fill();
  v->ResetGeodesicVertex();
  EXPECT_EQ(v->GetDistance(), 1e9);
  EXPECT_EQ(v->GetState(), Orv_GeodesicVertex::far);
  EXPECT_EQ(v->GetFront(), nullptr);
  EXPECT_FALSE(v->GetIsStoppingVertex());
  EXPECT_EQ(v->GetFrontOverlapInfo().pFront1_, nullptr);
  double c = 0;
  EXPECT_EQ(v->GetParameterVertex(0, c), p);  // parameter data and boundary flag kept
  EXPECT_EQ(c, 0.25);
  EXPECT_TRUE(v->GetBoundaryReached());

  fill();
  v->ResetParametrizationData();
  EXPECT_EQ(v->GetParameterVertex(0, c), nullptr);
  EXPECT_EQ(c, 0);
  EXPECT_FALSE(v->GetBoundaryReached());
  EXPECT_EQ(v->GetDistance(), 2);  // the march state kept
  EXPECT_TRUE(v->GetIsStoppingVertex());

  // The mesh resets: ResetGeodesicMesh keeps the visited list and the flags.
  mesh->ResetGeodesicMesh();
  mesh->rDistanceThreshold_ = 1.5;
  mesh->SetUpFastMarching(GV(*mesh, 0));
  mesh->PerformFastMarchingFlushWithThreshold();
  const size_t visited = mesh->VisitedVertexList_.size();
  ASSERT_GT(visited, 1u);
  fill();
  mesh->ResetGeodesicMesh();
  // The full reset leaves this list alone, unlike ResetGeodesicMeshWithThreshold, which empties
  // it. Entries in the list therefore do not prove that those vertices still hold march results.
  EXPECT_EQ(mesh->VisitedVertexList_.size(), visited);
  EXPECT_TRUE(mesh->IsFastMarchingFinished());
  EXPECT_EQ(CountState(*mesh, Orv_GeodesicVertex::far), static_cast<int>(mesh->GetNbrVertex()));
  EXPECT_EQ(v->GetParameterVertex(0, c), p);
  mesh->ResetParametrizationData();
  EXPECT_EQ(v->GetParameterVertex(0, c), nullptr);
}

TEST(GEODESIC_SUITE(FastMarching), ParameterSlotsFillInOrderAndStopAtThree) {
  Orv_GeodesicVertex v, q[4];
  Orv::Orv_VoronoiVertex* p[4];
  for (int i = 0; i < 4; ++i) p[i] = reinterpret_cast<Orv::Orv_VoronoiVertex*>(&q[i]);  // never dereferenced
  // Four vertices are offered to three slots; the fourth is dropped without disturbing the others,
  // as the loop below confirms.
  for (int i = 0; i < 4; ++i) v.AddParameterVertex(*p[i], 0.1 * (i + 1));
  double c = 0;
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(v.GetParameterVertex(i, c), p[i]);
    EXPECT_DOUBLE_EQ(c, 0.1 * (i + 1));
  }
  // This form changes only the coefficient of one slot and keeps its vertex, while the three-value
  // form below sets the coefficients of all slots at once.
  v.SetParameterVertex(1u, 0.5);
  EXPECT_EQ(v.GetParameterVertex(1, c), p[1]);
  EXPECT_EQ(c, 0.5);
  v.SetParameterVertex(0.7, 0.2, 0.1);
  v.GetParameterVertex(0, c);
  EXPECT_EQ(c, 0.7);
  v.GetParameterVertex(2, c);
  EXPECT_EQ(c, 0.1);
}

// ---- Radius neighbourhoods ----

TEST(GEODESIC_SUITE(FastMarching), RadiusNeighbourhoodsListStartTwiceAndLeaveMarksClear) {
  const int n = 6;
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(n));
  Orv_GeodesicVertex* s = GV(*mesh, GridIndex(n, 3, 3));
  // The neighbourhood searches compare the radius with the distances stored by this march, so it
  // has to run first.
  mesh->PerformFastMarching(s);
  // The marks belong to the mesh and are shared by all searches. One left set would make the next
  // search pass over that vertex or face as already seen.
  auto marksClear = [&]() {
    return std::none_of(mesh->VertexMarks_.begin(), mesh->VertexMarks_.end(), [](bool b) { return b; }) &&
           std::none_of(mesh->FaceMarks_.begin(), mesh->FaceMarks_.end(), [](bool b) { return b; });
  };
  struct Case {
    const char* what;
    float radius;
    // For radius 1 these are the start vertex twice and its four axis neighbours, 6 in all. The
    // largest radius gives 7 x 7 + 1 = 50, and the negative one just the single entry for the
    // start.
    size_t vertices;  // entries of the vector form (the start vertex counted twice when within)
  } cases[] = {{"radius below every distance", -1.0f, 1}, {"radius 1: the axis neighbours", 1.0f, 6},
               {"radius covering the mesh", 100.0f, static_cast<size_t>((n + 1) * (n + 1)) + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled with three null entries beforehand, so the size check below also proves that old
    // content is dropped and not appended to.
    std::vector<Orv_GeodesicVertex*> verts(3, nullptr);
    mesh->FindNeighborhood(s, c.radius, verts);
    ASSERT_EQ(verts.size(), c.vertices);
    EXPECT_EQ(verts.front(), s);
    std::set<Orv_GeodesicVertex*> distinct(verts.begin(), verts.end());
    // One entry fewer than listed, because the start appears twice, except for the negative
    // radius, where it appears once.
    EXPECT_EQ(distinct.size(), c.vertices == 1 ? 1 : c.vertices - 1);
    for (Orv_GeodesicVertex* v : verts)
      if (v != s) {
        EXPECT_LE(v->GetDistance(), c.radius);
      }
    EXPECT_TRUE(marksClear());

    // The face form: faces around the listed vertices with a corner within the radius, once.
    std::list<Orv_Face*> faces(2, nullptr);
    mesh->FindNeighborhood(static_cast<Orv_Vertex*>(s), c.radius, faces);
    std::set<Orv_Face*> expected;
    // With the negative radius not even the start vertex counts as within, so no face is expected
    // although the vector form still lists the start.
    if (c.vertices > 1)
      for (Orv_GeodesicVertex* v : distinct)
        for (Orv::Orv_FaceIterator it = v->BeginFaceIterator(); it != v->EndFaceIterator(); ++it) expected.insert(*it);
    std::set<Orv_Face*> got(faces.begin(), faces.end());
    EXPECT_EQ(got.size(), faces.size());
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(marksClear());
  }
  EXPECT_EQ(mesh->FaceMarks_.size(), mesh->GetNbrFace());

  // Resetting a neighbourhood resets exactly its vertices and empties the front.
  mesh->ResetGeodesicNeighborhood(s, 1.0f);
  // The start vertex and its four axis neighbours, 5 in all; the other 44 of the 49 vertices keep
  // the state of the march.
  EXPECT_EQ(CountState(*mesh, Orv_GeodesicVertex::far), 5);
  EXPECT_TRUE(mesh->FrontHeap_.empty());
}
