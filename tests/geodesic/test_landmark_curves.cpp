// Landmark curves: snapping polylines to seeds, the distance to a curve as a feature, lists of
// curves with their progress lines and per-face distance file, smoothing, and the growth of the
// landmark data when vertices are inserted.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GeodesicFixtures.h"
#include "GeodesicTestBuild.h"
#include "LandmarkTestSupport.h"
#include "Orv_GeodesicMesh.h"

using Orv::Orv_GeodesicMesh;
using Orv::Orv_GeodesicVertex;
using orvtest::GVertex;

namespace {

const double kPi = 3.14159265358979323846;

// Enough points along a circle that consecutive ones lie well within one edge of each other.
int CirclePointCount(Orv_GeodesicMesh& mesh) {
  return std::max(64, static_cast<int>(4 * 2 * kPi / orvtest::MeanEdgeLength(mesh)));
}

std::vector<PointCoordinateData> Polyline(const std::vector<std::vector<double> >& xyz) {
  std::vector<PointCoordinateData> p;
  for (const auto& q : xyz) p.push_back(orvtest::MakePoint(q[0], q[1], q[2]));
  return p;
}

}  // namespace

// The distance to a curve is the distance to the curve as a whole: on the equator of a unit
// sphere every vertex's feature is its |latitude| to about one edge length at every resolution
// (separate fronts per seed leave errors of several percent of the distance that do not shrink).
class GEODESIC_SUITE(EquatorDistance) : public ::testing::TestWithParam<int> {};

TEST_P(GEODESIC_SUITE(EquatorDistance), FeatureIsLatitudeWithinOneAndAHalfEdges) {
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(GetParam()));
  const double edge = orvtest::MeanEdgeLength(*mesh);
  std::vector<PointCoordinateData> equator = orvtest::CircleOnSphere(0, 0, 1, 0, CirclePointCount(*mesh));
  mesh->ComputeGeodesicDistanceToLandmarkCurve(equator);

  ASSERT_EQ(mesh->LandmarkCurves_.size(), 1u);
  const std::vector<Orv_GeodesicVertex*>& seeds = mesh->LandmarkCurves_.front();
  ASSERT_FALSE(seeds.empty());
  for (Orv_GeodesicVertex* s : seeds) {
    EXPECT_EQ(s->GetDistance(), 0);
    EXPECT_EQ(s->GetFront(), seeds.front());  // one front for the whole curve
    EXPECT_LT(std::fabs(s->GetPosition()[2]), edge);
  }
  double maxError = 0;
  for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) {
    ASSERT_EQ(mesh->LandmarkFeatures_[i].size(), 1u);
    const Orv::Orv_Vector3D& p = mesh->GetVertex(i)->GetPosition();
    const double latitude = std::fabs(std::asin(std::max(-1.0, std::min(1.0, p[2] / ~p))));
    maxError = std::max(maxError, std::fabs(mesh->LandmarkFeatures_[i][0] - latitude));
  }
  RecordProperty("max_error_in_edges", std::to_string(maxError / edge));
  std::printf("level %d: max |feature - |latitude|| = %.5f = %.3f edge lengths (edge %.5f)\n", GetParam(), maxError,
              maxError / edge, edge);
  EXPECT_LE(maxError, 1.5 * edge);
}

// The suite name is a macro: expand it before the test macro pastes it.
#define ORV_INSTANTIATE(prefix, suite, values) INSTANTIATE_TEST_SUITE_P(prefix, suite, values)
// The finest level runs against the plain build only: the correspondence build's march
// differs in its bookkeeping of visited vertices, not in its distances.
ORV_INSTANTIATE(Levels, GEODESIC_SUITE(EquatorDistance),
                ::testing::ValuesIn(kExpectSelvarBuild ? std::vector<int>{3, 5} : std::vector<int>{3, 5, 7}));

// Seeding from a polyline: points that snap to one vertex give it once, seeds come in
// first-reached order, ties keep the vertex tried first, and every seed starts at distance 0
// in the front of the first seed.
TEST(GEODESIC_SUITE(LandmarkSeeding), DistinctSeedsInFirstReachedOrderOfOneFront) {
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(4));
  auto id = [](int i, int j) { return static_cast<unsigned>(orvtest::GridIndex(4, i, j)); };
  // (0.5, 0) is as near to (0, 0) as to (1, 0): the lower ID wins for the first point. Then
  // (1, 0) twice (the second time farther than its snap distance), (2, 1), (2, 2), and back to
  // (0, 0), already a seed.
  std::vector<PointCoordinateData> pts =
      Polyline({{0.5, 0, 0}, {1.1, 0, 0}, {0.9, 0.05, 0}, {2, 1, 0}, {2.1, 1.9, 0}, {0.1, 0, 0}});
  mesh->ResetGeodesicMesh();
  mesh->InitializeFastMarchingWithPointSet(pts, 5);
  ASSERT_EQ(mesh->LandmarkCurves_.size(), 1u);
  std::vector<unsigned> got;
  for (Orv_GeodesicVertex* s : mesh->LandmarkCurves_.front()) got.push_back(s->GetID());
  EXPECT_EQ(got, (std::vector<unsigned>{id(0, 0), id(1, 0), id(2, 1), id(2, 2)}));
  for (Orv_GeodesicVertex* s : mesh->LandmarkCurves_.front()) {
    EXPECT_EQ(s->GetDistance(), 0);
    EXPECT_EQ(s->GetState(), Orv_GeodesicVertex::alive);
    EXPECT_EQ(s->GetFront(), GVertex(*mesh, id(0, 0)));
  }
  EXPECT_EQ(mesh->FrontHeap_.size(), 4u);
  for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) {
    if (GVertex(*mesh, i)->GetState() == Orv_GeodesicVertex::far) {
      EXPECT_EQ(GVertex(*mesh, i)->GetDistance(), 1e9);
    }
  }
}

// A point beyond the reach of the ring search keeps the previous vertex; the curve then
// continues from there.
TEST(GEODESIC_SUITE(LandmarkSeeding), PointOutsideTheRingsKeepsThePreviousVertex) {
  auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(20));
  mesh->ResetGeodesicMesh();
  // (20, 20) is 20 rings away from (0, 0): with 2 rings the nearest candidate is (2, 2).
  std::vector<PointCoordinateData> pts = Polyline({{0, 0, 0}, {20, 20, 0}, {1e5, 1e5, 0}});
  mesh->InitializeFastMarchingWithPointSet(pts, 2);
  std::vector<unsigned> got;
  for (Orv_GeodesicVertex* s : mesh->LandmarkCurves_.front()) got.push_back(s->GetID());
  // (1e5, 1e5): every candidate's squared distance exceeds 1e9, so (2, 2) stays chosen.
  EXPECT_EQ(got, (std::vector<unsigned>{static_cast<unsigned>(orvtest::GridIndex(20, 0, 0)),
                                        static_cast<unsigned>(orvtest::GridIndex(20, 2, 2))}));
}

// Vertices of a component that holds no curve vertex keep the unreached value.
TEST(GEODESIC_SUITE(LandmarkCurve), UnreachedComponentGetsTheUnreachedValue) {
  auto mesh = orvtest::BuildMesh(orvtest::TwoComponents());
  std::vector<PointCoordinateData> equator = orvtest::CircleOnSphere(0, 0, 1, 0, 200);
  mesh->ComputeGeodesicDistanceToLandmarkCurve(equator);
  for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(mesh->LandmarkFeatures_[i].size(), 1u);
    if (i < 162) {
      EXPECT_LT(mesh->LandmarkFeatures_[i][0], 2.0f);
    } else {
      EXPECT_EQ(mesh->LandmarkFeatures_[i][0], 1e9f);
    }
  }
}

// A list of curves adds one feature and one curve entry per line, in file order, with a
// progress line per curve; processing it again doubles both; a curve that cannot be read keeps
// the curves after it at their index.
TEST(GEODESIC_SUITE(LandmarkCurveList), OneFeaturePerLineAndIndicesKeptPastAnUnreadableCurve) {
  orvtest::ScopedScratchCwd cwd("list");
  const orvtest::MeshRecords records = orvtest::Icosphere(3);
  auto mesh = orvtest::BuildMesh(records);
  const int n = CirclePointCount(*mesh);
  const std::vector<std::vector<PointCoordinateData> > curves = {
      orvtest::CircleOnSphere(0, 0, 1, 0, n), orvtest::CircleOnSphere(1, 0, 0, 0, n),
      orvtest::CircleOnSphere(1, 1, 0, 0.5, n)};
  const std::string paths[3] = {cwd.Path("c0.txt"), cwd.Path("c1.txt"), cwd.Path("c2.txt")};
  for (int k = 0; k < 3; ++k) orvtest::WriteLineObject(paths[k], curves[k]);
  const std::string missing = cwd.Path("missing.txt");
  orvtest::WriteFile(cwd.Path("list.txt"), paths[0] + "\n" + missing + "\n" + paths[1] + "\n" + paths[2]);

  std::string out = orvtest::StdoutOf([&] { mesh->ComputeDistanceToAllLandmarkCurves(cwd.Path("list.txt").c_str()); });
  EXPECT_EQ(out.find("curve # 0\n"), 0u) << out;
  for (const char* line : {"curve # 1\n", "curve # 2\n", "curve # 3\n"}) EXPECT_NE(out.find(line), std::string::npos);
  EXPECT_EQ(out.find("curve # 4"), std::string::npos);
  EXPECT_EQ(orvtest::CountLines(out), 5u) << out;  // four progress lines, one for the missing file
  EXPECT_NE(out.find(missing), std::string::npos) << out;

  // Each feature equals the distance computed for that curve alone on a fresh mesh.
  std::vector<std::vector<float> > alone(3);
  for (int k = 0; k < 3; ++k) {
    auto fresh = orvtest::BuildMesh(records);
    fresh->ComputeGeodesicDistanceToLandmarkCurve(paths[k].c_str());
    for (unsigned i = 0; i < fresh->GetNbrVertex(); ++i) alone[k].push_back(fresh->LandmarkFeatures_[i][0]);
  }
  auto check = [&](size_t base) {
    for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) {
      ASSERT_EQ(mesh->LandmarkFeatures_[i].size(), base + 4);
      EXPECT_EQ(mesh->LandmarkFeatures_[i][base + 0], alone[0][i]);
      EXPECT_EQ(mesh->LandmarkFeatures_[i][base + 1], 1e9f);
      EXPECT_EQ(mesh->LandmarkFeatures_[i][base + 2], alone[1][i]);
      EXPECT_EQ(mesh->LandmarkFeatures_[i][base + 3], alone[2][i]);
    }
  };
  check(0);
  ASSERT_EQ(mesh->LandmarkCurves_.size(), 4u);
  EXPECT_TRUE(std::next(mesh->LandmarkCurves_.begin())->empty());

  mesh->ComputeDistanceToAllLandmarkCurves(cwd.Path("list.txt").c_str());
  EXPECT_EQ(mesh->LandmarkCurves_.size(), 8u);
  check(4);
}

// The per-face file: named the first path followed by "dist.txt", one value per face (the
// float mean of the three vertex distances of the first curve, unreached vertices at 1e9),
// each followed by a space, nothing else.
TEST(GEODESIC_SUITE(CurveDistanceFile), FaceMeansOfTheFirstCurveEachFollowedByASpace) {
  orvtest::ScopedScratchCwd cwd("distfile");
  const orvtest::MeshRecords records = orvtest::TwoComponents();
  auto mesh = orvtest::BuildMesh(records);
  const std::string first = cwd.Path("first.line");
  orvtest::WriteLineObject(first, orvtest::CircleOnSphere(0, 1, 1, 0.3, 200));
  orvtest::WriteLineObject(cwd.Path("second.line"), orvtest::CircleOnSphere(1, 0, 0, 0, 200));
  orvtest::WriteFile(cwd.Path("list.txt"), first + "\n" + cwd.Path("second.line") + "\n");
  orvtest::StdoutOf([&] { mesh->ComputeDistanceToAllLandmarkCurves(cwd.Path("list.txt").c_str()); });

  // The distances of the first curve, as the march leaves them on a mesh of its own.
  auto ref = orvtest::BuildMesh(records);
  ref->ComputeGeodesicDistanceToLandmarkCurve(first.c_str());
  std::ostringstream expected;
  for (unsigned f = 0; f < ref->GetNbrFace(); ++f) {
    float sum = 0;
    for (int j = 0; j < 3; ++j)
      sum = static_cast<float>(sum + static_cast<Orv_GeodesicVertex*>(ref->GetFace(f)->GetVertex(j))->GetDistance());
    expected << sum * 0.33333334f << ' ';
  }
  const std::string text = orvtest::ReadFile(first + "dist.txt");
  EXPECT_EQ(text, expected.str());
  EXPECT_EQ(text.find('\n'), std::string::npos);
  size_t spaces = 0;
  for (char c : text) spaces += c == ' ';
  EXPECT_EQ(spaces, mesh->GetNbrFace());
  EXPECT_NE(text.find("1e+09 "), std::string::npos);  // faces of the second component
  EXPECT_FALSE(orvtest::FileExists(cwd.Path("second.linedist.txt")));
}

// Smoothing: alpha 0 or no pass changes nothing; alpha 1 replaces each distance by the
// area-weighted mean of its neighbours (equal faces: the plain mean); passes are Jacobi passes.
TEST(GEODESIC_SUITE(DistanceSmoothing), WeightedMeanOfTheNeighbours) {
  auto mesh = orvtest::BuildMesh(orvtest::Octahedron());
  auto setIds = [&] {
    for (unsigned i = 0; i < 6; ++i) GVertex(*mesh, i)->SetDistance(i);
  };
  struct Case {
    double alpha;
    int iter;
  };
  for (Case c : {Case{0.0, 3}, Case{0.7, 0}, Case{1.0, -1}}) {
    SCOPED_TRACE(c.alpha);
    setIds();
    mesh->SmoothingDistanceTransform(c.alpha, c.iter);
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(GVertex(*mesh, i)->GetDistance(), i);
  }
  // Vertex 2i and 2i + 1 are opposite; each vertex's neighbours are the four others.
  setIds();
  mesh->SmoothingDistanceTransform(1.0, 1);
  for (unsigned i = 0; i < 6; ++i) {
    const double opposite = i ^ 1u;
    EXPECT_NEAR(GVertex(*mesh, i)->GetDistance(), (15.0 - i - opposite) / 4, 1e-12) << i;
  }
  // A second pass works on the results of the first, all at once.
  mesh->SmoothingDistanceTransform(0.5, 1);
  EXPECT_NEAR(GVertex(*mesh, 0)->GetDistance(), 0.5 * (2.5 + 2.5 + 1.5 + 1.5) / 4 + 0.5 * 3.5, 1e-12);
}

// Inserting vertices grows the landmark data: the new vertex gets interpolated features, later
// curves append to every vertex, and a matching over the refined mesh runs in bounds.
TEST(GEODESIC_SUITE(LandmarkFeatures), GrowWithInsertedVertices) {
  orvtest::ScopedScratchCwd cwd("insert");
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(2));
  std::vector<PointCoordinateData> first = orvtest::CircleOnSphere(0, 0, 1, 0, 200);
  mesh->ComputeGeodesicDistanceToLandmarkCurve(first);
  std::vector<PointCoordinateData> second = orvtest::CircleOnSphere(1, 0, 0, 0.2, 200);
  mesh->ComputeGeodesicDistanceToLandmarkCurve(second);
  const unsigned nV = mesh->GetNbrVertex();

  Orv::Orv_Face* f = mesh->GetFace(7);
  const std::vector<float> fa = mesh->LandmarkFeatures_[f->GetVertex(0)->GetID()];
  const std::vector<float> fb = mesh->LandmarkFeatures_[f->GetVertex(1)->GetID()];
  const std::vector<float> fc = mesh->LandmarkFeatures_[f->GetVertex(2)->GetID()];
  mesh->InsertVertexInFace(*f, 1, 1, 2);
  ASSERT_EQ(mesh->LandmarkFeatures_.size(), nV + 1);
  for (int k = 0; k < 2; ++k) EXPECT_NEAR(mesh->LandmarkFeatures_[nV][k], (fa[k] + fb[k] + 2 * fc[k]) / 4, 1e-6);

  Orv::Orv_Vertex* a = mesh->GetVertex(3);
  Orv::Orv_Vertex* b = *a->BeginVertexIterator();
  const std::vector<float> ea = mesh->LandmarkFeatures_[a->GetID()], eb = mesh->LandmarkFeatures_[b->GetID()];
  bool isNew = false;
  mesh->InsertVertexInEdge(*a, *b, 0.25, isNew);
  ASSERT_TRUE(isNew);
  ASSERT_EQ(mesh->LandmarkFeatures_.size(), nV + 2);
  for (int k = 0; k < 2; ++k) EXPECT_NEAR(mesh->LandmarkFeatures_[nV + 1][k], 0.25 * ea[k] + 0.75 * eb[k], 1e-6);
  mesh->InsertVertexInEdge(*a, *b, 0, isNew);  // no new vertex, no new features
  EXPECT_EQ(mesh->LandmarkFeatures_.size(), nV + 2);

  // An insertion that bypasses the geodesic mesh leaves a slot without features; the next
  // curve gives it the unreached value for the earlier curves.
  static_cast<Orv::Orv_Mesh&>(*mesh).InsertVertexInFace(*mesh->GetFace(11), 1, 1, 1);
  mesh->ComputeGeodesicDistanceToLandmarkCurve(second);
  ASSERT_EQ(mesh->LandmarkFeatures_.size(), nV + 3);
  for (unsigned i = 0; i < nV + 3; ++i) ASSERT_EQ(mesh->LandmarkFeatures_[i].size(), 3u) << i;
  EXPECT_EQ(mesh->LandmarkFeatures_[nV + 2][0], 1e9f);
  EXPECT_LT(mesh->LandmarkFeatures_[nV + 2][2], 4.0f);

  auto other = orvtest::BuildMesh(orvtest::Icosphere(2));
  for (int k = 0; k < 3; ++k) other->ComputeGeodesicDistanceToLandmarkCurve(second);
  const std::string out = orvtest::StdoutOf([&] { mesh->ComputeGeodesicMapping(*other, "a.raw", "b.raw"); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(orvtest::ReadFile("b.raw").size(), 12u * (nV + 3));
}

// Building the mesh again (from records, or as a copy of another) releases the old vertices:
// the curves that pointed at them go with their features, so a later matching reads no
// released vertex and feature k again describes curve k.
TEST(GEODESIC_SUITE(LandmarkFeatures), RebuildForgetsTheCurvesOfTheReleasedVertices) {
  orvtest::ScopedScratchCwd cwd("rebuild");
  std::vector<PointCoordinateData> equator = orvtest::CircleOnSphere(0, 0, 1, 0, 200);
  auto other = orvtest::BuildMesh(orvtest::Icosphere(2));
  other->ComputeGeodesicDistanceToLandmarkCurve(equator);
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how == 0 ? "Initialize" : "operator=");
    auto mesh = orvtest::BuildMesh(orvtest::Icosphere(3));
    mesh->ComputeGeodesicDistanceToLandmarkCurve(equator);
    orvtest::MeshRecords records = orvtest::Icosphere(2);
    if (how == 0) {
      ASSERT_TRUE(mesh->Initialize(records.points, records.faces));
    } else {
      *mesh = *other;
    }
    EXPECT_TRUE(mesh->LandmarkCurves_.empty());
    ASSERT_EQ(mesh->LandmarkFeatures_.size(), mesh->GetNbrVertex());
    EXPECT_TRUE(mesh->LandmarkFeatures_[0].empty());
    mesh->ComputeGeodesicDistanceToLandmarkCurve(equator);
    EXPECT_EQ(mesh->LandmarkCurves_.size(), 1u);
    const std::string out = orvtest::StdoutOf([&] { mesh->ComputeGeodesicMapping(*other, "a.raw", "b.raw"); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(orvtest::ReadFile("b.raw").size(), 12u * mesh->GetNbrVertex());
  }
}

// A rebuild in the middle of a march (from records, or as a copy of a smaller mesh) leaves no
// front or visited vertex of the released elements behind: the next step finds the front
// empty, the threshold reset touches nothing released, and a new march reaches every vertex.
TEST(GEODESIC_SUITE(FastMarchingState), RebuildEmptiesTheFrontAndTheVisitedList) {
  auto small = orvtest::BuildMesh(orvtest::Icosphere(1));
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how == 0 ? "Initialize" : "operator=");
    auto mesh = orvtest::BuildMesh(orvtest::Icosphere(3));
    mesh->ResetGeodesicMesh();
    // Start at the highest ID, so the front and the visited list hold vertices that a smaller
    // mesh does not keep.
    mesh->SetUpFastMarching(GVertex(*mesh, mesh->GetNbrVertex() - 1));
    for (int k = 0; k < 20; ++k) ASSERT_FALSE(mesh->PerformFastMarchingOneStepWithThreshold());
    ASSERT_FALSE(mesh->FrontHeap_.empty());
    ASSERT_EQ(mesh->VisitedVertexList_.size(), 20u);
    orvtest::MeshRecords records = orvtest::Icosphere(1);
    if (how == 0) {
      ASSERT_TRUE(mesh->Initialize(records.points, records.faces));
    } else {
      *mesh = *small;
    }
    EXPECT_TRUE(mesh->FrontHeap_.empty());
    EXPECT_TRUE(mesh->VisitedVertexList_.empty());
    EXPECT_TRUE(mesh->PerformFastMarchingOneStep());
    mesh->ResetGeodesicMeshWithThreshold();
    mesh->ResetGeodesicMesh();
    mesh->PerformFastMarching(GVertex(*mesh, 0));
    for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) EXPECT_LT(GVertex(*mesh, i)->GetDistance(), 1e9) << i;
  }
}
