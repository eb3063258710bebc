// The cases the landmark operations settle for inputs without a natural answer: curves without
// points, meshes without vertices, smoothing at a boundary and without faces, a point far from
// the surface, searches without a partner, and matchings that cannot run or cannot write.
// Every case must leave feature k describing curve k and stay within bounds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <set>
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

// Each entry pairs a case name with a body that one parameterised test runs after it has
// constructed `cwd`. The bodies read and write relative names such as `list.txt` and
// `partner.raw`, so they depend on that object existing first. A new case needs only a new entry
// in the table below.
struct OpenCase {
  // Becomes part of the generated test name, so it must be unique in the table and consist of
  // letters, digits or underscores, as googletest demands.
  const char* name;
  std::function<void(const orvtest::ScopedScratchCwd& cwd)> run;
};

// A curve that yields no points appends the unreached value to every vertex and an empty curve
// entry, after one message line naming the path; a later curve still lands at index 1.
void ExpectEmptyCurveAtIndexZero(const std::string& path, const std::string& out, Orv_GeodesicMesh& mesh) {
  EXPECT_EQ(orvtest::CountLines(out), 1u) << out;
  EXPECT_NE(out.find("\"" + path + "\""), std::string::npos) << out;
  // A failed ASSERT leaves this helper only, before `front()` could be called on an empty vector;
  // the calling case carries on.
  ASSERT_EQ(mesh.LandmarkCurves_.size(), 1u);
  EXPECT_TRUE(mesh.LandmarkCurves_.front().empty());
  for (unsigned i = 0; i < mesh.GetNbrVertex(); ++i) {
    ASSERT_EQ(mesh.LandmarkFeatures_[i].size(), 1u);
    // Exact comparison works because 1e9 is 2^9 times 1953125 and therefore fits a float without
    // rounding.
    EXPECT_EQ(mesh.LandmarkFeatures_[i][0], 1e9f);
  }
  std::vector<PointCoordinateData> equator = orvtest::CircleOnSphere(0, 0, 1, 0, 100);
  mesh.ComputeGeodesicDistanceToLandmarkCurve(equator);
  ASSERT_EQ(mesh.LandmarkCurves_.size(), 2u);
  EXPECT_FALSE(mesh.LandmarkCurves_.back().empty());
  // The bound only has to tell a real distance from the unreached value: on a unit sphere no point
  // lies farther than pi/2, about 1.57, from a great circle, whereas an unreached vertex would
  // hold 1e9.
  EXPECT_LT(mesh.LandmarkFeatures_[0][1], 2.0f);
}

// Two level-2 spheres with the same two curves, ready to be matched.
struct MatchPair {
  // Both meshes are built by the member initialisers, which run before the constructor body, so
  // the body can already take their pointers.
  std::unique_ptr<Orv_GeodesicMesh> a = orvtest::BuildMesh(orvtest::Icosphere(2));
  std::unique_ptr<Orv_GeodesicMesh> b = orvtest::BuildMesh(orvtest::Icosphere(2));
  MatchPair() {
    // Both meshes receive the curves in the same order, so curve k and feature k mean the same
    // thing on either side. The refusal cases start from this matching state and break one part of
    // it.
    for (Orv_GeodesicMesh* m : {a.get(), b.get()}) {
      std::vector<PointCoordinateData> c0 = orvtest::CircleOnSphere(0, 0, 1, 0.1, 100);
      std::vector<PointCoordinateData> c1 = orvtest::CircleOnSphere(1, 0.3, 0, -0.2, 100);
      m->ComputeGeodesicDistanceToLandmarkCurve(c0);
      m->ComputeGeodesicDistanceToLandmarkCurve(c1);
    }
  }
};

// A refusal must be decided before any output is opened: one line, the fixed prefix at position 0,
// the reason somewhere after it, and none of the three files on disk. The file names are fixed
// here, so callers have to pass `own.raw` and `partner.raw`.
void ExpectRefusedWithoutFiles(const std::string& out, const std::string& why) {
  EXPECT_EQ(orvtest::CountLines(out), 1u) << out;
  EXPECT_EQ(out.find("Landmark matching refused: "), 0u) << out;
  EXPECT_NE(out.find(why), std::string::npos) << out;
  for (const char* f : {"landmark_match_res.txt", "own.raw", "partner.raw"}) EXPECT_FALSE(orvtest::FileExists(f)) << f;
}

const OpenCase kOpenCases[] = {
    {"MissingCurveFile",
     [](const orvtest::ScopedScratchCwd& cwd) {
       auto mesh = orvtest::BuildMesh(orvtest::Icosphere(2));
       const std::string path = cwd.Path("nowhere.line");
       const std::string out = orvtest::StdoutOf([&] { mesh->ComputeGeodesicDistanceToLandmarkCurve(path.c_str()); });
       ExpectEmptyCurveAtIndexZero(path, out, *mesh);
     }},
    {"PolygonFileGivenAsCurve",
     [](const orvtest::ScopedScratchCwd& cwd) {
       auto mesh = orvtest::BuildMesh(orvtest::Icosphere(2));
       const std::string path = cwd.Path("surface.obj");
       // The file opens and does contain coordinates, so an empty curve can only come from turning
       // down the object kind: the header starts with P where a curve file starts with L.
       orvtest::WriteFile(path, "P 0.3 0.3 0.4 17 1 3\n0 0 0\n1 0 0\n0 1 0\n");
       const std::string out = orvtest::StdoutOf([&] { mesh->ComputeGeodesicDistanceToLandmarkCurve(path.c_str()); });
       ExpectEmptyCurveAtIndexZero(path, out, *mesh);
     }},
    {"LineObjectWithoutPoints",
     [](const orvtest::ScopedScratchCwd& cwd) {
       auto mesh = orvtest::BuildMesh(orvtest::Icosphere(2));
       const std::string path = cwd.Path("empty.line");
       // The header has the letter of a curve, but no coordinates follow it, so this empty curve
       // does not depend on a failed open or a wrong kind.
       orvtest::WriteFile(path, "L 1 0\n");
       const std::string out = orvtest::StdoutOf([&] { mesh->ComputeGeodesicDistanceToLandmarkCurve(path.c_str()); });
       ExpectEmptyCurveAtIndexZero(path, out, *mesh);
     }},
    {"EmptyLineOfTheList",
     [](const orvtest::ScopedScratchCwd& cwd) {
       auto mesh = orvtest::BuildMesh(orvtest::Icosphere(2));
       const std::string curve = cwd.Path("c.line");
       orvtest::WriteLineObject(curve, orvtest::CircleOnSphere(1, 0, 0, 0, 100));
       orvtest::WriteFile("list.txt", "\n" + curve + "\n");
       const std::string out = orvtest::StdoutOf([&] { mesh->ComputeDistanceToAllLandmarkCurves("list.txt"); });
       // Three lines are two progress lines, one per list entry, plus the message for the empty
       // path between them.
       EXPECT_EQ(orvtest::CountLines(out), 3u) << out;
       EXPECT_NE(out.find("\"\""), std::string::npos) << out;
       ASSERT_EQ(mesh->LandmarkCurves_.size(), 2u);
       EXPECT_TRUE(mesh->LandmarkCurves_.front().empty());
       // The blank entry is not skipped: it takes feature 0, and the real curve from the second
       // line takes feature 1.
       EXPECT_EQ(mesh->LandmarkFeatures_[5][0], 1e9f);
       EXPECT_LT(mesh->LandmarkFeatures_[5][1], 4.0f);
       // The distance file of the empty first path is "dist.txt" in the current folder.
       EXPECT_EQ(orvtest::ReadFile("dist.txt").substr(0, 7), "1e+09 1");
     }},
    {"UnopenableList",
     [](const orvtest::ScopedScratchCwd& cwd) {
       auto mesh = orvtest::BuildMesh(orvtest::Icosphere(1));
       const std::string out =
           orvtest::StdoutOf([&] { mesh->ComputeDistanceToAllLandmarkCurves(cwd.Path("none.txt").c_str()); });
       // A list that cannot be opened is passed over silently, unlike a curve file that cannot be
       // opened, which prints a message.
       EXPECT_EQ(out, "");
       EXPECT_TRUE(mesh->LandmarkCurves_.empty());
       // The per-vertex entry must exist although no curve was added; its list is merely empty.
       EXPECT_TRUE(mesh->LandmarkFeatures_[0].empty());
     }},
    {"MeshWithoutVertices",
     [](const orvtest::ScopedScratchCwd& cwd) {
       // Default-constructed and never given points or faces, so every call below meets zero
       // vertices.
       Orv_GeodesicMesh mesh;
       const std::string path = cwd.Path("c.line");
       orvtest::WriteLineObject(path, orvtest::CircleOnSphere(1, 0, 0, 0, 10));
       // One readable curve and one missing file, to show that neither adds a curve when there are
       // no vertices.
       orvtest::WriteFile("list.txt", path + "\n" + cwd.Path("missing") + "\n");
       std::vector<PointCoordinateData> pts = orvtest::CircleOnSphere(1, 0, 0, 0, 10);
       const std::string out = orvtest::StdoutOf([&] {
         mesh.ResetGeodesicMesh();
         mesh.InitializeFastMarchingWithPointSet(pts, 5);
         mesh.ComputeGeodesicDistanceToLandmarkCurve(pts);
         mesh.ComputeGeodesicDistanceToLandmarkCurve(path.c_str());
         mesh.ComputeDistanceToAllLandmarkCurves("list.txt");
         mesh.SmoothingDistanceTransform(0.5, 3);
       });
       // All six calls share one capture, so this also proves that the other five print nothing
       // and that the missing file in the list draws no message here.
       EXPECT_EQ(out, "curve # 0\ncurve # 1\n");
       EXPECT_TRUE(mesh.LandmarkCurves_.empty());
       EXPECT_TRUE(mesh.LandmarkFeatures_.empty());
       EXPECT_EQ(orvtest::ReadFile(path + "dist.txt"), "");
       Orv_GeodesicMesh other;
       const std::string match = orvtest::StdoutOf([&] { mesh.ComputeGeodesicMapping(other, "own.raw", "partner.raw"); });
       // Two empty meshes are not refused: the mapping runs silently over zero vertices.
       EXPECT_EQ(match, "");
       EXPECT_EQ(orvtest::ReadFile("partner.raw"), "");
     }},
    {"SmoothingAtABoundarySkipsMissingFaces",
     [](const orvtest::ScopedScratchCwd&) {
       // Corner (0, 0) of a 2 x 2 grid: the edges to (1, 0) and (0, 1) have one face of area
       // 1/2 each, the diagonal to (1, 1) two.
       auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(2));
       // Using the index as distance gives each neighbour a different value, so the result shows
       // which ones contributed and with what weight.
       for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) GVertex(*mesh, i)->SetDistance(i);
       mesh->SmoothingDistanceTransform(1.0, 1);
       const double d10 = orvtest::GridIndex(2, 1, 0), d01 = orvtest::GridIndex(2, 0, 1), d11 = orvtest::GridIndex(2, 1, 1);
       // The weights 0.5, 0.5 and 1.0 sum to 2. If vertices are numbered row by row, three to a
       // row, the neighbours hold 1, 3 and 4, giving (0.5 + 1.5 + 4) / 2 = 3.
       EXPECT_DOUBLE_EQ(GVertex(*mesh, 0)->GetDistance(), (0.5 * d10 + 0.5 * d01 + 1.0 * d11) / 2.0);
     }},
    {"SmoothingKeepsAVertexWithoutFaces",
     [](const orvtest::ScopedScratchCwd&) {
       orvtest::MeshRecords r = orvtest::Octahedron();
       r.points.push_back(orvtest::MakePoint(5, 5, 5));  // used by no face
       auto mesh = orvtest::BuildMesh(r);
       for (unsigned i = 0; i < mesh->GetNbrVertex(); ++i) GVertex(*mesh, i)->SetDistance(i);
       mesh->SmoothingDistanceTransform(0.8, 2);
       // The octahedron takes indices 0 to 5, so the added point is 6. With no faces its weights
       // sum to zero, and dividing by that sum would replace the 6 with NaN.
       EXPECT_EQ(GVertex(*mesh, 6)->GetDistance(), 6.0);
       // Shows that smoothing really ran: vertex 0 starts at 0 and its neighbours are all
       // positive, so averaging must raise it.
       EXPECT_NE(GVertex(*mesh, 0)->GetDistance(), 0.0);
     }},
    {"FarFirstPointSnapsToTheNearestVertex",
     [](const orvtest::ScopedScratchCwd&) {
       // Squared distances above 1e9 from every vertex; the nearest one is the corner (4, 4).
       auto mesh = orvtest::BuildMesh(orvtest::FlatGrid(4));
       // The offset to corner (4, 4) is 30000 on both axes, a squared distance of 1.8e9. A
       // nearest-vertex search starting from 1e9 as its best value would find nothing.
       std::vector<PointCoordinateData> pts = {orvtest::MakePoint(30004, 30004, 0)};
       mesh->ComputeGeodesicDistanceToLandmarkCurve(pts);
       ASSERT_EQ(mesh->LandmarkCurves_.size(), 1u);
       ASSERT_EQ(mesh->LandmarkCurves_.front().size(), 1u);
       EXPECT_EQ(mesh->LandmarkCurves_.front()[0]->GetID(), static_cast<unsigned>(orvtest::GridIndex(4, 4, 4)));
       EXPECT_EQ(mesh->LandmarkFeatures_[orvtest::GridIndex(4, 4, 4)][0], 0.0f);
       // Four unit edges along the grid's side. The gap between the given point and the vertex it
       // snapped to is not added to the distances.
       EXPECT_FLOAT_EQ(mesh->LandmarkFeatures_[orvtest::GridIndex(4, 0, 4)][0], 4.0f);
     }},
    {"SearchWithoutPartnerGivesTheSeed",
     [](const orvtest::ScopedScratchCwd&) {
       // All features 0: every cosine score is undefined, so every grown vertex takes the
       // partner of the vertex that reached it, ultimately a curve vertex.
       MatchPair p;
       // The values are zeroed but two per vertex are kept, because a vertex with fewer features
       // than curves would lead to a refusal instead of a search.
       for (auto& f : p.a->LandmarkFeatures_) f.assign(2, 0.0f);
       orvtest::StdoutOf([&] { p.a->ComputeGeodesicMapping(*p.b, "own.raw", "partner.raw"); });
       const std::string bytes = orvtest::ReadFile("partner.raw");
       // Each vertex takes three 4-byte floats, 12 bytes. The size has to hold before the loop
       // below, since `substr` throws when its start lies past the end.
       ASSERT_EQ(bytes.size(), 12u * p.a->GetNbrVertex());
       std::set<std::string> curvePositions;
       for (const auto& c : p.b->LandmarkCurves_)
         for (Orv_GeodesicVertex* v : c) {
           float xyz[3];
           for (int k = 0; k < 3; ++k) xyz[k] = static_cast<float>(v->GetPosition()[k]);
           // The explicit length matters: the bytes of a float may be zero, and a plain C-string
           // conversion would stop at the first one.
           curvePositions.insert(std::string(reinterpret_cast<const char*>(xyz), 12));
         }
       // Positions are compared as raw bytes, so each record must equal a curve vertex of the
       // other mesh exactly, without tolerance.
       for (unsigned i = 0; i < p.a->GetNbrVertex(); ++i) EXPECT_EQ(curvePositions.count(bytes.substr(12 * i, 12)), 1u) << i;
     }},
    {"OtherMeshWithFewerCurvesIsRefused",
     [](const orvtest::ScopedScratchCwd&) {
       MatchPair p;
       // Only the curve list shrinks; the features still number two per vertex, so the reason must
       // come from comparing curve counts.
       p.b->LandmarkCurves_.pop_back();
       const std::string out = orvtest::StdoutOf([&] { p.a->ComputeGeodesicMapping(*p.b, "own.raw", "partner.raw"); });
       ExpectRefusedWithoutFiles(out, "holds 1 landmark curves, this mesh 2");
       const std::string out2 =
           orvtest::StdoutOf([&] { p.a->ComputeGeodesicMappingRegionByRegion(*p.b, "own.raw", "partner.raw"); });
       // The first refusal left no files behind, so their absence here also speaks for the
       // region-by-region call.
       ExpectRefusedWithoutFiles(out2, "holds 1 landmark curves");
     }},
    {"CurveWithoutVerticesIsRefused",
     [](const orvtest::ScopedScratchCwd& cwd) {
       MatchPair p;
       // Both meshes get the same empty third curve, so their counts agree at 3 and the missing
       // vertices are the sole obstacle. The message counts from zero, hence curve 2.
       for (Orv_GeodesicMesh* m : {p.a.get(), p.b.get()})
         orvtest::StdoutOf([&] { m->ComputeGeodesicDistanceToLandmarkCurve(cwd.Path("missing.line").c_str()); });
       const std::string out = orvtest::StdoutOf([&] { p.a->ComputeGeodesicMapping(*p.b, "own.raw", "partner.raw"); });
       ExpectRefusedWithoutFiles(out, "landmark curve 2 of this mesh has no vertices");
     }},
    {"OtherMeshWithFewerFeaturesIsRefused",
     [](const orvtest::ScopedScratchCwd&) {
       MatchPair p;
       // A single vertex falls short, which a check of the first vertex alone would miss.
       p.b->LandmarkFeatures_[17].pop_back();
       const std::string out = orvtest::StdoutOf([&] { p.a->ComputeGeodesicMapping(*p.b, "own.raw", "partner.raw"); });
       ExpectRefusedWithoutFiles(out, "vertex 17 of the other mesh has fewer than 2 landmark features");
     }},
    {"PositionFileThatCannotBeCreated",
     [](const orvtest::ScopedScratchCwd& cwd) {
       MatchPair p;
       const std::string bad = cwd.Path("no/such/folder/own.raw");
       const std::string out =
           orvtest::StdoutOf([&] { p.a->ComputeGeodesicMapping(*p.b, bad.c_str(), "partner.raw"); });
       EXPECT_EQ(out, "Could not create the matched position file " + bad + "\n");
       // One output that fails to open does not stop the others: the partner positions and the
       // match file are still written in full.
       EXPECT_EQ(orvtest::ReadFile("partner.raw").size(), 12u * p.a->GetNbrVertex());
       EXPECT_TRUE(orvtest::FileExists("landmark_match_res.txt"));
     }},
    {"MatchFileThatCannotBeCreated",
     [](const orvtest::ScopedScratchCwd&) {
       MatchPair p;
       // The match file's name is not a parameter, so the case blocks it with a folder, which
       // cannot be opened for writing whatever the user's permissions.
       ASSERT_EQ(mkdir("landmark_match_res.txt", 0755), 0);  // a folder in the file's place
       const std::string out = orvtest::StdoutOf([&] { p.a->ComputeGeodesicMapping(*p.b, "own.raw", "partner.raw"); });
       EXPECT_EQ(out, "Could not create the landmark match file landmark_match_res.txt\n");
       EXPECT_EQ(orvtest::ReadFile("own.raw").size(), 12u * p.a->GetNbrVertex());
       EXPECT_EQ(orvtest::ReadFile("partner.raw").size(), 12u * p.a->GetNbrVertex());
     }},
    {"CurveDistanceFileThatCannotBeCreated",
     [](const orvtest::ScopedScratchCwd& cwd) {
       auto mesh = orvtest::BuildMesh(orvtest::Icosphere(2));
       const std::string curve = cwd.Path("c.line");
       orvtest::WriteLineObject(curve, orvtest::CircleOnSphere(1, 0, 0, 0, 100));
       ASSERT_EQ(mkdir((curve + "dist.txt").c_str(), 0755), 0);
       // The same curve is listed twice, while the expected text holds the failure message once,
       // between the two progress lines.
       orvtest::WriteFile("list.txt", curve + "\n" + curve + "\n");
       const std::string out = orvtest::StdoutOf([&] { mesh->ComputeDistanceToAllLandmarkCurves("list.txt"); });
       EXPECT_EQ(out, "curve # 0\nCould not create the curve distance file " + curve + "dist.txt\ncurve # 1\n");
       // Both curves still add their feature, so a distance file that fails to open costs neither
       // the distances nor the next curve.
       EXPECT_EQ(mesh->LandmarkFeatures_[0].size(), 2u);
     }},
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// `OpenCase`. Without it, failures would print the parameter as raw bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class GEODESIC_SUITE(LandmarkOpenCases) : public ::testing::TestWithParam<OpenCase> {};

TEST_P(GEODESIC_SUITE(LandmarkOpenCases), SettledWithoutCrashing) {
  // Must outlive the body: a failed ASSERT inside `run` returns from the lambda alone, and `cwd`
  // is destroyed afterwards, at the end of this test.
  orvtest::ScopedScratchCwd cwd("case");
  GetParam().run(cwd);
}

// The extra layer lets `GEODESIC_SUITE(...)` expand first. The googletest macro pastes its suite
// argument into identifiers, and pasted arguments are not expanded, so a direct use would not give
// the name that `TEST_P` registered.
#define ORV_INSTANTIATE(prefix, suite, values, names) INSTANTIATE_TEST_SUITE_P(prefix, suite, values, names)
ORV_INSTANTIATE(Cases, GEODESIC_SUITE(LandmarkOpenCases), ::testing::ValuesIn(kOpenCases),
                [](const ::testing::TestParamInfo<OpenCase>& i) { return std::string(i.param.name); });

}  // namespace
