// End-to-end tests of the Drumlo program on generated and real surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "drumlo_fixtures.h"
#include "orv_run.h"

using namespace drumlotest;

namespace {

// DRUMLO_EXE must come from the build as a string literal holding the path of the program. The
// tests start it as a separate process, so they see it only through exit status, output streams
// and written files.
const std::string kExe = DRUMLO_EXE;

// Compared with standard output as a whole string, so each space and line end counts, including
// the space before the line end of the "Method=2" line. A change to the program's help text has to
// be repeated here.
const char* kUsage =
    "usage:\n"
    "Drumlo input_Mesh[.obj] Method(1,2,or 3) DecimationRatio(0~1) MinAngle(pi) MaxEdgeLen(mm) "
    "output_mesh(.obj) [optional] DecimationMatrix.raw\n"
    "DecimationRatio: percentage of triangles to keep\n"
    "Method=1: shortest edge first\n"
    "Method=2: quadratic error \n"
    "Method=3: quadratic error * triangle area\n";

// One matrix entry exactly as it lies in the raw file: three doubles, 24 bytes without padding.
// ReadMatrix copies file bytes straight over an array of these, so adding, reordering or retyping
// a field changes how the file is decoded.
struct Record {
  double row, col, weight;
};

// Decodes the file in the machine's own byte order. The record count is rounded down, so 50 bytes
// would give 2 records, and the remainder check below then records a failure but still returns
// those 2.
std::vector<Record> ReadMatrix(const std::string& path) {
  std::string bytes = orvtest::ReadFile(path);
  std::vector<Record> recs(bytes.size() / sizeof(Record));
  // An empty vector may hand out a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!recs.empty()) std::memcpy(recs.data(), bytes.data(), recs.size() * sizeof(Record));
  EXPECT_EQ(bytes.size() % 24, 0u);
  return recs;
}

// frexp splits w into a mantissa in [0.5, 1) and a power of two, so exactly the powers of two have
// mantissa 0.5: 0.25 is 0.5 * 2^-1 and passes, 0.75 has mantissa 0.75 and fails. Such weights
// arise from repeated midpoints: the midpoint of a with the midpoint of b and c weighs them 1/2,
// 1/4, 1/4. The first test is written with a negation so that NaN is rejected too.
bool IsPowerOfHalf(double w) {
  if (!(w > 0.0) || w > 1.0) return false;
  int e;
  double m = std::frexp(w, &e);
  return m == 0.5;
}

// Checks the decimation matrix against the input and output surfaces: rows contiguous and
// ascending, weights powers of 1/2 summing to 1, every input vertex in at most one row, and
// M * input positions = output positions up to single-precision rounding.
void CheckMatrix(const std::vector<Record>& recs, const Surface& in, const Surface& out) {
  // Shared by the whole matrix, not reset per row, so a column seen in one row is refused in a
  // later one. The ASSERT macros used below leave only this helper; the calling test goes on after
  // such a failure.
  std::set<long> seenCols;
  std::vector<double> sum(out.pts.size(), 0.0);
  std::vector<P3> pos(out.pts.size(), P3{0, 0, 0});
  // Starting at -1 makes row 0 the next row, and makes the final count check come out as 0 for a
  // matrix without records.
  long lastRow = -1;
  // Largest absolute input coordinate, but at least 1. Float rounding grows with the size of the
  // coordinates, so the position tolerance is scaled by it: about 3.8e-6 for a unit surface and
  // about 0.0038 for coordinates near 1000.
  double scale = 1.0;
  for (const P3& p : in.pts) scale = std::max({scale, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  for (const Record& r : recs) {
    long row = static_cast<long>(r.row), col = static_cast<long>(r.col);
    ASSERT_EQ(static_cast<double>(row), r.row);
    ASSERT_TRUE(row == lastRow || row == lastRow + 1) << "row " << row << " after " << lastRow;
    lastRow = row;
    ASSERT_LT(row, static_cast<long>(out.pts.size()));
    ASSERT_GE(col, 0);
    ASSERT_LT(col, static_cast<long>(in.pts.size()));
    ASSERT_TRUE(seenCols.insert(col).second) << "input vertex " << col << " in two rows";
    ASSERT_TRUE(IsPowerOfHalf(r.weight)) << r.weight;
    sum[row] += r.weight;
    const P3& p = in.pts[col];
    pos[row].x += r.weight * p.x;
    pos[row].y += r.weight * p.y;
    pos[row].z += r.weight * p.z;
  }
  // Rows advance by at most one, so ending on the last output point also shows that no output
  // point before it was left without an entry.
  ASSERT_EQ(lastRow + 1, static_cast<long>(out.pts.size()));
  for (size_t i = 0; i < out.pts.size(); ++i) {
    EXPECT_NEAR(sum[i], 1.0, 1e-12) << "row " << i;
    // Each midpoint is rounded to float: allow a few ulps per level at this magnitude.
    double tol = 64 * 6e-8 * scale;
    EXPECT_NEAR(pos[i].x, out.pts[i].x, tol) << "row " << i;
    EXPECT_NEAR(pos[i].y, out.pts[i].y, tol) << "row " << i;
    EXPECT_NEAR(pos[i].z, out.pts[i].z, tol) << "row " << i;
  }
}

// Uses the fixtures' own parser rather than the program's reader, so a mistake shared by the
// program's reader and writer cannot hide. A parse failure is recorded but does not stop the test,
// and the surface may then be only partly filled.
Surface ReadSurface(const std::string& path) {
  Surface s;
  EXPECT_TRUE(ParsePolyObj(orvtest::ReadFile(path), s)) << path;
  return s;
}

// A smooth, non-symmetric closed surface (no exact cost ties): a bumpy sphere.
Surface BumpySphere(int level, double radius, P3 centre) {
  Surface s = Icosphere(level);
  for (P3& p : s.pts) {
    // p is still a unit vector here, so f is the surface's radius in that direction, between 0.92
    // and 1.13 times `radius`. The error measure in SurfacesFarFromTheOriginDecimateAlike repeats
    // this formula, and the two must change together.
    double f = radius * (1.0 + 0.08 * std::sin(3 * p.x + 1) * std::cos(2 * p.y) + 0.05 * p.z * p.z);
    p = {centre.x + f * p.x, centre.y + f * p.y, centre.z + f * p.z};
  }
  return s;
}

}  // namespace

// ------------------------------------------------------------------ command line

TEST(DrumloE2E, ArgumentTable) {
  std::string dir = orvtest::ScratchDir("args");
  std::string in = dir + "/in.obj";
  orvtest::WriteFile(in, ToPolyObj(Icosphere(1)));
  std::string out = dir + "/out.obj", mat = dir + "/m.raw";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string stdoutText;
    bool writesSurface;
  };
  const std::string missing = dir + "/missing.obj";
  // The table pins down which check answers first and with what status: a missing argument or bad
  // method ends with 0, an unusable file or ratio with 1. 1e39 is beyond the float range and so
  // counts as not finite, while 3e9 is a valid float but exceeds the largest 32-bit int,
  // 2147483647. Minus zero is not below 0 and is accepted like 0.
  const Case cases[] = {
      {{in, "1", "0.5", "0", "10"}, 0, kUsage, false},
      {{}, 0, kUsage, false},
      {{in, "0", "0.5", "0", "10", out}, 0, "Wrong parameter for method selection\n", false},
      {{in, "4", "0.5", "0", "10", out, mat}, 0, "Wrong parameter for method selection\n", false},
      {{in, "x", "0.5", "0", "10", out}, 0, "Wrong parameter for method selection\n", false},
      {{missing, "1", "0.5", "0", "10", out}, 1, "cannot open file" + missing + "\n", false},
      {{dir, "1", "0.5", "0", "10", out}, 1, "cannot open file" + dir + "\n", false},
      {{in, "2", "nan", "0", "10", out}, 1, "Wrong parameter for decimation ratio: nan is not a finite number\n", false},
      {{in, "2", "1e39", "0", "10", out}, 1, "Wrong parameter for decimation ratio: 1e39 is not a finite number\n", false},
      {{in, "2", "3e9", "0", "10", out}, 1, "Wrong parameter for decimation ratio: the target 3e9 does not fit an int\n", false},
      {{in, "2", "-1e30", "0", "10", out}, 1, "Wrong parameter for decimation ratio: -1e30 is below 0\n", false},
      {{in, "2", "-0.5", "0", "10", out}, 1, "Wrong parameter for decimation ratio: -0.5 is below 0\n", false},
      {{in, "2", "-3", "0", "10", out}, 1, "Wrong parameter for decimation ratio: -3 is below 0\n", false},
      {{in, "2", "abc", "0", "10", out}, 1, "Wrong parameter for decimation ratio: abc is not a number\n", false},
      {{in, "2", "10%", "0", "10", out}, 1, "Wrong parameter for decimation ratio: 10% is not a number\n", false},
      {{in, "2", "", "0", "10", out}, 1, "Wrong parameter for decimation ratio:  is not a number\n", false},
      {{in, "2", "0", "0", "10", out}, 0, "", true},
      {{in, "2", "-0", "0", "10", out}, 0, "", true},
      {{in, "2", "0.5", "0", "10", out}, 0, "", true},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    // The rows share their output paths, so a surface left by an earlier successful row would make
    // a later rejected row appear to have written one.
    std::remove(out.c_str());
    std::remove(mat.c_str());
    orvtest::RunResult r = orvtest::Run(kExe, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.stdoutText);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(orvtest::FileExists(out), c.writesSurface);
    EXPECT_FALSE(orvtest::FileExists(mat));
  }
}

// The corner-angle test passes a corner only when its cosine lies within the limit, which
// no cosine does for a minimum angle that is not a number.
TEST(DrumloE2E, MinAngleNotANumberAllowsNoCollapse) {
  std::string dir = orvtest::ScratchDir("nan_angle");
  Surface src = Icosphere(2);
  orvtest::WriteFile(dir + "/in.obj", ToPolyObj(src));
  for (const char* angle : {"nan", "-nan"}) {
    SCOPED_TRACE(angle);
    // The ratio asks for 32 of the 320 triangles and the edge limit is far above the size of the
    // sphere, so an unchanged triangle count can only come from the angle test refusing the
    // collapses.
    auto r = orvtest::Run(kExe, {dir + "/in.obj", "2", "0.1", angle, "1e9", dir + "/out.obj"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadSurface(dir + "/out.obj").tris.size(), src.tris.size());
  }
}

TEST(DrumloE2E, SevenArgumentsWriteTheMatrixAndEightBehaveAsSeven) {
  std::string dir = orvtest::ScratchDir("seven");
  std::string in = dir + "/in.obj";
  orvtest::WriteFile(in, ToPolyObj(Icosphere(2)));
  auto r7 = orvtest::Run(kExe, {in, "2", "0.3", "0", "10", dir + "/o7.obj", dir + "/m7.raw"});
  auto r8 = orvtest::Run(kExe, {in, "2", "0.3", "0", "10", dir + "/o8.obj", dir + "/m8.raw", "extra"});
  ASSERT_EQ(r7.status, 0);
  ASSERT_EQ(r8.status, 0);
  EXPECT_EQ(r7.out, "");
  EXPECT_EQ(r8.out, "");
  std::string m7 = orvtest::ReadFile(dir + "/m7.raw");
  // Without this check two empty matrix files would pass the comparison that follows.
  EXPECT_FALSE(m7.empty());
  EXPECT_EQ(m7, orvtest::ReadFile(dir + "/m8.raw"));
  EXPECT_EQ(orvtest::ReadFile(dir + "/o7.obj"), orvtest::ReadFile(dir + "/o8.obj"));
  EXPECT_FALSE(orvtest::FileExists(dir + "/extra"));
}

TEST(DrumloE2E, UnwritableOutputsAreReported) {
  std::string dir = orvtest::ScratchDir("unwritable");
  std::string in = dir + "/in.obj";
  orvtest::WriteFile(in, ToPolyObj(Icosphere(1)));
  std::string badOut = dir + "/no/such/dir/out.obj";
  auto r = orvtest::Run(kExe, {in, "1", "0.5", "0", "10", badOut});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "cannot write file" + badOut + ": No such file or directory\n");
  std::string badMat = dir + "/no/such/dir/m.raw";
  // The surface path is writable this time, so the failure has to come from the matrix, and the
  // message must name the matrix path.
  r = orvtest::Run(kExe, {in, "1", "0.5", "0", "10", dir + "/out.obj", badMat});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "cannot write file" + badMat + ": No such file or directory\n");
  r = orvtest::Run(kExe, {in, "1", "0.5", "0", "10", dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "cannot write file" + dir + ": Is a directory\n");
  // A device that refuses data part way: no complete-looking file is left behind.
  if (orvtest::FileExists("/dev/full")) {
    // This device opens normally and refuses the data with ENOSPC, so the error shows up only when
    // buffered output is written out. A program that checked nothing but the opening would report
    // success here.
    r = orvtest::Run(kExe, {in, "1", "0.5", "0", "10", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "cannot write file/dev/full: No space left on device\n");
  }
}

// ------------------------------------------------------------------ malformed input

TEST(DrumloE2E, MalformedInputsGiveOneMessageAndStatus1) {
  std::string dir = orvtest::ScratchDir("malformed");
  struct Case {
    const char* name;
    std::string text;
    const char* reason;  // part of the message after the path
  };
  // The one-line texts follow the order of the format: header, point count, points, normals,
  // triangle count, colour flag, colours, end offsets, indices. In "index_too_large" the tail 1 1
  // 0 0 0 0 3 0 1 3 reads as one triangle, flag 1, four colour values, end offset 3, then corners
  // 0 1 3, of which 3 is out of range for 3 points. In "no_colours" flag 2 calls for 4 values per
  // point, 12 in total, and only 2 follow.
  const Case cases[] = {
      {"wavefront", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "not a polygon object file"},
      {"empty", "", "not a polygon object file"},
      {"header_only", "P 0.3 0.7 0.5 100 1", "point count"},
      {"truncated_points", "P  0.3 0.7 0.5 100 1 4 \n0 0 0 \n1 0 0 \n", "file ends inside the point block"},
      {"text_in_points", "P  0.3 0.7 0.5 100 1 2 \n0 zero 0 \n", "point 0: text where a number belongs"},
      {"nan_coordinate", "P  0.3 0.7 0.5 100 1 1 \n0 nan 0 \n0 0 1 \n0 \n2 0 0 0 0 \n", "not a finite number"},
      {"inf_coordinate", "P  0.3 0.7 0.5 100 1 1 \n0 1e39 0 \n0 0 1 \n0 \n2 0 0 0 0 \n", "not a finite number"},
      {"negative_count", "P  0.3 0.7 0.5 100 1 -3 \n", "bad point count"},
      {"huge_count", "P  0.3 0.7 0.5 100 1 1000000000 \n0 0 0 \n", "file ends inside the point block"},
      {"index_too_large", "P 0.3 0.7 0.5 100 1 3 0 0 0 1 0 0 0 1 0 0 0 1 0 0 1 0 0 1 1 1 0 0 0 0 3 0 1 3", "index 3 outside 0..2"},
      {"negative_index", "P 0.3 0.7 0.5 100 1 3 0 0 0 1 0 0 0 1 0 0 0 1 0 0 1 0 0 1 1 1 0 0 0 0 3 0 -1 2", "index -1 outside 0..2"},
      {"too_few_triangles", "P 0.3 0.7 0.5 100 1 3 0 0 0 1 0 0 0 1 0 0 0 1 0 0 1 0 0 1 2 1 0 0 0 0 3 6 0 1 2", "file ends inside the triangle block"},
      {"text_in_indices", "P 0.3 0.7 0.5 100 1 3 0 0 0 1 0 0 0 1 0 0 0 1 0 0 1 0 0 1 1 1 0 0 0 0 3 0 1 two", "text where an index belongs"},
      {"float_index", "P 0.3 0.7 0.5 100 1 3 0 0 0 1 0 0 0 1 0 0 0 1 0 0 1 0 0 1 1 1 0 0 0 0 3 0 1 2.5", "text where an index belongs"},
      {"no_colours", "P 0.3 0.7 0.5 100 1 3 0 0 0 1 0 0 0 1 0 0 0 1 0 0 1 0 0 1 1 2 0 0", "file ends inside the colour block"},
      {"text_in_normals", "P 0.3 0.7 0.5 100 1 1 0 0 0 x 0 1", "normal block"},
      {"bad_triangle_count", "P 0.3 0.7 0.5 100 1 1 0 0 0 0 0 1 one", "triangle count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir + "/" + c.name + ".obj";
    std::string out = dir + "/" + c.name + "_out.obj";
    orvtest::WriteFile(in, c.text);
    auto r = orvtest::Run(kExe, {in, "2", "0.5", "0", "10", out, dir + "/" + c.name + ".raw"});
    EXPECT_EQ(r.status, 1);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test; the
    // reason may stand anywhere after it.
    EXPECT_EQ(r.out.rfind("cannot open file" + in + ": ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(orvtest::FileExists(out));
  }
}

TEST(DrumloE2E, TrianglesWithRepeatedCornersAreDropped) {
  std::string dir = orvtest::ScratchDir("repeated");
  Surface s = Icosphere(1);
  // The two added triangles repeat different corner pairs, first with second and first with third,
  // and sit in the middle and at the end of the list. If one survived, it would spoil the manifold
  // check on the output.
  s.tris.insert(s.tris.begin() + 3, Tri{5, 5, 7});
  s.tris.push_back({2, 9, 2});
  orvtest::WriteFile(dir + "/in.obj", ToPolyObj(s));
  auto r = orvtest::Run(kExe, {dir + "/in.obj", "2", "0.5", "0", "10", dir + "/out.obj"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  Surface out = ReadSurface(dir + "/out.obj");
  TopologyReport t = Topology(out);
  EXPECT_TRUE(t.closed && t.manifold);
  EXPECT_EQ(t.euler(), 2);
  EXPECT_EQ(out.tris.size(), 40u);  // target: half of the 80 real triangles
}

// ------------------------------------------------------------------ results

TEST(DrumloE2E, WithoutCollapseTheUsedPointsAndAnIdentityMatrixAreWritten) {
  std::string dir = orvtest::ScratchDir("identity");
  Surface s = Icosphere(1);
  // An unused point in the middle of the list: not written, no matrix entry.
  s.pts.insert(s.pts.begin() + 4, P3{7, 7, 7});
  // Corners from 4 upwards move up by one to make room for the inserted point, which leaves index
  // 4 used by no triangle.
  for (Tri& t : s.tris)
    for (int& c : t)
      if (c >= 4) ++c;
  orvtest::WriteFile(dir + "/in.obj", ToPolyObj(s));
  for (const char* method : {"1", "2", "3"}) {
    SCOPED_TRACE(method);
    // A value above 1 is a number of triangles to keep rather than a fraction. 80 is the whole of
    // this sphere, so the target is met before a collapse is needed.
    auto r = orvtest::Run(kExe, {dir + "/in.obj", method, "80", "0", "10", dir + "/out.obj", dir + "/m.raw"});
    ASSERT_EQ(r.status, 0);
    Surface out = ReadSurface(dir + "/out.obj");
    ASSERT_EQ(out.pts.size(), s.pts.size() - 1);
    std::vector<Record> recs = ReadMatrix(dir + "/m.raw");
    ASSERT_EQ(recs.size(), out.pts.size());
    for (size_t i = 0; i < recs.size(); ++i) {
      // Output points keep the input order with input point 4 left out: output 3 comes from input
      // 3, output 4 from input 5.
      size_t j = i < 4 ? i : i + 1;
      EXPECT_EQ(recs[i].row, static_cast<double>(i));
      EXPECT_EQ(recs[i].col, static_cast<double>(j));
      EXPECT_EQ(recs[i].weight, 1.0);
      EXPECT_FLOAT_EQ(out.pts[i].x, static_cast<float>(s.pts[j].x));
      EXPECT_FLOAT_EQ(out.pts[i].z, static_cast<float>(s.pts[j].z));
    }
    // Triangles are renumbered around the dropped point.
    ASSERT_EQ(out.tris.size(), s.tris.size());
    for (size_t k = 0; k < s.tris.size(); ++k)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(out.tris[k][c], s.tris[k][c] < 4 ? s.tris[k][c] : s.tris[k][c] - 1);
  }
}

namespace {

// The name either selects a generated surface or is the file name of a shared mesh; the method is
// passed on as the program's argument. Both also go into the scratch directory and the test's
// name, so they should stay plain letters, digits and underscores.
struct ClosedCase {
  std::string name;
  std::string method;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// ClosedCase. Otherwise failures would show the parameter as raw bytes.
void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name << " method " << c.method; }

// Orientation check for the generated surfaces: every output triangle must face outwards.
void CheckFacesOutward(const std::string& name, const Surface& out) {
  for (const Tri& t : out.tris) {
    P3 n = Normal(out, t), c = Centroid(out, t);
    P3 outward = c;
    // For a sphere about the origin the centroid itself points outwards. For the torus the nearest
    // point on the tube's centre circle is subtracted; its radius 3.0 must match the Torus call in
    // the test below. A centroid at (4, 0, 0) has rho 4 and gives (1, 0, 0). Only the sign of the
    // product matters, and a triangle without area fails as well.
    if (name == "torus") {
      double rho = std::sqrt(c.x * c.x + c.y * c.y);
      outward = {c.x - 3.0 * c.x / rho, c.y - 3.0 * c.y / rho, c.z};
    }
    ASSERT_GT(Dot(n, outward), 0.0) << "flipped triangle " << t[0] << " " << t[1] << " " << t[2];
  }
}

}  // namespace

class DrumloClosed : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(DrumloClosed, TenPercentKeepsTopologyOrientationAndMatrix) {
  const ClosedCase& c = GetParam();
  std::string dir = orvtest::ScratchDir("closed_" + c.name + "_" + c.method);
  std::string in = dir + "/in.obj";
  Surface src;
  if (c.name == "icosphere") {
    src = Icosphere(3);
    orvtest::WriteFile(in, ToPolyObj(src));
  } else if (c.name == "torus") {
    src = Torus(40, 20, 3.0, 1.0);
    orvtest::WriteFile(in, ToPolyObj(src));
  } else {
    std::string real = orvtest::SharedData("meshes_polyobj/" + c.name + ".obj");
    if (real.empty()) GTEST_SKIP() << "real meshes absent";
    in = real;
    src = ReadSurface(in);
  }
  TopologyReport before = Topology(src);
  // The comparisons after decimation mean something only if the source was closed and manifold to
  // begin with, which matters most for the meshes read from files.
  ASSERT_TRUE(before.closed && before.manifold);
  auto r = orvtest::Run(kExe, {in, c.method, "0.1", "0", "1e30", dir + "/out.obj", dir + "/m.raw"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  Surface out = ReadSurface(dir + "/out.obj");
  // The product is formed in single precision and truncated: 1280 sphere triangles give 128 and
  // 1600 torus triangles give 160.
  long target = static_cast<long>(static_cast<float>(src.tris.size()) * 0.1f);
  // A collapse on a closed surface takes away two triangles and a closed surface has an even
  // number of them, so an odd target is passed by one: for 129 the count goes from 130 to 128.
  EXPECT_TRUE(static_cast<long>(out.tris.size()) == target || static_cast<long>(out.tris.size()) == target - 1)
      << out.tris.size() << " triangles for target " << target;
  TopologyReport after = Topology(out);
  EXPECT_TRUE(after.closed);
  EXPECT_TRUE(after.manifold);
  EXPECT_TRUE(after.usesAllPoints);
  // An equal Euler number, on a closed manifold result with no unused points, shows that the
  // collapses neither cut nor filled a handle; it is 2 for the sphere and 0 for the torus.
  EXPECT_EQ(after.euler(), before.euler());
  if (c.name == "icosphere" || c.name == "torus") CheckFacesOutward(c.name, out);
  CheckMatrix(ReadMatrix(dir + "/m.raw"), src, out);
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, DrumloClosed,
    ::testing::ValuesIn(std::vector<ClosedCase>{
        {"icosphere", "1"}, {"icosphere", "2"}, {"icosphere", "3"},
        {"torus", "1"}, {"torus", "2"}, {"torus", "3"},
        {"cgal_eight", "1"}, {"cgal_eight", "2"}, {"cgal_eight", "3"},
        {"cgal_elephant", "2"}, {"cgal_sphere966", "3"}, {"npm_bunny", "1"}}),
    [](const ::testing::TestParamInfo<ClosedCase>& i) { return i.param.name + "_m" + i.param.method; });

// A triangle may not turn over step by step until it faces against its neighbours (each
// single collapse turning it less than a right angle): on the 75k-triangle bunny the
// quadric method left one small triangle whose three neighbours all faced the other way.
// Every row is an input without such folds, decimated to a tenth without a minimum angle.
TEST(DrumloE2E, NoTriangleIsLeftFoldedOntoItsNeighbours) {
  const struct {
    const char* mesh;
    const char* method;
  } cases[] = {{"cgal_bunny00", "2"}, {"cgal_bunny00", "1"}, {"cgal_bunny00", "3"},
               {"npm_bunny", "1"},    {"cgal_elephant", "1"}, {"cgal_elephant", "2"},
               {"cgal_bones", "1"},   {"cgal_bones", "2"},    {"cgal_bones", "3"},
               {"cgal_eight", "1"},   {"cgal_eight", "3"}};
  std::string dir = orvtest::ScratchDir("folds");
  int ran = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mesh) + " method " + c.method);
    std::string in = orvtest::SharedData(std::string("meshes_polyobj/") + c.mesh + ".obj");
    // Moves on to the next mesh instead of skipping, because GTEST_SKIP would leave the whole
    // test. The test counts as skipped only when none of the meshes was found.
    if (in.empty()) continue;
    ++ran;
    Surface src = ReadSurface(in);
    // A cosine of -0.9 means two neighbouring normals about 154 degrees apart. An input that
    // already had such a fold could fail the output check through no collapse at all.
    ASSERT_GE(MinDihedralCosine(src), -0.9) << "the input itself folds";
    auto r = orvtest::Run(kExe, {in, c.method, "0.1", "0", "1e9", dir + "/out.obj"});
    ASSERT_EQ(r.status, 0) << r.out;
    Surface out = ReadSurface(dir + "/out.obj");
    EXPECT_GE(MinDihedralCosine(out), -0.9);
    long target = static_cast<long>(static_cast<float>(src.tris.size()) * 0.1f);
    // A run that gave up early would keep most of the input and pass the fold check too easily, so
    // the target has to be reached as well.
    EXPECT_LE(static_cast<long>(out.tris.size()), target) << "the decimation stopped early";
    TopologyReport t = Topology(out);
    EXPECT_TRUE(t.closed && t.manifold);
  }
  if (ran == 0) GTEST_SKIP() << "real meshes absent";
}

TEST(DrumloE2E, AngleAndEdgeLimitsAreRespected) {
  std::string dir = orvtest::ScratchDir("limits");
  Surface src = Icosphere(3);
  orvtest::WriteFile(dir + "/in.obj", ToPolyObj(src));
  const double minAngle = 0.5;  // radians
  const double maxLen = 0.45;
  double inCos, inLen;
  AngleAndLength(src, inCos, inLen);
  // Triangles that no collapse touches reach the output as they were, so the input must already
  // respect both limits. Bounding the absolute cosine by cos(0.5), about 0.878, keeps corners at
  // least 0.5 radians away from a straight angle as well as from zero.
  ASSERT_LE(inCos, std::cos(minAngle));
  ASSERT_LE(inLen, maxLen);
  for (const char* method : {"1", "2", "3"}) {
    SCOPED_TRACE(method);
    // The two limits are repeated here as text and must agree with minAngle and maxLen above.
    auto r = orvtest::Run(kExe, {dir + "/in.obj", method, "0.1", "0.5", "0.45", dir + "/out.obj"});
    ASSERT_EQ(r.status, 0);
    Surface out = ReadSurface(dir + "/out.obj");
    EXPECT_LT(out.tris.size(), src.tris.size() / 2);  // the limits still leave room to decimate
    double c, l;
    AngleAndLength(out, c, l);
    // The small slack covers single-precision coordinates and their rounding when written as text.
    EXPECT_LE(c, std::cos(minAngle) + 1e-5);
    EXPECT_LE(l, maxLen * (1 + 1e-5));
    TopologyReport t = Topology(out);
    EXPECT_TRUE(t.closed && t.manifold);
    CheckFacesOutward("icosphere", out);
  }
}

TEST(DrumloE2E, OpenSurfaceMeetsItsTargetAndStaysManifold) {
  std::string dir = orvtest::ScratchDir("open");
  Surface src = Grid(32, 1.0, 4.0);
  orvtest::WriteFile(dir + "/in.obj", ToPolyObj(src));
  TopologyReport before = Topology(src);
  for (const char* method : {"1", "2", "3"}) {
    SCOPED_TRACE(method);
    auto r = orvtest::Run(kExe, {dir + "/in.obj", method, "0.1", "0", "1e30", dir + "/out.obj", dir + "/m.raw"});
    ASSERT_EQ(r.status, 0);
    Surface out = ReadSurface(dir + "/out.obj");
    long target = static_cast<long>(static_cast<float>(src.tris.size()) * 0.1f);
    // The 1922 triangles give a target of 192. Inside the surface a collapse removes two
    // triangles, on the border only one, so the count can arrive at 193 and then drop to 191.
    EXPECT_TRUE(static_cast<long>(out.tris.size()) == target || static_cast<long>(out.tris.size()) == target - 1)
        << out.tris.size() << " for " << target;
    TopologyReport t = Topology(out);
    EXPECT_TRUE(t.manifold);
    EXPECT_EQ(t.euler(), before.euler());
    // The grid is a height field whose triangles start out facing +z, so a normal without a
    // positive z part means a triangle was turned over or stood on edge.
    for (const Tri& tr : out.tris) EXPECT_GT(Normal(out, tr).z, 0.0);
    CheckMatrix(ReadMatrix(dir + "/m.raw"), src, out);
  }
}

TEST(DrumloE2E, OpenRealScanStaysManifold) {
  std::string in = orvtest::SharedData("meshes_polyobj/cgal_head.obj");
  if (in.empty()) GTEST_SKIP() << "real meshes absent";
  std::string dir = orvtest::ScratchDir("head");
  Surface src = ReadSurface(in);
  for (const char* method : {"1", "2", "3"}) {
    SCOPED_TRACE(method);
    auto r = orvtest::Run(kExe, {in, method, "0.1", "0", "1e30", dir + "/out.obj", dir + "/m.raw"});
    ASSERT_EQ(r.status, 0);
    Surface out = ReadSurface(dir + "/out.obj");
    long target = static_cast<long>(static_cast<float>(src.tris.size()) * 0.1f);
    EXPECT_LE(static_cast<long>(out.tris.size()), target);
    EXPECT_GE(static_cast<long>(out.tris.size()), target - 1);
    TopologyReport t = Topology(out);
    EXPECT_TRUE(t.manifold);
    // The expected Euler number is taken from the scan itself, since an open surface's value
    // depends on how many borders it has.
    EXPECT_EQ(t.euler(), Topology(src).euler());
    CheckMatrix(ReadMatrix(dir + "/m.raw"), src, out);
  }
}

TEST(DrumloE2E, SurfacesFarFromTheOriginDecimateAlike) {
  // The same bumpy sphere at the origin and in image coordinates far from it: the quadric
  // methods must reach the same count and approximate the surface equally well.
  std::string dir = orvtest::ScratchDir("offset");
  const double radius = 1.0;  // a small structure: errors far below the size of the coordinates
  // Near 1000 neighbouring floats are about 6e-5 apart, and the squared distance of a plane from
  // the origin can reach about 3 million, where float spacing is 0.25. Quadrics summed in single
  // precision about the origin would lose the small errors that rank the collapses.
  const P3 far{1000, 1000, 1000};
  orvtest::WriteFile(dir + "/near.obj", ToPolyObj(BumpySphere(3, radius, {0, 0, 0})));
  orvtest::WriteFile(dir + "/far.obj", ToPolyObj(BumpySphere(3, radius, far)));
  // Mean distance of the output triangles' centroids from the true surface.
  auto meanError = [&](const Surface& s, const P3& c) {
    // Each centroid is compared with the true surface along the ray from the centre: its distance
    // l against the radius f that the bump formula gives in that direction. This needs the centre
    // that was used to build the surface.
    double sum = 0;
    for (const Tri& t : s.tris) {
      P3 q = Sub(Centroid(s, t), c);
      double l = Len(q);
      P3 d{q.x / l, q.y / l, q.z / l};
      double f = radius * (1.0 + 0.08 * std::sin(3 * d.x + 1) * std::cos(2 * d.y) + 0.05 * d.z * d.z);
      sum += std::fabs(l - f);
    }
    return sum / static_cast<double>(s.tris.size());
  };
  for (const char* method : {"2", "3"}) {
    SCOPED_TRACE(method);
    ASSERT_EQ(orvtest::Run(kExe, {dir + "/near.obj", method, "0.1", "0", "1e30", dir + "/n.obj"}).status, 0);
    ASSERT_EQ(orvtest::Run(kExe, {dir + "/far.obj", method, "0.1", "0", "1e30", dir + "/f.obj"}).status, 0);
    Surface a = ReadSurface(dir + "/n.obj"), b = ReadSurface(dir + "/f.obj");
    EXPECT_EQ(a.tris.size(), b.tris.size());
    double ea = meanError(a, {0, 0, 0}), eb = meanError(b, far);
    // The bound is applied both ways, so neither result may be clearly better than the other: a
    // near error of 0.010 allows a far error between about 0.0087 and 0.0115.
    EXPECT_LT(eb, 1.15 * ea) << "near " << ea << " far " << eb;
    EXPECT_LT(ea, 1.15 * eb) << "near " << ea << " far " << eb;
  }
}
