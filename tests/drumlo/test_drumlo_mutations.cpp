// Drumlo's readers on a few hundred seeded mutations of small valid files. A polygon object
// input either fails with one message line and an empty mesh, or gives a mesh whose
// decimation writes a surface that reads back and a matrix whose records point into both
// surfaces. PLY inputs either fail or give triangles whose corners exist.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "InputMutations.h"
#include "drumlo_fixtures.h"
#include "mesh.h"
#include "orv_run.h"
#include "pmesh.h"

using namespace drumlotest;

namespace {

void ExpectValidDecimation(Mesh& input, PMesh::EdgeCost cost) {
  PMesh pmesh(&input, cost, 0.5f, 0.0f, 1e30f);
  std::ostringstream obj, matrix;
  ASSERT_TRUE(pmesh._workMesh.WriteMincObjFile(obj));
  ASSERT_TRUE(pmesh._workMesh.WriteDecimationSparseMatrix(matrix));
  Surface out;
  ASSERT_TRUE(ParsePolyObj(obj.str(), out)) << obj.str();
  Mesh back;
  std::istringstream in(obj.str());
  ASSERT_TRUE(back.LoadMincObjFile(in, "out.obj")) << back.loadError();
  const std::string m = matrix.str();
  ASSERT_EQ(m.size() % 24, 0u);
  for (size_t at = 0; at < m.size(); at += 24) {
    double rec[3];
    std::memcpy(rec, m.data() + at, 24);
    ASSERT_TRUE(rec[0] >= 0 && rec[0] < static_cast<double>(out.pts.size()));
    ASSERT_TRUE(rec[1] >= 0 && rec[1] < static_cast<double>(input.getNumVerts()));
    ASSERT_TRUE(std::isfinite(rec[2]));
  }
}

}  // namespace

TEST(DrumloReaderMutations, ObjMutationsFailCleanlyOrDecimateValidly) {
  const std::string bases[2] = {ToPolyObj(Icosphere(1)), ToPolyObj(Tetrahedron())};
  orvtest::Mutator mutator(20231);
  int accepted = 0, refused = 0;
  for (int i = 0; i < 300; ++i) {
    std::string kind;
    const std::string text = mutator.MutateText(bases[i % 2], kind);
    SCOPED_TRACE("mutation " + std::to_string(i) + " (" + kind + "):\n" + text);
    Mesh mesh;
    std::istringstream in(text);
    if (!mesh.LoadMincObjFile(in, "m.obj")) {
      ++refused;
      ASSERT_EQ(mesh.loadError().rfind("cannot open filem.obj: ", 0), 0u) << mesh.loadError();
      ASSERT_EQ(mesh.loadError().find('\n'), std::string::npos);
      ASSERT_EQ(mesh.getNumVerts(), 0);
      ASSERT_EQ(mesh.getNumTriSlots(), 0);
      continue;
    }
    ++accepted;
    ASSERT_EQ(mesh.getNumVerts(), mesh.getNumVertsInFile());
    for (int t = 0; t < mesh.getNumTriSlots(); ++t) {
      const triangle& tri = mesh.getTri(t);
      const int c[3] = {tri.getVert1Index(), tri.getVert2Index(), tri.getVert3Index()};
      for (int k = 0; k < 3; ++k) ASSERT_TRUE(c[k] >= 0 && c[k] < mesh.getNumVerts());
      ASSERT_TRUE(c[0] != c[1] && c[1] != c[2] && c[0] != c[2]);
    }
    for (int v = 0; v < mesh.getNumVerts(); ++v) {
      const Vec3& p = mesh.getVertex(v).getXYZ();
      ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
    static const PMesh::EdgeCost kCosts[3] = {PMesh::SHORTEST_EDGE, PMesh::QUADRIC,
                                              PMesh::QUADRIC_AREA_WEIGHTED};
    ExpectValidDecimation(mesh, kCosts[i % 3]);
  }
  EXPECT_GT(accepted, 20);
  EXPECT_GT(refused, 100);
}

TEST(DrumloReaderMutations, PlyMutationsFailOrGiveExistingCorners) {
  const std::string dir = orvtest::ScratchDir("ply_mutations");
  const std::string base =
      "ply\nformat ascii 1.0\nelement vertex 6\nproperty float x\nproperty float y\nproperty float z\n"
      "element face 8\nproperty list uchar int vertex_indices\nend_header\n"
      "1 0 0\n-1 0 0\n0 1 0\n0 -1 0\n0 0 1\n0 0 -1\n"
      "3 0 2 4\n3 2 1 4\n3 1 3 4\n3 3 0 4\n3 2 0 5\n3 1 2 5\n3 3 1 5\n3 0 3 5\n";
  orvtest::Mutator mutator(77003);
  int accepted = 0;
  for (int i = 0; i < 150; ++i) {
    std::string kind;
    const std::string text = mutator.MutateText(base, kind);
    SCOPED_TRACE("mutation " + std::to_string(i) + " (" + kind + "):\n" + text);
    const std::string path = dir + "/m.ply";
    orvtest::WriteFile(path, text);
    Mesh mesh;
    const bool ok = mesh.loadFromFile(path.c_str());
    for (int t = 0; t < mesh.getNumTriSlots(); ++t) {
      const triangle& tri = mesh.getTri(t);
      const int c[3] = {tri.getVert1Index(), tri.getVert2Index(), tri.getVert3Index()};
      for (int k = 0; k < 3; ++k) ASSERT_TRUE(c[k] >= 0 && c[k] < mesh.getNumVerts());
    }
    if (ok) {
      ++accepted;
      ASSERT_EQ(mesh.getNumVerts(), mesh.getNumVertsInFile());
    }
  }
  EXPECT_GT(accepted, 10);
}

// A coordinate beyond the float range keeps its sign, as with the C conversion: -1e-50 is
// read as -0 (it used to become +0), and -1e39 in an ignored header number is accepted.
TEST(DrumloObjReader, UnderflowAndOverflowKeepTheirSign) {
  Mesh m;
  std::istringstream in("P -1e39 0.7 0.5 100 1 3\n-1e-50 1e-50 0\n1 0 0\n0 1 0\n0 0 1 0 0 1 0 0 1\n1\n0 1 1 1 1\n3\n0 1 2\n");
  ASSERT_TRUE(m.LoadMincObjFile(in, "sign.obj")) << m.loadError();
  EXPECT_EQ(m.getVertex(0).getXYZ().x, 0.0f);
  EXPECT_TRUE(std::signbit(m.getVertex(0).getXYZ().x));
  EXPECT_FALSE(std::signbit(m.getVertex(0).getXYZ().y));
  std::istringstream inf("P 0.3 0.7 0.5 100 1 1\n-1e39 0 0\n0 0 1\n0\n0 1 1 1 1\n");
  EXPECT_FALSE(m.LoadMincObjFile(inf, "sign.obj"));
  EXPECT_EQ(m.loadError(), "cannot open filesign.obj: point 0 has a coordinate that is not a finite number");
}

// An endless device used to be read into memory until the program ran out of it; a file whose
// first byte already rules it out is refused after the first block.
TEST(DrumloObjReader, EndlessDeviceIsRefused) {
  if (!orvtest::FileExists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  Mesh m;
  EXPECT_FALSE(m.LoadMincObjFile("/dev/zero"));
  EXPECT_EQ(m.loadError(), "cannot open file/dev/zero: not a polygon object file (it does not start with P)");
}
