// The two builds of the geodesic library: the plain build (Tovik) and the correspondence build
// (Selvar), which lists every frozen vertex, lets the force-stop callback end threshold
// marches, resets the front in its threshold reset and reports the visited region.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "GeodesicFixtures.h"
#include "GeodesicTestBuild.h"
#include "Orv_GeodesicMesh.h"

using Orv::Orv_GeodesicMesh;
using Orv::Orv_GeodesicVertex;

namespace {

// Fallback chosen when the call in the specialization below does not compile for M.
template <typename M, typename = void>
struct HasVisitedRegion : std::false_type {};
// void_t turns a well-formed call into void, which equals the default second argument, so this
// specialization wins exactly when M has the operation with these argument types.
template <typename M>
struct HasVisitedRegion<M, std::void_t<decltype(std::declval<M&>().GetFastMarchingVisitedRegion(
                               std::declval<std::vector<int>&>(), std::declval<std::vector<int>&>()))> >
    : std::true_type {};

// Fails in both directions: when the operation is missing from the correspondence build and when
// it appears in the plain one.
static_assert(HasVisitedRegion<Orv_GeodesicMesh>::value == kExpectSelvarBuild,
              "only the correspondence build offers GetFastMarchingVisitedRegion");

// The visited region (IDs of the visited list and of the front); empty vectors in the plain
// build, which has no such operation.
template <typename M>
std::pair<std::vector<int>, std::vector<int> > VisitedRegion(M& mesh) {
  std::vector<int> visited = {-7, -7}, front = {-7};  // must be cleared by the call
  // The condition depends on M, so the branch not taken is discarded without being instantiated.
  // In a non-template function the call would have to compile in the plain build too.
  if constexpr (HasVisitedRegion<M>::value) {
    mesh.GetFastMarchingVisitedRegion(visited, front);
  } else {
    visited.clear();
    front.clear();
  }
  return {visited, front};
}

Orv_GeodesicVertex* GV(Orv_GeodesicMesh& m, unsigned i) { return static_cast<Orv_GeodesicVertex*>(m.GetVertex(i)); }

// The callbacks receive only a vertex, so what they record or count down lives in globals, which
// each test must set before its march.
std::vector<int> g_frozen;
void RecordFrozen(Orv_GeodesicVertex& v) { g_frozen.push_back(static_cast<int>(v.GetID())); }

int g_stepsBeforeStop = 0;
// The decrement comes first: starting from 5, four calls return false and the fifth, reaching 0,
// returns true. Later calls keep returning true.
bool StopAfterSomeSteps(Orv_GeodesicVertex&) { return --g_stepsBeforeStop <= 0; }
bool AlwaysStop(Orv_GeodesicVertex&) { return true; }

// Counts from the states stored on the vertices, not from the heap or the visited list, so the
// tests can check those two against it.
int CountState(Orv_GeodesicMesh& m, Orv_GeodesicVertex::T_GeodesicVertexState s) {
  int c = 0;
  for (unsigned i = 0; i < m.GetNbrVertex(); ++i) c += GV(m, i)->GetState() == s;
  return c;
}

}  // namespace

TEST(GEODESIC_SUITE(GeodesicBuild), LinkedLibraryMatchesTheHeaders) {
  EXPECT_EQ(Orv::GeodesicIsCorrespondenceBuild(), kExpectSelvarBuild);
  EXPECT_EQ(Orv::kGeodesicCorrespondenceBuild, kExpectSelvarBuild);
}

TEST(GEODESIC_SUITE(GeodesicBuild), CompleteMarchListsEveryFrozenVertexOnlyInCorrespondenceBuild) {
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(6));
  g_frozen.clear();
  mesh->RegisterNewDeadVertexCallbackFunction(&RecordFrozen);
  mesh->PerformFastMarching(GV(*mesh, 10));
  // One callback per vertex is expected. The assertion also guards front() below, which is
  // undefined on an empty vector.
  ASSERT_EQ(g_frozen.size(), mesh->GetNbrVertex());
  EXPECT_EQ(g_frozen.front(), 10);
  if (kExpectSelvarBuild) {
    auto region = VisitedRegion(*mesh);
    // Comparing whole vectors checks the order as well: the list must follow the order of
    // freezing, starting with vertex 10.
    EXPECT_EQ(region.first, g_frozen);
    EXPECT_TRUE(region.second.empty());
    EXPECT_EQ(mesh->VisitedVertexList_.size(), mesh->GetNbrVertex());
  } else {
    EXPECT_TRUE(mesh->VisitedVertexList_.empty());
  }
}

TEST(GEODESIC_SUITE(GeodesicBuild), ThresholdResetAfterForceStopReturnsTouchedVertices) {
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(8));
  g_stepsBeforeStop = 5;
  mesh->RegisterForceStopCallbackFunction(&StopAfterSomeSteps);
  mesh->PerformFastMarching(GV(*mesh, 40));
  ASSERT_TRUE(mesh->IsFastMarchingFinished());
  ASSERT_FALSE(mesh->FrontHeap_.empty());
  // The callback is asked once per step and stops at the fifth, so five vertices are dead, the
  // source among them.
  EXPECT_EQ(CountState(*mesh, Orv_GeodesicVertex::dead), 5);
  const int alive = CountState(*mesh, Orv_GeodesicVertex::alive);
  EXPECT_EQ(static_cast<int>(mesh->FrontHeap_.size()), alive);

  if (kExpectSelvarBuild) {
    auto region = VisitedRegion(*mesh);
    EXPECT_EQ(region.first.size(), 5u);
    std::set<int> front(region.second.begin(), region.second.end());
    std::set<int> aliveIds;
    for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i)
      if (GV(*mesh, i)->GetState() == Orv_GeodesicVertex::alive) aliveIds.insert(static_cast<int>(i));
    EXPECT_EQ(front, aliveIds);
    EXPECT_EQ(region.second.size(), front.size());  // each front vertex once
  }

  mesh->ResetGeodesicMeshWithThreshold();
  // Both builds empty the heap, but in the plain build the vertices that were in it stay alive, so
  // there the alive count no longer equals the heap size.
  EXPECT_TRUE(mesh->FrontHeap_.empty());
  EXPECT_TRUE(mesh->VisitedVertexList_.empty());
  if (kExpectSelvarBuild) {
    EXPECT_EQ(CountState(*mesh, Orv_GeodesicVertex::far), static_cast<int>(mesh->GetNbrVertex()));
  } else {
    // The plain march lists nothing, so the plain threshold reset leaves its vertices alone.
    EXPECT_EQ(CountState(*mesh, Orv_GeodesicVertex::dead), 5);
    EXPECT_EQ(CountState(*mesh, Orv_GeodesicVertex::alive), alive);
  }
}

TEST(GEODESIC_SUITE(GeodesicBuild), ForceStopEndsThresholdMarchOnlyInCorrespondenceBuild) {
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(6));
  mesh->rDistanceThreshold_ = 2.5;
  mesh->RegisterForceStopCallbackFunction(&AlwaysStop);
  // The flush takes no start vertex, so the source has to be set up first.
  mesh->SetUpFastMarching(GV(*mesh, 24));
  mesh->PerformFastMarchingFlushWithThreshold();
  if (kExpectSelvarBuild) {
    // The stop is honoured after the first step, when the source is listed and its updated
    // neighbours still wait in the heap.
    EXPECT_EQ(mesh->VisitedVertexList_.size(), 1u);
    EXPECT_FALSE(mesh->FrontHeap_.empty());
  } else {
    // Here the callback has no effect and the march runs until the heap is empty, listing more
    // than the source.
    EXPECT_TRUE(mesh->FrontHeap_.empty());
    EXPECT_GT(mesh->VisitedVertexList_.size(), 1u);
  }
  EXPECT_TRUE(mesh->IsFastMarchingFinished());
}

TEST(GEODESIC_SUITE(GeodesicBuild), VisitedListAccumulatesAcrossPlainMarchesUntilThresholdReset) {
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(4));
  const unsigned nV = mesh->GetNbrVertex();
  mesh->PerformFastMarching(GV(*mesh, 0));
  // This reset leaves the visited list alone, so the second march appends to the first: entries 0
  // to nV - 1 belong to the march from vertex 0, and entry nV is the second source. Vertex 7
  // therefore appears twice.
  mesh->ResetGeodesicMesh();
  mesh->PerformFastMarching(GV(*mesh, nV - 1));
  if (kExpectSelvarBuild) {
    auto region = VisitedRegion(*mesh);
    ASSERT_EQ(region.first.size(), 2 * nV);
    EXPECT_EQ(region.first[0], 0);
    EXPECT_EQ(region.first[nV], static_cast<int>(nV - 1));
    EXPECT_EQ(std::count(region.first.begin(), region.first.end(), 7), 2);
    mesh->ResetGeodesicMeshWithThreshold();
    region = VisitedRegion(*mesh);
    EXPECT_TRUE(region.first.empty());
    EXPECT_EQ(CountState(*mesh, Orv_GeodesicVertex::far), static_cast<int>(nV));
  } else {
    EXPECT_TRUE(mesh->VisitedVertexList_.empty());
  }
}

namespace {

// What the callbacks of the first step saw of the vertex just frozen and of its neighbours.
struct SeenByCallback {
  int calls = 0;
  bool dead = false;
  bool listedLast = false;
  int farNeighbours = 0;
  int aliveNeighbours = 0;
};
// Look reads the visited list through this pointer without a null check, so it must be set before
// a march with these callbacks starts.
Orv_GeodesicMesh* g_mesh = nullptr;
SeenByCallback g_atDeath, g_atForceStop;

void Look(Orv_GeodesicVertex& v, SeenByCallback& seen) {
  // Every call is counted, but only the first one records what it saw, so later steps cannot
  // overwrite it.
  if (seen.calls++ > 0) return;
  seen.dead = v.GetState() == Orv_GeodesicVertex::dead;
  seen.listedLast = !g_mesh->VisitedVertexList_.empty() && g_mesh->VisitedVertexList_.back() == &v;
  for (Orv::Orv_VertexIterator it = v.BeginVertexIterator(); it != v.EndVertexIterator(); ++it) {
    const Orv_GeodesicVertex::T_GeodesicVertexState st = static_cast<Orv_GeodesicVertex*>(*it)->GetState();
    seen.farNeighbours += st == Orv_GeodesicVertex::far;
    seen.aliveNeighbours += st == Orv_GeodesicVertex::alive;
  }
}
void LookAtDeath(Orv_GeodesicVertex& v) { Look(v, g_atDeath); }
bool LookAtForceStop(Orv_GeodesicVertex& v) {
  Look(v, g_atForceStop);
  // Returning false keeps the callback a pure observer that never ends the march.
  return false;
}

}  // namespace

TEST(GEODESIC_SUITE(GeodesicBuild), CallbacksSeeTheFrozenVertexListedThenItsNeighboursUpdated) {
  // The new-dead-vertex callback runs once the vertex is dead and listed (where the step lists
  // it) and before any neighbour is updated; the force-stop callback, where the step asks it,
  // runs after the neighbours were updated.
  for (bool threshold : {false, true}) {
    SCOPED_TRACE(threshold ? "threshold step" : "plain step");
    auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(4));
    g_mesh = mesh.get();
    g_atDeath = SeenByCallback();
    g_atForceStop = SeenByCallback();
    mesh->RegisterNewDeadVertexCallbackFunction(&LookAtDeath);
    mesh->RegisterForceStopCallbackFunction(&LookAtForceStop);
    Orv_GeodesicVertex* s = GV(*mesh, 12);  // interior, six neighbours
    mesh->SetUpFastMarching(s);
    // The single step freezes the source. Its six neighbours are still far at the first callback
    // and alive at the second, which gives the counts expected below.
    EXPECT_FALSE(threshold ? mesh->PerformFastMarchingOneStepWithThreshold() : mesh->PerformFastMarchingOneStep());

    // The threshold step lists in both builds, the plain step only in the correspondence build.
    const bool listed = threshold || kExpectSelvarBuild;
    EXPECT_EQ(g_atDeath.calls, 1);
    EXPECT_TRUE(g_atDeath.dead);
    EXPECT_EQ(g_atDeath.listedLast, listed);
    EXPECT_EQ(g_atDeath.farNeighbours, 6);
    // The reverse of listing: the plain step asks in both builds, the threshold step only in the
    // correspondence build. In the plain build a step thus either lists or asks, not both.
    const bool asked = !threshold || kExpectSelvarBuild;
    EXPECT_EQ(g_atForceStop.calls, asked ? 1 : 0);
    if (asked) {
      EXPECT_EQ(g_atForceStop.aliveNeighbours, 6);
      EXPECT_EQ(g_atForceStop.listedLast, listed);
    }
    // The mesh is destroyed at the end of this iteration, so the pointer would dangle.
    g_mesh = nullptr;
  }
}
