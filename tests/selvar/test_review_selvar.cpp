// Conformance checks of the Selvar program: the exact layout of its standard output, the
// eigenfunction files of a run whose last order takes no step, and the storage rule of the
// point-to-triangle distance.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ClosestPoint2Triangle.h"
#include "MeshFixtures.h"
#include "SelvarFixtures.h"
#include "SelvarRunSupport.h"
#include "orv_run.h"

using selvarrun::RunFiles;
using selvarrun::RunSettings;

namespace {

#ifdef SELVAR_SMALL_E2E
const int kLevel = 1;  // 42 vertices
#else
const int kLevel = 2;  // 162 vertices
#endif

orvtest::RunResult RunSelvar(const std::vector<std::string>& args) { return orvtest::Run(SELVAR_EXE, args); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Digits of the "MinCase: " line (least significant first).
std::vector<int> MinCaseDigits(const std::string& out) {
  std::vector<int> digits;
  const std::size_t at = out.find("MinCase: ");
  if (at == std::string::npos) return digits;
  std::istringstream in(out.substr(at + 9, out.find('\n', at) - at - 9));
  int d;
  while (in >> d) digits.push_back(d);
  return digits;
}

// Standard output of a run, line by line: "MinCase: " with k digits each followed by a blank,
// then per order "Current EigenOrder = k" and one progress line per step:
// "<step>:Source Max Data Gradient: <m>[Target Max Data Gradient: <m>]  Total Energy: <e> Delta:<d>".
TEST(ReviewSelvar, StandardOutputLayout) {
  const std::string dir = orvtest::ScratchDir("review_stdout");
  selvarrun::WriteMeshFile(dir + "/e.obj", selvartest::EllipsoidBump(kLevel));
  const std::string number = "-?[0-9.]+(e[-+][0-9]+)?";
  struct Case {
    int count;            // argument count
    bool targetPart;      // progress lines carry the target gradient
  };
  for (const Case c : {Case{17, true}, Case{18, false}}) {
    SCOPED_TRACE("arguments " + std::to_string(c.count));
    RunSettings s;
    s.source = s.target = dir + "/e.obj";
    s.startOrder = 2;
    s.maxOrder = 4;
    s.numSteps = 2;
    s.finalSteps = 1;
    const RunFiles f(orvtest::ScratchDir("review_stdout_" + std::to_string(c.count)));
    const orvtest::RunResult r = RunSelvar(s.Args(f, c.count));  // argument 18 is "1"
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> lines = Lines(r.out);
    const std::regex progress("^([0-9]+):Source Max Data Gradient: " + number +
                              (c.targetPart ? "Target Max Data Gradient: " + number : std::string()) +
                              "  Total Energy: " + number + " Delta:" + number + "$");
    const std::vector<std::string> expectHeads = {"MinCase: ", "Current EigenOrder = 2", "0", "1",
                                                  "Current EigenOrder = 4", "0"};
    ASSERT_EQ(lines.size(), expectHeads.size()) << r.out;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("^MinCase: [01] [01] $"))) << lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (expectHeads[i].rfind("Current", 0) == 0) {
        EXPECT_EQ(lines[i], expectHeads[i]);
      } else {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, progress)) << lines[i];
        EXPECT_EQ(m[1].str(), expectHeads[i]);
      }
    }
  }
}

// With no step at the last order the eigenfunction files hold the eigenvectors of the last
// solve in the solver's order and sign: the sign choices of the sign search live only in the
// tables (and in the maps computed from them) and do not reach the written eigenfunctions.
// Source and target are one surface, so target eigenfunction i equals source eigenfunction i
// up to its sign, and the sign search picks digit 0 exactly where the two solves disagree.
TEST(ReviewSelvar, NoStepOutputsKeepTheSolverEigenfunctions) {
  const std::string dir = orvtest::ScratchDir("review_nostep");
  selvarrun::WriteMeshFile(dir + "/e.obj", selvartest::EllipsoidBump(kLevel));
  orvtest::MeshRecords mesh;
  ASSERT_TRUE(selvarrun::ReadMeshFile(dir + "/e.obj", mesh));
  const std::size_t n = mesh.points.size();
  bool sawNegatedCase = false;
  for (int order : {3, 4, 5}) {
    SCOPED_TRACE("order " + std::to_string(order));
    RunSettings s;
    s.source = s.target = dir + "/e.obj";
    s.startOrder = s.maxOrder = order;
    s.finalSteps = 0;
    const RunFiles f(orvtest::ScratchDir("review_nostep_" + std::to_string(order)));
    const orvtest::RunResult r = RunSelvar(s.Args(f));
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<int> digits = MinCaseDigits(r.out);
    ASSERT_EQ(digits.size(), static_cast<std::size_t>(order)) << r.out;
    const std::vector<double> se = selvarrun::ReadDoubles(f.sourceEF), te = selvarrun::ReadDoubles(f.targetEF);
    ASSERT_EQ(se.size(), order * n);
    ASSERT_EQ(te.size(), order * n);
    for (int i = 0; i < order; ++i) {
      double dot = 0.0, ss = 0.0, tt = 0.0;
      for (std::size_t v = 0; v < n; ++v) {
        dot += se[i * n + v] * te[i * n + v];
        ss += se[i * n + v] * se[i * n + v];
        tt += te[i * n + v] * te[i * n + v];
      }
      const double cosine = dot / std::sqrt(ss * tt);
      // The written source eigenfunction has the solver's sign: opposite to the target's
      // where the search chose digit 0.
      EXPECT_NEAR(cosine, digits[static_cast<std::size_t>(i)] == 1 ? 1.0 : -1.0, 1e-6) << "eigenfunction " << i + 1;
      if (digits[static_cast<std::size_t>(i)] == 0) sawNegatedCase = true;
    }
    // The maps follow the tables, so each vertex still lands on itself.
    for (const std::string& map : {f.s2tMap, f.t2sMap}) {
      const std::vector<selvarrun::MapRecord> rec = selvarrun::ReadMap(map);
      ASSERT_EQ(rec.size(), n);
      int wrong = 0;
      for (std::size_t v = 0; v < n; ++v) {
        const TriangleFaceData& tri = mesh.faces[static_cast<std::size_t>(rec[v].face)];
        bool ok = false;
        for (int m = 0; m < 3; ++m)
          if (tri.v[m] == static_cast<int>(v) && rec[v].w[m] >= 1.0 - 1e-9) ok = true;
        if (!ok) ++wrong;
      }
      EXPECT_EQ(wrong, 0) << map;
    }
  }
  // The check means something only when one solve's sign differed from the other's.
  EXPECT_TRUE(sawNegatedCase);
}

// The closest point is stored into `closest` as by assigning a freshly computed vector: a
// vector that shared closest's storage before the call (the search keeps its best point that
// way) keeps its values.
TEST(ReviewSelvar, ClosestPointDoesNotWriteIntoSharedStorage) {
  auto vec = [](std::initializer_list<double> x) {
    Orv::Orv_VectorND v(static_cast<unsigned>(x.size()));
    unsigned i = 0;
    for (double e : x) v.SetData(i++, e);
    return v;
  };
  Orv::Orv_VectorND v0 = vec({0, 0, 0}), v1 = vec({1, 0, 0}), v2 = vec({0, 1, 0});
  Orv::Orv_VectorND first = vec({0.25, 0.25, 0.5}), second = vec({2.0, -0.5, 0.0});
  ClosestPoint2Triangle solver;
  Orv::Orv_VectorND closest(3), kept;
  Orv::Orv_Vector3D b;
  solver.ComputeSolution(v0, v1, v2, first, closest, b);
  kept = closest;  // shares the storage of the first result
  solver.ComputeSolution(v0, v1, v2, second, closest, b);
  const double expectFirst[3] = {0.25, 0.25, 0.0}, expectSecond[3] = {1.0, 0.0, 0.0};
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(kept.GetData(i), expectFirst[i]) << i;
    EXPECT_EQ(closest.GetData(i), expectSecond[i]) << i;
  }
  // Unshared storage of the right length is reused in place.
  kept.Reset(3);
  Orv::Orv_VectorND alias = closest;
  alias.Reset(3);
  solver.ComputeSolution(v0, v1, v2, first, closest, b);
  EXPECT_EQ(closest.GetData(0), 0.25);
}

}  // namespace
