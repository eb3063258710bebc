// Drumlo's own reader and writer against the mesh library's: a surface written by Drumlo
// must read through CObjFileReader and match CObjFileWriter's layout byte for byte (apart
// from Drumlo's colour literal), a surface written by the library must read into Drumlo,
// and a failed write must never remove anything but a regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "CObjFileReader.h"
#include "CObjFileWriter.h"
#include "drumlo_fixtures.h"
#include "orv_run.h"
#include "pmesh.h"

using namespace drumlotest;

namespace {

const std::string kExe = DRUMLO_EXE;

struct LibSurface {
  std::vector<PointCoordinateData> pts, normals;
  std::vector<TriangleFaceData> faces;
};

LibSurface ReadWithLibrary(const std::string& path) {
  LibSurface s;
  std::string error;
  EXPECT_TRUE(CObjFileReader().ReadChecked(path.c_str(), s.pts, &s.normals, s.faces, error)) << error;
  return s;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
  return text;
}

// A lumpy torus placed far from the origin (image coordinates), no exact cost ties.
Surface LumpyTorus(P3 centre) {
  Surface s = Torus(30, 14, 30.0, 9.0, centre);
  for (size_t i = 0; i < s.pts.size(); ++i) s.pts[i].z += 0.7 * std::sin(0.37 * double(i));
  return s;
}

}  // namespace

// Drumlo output (after decimation) is the layout the surface programs read and write.
TEST(DrumloMeshLibraryLayout, OutputMatchesTheLibraryWriterByteForByte) {
  std::string dir = orvtest::ScratchDir("layout");
  const std::string in = dir + "/in.obj", out = dir + "/out.obj";
  orvtest::WriteFile(in, ToPolyObj(LumpyTorus({128.25, 96.5, 60.125})));
  for (const char* method : {"1", "2", "3"}) {
    SCOPED_TRACE(method);
    auto r = orvtest::Run(kExe, {in, method, "0.3", "0", "1e30", out});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string bytes = orvtest::ReadFile(out);
    LibSurface s = ReadWithLibrary(out);
    ASSERT_FALSE(s.faces.empty());
    std::string expected;
    ASSERT_TRUE(CObjFileWriter::Format(s.pts, s.normals, s.faces, expected));
    EXPECT_EQ(bytes, ReplaceAll(expected, " 0.7 0.6 0.3 1 \n", " 0 0.5 0.75 1 \n"));
  }
}

// A surface written by the library (coordinates in every notation "%g" uses) decimates in
// Drumlo; without collapses the points come back exactly and the triangles unchanged.
TEST(DrumloMeshLibraryLayout, ReadsTheLibraryWriterOutput) {
  std::string dir = orvtest::ScratchDir("reverse");
  Surface t = LumpyTorus({0, 0, 0});
  LibSurface lib;
  for (size_t i = 0; i < t.pts.size(); ++i) {
    const float scale[] = {1e-7f, 1.0f, 12345.678f, 1e6f};
    float f = scale[i % 4];
    lib.pts.push_back({{float(t.pts[i].x) * f, float(t.pts[i].y) * f, float(t.pts[i].z) * f}});
    lib.normals.push_back({{0.0f, 0.0f, 1.0f}});
  }
  for (const Tri& tr : t.tris) lib.faces.push_back({{tr[0], tr[1], tr[2]}});
  const std::string in = dir + "/lib.obj", out = dir + "/out.obj";
  ASSERT_TRUE(CObjFileWriter().write(in.c_str(), lib.pts, lib.normals, lib.faces));
  LibSurface asWritten = ReadWithLibrary(in);

  const std::string all = std::to_string(lib.faces.size());
  auto r = orvtest::Run(kExe, {in, "2", all, "0", "1e30", out, dir + "/m.raw"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  LibSurface back = ReadWithLibrary(out);
  ASSERT_EQ(back.pts.size(), asWritten.pts.size());
  for (size_t i = 0; i < back.pts.size(); ++i)
    EXPECT_EQ(std::memcmp(back.pts[i].p, asWritten.pts[i].p, sizeof back.pts[i].p), 0) << "point " << i;
  ASSERT_EQ(back.faces.size(), lib.faces.size());
  for (size_t i = 0; i < back.faces.size(); ++i)
    EXPECT_EQ(std::memcmp(back.faces[i].v, lib.faces[i].v, sizeof lib.faces[i].v), 0) << "face " << i;
  EXPECT_EQ(orvtest::ReadFile(dir + "/m.raw").size(), 24u * lib.pts.size());

  // A library-written surface of ordinary shape decimates, and the result reads back.
  LibSurface plain;
  for (const P3& p : LumpyTorus({100, 100, 100}).pts) {
    plain.pts.push_back({{float(p.x), float(p.y), float(p.z)}});
    plain.normals.push_back({{0.0f, 0.0f, 1.0f}});
  }
  ASSERT_TRUE(CObjFileWriter().write(in.c_str(), plain.pts, plain.normals, lib.faces));
  r = orvtest::Run(kExe, {in, "3", "0.2", "0", "1e30", out});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  back = ReadWithLibrary(out);
  EXPECT_LE(back.faces.size(), lib.faces.size() / 5);
}

// A write that fails part way removes only a regular file: run as root, a Drumlo run
// writing to a device node of /dev/full leaves the node in place.
TEST(DrumloMeshLibraryLayout, FailedWriteNeverRemovesADevice) {
  std::string dir = orvtest::ScratchDir("device");
  const std::string in = dir + "/in.obj", dev = dir + "/full";
  orvtest::WriteFile(in, ToPolyObj(Icosphere(2)));
  if (mknod(dev.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot create a character device here";
  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {{in, "2", "0.5", "0", "10", dev}},
      {{in, "2", "0.5", "0", "10", dir + "/out.obj", dev}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto r = orvtest::Run(kExe, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "cannot write file" + dev + ": No space left on device\n");
    struct stat st;
    ASSERT_EQ(lstat(dev.c_str(), &st), 0) << "the device was removed";
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
}
