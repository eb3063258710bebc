// Landmark matching: the four partner searches on hand-set features, the pairing of curve
// vertices, mapping a mesh onto itself and onto a finer one, the region-by-region mapping, and
// the match and position files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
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

// Five curves in general position on the unit sphere: three great circles and two small ones,
// no two of them related by a symmetry of the sphere that maps the others onto themselves.
std::vector<std::vector<PointCoordinateData> > FiveCurves(int n) {
  return {orvtest::CircleOnSphere(1, 0.2, 0.1, 0, n), orvtest::CircleOnSphere(0.3, 1, -0.2, 0, n),
          orvtest::CircleOnSphere(-0.1, 0.4, 1, 0, n), orvtest::CircleOnSphere(1, 1, 1, 0.5, n),
          orvtest::CircleOnSphere(1, -1, 0.5, -0.3, n)};
}

// k circles with axes spread over the sphere (a spiral) and heights in (-0.6, 0.6).
std::vector<std::vector<PointCoordinateData> > ManyCurves(int k, int n) {
  std::vector<std::vector<PointCoordinateData> > c;
  for (int i = 0; i < k; ++i) {
    const double z = 1 - (2.0 * i + 1) / k, r = std::sqrt(1 - z * z), phi = i * 2.399963229728653;
    c.push_back(orvtest::CircleOnSphere(r * std::cos(phi), r * std::sin(phi), z, 0.6 * std::sin(1.7 * i), n));
  }
  return c;
}

void ProcessCurves(Orv_GeodesicMesh& mesh, std::vector<std::vector<PointCoordinateData> > curves) {
  for (auto& c : curves) mesh.ComputeGeodesicDistanceToLandmarkCurve(c);
}

std::vector<float> ReadFloats(const std::string& path) {
  const std::string bytes = orvtest::ReadFile(path);
  std::vector<float> v(bytes.size() / sizeof(float));
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
  return v;
}

bool AreNeighbours(Orv_GeodesicMesh& mesh, unsigned a, unsigned b) {
  Orv::Orv_Vertex* v = mesh.GetVertex(a);
  for (Orv::Orv_VertexIterator it = v->BeginVertexIterator(); it != v->EndVertexIterator(); ++it)
    if ((*it)->GetID() == b) return true;
  return false;
}

// Partner of every vertex of this mesh, recovered from the second position file (positions are
// distinct on the test meshes).
std::vector<unsigned> PartnersFromPositions(Orv_GeodesicMesh& other, const std::vector<float>& xyz) {
  std::map<std::tuple<float, float, float>, unsigned> id;
  for (unsigned j = 0; j < other.GetNbrVertex(); ++j) {
    const Orv::Orv_Vector3D& p = other.GetVertex(j)->GetPosition();
    id.emplace(std::make_tuple(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])), j);
  }
  std::vector<unsigned> partner;
  for (size_t r = 0; r + 2 < xyz.size(); r += 3) {
    auto it = id.find(std::make_tuple(xyz[r], xyz[r + 1], xyz[r + 2]));
    partner.push_back(it != id.end() ? it->second : ~0u);
  }
  return partner;
}

// The match file as (ID, partner) pairs.
std::vector<std::pair<unsigned, unsigned> > ReadMatchFile(const std::string& path) {
  std::istringstream in(orvtest::ReadFile(path));
  std::vector<std::pair<unsigned, unsigned> > lines;
  unsigned a, b;
  while (in >> a >> b) lines.emplace_back(a, b);
  return lines;
}

void ExpectOwnPositions(Orv_GeodesicMesh& mesh, const std::vector<float>& xyz) {
  ASSERT_EQ(xyz.size(), 3u * mesh.GetNbrVertex());
  for (unsigned i = 0; i < mesh.GetNbrVertex(); ++i)
    for (int k = 0; k < 3; ++k) ASSERT_EQ(xyz[3 * i + k], static_cast<float>(mesh.GetVertex(i)->GetPosition()[k]));
}

// ---- Partner searches on two octahedra with hand-set features ----

// Every vertex of mesh gets `fill`; then the listed vertices their own features.
void SetFeatures(Orv_GeodesicMesh& mesh, const std::vector<float>& fill,
                 const std::vector<std::pair<unsigned, std::vector<float> > >& own = {}) {
  mesh.LandmarkFeatures_.assign(mesh.GetNbrVertex(), fill);
  for (const auto& o : own) mesh.LandmarkFeatures_[o.first] = o.second;
}

struct SearchCase {
  const char* name;
  // Sets features and measures of both meshes; candidate c of the list (seed first) is
  // vertex cand[c] of other.
  std::function<void(Orv_GeodesicMesh& self, Orv_GeodesicMesh& other, const std::vector<unsigned>& cand)> setup;
  // 1 cosine, 2 squared difference, 3 region by region (label), 4 by the vertex's label.
  int search;
  int label;
  int expected;  // index in the candidate list, -1 for no partner
};

std::vector<float> Pattern(size_t n, const std::vector<size_t>& idx, float on, float off = 0) {
  std::vector<float> f(n, off);
  for (size_t i : idx) f[i] = on;
  return f;
}

const std::vector<size_t> k600 = {24, 25, 26, 27, 32, 33, 34, 35};

const SearchCase kSearchCases[] = {
    {"CosinePrefersTheProportionalCandidate",
     [](Orv_GeodesicMesh& s, Orv_GeodesicMesh& o, const std::vector<unsigned>& c) {
       SetFeatures(s, {1, 2, 3});
       SetFeatures(o, {5, 5, 5}, {{c[1], {1.1f, 2, 3}}, {c[2], {2, 4, 6}}, {c[3], {0, 0, 1}}});
     },
     1, 0, 2},
    {"SquaredDifferencePrefersTheNearestCandidate",
     [](Orv_GeodesicMesh& s, Orv_GeodesicMesh& o, const std::vector<unsigned>& c) {
       SetFeatures(s, {1, 2, 3});
       SetFeatures(o, {5, 5, 5}, {{c[1], {1.1f, 2, 3}}, {c[2], {2, 4, 6}}, {c[3], {0, 0, 1}}});
     },
     2, 0, 1},
    {"SquaredDifferenceScalesTheOtherMeshBySizeRatio",
     [](Orv_GeodesicMesh& s, Orv_GeodesicMesh& o, const std::vector<unsigned>& c) {
       s.rMatchMeasure_ = 4;  // scale sqrt(4 / 1) = 2
       SetFeatures(s, {2, 4, 6});
       SetFeatures(o, {5, 5, 5}, {{c[1], {2, 4, 6}}, {c[3], {1, 2, 3}}});
     },
     2, 0, 3},
    {"EqualScoresKeepTheSeed",
     [](Orv_GeodesicMesh& s, Orv_GeodesicMesh& o, const std::vector<unsigned>&) {
       SetFeatures(s, {1, 2, 3});
       SetFeatures(o, {1, 2, 3});
     },
     1, 0, 0},
    {"CosineOfZeroFeaturesFindsNoPartner",
     [](Orv_GeodesicMesh& s, Orv_GeodesicMesh& o, const std::vector<unsigned>&) {
       SetFeatures(s, {0, 0, 0});
       SetFeatures(o, {1, 2, 3});
     },
     1, 0, -1},
    {"CostsOfAMillionFindNoPartner",
     [](Orv_GeodesicMesh& s, Orv_GeodesicMesh& o, const std::vector<unsigned>&) {
       SetFeatures(s, {1000, 0, 0});
       SetFeatures(o, {0, 0, 0});
     },
     2, 0, -1},
    {"WeightIndicesBeyondTheFeatureCountAreIgnored",  // label 2 weighs 0, 3, 6, 9, 12-19: here 0, 3
     [](Orv_GeodesicMesh& s, Orv_GeodesicMesh& o, const std::vector<unsigned>& c) {
       SetFeatures(s, {1, 9, 9, 4, 9});
       SetFeatures(o, {0, 9, 9, 0, 9}, {{c[2], {1, 9, 9, 4.5f, 9}}, {c[3], {1, 0, 0, 4, 0}}});
     },
     3, 2, 3},
    {"LabelWithoutWeightsKeepsTheSeed",
     [](Orv_GeodesicMesh& s, Orv_GeodesicMesh& o, const std::vector<unsigned>& c) {
       SetFeatures(s, {1, 2, 3});
       SetFeatures(o, {7, 7, 7}, {{c[2], {1, 2, 3}}});
     },
     3, 4, 0},
    {"Region600UsesItsOwnScale",
     [](Orv_GeodesicMesh& s, Orv_GeodesicMesh& o, const std::vector<unsigned>& c) {
       s.rMatchMeasure600_ = 4;  // scale sqrt(4 / 1) * 1 = 2
       SetFeatures(s, Pattern(36, k600, 2));
       SetFeatures(o, Pattern(36, k600, 9), {{c[1], Pattern(36, k600, 2)}, {c[3], Pattern(36, k600, 1)}});
     },
     3, 600, 3},
    {"Region6WeighsTheSameFeaturesAtTheGeneralScale",
     [](Orv_GeodesicMesh& s, Orv_GeodesicMesh& o, const std::vector<unsigned>& c) {
       s.rMatchMeasure600_ = 4;
       SetFeatures(s, Pattern(36, k600, 2));
       SetFeatures(o, Pattern(36, k600, 9), {{c[1], Pattern(36, k600, 2)}, {c[3], Pattern(36, k600, 1)}});
     },
     3, 6, 1},
    {"VertexLabel3WeighsAllFeatures",
     [](Orv_GeodesicMesh& s, Orv_GeodesicMesh& o, const std::vector<unsigned>& c) {
       GVertex(s, 0)->SetRegionLabel(3);
       SetFeatures(s, {1, 2, 3, 4, 5});
       SetFeatures(o, {0, 0, 0, 0, 0}, {{c[1], {1, 2, 3, 4, 6}}, {c[4], {1, 2, 3, 4, 5}}});
     },
     4, 0, 4},
    {"VertexLabel100WithFewFeaturesKeepsTheSeed",  // its weights start at index 28
     [](Orv_GeodesicMesh& s, Orv_GeodesicMesh& o, const std::vector<unsigned>& c) {
       GVertex(s, 0)->SetRegionLabel(100);
       SetFeatures(s, {1, 2, 3, 4, 5});
       SetFeatures(o, {0, 0, 0, 0, 0}, {{c[4], {1, 2, 3, 4, 5}}});
     },
     4, 0, 0},
    {"VertexLabel1DependsOnTheFeatureCount",  // n <= 28: 0, 3, 6, 9, 12-19
     [](Orv_GeodesicMesh& s, Orv_GeodesicMesh& o, const std::vector<unsigned>& c) {
       GVertex(s, 0)->SetRegionLabel(1);
       SetFeatures(s, Pattern(20, {0, 3, 6, 9}, 1));
       // Candidate 2 agrees on every weighted feature and differs on the others.
       std::vector<float> f = Pattern(20, {1, 2, 4, 5, 7, 8, 10, 11}, 8);
       for (size_t i : {0, 3, 6, 9}) f[i] = 1;
       SetFeatures(o, Pattern(20, {0, 3, 6, 9}, 3), {{c[2], f}});
     },
     4, 0, 2},
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class GEODESIC_SUITE(PartnerSearch) : public ::testing::TestWithParam<SearchCase> {};

TEST_P(GEODESIC_SUITE(PartnerSearch), ChoosesTheExpectedCandidate) {
  const SearchCase& c = GetParam();
  auto self = orvtest::BuildMesh(orvtest::Octahedron());
  auto other = orvtest::BuildMesh(orvtest::Octahedron());
  self->NbrRing_ = 1;  // candidates: the seed, then its four neighbours
  std::list<Orv::Orv_Vertex*> list;
  other->FindNeighborhood(other->GetVertex(0), 1, list);
  std::vector<unsigned> cand;
  for (Orv::Orv_Vertex* v : list) cand.push_back(v->GetID());
  ASSERT_EQ(cand.size(), 5u);
  c.setup(*self, *other, cand);
  Orv_GeodesicVertex* v = GVertex(*self, 0);
  Orv_GeodesicVertex* seed = GVertex(*other, 0);
  Orv_GeodesicVertex* got = nullptr;
  switch (c.search) {
    case 1: got = self->FindBestLocalMatch(v, seed, *other); break;
    case 2: got = self->FindBestLocalMatch2(v, seed, *other); break;
    case 3: got = self->FindBestLocalMatchRegionByRegion(v, seed, *other, c.label); break;
    default: got = self->FindBestLocalMatchWithRegionLabel(v, seed, *other); break;
  }
  if (c.expected < 0) {
    EXPECT_EQ(got, nullptr);
  } else {
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->GetID(), cand[c.expected]);
  }
}

#define ORV_INSTANTIATE(prefix, suite, values, names) INSTANTIATE_TEST_SUITE_P(prefix, suite, values, names)
ORV_INSTANTIATE(Cases, GEODESIC_SUITE(PartnerSearch), ::testing::ValuesIn(kSearchCases),
                [](const ::testing::TestParamInfo<SearchCase>& i) { return std::string(i.param.name); });

// The whole feature-weight tables and scales of the two weighted searches, probed on two
// octahedra. Index k is weighted when a seed differing from v only at k loses to a candidate
// equal to v; the scale shows as the candidate whose features, times the scale, give v's.
struct WeightRow {
  bool byVertexLabel;  // FindBestLocalMatchWithRegionLabel, else FindBestLocalMatchRegionByRegion
  int label;
  size_t n;
  std::vector<std::pair<size_t, size_t> > weighted;  // index ranges lo..hi
  int scale;                                         // 1 general, 2 that of label 100, 3 of 600
};

const WeightRow kWeightRows[] = {
    {false, 600, 36, {{24, 27}, {32, 35}}, 3},
    {false, 100, 36, {{12, 15}, {28, 31}}, 2},
    {false, 1, 36, {{12, 15}, {28, 31}}, 1},
    {false, 6, 36, {{24, 27}, {32, 35}}, 1},
    {false, 2, 36, {{0, 0}, {3, 3}, {6, 6}, {9, 9}, {12, 19}}, 1},
    {false, 3, 36, {{1, 1}, {4, 4}, {7, 7}, {10, 10}, {16, 23}}, 1},
    {false, 5, 36, {{2, 2}, {5, 5}, {8, 8}, {11, 11}, {20, 27}}, 1},
    {false, 4, 36, {}, 1},
    {false, 1, 20, {{12, 15}}, 1},
    {true, 100, 36, {{28, 31}}, 1},
    {true, 600, 36, {{32, 35}}, 1},
    {true, 1, 36, {{12, 15}, {28, 31}}, 1},
    {true, 6, 36, {{24, 27}, {32, 35}}, 1},
    {true, 1, 29, {{12, 15}, {28, 28}}, 1},
    {true, 600, 29, {}, 1},
    {true, 1, 28, {{0, 0}, {3, 3}, {6, 6}, {9, 9}, {12, 19}}, 1},
    {true, 6, 28, {{2, 2}, {5, 5}, {8, 8}, {11, 11}, {20, 27}}, 1},
    {true, 100, 28, {}, 1},
    {true, 2, 36, {{0, 0}, {3, 3}, {6, 6}, {9, 9}, {12, 19}}, 1},
    {true, 3, 36, {{0, 35}}, 1},
    {true, 3, 7, {{0, 6}}, 1},
    {true, 5, 36, {{2, 2}, {5, 5}, {8, 8}, {11, 11}, {20, 27}}, 1},
    {true, 0, 36, {}, 1},
};

TEST(GEODESIC_SUITE(WeightedPartnerSearch), WeightTablesAndScalesFollowTheLabel) {
  auto self = orvtest::BuildMesh(orvtest::Octahedron());
  auto other = orvtest::BuildMesh(orvtest::Octahedron());
  self->NbrRing_ = 1;
  std::list<Orv::Orv_Vertex*> list;
  other->FindNeighborhood(other->GetVertex(0), 1, list);
  std::vector<unsigned> cand;
  for (Orv::Orv_Vertex* v : list) cand.push_back(v->GetID());
  ASSERT_EQ(cand.size(), 5u);
  // General scale 1, that of label 100 sqrt(4 / 1) * 1 = 2, that of label 600 sqrt(1) * 3 = 3.
  self->rMatchMeasure_ = other->rMatchMeasure_ = 1;
  self->rMatchMeasure100_ = 4;
  other->rMatchMeasure100_ = 1;
  self->rMatchFactor100_ = 1;
  self->rMatchMeasure600_ = other->rMatchMeasure600_ = 1;
  self->rMatchFactor600_ = 3;
  Orv_GeodesicVertex* v = GVertex(*self, 0);
  Orv_GeodesicVertex* seed = GVertex(*other, 0);
  for (const WeightRow& r : kWeightRows) {
    SCOPED_TRACE(std::string(r.byVertexLabel ? "vertex label " : "label ") + std::to_string(r.label) + ", n " +
                 std::to_string(r.n));
    v->SetRegionLabel(r.byVertexLabel ? r.label : 0);
    auto search = [&]() -> int {
      Orv_GeodesicVertex* got = r.byVertexLabel ? self->FindBestLocalMatchWithRegionLabel(v, seed, *other)
                                                : self->FindBestLocalMatchRegionByRegion(v, seed, *other, r.label);
      for (size_t c = 0; c < cand.size(); ++c)
        if (got != nullptr && got->GetID() == cand[c]) return static_cast<int>(c);
      return -1;
    };
    std::vector<size_t> expected, got;
    for (const auto& range : r.weighted)
      for (size_t k = range.first; k <= range.second; ++k) expected.push_back(k);
    for (size_t k = 0; k < r.n; ++k) {
      SetFeatures(*self, std::vector<float>(r.n, 0));
      SetFeatures(*other, std::vector<float>(r.n, 0), {{cand[0], Pattern(r.n, {k}, 1)}});
      if (search() == 1) got.push_back(k);
    }
    EXPECT_EQ(got, expected);
    // Candidates 1, 2, 3 match v's features 6 at the scales 1, 2 and 3; the seed matches none.
    SetFeatures(*self, std::vector<float>(r.n, 6));
    SetFeatures(*other, std::vector<float>(r.n, 5),
                {{cand[1], std::vector<float>(r.n, 6)}, {cand[2], std::vector<float>(r.n, 3)},
                 {cand[3], std::vector<float>(r.n, 2)}});
    EXPECT_EQ(search(), expected.empty() ? 0 : r.scale);
  }
}

}  // namespace

// ---- Mappings ----

// A mesh mapped onto itself (a copy, or the very same object) over five curves that are not
// proportional: almost every vertex finds itself and the rest a neighbour; the curve vertices
// pair with themselves; the files have their sizes and the first holds the mesh's positions.
class GEODESIC_SUITE(SelfMapping) : public ::testing::TestWithParam<bool> {};

TEST_P(GEODESIC_SUITE(SelfMapping), AlmostEveryVertexFindsItself) {
  const bool sameObject = GetParam();
  orvtest::ScopedScratchCwd cwd(sameObject ? "same" : "copy");
  const orvtest::MeshRecords records = orvtest::Icosphere(5);
  auto mesh = orvtest::BuildMesh(records);
  auto copy = orvtest::BuildMesh(records);
  Orv_GeodesicMesh& other = sameObject ? *mesh : *copy;
  const int n = static_cast<int>(8 * kPi / orvtest::MeanEdgeLength(*mesh));
  ProcessCurves(*mesh, FiveCurves(n));
  if (!sameObject) ProcessCurves(other, FiveCurves(n));

  const std::string out = orvtest::StdoutOf([&] { mesh->ComputeGeodesicMapping(other, "own.raw", "partner.raw"); });
  EXPECT_EQ(out, "");
  EXPECT_TRUE(mesh->MatchQueue_.empty());
  EXPECT_TRUE(other.MatchQueue_.empty());
  const unsigned nV = mesh->GetNbrVertex();
  EXPECT_EQ(orvtest::ReadFile("own.raw").size(), 12u * nV);
  EXPECT_EQ(orvtest::ReadFile("partner.raw").size(), 12u * nV);
  ExpectOwnPositions(*mesh, ReadFloats("own.raw"));

  const std::vector<unsigned> partner = PartnersFromPositions(other, ReadFloats("partner.raw"));
  unsigned self = 0;
  for (unsigned i = 0; i < nV; ++i) {
    if (partner[i] == i) {
      ++self;
    } else {
      EXPECT_TRUE(AreNeighbours(*mesh, i, partner[i])) << i << " -> " << partner[i];
    }
  }
  const double percent = 100.0 * self / nV;
  RecordProperty("self_percent", std::to_string(percent));
  std::printf("%u of %u vertices (%.3f%%) map onto themselves\n", self, nV, percent);
  EXPECT_GE(percent, 99.0);

  size_t curveVertices = 0;
  for (const auto& c : mesh->LandmarkCurves_) curveVertices += c.size();
  const auto lines = ReadMatchFile("landmark_match_res.txt");
  EXPECT_EQ(lines.size(), curveVertices);
  EXPECT_EQ(orvtest::CountLines(orvtest::ReadFile("landmark_match_res.txt")), curveVertices);
  for (const auto& l : lines) EXPECT_EQ(l.first, l.second);
}

ORV_INSTANTIATE(Meshes, GEODESIC_SUITE(SelfMapping), ::testing::Bool(),
                [](const ::testing::TestParamInfo<bool>& i) { return std::string(i.param ? "SameObject" : "Copy"); });

// Curves of different lengths pair vertex i of the curve of nA vertices with vertex
// floor(i nB / nA) of the other; landmark vertices keep exactly that partner, and the grown
// partners of a coarse sphere on a finer one lie near the vertices themselves.
TEST(GEODESIC_SUITE(Mapping), CurveVerticesPairByRelativePositionAcrossResolutions) {
  orvtest::ScopedScratchCwd cwd("resolutions");
  auto coarse = orvtest::BuildMesh(orvtest::Icosphere(3));
  auto fine = orvtest::BuildMesh(orvtest::Icosphere(4));
  const int n = static_cast<int>(8 * kPi / orvtest::MeanEdgeLength(*fine));
  ProcessCurves(*coarse, FiveCurves(n));
  ProcessCurves(*fine, FiveCurves(n));
  orvtest::StdoutOf([&] { coarse->ComputeGeodesicMapping(*fine, "own.raw", "partner.raw"); });

  std::vector<std::pair<unsigned, unsigned> > expected;
  std::vector<unsigned> lastPartner(coarse->GetNbrVertex(), ~0u);
  auto itB = fine->LandmarkCurves_.begin();
  for (const auto& A : coarse->LandmarkCurves_) {
    const auto& B = *itB++;
    ASSERT_LT(A.size(), B.size());
    for (size_t i = 0; i < A.size(); ++i) {
      const size_t j = i * B.size() / A.size();
      expected.emplace_back(A[i]->GetID(), B[j]->GetID());
      lastPartner[A[i]->GetID()] = B[j]->GetID();
    }
  }
  // A vertex on two curves keeps the partner of its last occurrence, on every one of its lines.
  for (auto& e : expected) e.second = lastPartner[e.first];
  EXPECT_EQ(ReadMatchFile("landmark_match_res.txt"), expected);

  const std::vector<float> own = ReadFloats("own.raw"), mapped = ReadFloats("partner.raw");
  ASSERT_EQ(mapped.size(), 3u * coarse->GetNbrVertex());
  const double edge = orvtest::MeanEdgeLength(*coarse);
  double worst = 0, mean = 0;
  for (unsigned i = 0; i < coarse->GetNbrVertex(); ++i) {
    const double d = std::sqrt(std::pow(own[3 * i] - mapped[3 * i], 2) + std::pow(own[3 * i + 1] - mapped[3 * i + 1], 2) +
                               std::pow(own[3 * i + 2] - mapped[3 * i + 2], 2));
    worst = std::max(worst, d);
    mean += d / coarse->GetNbrVertex();
  }
  std::printf("coarse onto fine: mean %.3f, worst %.3f coarse edge lengths\n", mean / edge, worst / edge);
  EXPECT_LT(mean, 0.5 * edge);
  EXPECT_LT(worst, 4.0 * edge);  // the pairing along a curve may lag by a vertex or two
}

// A component without curve vertices is never reached: its vertices keep partner 0, whose
// position fills their records of the second file.
TEST(GEODESIC_SUITE(Mapping), UnreachedComponentKeepsPartnerZero) {
  orvtest::ScopedScratchCwd cwd("component");
  const orvtest::MeshRecords records = orvtest::TwoComponents();
  auto mesh = orvtest::BuildMesh(records);
  auto copy = orvtest::BuildMesh(records);
  ProcessCurves(*mesh, FiveCurves(300));
  ProcessCurves(*copy, FiveCurves(300));
  orvtest::StdoutOf([&] { mesh->ComputeGeodesicMapping(*copy, "own.raw", "partner.raw"); });
  const std::vector<float> mapped = ReadFloats("partner.raw");
  ASSERT_EQ(mapped.size(), 3u * mesh->GetNbrVertex());
  for (unsigned i = 162; i < mesh->GetNbrVertex(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mapped[3 * i + k], static_cast<float>(copy->GetVertex(0)->GetPosition()[k])) << i;
  EXPECT_NE(mapped[3 * 1], mapped[0]);  // vertex 1 is reached and keeps its own partner
}

// Region by region: every label of the table keeps the partner of its own pass (here the
// vertex itself, with 36 curves so that every weight set has features), a label outside the
// table gets partner 0, and the vertex count is printed after the files are written.
TEST(GEODESIC_SUITE(Mapping), RegionByRegionKeepsThePassOfEachLabel) {
  orvtest::ScopedScratchCwd cwd("regions");
  const orvtest::MeshRecords records = orvtest::Icosphere(3);
  auto mesh = orvtest::BuildMesh(records);
  auto copy = orvtest::BuildMesh(records);
  const int n = static_cast<int>(8 * kPi / orvtest::MeanEdgeLength(*mesh));
  ProcessCurves(*mesh, ManyCurves(36, n));
  ProcessCurves(*copy, ManyCurves(36, n));
  const int labels[8] = {100, 1, 2, 3, 5, 6, 600, 7};
  const unsigned nV = mesh->GetNbrVertex();
  for (unsigned i = 0; i < nV; ++i) {
    const Orv::Orv_Vector3D& p = mesh->GetVertex(i)->GetPosition();
    const int sector = static_cast<int>(std::floor((std::atan2(p[1], p[0]) + kPi) / (2 * kPi) * 8)) % 8;
    GVertex(*mesh, i)->SetRegionLabel(labels[sector]);
  }
  const std::string out =
      orvtest::StdoutOf([&] { mesh->ComputeGeodesicMappingRegionByRegion(*copy, "own.raw", "partner.raw"); });
  EXPECT_EQ(out, "the number of vertices: " + std::to_string(nV) + "\n");
  ExpectOwnPositions(*mesh, ReadFloats("own.raw"));
  const std::vector<unsigned> partner = PartnersFromPositions(*copy, ReadFloats("partner.raw"));
  ASSERT_EQ(partner.size(), nV);
  unsigned labelled = 0, self = 0;
  for (unsigned i = 0; i < nV; ++i) {
    if (GVertex(*mesh, i)->GetRegionLabel() == 7) {
      EXPECT_EQ(partner[i], 0u) << i;
    } else {
      ++labelled;
      self += partner[i] == i;
    }
  }
  EXPECT_GT(labelled, nV / 2);
  EXPECT_GE(100.0 * self / labelled, 99.0) << self << " of " << labelled;
  for (const auto& l : ReadMatchFile("landmark_match_res.txt"))
    EXPECT_EQ(l.second, GVertex(*mesh, l.first)->GetRegionLabel() == 7 ? 0u : l.first);
}
