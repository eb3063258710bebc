// The distance update of one vertex through one face.
#include <gtest/gtest.h>

#include <cmath>

#include "Orv_GeodesicMesh.h"

using Orv::Orv_GeodesicMesh;

TEST(SethianUpdate, EquilateralTriangleCases) {
  struct Case {
    const char* what;
    double TA, TB, a, b, cosine, F, expected;
  } cases[] = {
      {"both corners at 0: the height", 0, 0, 1, 1, 0.5, 1, std::sqrt(3.0) / 2},
      {"TA 0, TB 1: zero discriminant, root rejected, one-sided", 0, 1, 1, 1, 0.5, 1, 1},
      {"weight scales the height", 0, 0, 1, 1, 0.5, 2, std::sqrt(3.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(Orv_GeodesicMesh::ComputeUpdate_SethianMethod(c.TA, c.TB, c.a, c.b, c.cosine, c.F), c.expected,
                1e-12);
  }
}
