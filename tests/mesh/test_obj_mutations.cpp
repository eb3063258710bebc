// The polygon object reader on a few hundred seeded mutations of small valid files: every
// input either reads into records the mesh can be built from, or fails with one message
// line naming the file while the caller's vectors stay as they were. The silent library
// forms must survive the same inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "CObjFileReader.h"
#include "InputMutations.h"
#include "Orv_GeodesicMesh.h"
#include "orv_run.h"

namespace {

// Octahedron in the polygon object layout; colours per vertex (flag 2) or one colour.
std::string OctahedronObj(bool colourPerVertex) {
  const char* points = "1 0 0\n-1 0 0\n0 1 0\n0 -1 0\n0 0 1\n0 0 -1\n";
  std::ostringstream os;
  os << "P 0.3 0.7 0.5 100 1 6\n" << points << points << "\n8\n";
  if (colourPerVertex) {
    os << "2";
    for (int i = 0; i < 6; ++i) os << " 0 0.5 0.75 1";
    os << "\n";
  } else {
    os << "0 1 1 1 1\n";
  }
  os << "3 6 9 12 15 18 21 24\n"
     << "0 2 4 2 1 4 1 3 4 3 0 4 2 0 5 1 2 5 3 1 5 0 3 5\n";
  return os.str();
}

}  // namespace

TEST(ObjReaderMutations, SeededMutationsFailCleanlyOrReadValidly) {
  const std::string dir = orvtest::ScratchDir("mutations");
  const std::string bases[2] = {OctahedronObj(true), OctahedronObj(false)};
  orvtest::Mutator mutator(20261219);
  int accepted = 0, refused = 0;
  for (int i = 0; i < 400; ++i) {
    std::string kind;
    const std::string text = mutator.MutateText(bases[i % 2], kind);
    SCOPED_TRACE("mutation " + std::to_string(i) + " (" + kind + "):\n" + text);

    std::vector<PointCoordinateData> points(1), normals(2);
    std::vector<TriangleFaceData> faces(3);
    points[0].p[0] = 42.0f;
    std::string error;
    std::istringstream in(text);
    if (CObjFileReader().ReadChecked(in, "m.obj", points, &normals, faces, error)) {
      ++accepted;
      ASSERT_EQ(normals.size(), points.size());
      for (const PointCoordinateData& p : points)
        for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(p.p[k]));
      for (const TriangleFaceData& t : faces)
        for (int k = 0; k < 3; ++k) ASSERT_TRUE(t.v[k] >= 0 && static_cast<size_t>(t.v[k]) < points.size());
      Orv::Orv_GeodesicMesh mesh;
      ASSERT_TRUE(mesh.Initialize(points, faces));
      ASSERT_EQ(mesh.GetNbrVertex(), points.size());
    } else {
      ++refused;
      ASSERT_EQ(error.rfind("m.obj: line ", 0), 0u) << error;
      ASSERT_EQ(error.find('\n'), std::string::npos) << error;
      ASSERT_EQ(points.size(), 1u);
      ASSERT_EQ(points[0].p[0], 42.0f);
      ASSERT_EQ(normals.size(), 2u);
      ASSERT_EQ(faces.size(), 3u);
    }

    // Every fourth input also through the path forms (checked and silent).
    if (i % 4 == 0) {
      const std::string path = dir + "/m.obj";
      orvtest::WriteFile(path, text);
      std::vector<PointCoordinateData> p, n, line;
      std::vector<TriangleFaceData> f;
      CObjFileReader().open(path.c_str(), p, n, f);
      CObjFileReader().open(path.c_str(), line);
      Orv::Orv_GeodesicMesh silent;
      silent.Initialize(path.c_str());
      Orv::Orv_GeodesicMesh checked;
      std::string why;
      if (!checked.InitializeChecked(path.c_str(), why)) {
        ASSERT_EQ(why.find('\n'), std::string::npos) << why;
        ASSERT_EQ(checked.GetNbrVertex(), 0u);
      }
    }
  }
  // The mutations reach both outcomes.
  EXPECT_GT(accepted, 20);
  EXPECT_GT(refused, 100);
}

// Numbers may carry any number of digits: a 70-character coordinate or index used to be
// refused as "expected a number" because it did not fit the conversion buffer.
TEST(ObjReader, LongNumberTokensAreRead) {
  const std::string tiny = "0." + std::string(66, '0') + "25";     // 2.5e-67 -> 0 as a float
  const std::string big = "1" + std::string(30, '0') + "." + std::string(40, '0');  // 1e30
  const std::string three = std::string(69, '0') + "2";            // index 2 with leading zeros
  ASSERT_GE(tiny.size(), 64u);
  ASSERT_GE(big.size(), 64u);
  const std::string text = "P 0.3 0.7 0.5 100 1 3\n" + tiny + " " + big + " 0\n1 0 0\n0 1 0\n" + tiny +
                           " 0 1\n0 0 1\n0 0 1\n1\n0 1 1 1 1\n3\n0 1 " + three + "\n";
  std::vector<PointCoordinateData> points, normals;
  std::vector<TriangleFaceData> faces;
  std::string error;
  std::istringstream in(text);
  ASSERT_TRUE(CObjFileReader().ReadChecked(in, "long.obj", points, &normals, faces, error)) << error;
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].p[0], 0.0f);
  EXPECT_EQ(points[0].p[1], 1e30f);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].v[2], 2);

  // A long token that is not a number is still refused, and the message shows its start.
  std::string bad = text;
  bad.replace(bad.find(big), big.size(), std::string(80, '7') + "q");
  std::istringstream badIn(bad);
  EXPECT_FALSE(CObjFileReader().ReadChecked(badIn, "long.obj", points, &normals, faces, error));
  EXPECT_EQ(error, "long.obj: line 2: expected a number for point 0 of 3, found '" + std::string(40, '7') + "'");
}

// An endless device used to be read into memory until the program ran out of it; a file whose
// first byte already rules it out is refused after the first block.
TEST(ObjReader, EndlessDeviceIsRefused) {
  if (!orvtest::FileExists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  std::vector<PointCoordinateData> points;
  std::vector<TriangleFaceData> faces;
  std::string error;
  EXPECT_FALSE(CObjFileReader().ReadChecked("/dev/zero", points, nullptr, faces, error));
  EXPECT_EQ(error, "/dev/zero: line 1: not a polygon object file: first letter byte 0x00, expected 'P'");
  CObjFileReader().open("/dev/zero", points, faces);
  CObjFileReader().open("/dev/zero", points);
  EXPECT_TRUE(points.empty());
  EXPECT_TRUE(faces.empty());
}
