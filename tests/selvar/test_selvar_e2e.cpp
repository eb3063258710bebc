// End-to-end runs of the Selvar program on small generated surfaces, and the exact layout
// of its standard output and eigenfunction files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "MeshFixtures.h"
#include "SelvarFixtures.h"
#include "SelvarRunSupport.h"
#include "orv_run.h"

using selvarrun::RunFiles;
using selvarrun::RunSettings;

namespace {

// Sanitizer builds run the same checks on the next smaller surfaces.
#ifdef SELVAR_SMALL_E2E
const int kLevel = 1;          // 42 vertices
const int kIdentityLevel = 2;  // 162
#else
const int kLevel = 2;          // 162 vertices
const int kIdentityLevel = 4;  // 2562
#endif

const char* const kUsage =
    "Missing Parameters \n"
    "Usage: " SELVAR_EXE
    " SourceMesh.obj TargetMesh.obj SourceInitW.raw TargetInitW.raw MaxEigenOrder(the number of eigenfunctions to "
    "use)  StartEigenOrder DeltaT NumSteps FinalNumSteps SourceEF.raw TargetEF.raw SourceWeight.raw "
    "TargetWeight.raw S2T.obj T2S.obj [optional] S2TMap.raw T2SMap.raw MoveSourceOnlyFlag\n\n";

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

// Writes the records and reads them back, so that the test sees the coordinates the program
// reads (six significant digits).
orvtest::MeshRecords WriteInput(const std::string& path, const orvtest::MeshRecords& m) {
  selvarrun::WriteMeshFile(path, m);
  orvtest::MeshRecords back;
  selvarrun::ReadMeshFile(path, back);
  return back;
}

bool FaceHasVertex(const TriangleFaceData& f, int v, int& corner) {
  for (int m = 0; m < 3; ++m)
    if (f.v[m] == v) {
      corner = m;
      return true;
    }
  return false;
}

double MeanEdgeLength(const orvtest::MeshRecords& m) {
  double sum = 0.0;
  for (const TriangleFaceData& f : m.faces)
    for (int e = 0; e < 3; ++e) {
      const float* a = m.points[f.v[e]].p;
      const float* b = m.points[f.v[(e + 1) % 3]].p;
      sum += std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    }
  return sum / (3.0 * m.faces.size());
}

bool NoFilesIn(const RunFiles& f) {
  for (const std::string& p : f.All())
    if (orvtest::FileExists(p)) return false;
  return true;
}

// The same surface as source and target: every vertex lands on itself.
TEST(SelvarEndToEnd, IdentityMapsEveryVertexOntoItself) {
  const std::string dir = orvtest::ScratchDir("identity");
  const orvtest::MeshRecords mesh = WriteInput(dir + "/e.obj", selvartest::EllipsoidBump(kIdentityLevel));
  RunSettings s;
  s.source = s.target = dir + "/e.obj";
  const RunFiles f(dir);
  const orvtest::RunResult r = RunSelvar(s.Args(f));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Current EigenOrder = 3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Current EigenOrder = 8\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.rfind("MinCase: ", 0), 0u) << r.out;
  const auto energies = selvarrun::EnergiesByOrder(r.out);
  ASSERT_EQ(energies.size(), 2u) << r.out;
  for (const auto& order : energies) {
    ASSERT_EQ(order.size(), 2u) << r.out;
    for (double e : order) EXPECT_LT(e, 1e-20) << r.out;
  }

  selvarrun::ExpectRunInvariants(f, mesh, mesh, 8);
  for (const std::string& map : {f.s2tMap, f.t2sMap}) {
    const std::vector<selvarrun::MapRecord> rec = selvarrun::ReadMap(map);
    ASSERT_EQ(rec.size(), mesh.points.size());
    for (std::size_t v = 0; v < rec.size(); ++v) {
      int corner = -1;
      ASSERT_TRUE(FaceHasVertex(mesh.faces[rec[v].face], static_cast<int>(v), corner)) << map << " vertex " << v;
      EXPECT_GE(rec[v].w[corner], 1.0 - 1e-9) << map << " vertex " << v;
    }
  }
  for (const std::string& moved : {f.s2t, f.t2s}) {
    orvtest::MeshRecords m;
    ASSERT_TRUE(selvarrun::ReadMeshFile(moved, m));
    ASSERT_EQ(m.points.size(), mesh.points.size());
    for (std::size_t v = 0; v < m.points.size(); ++v)
      for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(m.points[v].p[a], mesh.points[v].p[a], 5e-6 * std::fabs(mesh.points[v].p[a]) + 1e-7);
  }
  for (const std::string& w : {f.sourceW, f.targetW})
    for (double x : selvarrun::ReadDoubles(w)) ASSERT_NEAR(x, 1.0, 1e-9) << w;
}

// A rigidly rotated, uniformly scaled and moved copy of `base` with its vertices and faces
// shuffled (and each face's corners rotated, orientation kept): base vertex v is vertex
// perm[v] of the copy.
orvtest::MeshRecords ShuffledCopy(const orvtest::MeshRecords& base, unsigned seed, std::vector<int>& perm) {
  const int n = static_cast<int>(base.points.size());
  std::mt19937 rng(seed);
  perm.resize(n);
  std::iota(perm.begin(), perm.end(), 0);
  std::shuffle(perm.begin(), perm.end(), rng);
  orvtest::MeshRecords copy;
  copy.points.resize(n);
  const double c = std::cos(0.7), s = std::sin(0.7), c2 = std::cos(-0.4), s2 = std::sin(-0.4), scale = 2.5;
  for (int v = 0; v < n; ++v) {
    const float* p = base.points[v].p;
    const double x = c * p[0] - s * p[1], y = s * p[0] + c * p[1], z = p[2];  // about z
    const double x2 = x, y2 = c2 * y - s2 * z, z2 = s2 * y + c2 * z;          // then about x
    copy.points[perm[v]] = orvtest::MakePoint(scale * x2 + 3.0, scale * y2 - 1.0, scale * z2 + 0.5);
  }
  for (const TriangleFaceData& t : base.faces) {
    const int r = static_cast<int>(copy.faces.size()) % 3;
    copy.faces.push_back(orvtest::MakeTriangle(perm[t.v[r]], perm[t.v[(r + 1) % 3]], perm[t.v[(r + 2) % 3]]));
  }
  std::shuffle(copy.faces.begin(), copy.faces.end(), rng);
  return copy;
}

// Runs Selvar between `base` and its shuffled copy and counts, per direction, the vertices
// whose image is not their partner (weight at least 0.99 on the partner's corner).
void ExpectMapsOntoPartners(const std::string& dir, const orvtest::MeshRecords& base, int maxOrder) {
  std::vector<int> perm;
  const orvtest::MeshRecords S = WriteInput(dir + "/s.obj", base);
  const orvtest::MeshRecords T = WriteInput(dir + "/t.obj", ShuffledCopy(base, 7, perm));
  const int n = static_cast<int>(base.points.size());
  RunSettings st;
  st.source = dir + "/s.obj";
  st.target = dir + "/t.obj";
  st.maxOrder = maxOrder;
  st.numSteps = 1;
  st.finalSteps = 1;
  const RunFiles f(dir);
  const orvtest::RunResult r = RunSelvar(st.Args(f));
  ASSERT_EQ(r.status, 0) << r.out;
  selvarrun::ExpectRunInvariants(f, S, T, maxOrder);

  std::vector<int> inverse(n);
  for (int v = 0; v < n; ++v) inverse[perm[v]] = v;
  struct Side {
    std::string map;
    const orvtest::MeshRecords* to;
    const std::vector<int>* partner;
  };
  for (const Side& side : {Side{f.s2tMap, &T, &perm}, Side{f.t2sMap, &S, &inverse}}) {
    const std::vector<selvarrun::MapRecord> rec = selvarrun::ReadMap(side.map);
    ASSERT_EQ(static_cast<int>(rec.size()), n);
    int wrong = 0;
    for (int v = 0; v < n; ++v) {
      int corner = -1;
      const bool onFace = FaceHasVertex(side.to->faces[rec[v].face], (*side.partner)[v], corner);
      if (!onFace || rec[v].w[corner] < 0.99) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << side.map;
  }
}

// A rigidly rotated, uniformly scaled copy with vertices and faces shuffled: the maps send each
// vertex to its partner.
TEST(SelvarEndToEnd, RotatedScaledShuffledCopyMapsOntoPartners) {
  ExpectMapsOntoPartners(orvtest::ScratchDir("rotated"), selvartest::EllipsoidBump(kLevel), 6);
}

// The same on a real scanned surface (a hand of 1,197 vertices, irregular triangles).
TEST(SelvarEndToEnd, RealHandMapsOntoItsShuffledCopy) {
  const std::string path = orvtest::SharedData("meshes_polyobj/cgal_hand.obj");
  if (path.empty()) GTEST_SKIP() << "shared data absent";
#ifdef SELVAR_SMALL_E2E
  GTEST_SKIP() << "a 1,197-vertex run is left to the normal build";
#endif
  orvtest::MeshRecords hand;
  ASSERT_TRUE(selvarrun::ReadMeshFile(path, hand));
  ExpectMapsOntoPartners(orvtest::ScratchDir("hand"), hand, 6);
}

// Two resolutions of one surface: the images lie near the true positions, and the energy does
// not rise over an order's steps.
TEST(SelvarEndToEnd, TwoResolutionsMatchNearTheTruePositions) {
  const std::string dir = orvtest::ScratchDir("resolutions");
  const orvtest::MeshRecords S = WriteInput(dir + "/coarse.obj", selvartest::EllipsoidBump(kLevel));
  const orvtest::MeshRecords T = WriteInput(dir + "/fine.obj", selvartest::EllipsoidBump(kLevel + 1));
  RunSettings st;
  st.source = dir + "/coarse.obj";
  st.target = dir + "/fine.obj";
  st.deltaT = "0.02";
  st.numSteps = 2;
  st.finalSteps = 4;
  const RunFiles f(dir);
  const orvtest::RunResult r = RunSelvar(st.Args(f));
  ASSERT_EQ(r.status, 0) << r.out;
  selvarrun::ExpectRunInvariants(f, S, T, 8);

  for (const auto& energies : selvarrun::EnergiesByOrder(r.out))
    for (std::size_t i = 1; i < energies.size(); ++i)
      EXPECT_LE(energies[i], energies[i - 1] * (1 + 1e-5)) << r.out;

  // The fine icosphere holds the coarse one's vertices first, at the same positions.
  const double limit = 2.0 * MeanEdgeLength(T);
  for (const std::string& moved : {f.s2t, f.t2s}) {
    orvtest::MeshRecords m;
    ASSERT_TRUE(selvarrun::ReadMeshFile(moved, m));
    const orvtest::MeshRecords& own = moved == f.s2t ? S : T;
    int near = 0;
    for (std::size_t v = 0; v < m.points.size(); ++v) {
      double d2 = 0.0;
      for (int a = 0; a < 3; ++a) d2 += (m.points[v].p[a] - own.points[v].p[a]) * (m.points[v].p[a] - own.points[v].p[a]);
      if (std::sqrt(d2) <= limit) ++near;
    }
    EXPECT_GE(near, 0.95 * m.points.size()) << moved << ": " << near << " of " << m.points.size();
  }
}

// A short run between two different shapes, the target with non-uniform initial weights.
struct ShortRun {
  std::string dir;
  orvtest::MeshRecords S, T;
  std::string targetWeights;
  RunSettings settings;
  explicit ShortRun(const std::string& tag) : dir(orvtest::ScratchDir(tag)) {
    S = WriteInput(dir + "/s.obj", selvartest::EllipsoidBump(kLevel));
    T = WriteInput(dir + "/t.obj", selvartest::OtherShape(kLevel));
    targetWeights = selvarrun::Bytes(selvartest::SmoothWeights(T));
    orvtest::WriteFile(dir + "/tw0.raw", targetWeights);
    settings.source = dir + "/s.obj";
    settings.target = dir + "/t.obj";
    settings.targetW = dir + "/tw0.raw";
    settings.maxOrder = 4;
    settings.startOrder = 3;
    settings.numSteps = 1;
    settings.finalSteps = 2;
  }
};

// The argument count decides the maps and the move-source-only flag.
TEST(SelvarEndToEnd, ArgumentCountDecidesMapsAndFlag) {
  struct Case {
    int count;
    const char* flag;  // argument 18 when count >= 18
    bool maps;
    bool targetMoves;
  };
  const Case cases[] = {{15, "", false, true}, {16, "", false, true}, {17, "", true, true},
                        {18, "1", true, false}, {18, "0", true, true}, {19, "1", true, true}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("arguments " + std::to_string(c.count) + " flag '" + c.flag + "'");
    ShortRun run("args" + std::to_string(index++));
    const RunFiles f(run.dir);
    std::vector<std::string> args = run.settings.Args(f, c.count);
    if (c.count >= 18) args[17] = c.flag;
    const orvtest::RunResult r = RunSelvar(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    for (const std::string& p : {f.sourceEF, f.targetEF, f.sourceW, f.targetW, f.s2t, f.t2s})
      EXPECT_TRUE(orvtest::FileExists(p)) << p;
    EXPECT_EQ(orvtest::FileExists(f.s2tMap), c.maps);
    EXPECT_EQ(orvtest::FileExists(f.t2sMap), c.maps);
    if (c.maps) selvarrun::ExpectRunInvariants(f, run.S, run.T, 4);
    EXPECT_EQ(orvtest::ReadFile(f.targetW) != run.targetWeights, c.targetMoves);
    EXPECT_EQ(r.out.find("Target Max Data Gradient: ") != std::string::npos, c.targetMoves) << r.out;
    EXPECT_NE(orvtest::ReadFile(f.sourceW), selvarrun::Bytes(std::vector<double>(run.S.points.size(), 1.0)));
  }
}

TEST(SelvarEndToEnd, FourteenArgumentsPrintTheUsageOnly) {
  ShortRun run("usage");
  const RunFiles f(run.dir);
  const orvtest::RunResult r = RunSelvar(run.settings.Args(f, 14));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kUsage);
  EXPECT_TRUE(NoFilesIn(f));
}

TEST(SelvarEndToEnd, RepeatedRunsGiveIdenticalFiles) {
  ShortRun a("repeat_a"), b("repeat_b");
  const RunFiles fa(a.dir), fb(b.dir);
  ASSERT_EQ(RunSelvar(a.settings.Args(fa)).status, 0);
  ASSERT_EQ(RunSelvar(b.settings.Args(fb)).status, 0);
  const std::vector<std::string> pa = fa.All(), pb = fb.All();
  for (std::size_t i = 0; i < pa.size(); ++i) {
    const std::string x = orvtest::ReadFile(pa[i]);
    EXPECT_FALSE(x.empty()) << pa[i];
    EXPECT_TRUE(x == orvtest::ReadFile(pb[i])) << pa[i];
  }
}

// Refused inputs: one message line on standard output, exit status 1, no output file.
TEST(SelvarEndToEnd, RefusedInputsWriteNothing) {
  ShortRun run("refused");
  const std::string d = run.dir;
  const std::size_t n = run.S.points.size();
  std::vector<double> w(n, 1.0);
  orvtest::WriteFile(d + "/short.raw", selvarrun::Bytes(w).substr(8));
  orvtest::WriteFile(d + "/long.raw", selvarrun::Bytes(w) + "x");
  w[3] = std::nan("");
  orvtest::WriteFile(d + "/nan.raw", selvarrun::Bytes(w));
  w[3] = -0.5;
  orvtest::WriteFile(d + "/negative.raw", selvarrun::Bytes(w));
  w[3] = 0.0;
  orvtest::WriteFile(d + "/zero.raw", selvarrun::Bytes(w));
  orvtest::WriteFile(d + "/truncated.obj", orvtest::ReadFile(d + "/s.obj").substr(0, 500));
  orvtest::MeshRecords loose = run.S;
  loose.points.push_back(orvtest::MakePoint(5, 5, 5));  // a vertex in no face
  selvarrun::WriteMeshFile(d + "/loose.obj", loose);
  selvarrun::WriteMeshFile(d + "/octahedron.obj", orvtest::Octahedron());

  struct Case {
    const char* name;
    int position;  // 1-based argument position to replace (0: none)
    std::string value;
    const char* message;  // expected part of the message line
  };
  const Case cases[] = {
      {"missing source mesh", 1, d + "/none.obj", "none.obj"},
      {"truncated target mesh", 2, d + "/truncated.obj", "truncated.obj"},
      {"vertex in no face", 1, d + "/loose.obj", "loose.obj"},
      {"missing weight file", 3, d + "/none.raw", "none.raw"},
      {"short weight file", 3, d + "/short.raw", "bytes"},
      {"long weight file", 4, d + "/long.raw", "bytes"},
      {"weight not a number", 3, d + "/nan.raw", "finite and positive"},
      {"negative weight", 3, d + "/negative.raw", "finite and positive"},
      {"zero weight", 4, d + "/zero.raw", "finite and positive"},
      {"start above max", 6, "5", "above MaxEigenOrder"},
      {"start zero", 6, "0", "at least 1"},
      {"start not a number", 6, "abc", "at least 1"},
      // Regression: a negative DeltaT was taken, doubled at every step and drove the energy up.
      {"negative step size", 7, "-0.05", "DeltaT"},
      {"step size not finite", 7, "inf", "DeltaT"},
      {"order too small a mesh", 1, d + "/octahedron.obj", "vertices"},
      {"output folder missing", 10, d + "/missing/SourceEF.raw", "missing"},
      {"output is a folder", 14, d, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = orvtest::ScratchDir("refused_out");
    const RunFiles f(out);
    std::vector<std::string> args = run.settings.Args(f);
    if (c.position > 0) args[static_cast<std::size_t>(c.position - 1)] = c.value;
    const orvtest::RunResult r = RunSelvar(args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(NoFilesIn(f));
  }
  // Orders whose sign search would overflow its case count.
  RunSettings big = run.settings;
  big.maxOrder = 31;
  big.startOrder = 31;
  const RunFiles f(orvtest::ScratchDir("refused_big"));
  const orvtest::RunResult r = RunSelvar(big.Args(f));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("too large"), std::string::npos) << r.out;
  EXPECT_TRUE(NoFilesIn(f));
}

// An output that fails at write time (a link to a device that is always full) stops the run
// with a message giving the system's reason and status 1; the outputs due after it are not
// written.
TEST(SelvarEndToEnd, UnwritableOutputIsReported) {
  if (!orvtest::FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  struct Case {
    int position;  // 1-based argument of the output
    const char* after;  // an output written after it
  };
  for (const Case c : {Case{12, "S2T.obj"}, Case{14, "S2TMap.raw"}, Case{17, ""}}) {
    SCOPED_TRACE("argument " + std::to_string(c.position));
    ShortRun run("unwritable" + std::to_string(c.position));
    run.settings.maxOrder = 3;
    const RunFiles f(run.dir);
    std::vector<std::string> args = run.settings.Args(f);
    const std::string link = run.dir + "/full";
    ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    args[static_cast<std::size_t>(c.position - 1)] = link;
    const orvtest::RunResult r = RunSelvar(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("cannot write output file '" + link + "': No space left on device"), std::string::npos)
        << r.out;
    EXPECT_TRUE(orvtest::FileExists(f.sourceEF));  // written before
    if (*c.after) {
      EXPECT_FALSE(orvtest::FileExists(run.dir + "/" + c.after));
    }
  }
}

// Without a step at the last order the maps are still computed, and they are right.
TEST(SelvarEndToEnd, NoStepAtTheLastOrderStillMapsBothSurfaces) {
  const std::string dir = orvtest::ScratchDir("nostep");
  const orvtest::MeshRecords mesh = WriteInput(dir + "/e.obj", selvartest::EllipsoidBump(kLevel));
  struct Case {
    int maxOrder, numSteps;
  };
  for (const Case c : {Case{3, 0}, Case{6, 1}}) {
    SCOPED_TRACE("MaxEigenOrder " + std::to_string(c.maxOrder));
    RunSettings s;
    s.source = s.target = dir + "/e.obj";
    s.maxOrder = c.maxOrder;
    s.numSteps = c.numSteps;
    s.finalSteps = 0;
    const RunFiles f(orvtest::ScratchDir("nostep_" + std::to_string(c.maxOrder)));
    const orvtest::RunResult r = RunSelvar(s.Args(f));
    ASSERT_EQ(r.status, 0) << r.out;
    selvarrun::ExpectRunInvariants(f, mesh, mesh, c.maxOrder);
    for (const std::string& map : {f.s2tMap, f.t2sMap}) {
      const std::vector<selvarrun::MapRecord> rec = selvarrun::ReadMap(map);
      int wrong = 0;
      for (std::size_t v = 0; v < rec.size(); ++v) {
        int corner = -1;
        if (!FaceHasVertex(mesh.faces[rec[v].face], static_cast<int>(v), corner) || rec[v].w[corner] < 1.0 - 1e-9)
          ++wrong;
      }
      EXPECT_EQ(wrong, 0) << map;
    }
  }
}

// The order grows by at most five up to MaxEigenOrder; NumSteps counts at every order but the
// last, FinalNumSteps at the last.
TEST(SelvarEndToEnd, OrderScheduleAndStepCounts) {
  struct Case {
    int start, max, numSteps, finalSteps;
    std::vector<int> orders;
    std::vector<int> stepsPerOrder;
  };
  const Case cases[] = {{3, 12, 0, 1, {3, 8, 12}, {0, 0, 1}},
                        {3, 3, 5, 2, {3}, {2}},
                        {2, 4, 1, 0, {2, 4}, {1, 0}}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("orders " + std::to_string(c.start) + " to " + std::to_string(c.max));
    ShortRun run("schedule" + std::to_string(index++));
    run.settings.startOrder = c.start;
    run.settings.maxOrder = c.max;
    run.settings.numSteps = c.numSteps;
    run.settings.finalSteps = c.finalSteps;
    const RunFiles f(run.dir);
    const orvtest::RunResult r = RunSelvar(run.settings.Args(f));
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<int> orders;
    std::size_t at = 0;
    while ((at = r.out.find("Current EigenOrder = ", at)) != std::string::npos) {
      at += std::strlen("Current EigenOrder = ");
      orders.push_back(std::atoi(r.out.c_str() + at));
    }
    EXPECT_EQ(orders, c.orders) << r.out;
    std::vector<int> steps;
    for (const auto& e : selvarrun::EnergiesByOrder(r.out)) steps.push_back(static_cast<int>(e.size()));
    EXPECT_EQ(steps, c.stepsPerOrder) << r.out;
    selvarrun::ExpectRunInvariants(f, run.S, run.T, c.max);
  }
}

// Order 1 embeds every triangle on a line; the run still ends with finite, valid maps.
TEST(SelvarEndToEnd, OrderOneGivesValidMaps) {
  ShortRun run("order1");
  run.settings.maxOrder = 1;
  run.settings.startOrder = 1;
  const RunFiles f(run.dir);
  const orvtest::RunResult r = RunSelvar(run.settings.Args(f));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("MinCase: "), std::string::npos);
  selvarrun::ExpectRunInvariants(f, run.S, run.T, 1);
}

// Standard output of a run, line by line: "MinCase: " with k digits each followed by a blank,
// then per order "Current EigenOrder = k" and one progress line per step:
// "<step>:Source Max Data Gradient: <m>[Target Max Data Gradient: <m>]  Total Energy: <e> Delta:<d>".
TEST(SelvarEndToEnd, StandardOutputLayoutLineByLine) {
  const std::string dir = orvtest::ScratchDir("stdout_layout");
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
    const RunFiles f(orvtest::ScratchDir("stdout_layout_" + std::to_string(c.count)));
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
TEST(SelvarEndToEnd, NoStepOutputsKeepTheSolverEigenfunctions) {
  const std::string dir = orvtest::ScratchDir("nostep_eigenfunctions");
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
    const RunFiles f(orvtest::ScratchDir("nostep_eigenfunctions_" + std::to_string(order)));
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

}  // namespace
