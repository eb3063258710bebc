// Polygon object files: exact writer bytes, read/write round trips, the silent and checked
// reader forms, malformed files, and the real meshes of the shared data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <climits>
#include <string>
#include <vector>

#include "CObjFileReader.h"
#include "CObjFileWriter.h"
#include "MeshFixtures.h"
#include "MeshInvariants.h"
#include "Orv_GeodesicMesh.h"
#include "orv_run.h"

using orvtest::MakePoint;
using orvtest::MakeTriangle;

namespace {

// Ends with a space because the point count follows on the same line; the tests append it
// directly.
const std::string kHeader = "P  0.3 0.7 0.5 100 1 ";
// One colour entry per point follows the flag "2 ". The leading space is part of the entry, so the
// flag and the first number are two spaces apart.
const std::string kColour = " 0.7 0.6 0.3 1 \n";

// Uses EXPECT rather than ASSERT because the fatal form returns without a value and so does not
// compile in a function returning a string.
std::string Formatted(const std::vector<PointCoordinateData>& p, const std::vector<PointCoordinateData>& n,
                      const std::vector<TriangleFaceData>& f) {
  std::string s;
  EXPECT_TRUE(CObjFileWriter::Format(p, n, f, s));
  return s;
}

// Four points and normals with simple coordinates, written as these lines.
std::vector<PointCoordinateData> FourPoints() {
  return {MakePoint(0, 0, 0), MakePoint(1, 0, 0), MakePoint(0, 1, 0), MakePoint(0, 0, 1)};
}
// The writer puts a space after each number, including the last one before a line break, and the
// byte comparisons depend on it.
const std::string kFourPointLines = "0 0 0 \n1 0 0 \n0 1 0 \n0 0 1 \n";
std::vector<PointCoordinateData> FourNormals() { return std::vector<PointCoordinateData>(4, MakePoint(0, 0, 1)); }
const std::string kFourNormalLines = "0 0 1 \n0 0 1 \n0 0 1 \n0 0 1 \n";

}  // namespace

TEST(ObjWriter, EmptyMeshLayout) {
  // With no points the newline after the colours follows the flag directly. The last two line
  // breaks close the end index block and the corner index block, which are written even when these
  // blocks have no numbers.
  EXPECT_EQ(Formatted({}, {}, {}), kHeader + "0 \n" + "\n" + "0 \n" + "2 \n" + "\n" + "\n");
}

TEST(ObjWriter, OneTriangleLayoutAndNumberFormat) {
  // These values exercise the six significant digits of the output: -0.333333333 becomes
  // -0.333333, and 123456789 switches to the exponent form 1.23457e+08.
  std::vector<PointCoordinateData> p = {MakePoint(0, 0.5, 100), MakePoint(1e-7, -0.333333333, 123456789),
                                        MakePoint(0, 1, 0)};
  std::vector<PointCoordinateData> n(3, MakePoint(0, 0, 1));
  std::string expected = kHeader + "3 \n" +
                         "0 0.5 100 \n"
                         "1e-07 -0.333333 1.23457e+08 \n"
                         "0 1 0 \n"
                         "0 0 1 \n0 0 1 \n0 0 1 \n"
                         "\n"
                         "1 \n"
                         "2 " + kColour + kColour + kColour +
                         "\n"
                         "3 \n"
                         "0 1 2 \n";
  EXPECT_EQ(Formatted(p, n, {MakeTriangle(0, 1, 2)}), expected);
  int lines = 0;
  for (char c : expected) lines += c == '\n';
  // Header 1, points 3, normals 3, blank 1, face count 1, colours 3, blank 1, end indices 1 and
  // corner indices 1 make 15 lines.
  EXPECT_EQ(lines, 15);
}

TEST(ObjWriter, EndAndIndexBlocksBreakAfterEveryEighthNumber) {
  std::string start = kHeader + "4 \n" + kFourPointLines + kFourNormalLines + "\n";
  std::string colours = "2 " + kColour + kColour + kColour + kColour + "\n";
  std::vector<TriangleFaceData> three = {MakeTriangle(0, 1, 2), MakeTriangle(0, 2, 3), MakeTriangle(0, 3, 1)};
  // Each end index is the running corner count, 3 per triangle. The nine corner indices break
  // after the eighth, leaving one on the next line.
  EXPECT_EQ(Formatted(FourPoints(), FourNormals(), three),
            start + "3 \n" + colours + "3 6 9 \n" + "0 1 2 0 2 3 0 3 \n1 \n");

  // Eight end indices and 24 corner indices fill their lines exactly. The break after the eighth
  // number and the one closing the block are both written, so each block is followed by an empty
  // line.
  std::vector<TriangleFaceData> eight;
  for (int i = 0; i < 8; ++i) eight.push_back(MakeTriangle(i % 4, (i + 1) % 4, (i + 2) % 4));
  EXPECT_EQ(Formatted(FourPoints(), FourNormals(), eight),
            start + "8 \n" + colours + "3 6 9 12 15 18 21 24 \n" + "\n" +
                "0 1 2 1 2 3 2 3 \n0 3 0 1 0 1 2 1 \n2 3 2 3 0 3 0 1 \n" + "\n");
}

TEST(ObjWriter, WriteReadWriteGivesIdenticalBytes) {
  const std::string dir = orvtest::ScratchDir("roundtrip");
  // The shift gives coordinates that do not fit in six digits, so the first file already holds
  // rounded values. The second file must still match it, since a number of six significant digits
  // survives the trip through a float.
  auto mesh = orvtest::BuildMesh(orvtest::Translated(orvtest::Icosphere(2), 0.1, -20.3, 1e-3));
  mesh->ReOrientMesh(*mesh->GetFace(0));
  const std::string a = dir + "/a.obj", b = dir + "/b.obj";
  ASSERT_TRUE(CObjFileWriter().WriteMesh(a.c_str(), *mesh));
  // WriteMesh leaves the recomputed normals in the mesh.
  EXPECT_NEAR(mesh->GetVertex(5)->GetNormal().Norm(), 1.0, 1e-12);

  std::vector<PointCoordinateData> p, n;
  std::vector<TriangleFaceData> f;
  CObjFileReader().open(a.c_str(), p, n, f);
  ASSERT_EQ(p.size(), mesh->GetNbrVertex());
  ASSERT_EQ(n.size(), mesh->GetNbrVertex());
  ASSERT_EQ(f.size(), mesh->GetNbrFace());
  // The file stores vertex indices in mesh order, so faces and corners must come back in the same
  // sequence, not merely as the same set.
  for (unsigned i = 0; i < f.size(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(unsigned(f[i].v[k]), mesh->GetFace(i)->GetVertex(k)->GetID());
  ASSERT_TRUE(CObjFileWriter().write(b.c_str(), p, n, f));
  EXPECT_EQ(orvtest::ReadFile(a), orvtest::ReadFile(b));

  // Through a geodesic mesh read back with the file's normals, and written again.
  Orv::Orv_GeodesicMesh back;
  // This form keeps the normals stored in the file instead of computing them, so the component
  // checked below equals the float read from it exactly.
  back.InitializeWithNormal(a.c_str());
  EXPECT_EQ(orvtest::CheckMeshInvariants(back), "");
  EXPECT_EQ(back.GetVertex(7)->GetNormal()[1], double(n[7].p[1]));
  const std::string c = dir + "/c.obj";
  // WriteMesh computes the normals afresh from the rounded positions, so this file need not match
  // the first byte for byte; just the counts are compared.
  ASSERT_TRUE(CObjFileWriter().WriteMesh(c.c_str(), back));
  std::vector<PointCoordinateData> p2, n2;
  std::vector<TriangleFaceData> f2;
  std::string error;
  ASSERT_TRUE(CObjFileReader().ReadChecked(c.c_str(), p2, &n2, f2, error)) << error;
  EXPECT_EQ(p2.size(), p.size());
  EXPECT_EQ(f2.size(), f.size());
}

TEST(ObjWriter, ReportsFilesItCannotWrite) {
  auto mesh = orvtest::BuildMesh(orvtest::Tetrahedron());
  EXPECT_FALSE(CObjFileWriter().WriteMesh("/nonexistent/dir/out.obj", *mesh));
  const std::string dir = orvtest::ScratchDir("writefail");
  const std::string path = dir + "/short.obj";
  // Two normals for four points cannot fill the layout, so the write is refused and no file may be
  // left at the path.
  std::vector<PointCoordinateData> normals(2, MakePoint(0, 0, 1));  // fewer than the points
  EXPECT_FALSE(CObjFileWriter().write(path.c_str(), FourPoints(), normals, {}));
  EXPECT_FALSE(orvtest::FileExists(path));
  EXPECT_FALSE(CObjFileWriter().write(dir.c_str(), FourPoints(), FourNormals(), {}));  // a folder
}

// A failed write cleans up a half-written regular file, but never removes what is not one:
// run as root, deleting the path of a device would delete the device itself.
TEST(ObjWriter, FailedWriteNeverRemovesADevice) {
  const std::string dir = orvtest::ScratchDir("device");
  const std::string dev = dir + "/full";
  // On Linux, character device 1, 7 is /dev/full: it opens normally, but writes to it fail for
  // lack of space, which drives the writer into its failure path. Creating a device node needs
  // privileges, so the test is skipped where mknod is refused.
  if (mknod(dev.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot create a character device here";
  auto mesh = orvtest::BuildMesh(orvtest::Icosphere(2));
  EXPECT_FALSE(CObjFileWriter().WriteMesh(dev.c_str(), *mesh));
  struct stat st;
  // lstat examines the directory entry itself. The assertion is fatal because st is not filled
  // when the call fails.
  ASSERT_EQ(lstat(dev.c_str(), &st), 0) << "the device was removed";
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(ObjReader, LibraryFormsFollowTheLayout) {
  const std::string dir = orvtest::ScratchDir("readerforms");
  // Colour flag 1: exactly one colour of four numbers precedes the end indices.
  const std::string flag1 = dir + "/flag1.obj";
  // A reader that took one colour per point, as for flag 2, would swallow 12 numbers here and lose
  // the end index and the corners. The triangle 2 1 0 comes back right only if exactly four are
  // skipped.
  orvtest::WriteFile(flag1, kHeader + "3 \n0 0 0 \n1 0 0 \n0 1 0 \n0 0 1 \n0 0 1 \n0 0 1 \n\n1 \n1  9 9 9 9 \n3 \n2 1 0 \n");
  std::vector<PointCoordinateData> p;
  std::vector<TriangleFaceData> f;
  CObjFileReader().open(flag1.c_str(), p, f);
  ASSERT_EQ(p.size(), 3u);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].v[0], 2);
  EXPECT_EQ(f[0].v[2], 0);

  // A second file appends its triangles but replaces the points.
  const std::string tetra = dir + "/tetra.obj";
  std::vector<TriangleFaceData> tf = {MakeTriangle(0, 1, 2), MakeTriangle(0, 2, 3)};
  ASSERT_TRUE(CObjFileWriter().write(tetra.c_str(), FourPoints(), FourNormals(), tf));
  CObjFileReader().open(tetra.c_str(), p, f);
  EXPECT_EQ(p.size(), 4u);
  // One triangle from the first file plus two from this one. A caller reusing the vector for a
  // fresh mesh has to clear it, or old triangles would index the new points.
  EXPECT_EQ(f.size(), 3u);

  // Wrong letter for the form: polygon vectors unchanged, line vector emptied.
  const std::string line = dir + "/line.obj";
  orvtest::WriteFile(line, "L 0.5 2\n1 2 3\n4 5 6\n");
  CObjFileReader().open(line.c_str(), p, f);
  EXPECT_EQ(p.size(), 4u);
  EXPECT_EQ(f.size(), 3u);
  // Starts with five entries so that emptying it can be seen.
  std::vector<PointCoordinateData> curve(5);
  CObjFileReader().open(tetra.c_str(), curve);
  EXPECT_TRUE(curve.empty());
  CObjFileReader().open(line.c_str(), curve);
  // The last header number of the line form is the point count, here 2.
  ASSERT_EQ(curve.size(), 2u);
  EXPECT_EQ(curve[1].p[2], 6.0f);
  CObjFileReader().open("/nonexistent/line.obj", curve);
  EXPECT_TRUE(curve.empty());
}

namespace {

// A damaged input with what its error message must contain. The file is built in memory and
// written out by the test that uses it.
struct Malformed {
  const char* name;
  std::string text;
  const char* keyword;  // expected in the message
  int line;             // expected "line N" (0: not checked)
};

// Builds most cases from one valid tetrahedron file by a single change, so the rest of the text
// stays well formed and the reader reaches the damaged spot.
std::vector<Malformed> MalformedFiles() {
  std::vector<TriangleFaceData> tf = {MakeTriangle(0, 1, 2), MakeTriangle(0, 2, 3), MakeTriangle(0, 3, 1),
                                      MakeTriangle(1, 3, 2)};
  std::string good;
  CObjFileWriter::Format(FourPoints(), FourNormals(), tf, good);
  // Keeps the text before the first occurrence of the marker; the marker itself is dropped too.
  auto cutAt = [&](const std::string& marker) { return good.substr(0, good.find(marker)); };
  // Works from the end because short patterns such as "2 " occur many times: the last one is the
  // final corner index of the last triangle. The pattern must be present, since replace throws
  // when rfind finds nothing.
  auto replaceLast = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.rfind(from), from.size(), to);
    return s;
  };
  std::string longNumbers = kHeader + "2 \n";
  for (int i = 0; i < 2; ++i) longNumbers += "0.123456 0.123456 0.123456 \n";
  return {
      {"empty file", "", "empty file", 1},
      {"blank file", "  \n\n ", "empty file", 3},
      {"wrong first letter", "v 0 0 0\nv 1 0 0\nf 1 2 3\n", "not a polygon object file", 1},
      {"line object", "L 1 2\n0 0 0\n1 1 1\n", "not a polygon object file", 1},
      {"gzip file", std::string("\x1f\x8b\x08\x00\x00", 5), "first letter byte 0x1f", 1},
      {"truncated point block", longNumbers, "ends early", 4},
      {"truncated normal block", cutAt("0 0 1 \n0 0 1 \n0 0 1 \n0 0 1 \n\n"), "", 0},
      {"truncated face block", good.substr(0, good.size() - 6), "ends early", 0},
      {"no end indices", cutAt("3 6 9 12"), "", 0},
      {"index too large", replaceLast("2 ", "4 "), "outside 0..3", 0},
      {"negative index", replaceLast("2 ", "-1 "), "outside 0..3", 0},
      {"negative point count", kHeader + "-4 \n", "negative point count -4", 1},
      {"negative face count", replaceLast("\n4 \n", "\n-4 \n"), "negative triangle count", 11},
      {"absurd point count", kHeader + "2000000000 \n0 0 0\n", "larger than the file can hold", 1},
      {"absurd face count", replaceLast("\n4 \n", "\n99999999 \n"), "larger than the file can hold", 11},
      {"count out of int range", kHeader + "99999999999 \n", "expected an integer", 1},
      {"text in a count", kHeader + "four \n", "expected an integer for header number, found 'four'", 1},
      {"text in a coordinate", replaceLast("1 0 0 \n", "1 zero 0 \n"), "found 'zero'", 0},
      {"nan coordinate", replaceLast("1 0 0 \n", "1 nan 0 \n"), "finite", 0},
      {"fraction as index", replaceLast("2 ", "1.5 "), "expected an integer", 0},
      {"text in the end indices", replaceLast("12 ", "x "), "end index", 0},
      {"huge token", kHeader + "4 \n" + std::string(5000, '7') + " 0 0\n", "expected a finite number", 2},
  };
}

}  // namespace

// Every malformed file gives false, one message line naming the file and the line, and leaves
// the caller's vectors as they were; the silent forms and the mesh built from them stay safe.
TEST(ObjReader, MalformedFilesAreReportedNotRead) {
  const std::string dir = orvtest::ScratchDir("malformed");
  int index = 0;
  for (const Malformed& m : MalformedFiles()) {
    SCOPED_TRACE(m.name);
    const std::string path = dir + "/case" + std::to_string(index++) + ".obj";
    orvtest::WriteFile(path, m.text);
    // Recognisable contents, so that a reader which cleared or partly filled a vector before
    // failing is caught below.
    std::vector<PointCoordinateData> p = {MakePoint(7, 7, 7)}, n = {MakePoint(8, 8, 8)};
    std::vector<TriangleFaceData> f = {MakeTriangle(9, 9, 9)};
    std::string error;
    EXPECT_FALSE(CObjFileReader().ReadChecked(path.c_str(), p, &n, f, error));
    EXPECT_EQ(error.find(path + ": line "), 0u) << error;
    EXPECT_NE(error.find(m.keyword), std::string::npos) << error;
    if (m.line > 0) {
      EXPECT_NE(error.find("line " + std::to_string(m.line) + ":"), std::string::npos) << error;
    }
    EXPECT_EQ(error.find('\n'), std::string::npos);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].p[0], 7.0f);
    ASSERT_EQ(n.size(), 1u);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].v[0], 9);

    Orv::Orv_GeodesicMesh mesh;
    // After a failed checked read the mesh must hold no vertices, not a partly built result.
    EXPECT_FALSE(mesh.InitializeChecked(path.c_str(), error));
    EXPECT_EQ(mesh.GetNbrVertex(), 0u);
    mesh.Initialize(path.c_str());  // silent form: whatever it keeps is a sound mesh
    EXPECT_EQ(orvtest::CheckMeshInvariants(mesh), "");
    std::vector<PointCoordinateData> lp, ln;
    std::vector<TriangleFaceData> lf;
    CObjFileReader().open(path.c_str(), lp, ln, lf);  // must not crash or overread
    // The undamaged file has four triangles, so more than that would mean corners taken from
    // beyond the data.
    EXPECT_LE(lf.size(), 4u);
  }
  std::string error;
  std::vector<PointCoordinateData> p;
  std::vector<TriangleFaceData> f;
  EXPECT_FALSE(CObjFileReader().ReadChecked("/nonexistent/dir/x.obj", p, nullptr, f, error));
  // A file that cannot be opened has no line to name, so the message differs from the pattern used
  // for malformed content.
  EXPECT_EQ(error, "/nonexistent/dir/x.obj: cannot open file for reading");
}

TEST(ObjReader, CheckedStreamFormReplacesItsOutputs) {
  std::string text;
  ASSERT_TRUE(CObjFileWriter::Format(FourPoints(), FourNormals(), {MakeTriangle(3, 2, 1)}, text));
  std::istringstream in(text);
  // The nine entries in the points and triangles must disappear: unlike open, which appends
  // triangles, the checked form replaces them.
  std::vector<PointCoordinateData> p(9), n;
  std::vector<TriangleFaceData> f(9);
  std::string error;
  ASSERT_TRUE(CObjFileReader().ReadChecked(in, "memory", p, &n, f, error)) << error;
  EXPECT_EQ(p.size(), 4u);
  EXPECT_EQ(n.size(), 4u);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].v[0], 3);
  // Five numbers follow the letter as in a valid header, and the x stands where the point count
  // belongs.
  std::istringstream bad("P 1 2 3 4 5 x");
  EXPECT_FALSE(CObjFileReader().ReadChecked(bad, "memory", p, nullptr, f, error));
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(error.rfind("memory: line 1: ", 0), 0u) << error;
}

namespace {

// Expected facts about one mesh in the shared data folder.
struct RealMesh {
  const char* file;
  unsigned nV, nF;
  bool closed;
  int euler;  // INT_MIN: not checked (open meshes)
};

// For a closed mesh the Euler number follows from the counts as nV - nF / 2: 315 - 317 = -2 for
// the first entry. A connected closed surface contributes at most 2, so the value 52 means at
// least 26 separate components, each of which has to be oriented on its own.
const RealMesh kRealMeshes[] = {
    {"cgal_eight.obj", 315, 634, true, -2},        {"cgal_elephant.obj", 2775, 5558, true, -4},
    {"cgal_hand.obj", 1197, 2390, true, 2},        {"cgal_sphere966.obj", 926, 1848, true, 2},
    {"cgal_bones.obj", 2154, 4204, true, 52},      {"npm_bunny.obj", 1839, 3674, true, 2},
    {"cgal_head.obj", 1487, 2918, false, INT_MIN}, {"cgal_mannequin-devil.obj", 12977, 25888, false, INT_MIN},
    {"cgal_bunny00.obj", 37706, 75408, true, 2},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RealMesh; without it a failing parameter would be printed as raw bytes.
void PrintTo(const RealMesh& r, std::ostream* os) { *os << r.file; }

class RealMeshes : public testing::TestWithParam<RealMesh> {};

}  // namespace

// Each real mesh reads with its published counts and topology, turns outward from an inward
// start, and our own output of it reads back to the same bytes.
TEST_P(RealMeshes, ReadOrientWriteRead) {
  const RealMesh& r = GetParam();
  const std::string path = orvtest::SharedData(std::string("meshes_polyobj/") + r.file);
  // The data folder is optional, so its absence skips the case instead of failing it.
  if (path.empty()) GTEST_SKIP() << "shared meshes_polyobj data not present";
  Orv::Orv_GeodesicMesh mesh;
  std::string error;
  ASSERT_TRUE(mesh.InitializeChecked(path.c_str(), error)) << error;
  EXPECT_EQ(mesh.GetNbrVertex(), r.nV);
  EXPECT_EQ(mesh.GetNbrFace(), r.nF);
  EXPECT_EQ(orvtest::CheckMeshInvariants(mesh), "");
  EXPECT_EQ(orvtest::CheckClosedManifold(mesh).empty(), r.closed);
  if (r.euler != INT_MIN) {
    EXPECT_EQ(orvtest::EulerCharacteristic(mesh), r.euler);
  }
  mesh.FlipOrientation();  // start inward: every component must come back outward
  mesh.ReOrientMesh(*mesh.GetFace(0));
  EXPECT_EQ(orvtest::CheckMeshInvariants(mesh), "");
  EXPECT_EQ(orvtest::CheckOutward(mesh), "");
  // A folder per mesh keeps the parameterised cases from overwriting each other's files when they
  // run in parallel.
  const std::string dir = orvtest::ScratchDir(std::string("real_") + r.file);
  const std::string a = dir + "/a.obj", b = dir + "/b.obj";
  ASSERT_TRUE(CObjFileWriter().WriteMesh(a.c_str(), mesh));
  std::vector<PointCoordinateData> p, n;
  std::vector<TriangleFaceData> f;
  ASSERT_TRUE(CObjFileReader().ReadChecked(a.c_str(), p, &n, f, error)) << error;
  ASSERT_TRUE(CObjFileWriter().write(b.c_str(), p, n, f));
  EXPECT_EQ(orvtest::ReadFile(a), orvtest::ReadFile(b));
}

// Each table entry becomes its own test, named after its file. Test names may contain only
// letters, digits and underscores and must be unique, so the extension is cut and other characters
// are replaced: "cgal_mannequin-devil.obj" becomes "cgal_mannequin_devil".
INSTANTIATE_TEST_SUITE_P(SharedData, RealMeshes, testing::ValuesIn(kRealMeshes),
                         [](const testing::TestParamInfo<RealMesh>& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });
