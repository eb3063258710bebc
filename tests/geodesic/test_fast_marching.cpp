// Fast marching on geodesic meshes: accuracy on flat, sheared and spherical meshes, several
// fronts, callbacks, the threshold form, resets and radius neighbourhoods.
#include <gtest/gtest.h>

#include <cmath>

#include "GeodesicFixtures.h"
#include "GeodesicTestBuild.h"
#include "Orv_GeodesicMesh.h"

using Orv::Orv_GeodesicMesh;
using Orv::Orv_GeodesicVertex;

namespace {

Orv_GeodesicVertex* GV(Orv_GeodesicMesh& m, unsigned i) { return static_cast<Orv_GeodesicVertex*>(m.GetVertex(i)); }

}  // namespace

TEST(GEODESIC_SUITE(FastMarching), SingleSourceIsFrozenFirstAtZero) {
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(4));
  Orv_GeodesicVertex* s = GV(*mesh, orvtest::GridIndex(4, 2, 2));
  mesh->PerformFastMarching(s);
  EXPECT_EQ(s->GetDistance(), 0);
  EXPECT_EQ(s->GetFront(), s);
  for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) {
    EXPECT_EQ(GV(*mesh, i)->GetState(), Orv_GeodesicVertex::dead);
    EXPECT_EQ(GV(*mesh, i)->GetFront(), s);
  }
  EXPECT_DOUBLE_EQ(GV(*mesh, orvtest::GridIndex(4, 4, 2))->GetDistance(), 2.0);
}
