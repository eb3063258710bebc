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
TEST(ReviewDrumlo, OutputMatchesTheMeshLibraryLayoutByteForByte) {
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
TEST(ReviewDrumlo, ReadsTheMeshLibraryOutput) {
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

// A write that fails part way used to remove whatever the path named: run as root, a
// Drumlo run writing to /dev/full deleted the device node.
TEST(ReviewDrumlo, FailedWriteNeverRemovesADevice) {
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
    EXPECT_EQ(r.out, "cannot write file" + dev + "\n");
    struct stat st;
    ASSERT_EQ(lstat(dev.c_str(), &st), 0) << "the device was removed";
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
}

// ------------------------------------------------------------------ the collapse machinery

namespace {

Mesh Load(const Surface& s) {
  Mesh m;
  std::istringstream in(ToPolyObj(s));
  EXPECT_TRUE(m.LoadMincObjFile(in, "fixture"));
  return m;
}

}  // namespace

// With every edge of the same length, the first queue element is vertex 0 (equal costs
// leave in insertion order) and it collapses into its lowest-index neighbour.
TEST(ReviewDrumlo, EqualCostsCollapseTheFirstInsertedVertexFirst) {
  Mesh ico = Load(Icosphere(0));
  PMesh pm(&ico, PMesh::SHORTEST_EDGE, 18.0f);
  ASSERT_EQ(pm._edgeCollList.size(), 1u);
  EXPECT_EQ(pm._edgeCollList[0]._vc, 0);
  EXPECT_EQ(pm._edgeCollList[0]._vn, 1);
}

// The quadric cost of v is the smallest, over its candidates n, of (Q_v + Q_n) evaluated at
// n itself. On a closed surface n lies on all its own planes, so that is the sum over v's
// triangles of the squared distance of n to their planes (times the summed areas of v and n
// when area-weighted, the plane quadrics then weighted by area).
TEST(ReviewDrumlo, QuadricCostIsTheErrorAtTheTarget) {
  Surface s = LumpyTorus({100, 100, 100});
  Mesh m = Load(s);
  for (PMesh::EdgeCost ec : {PMesh::QUADRIC, PMesh::QUADRIC_AREA_WEIGHTED}) {
    SCOPED_TRACE(ec);
    const bool weighted = ec == PMesh::QUADRIC_AREA_WEIGHTED;
    PMesh pm(&m, ec, 1e6f);  // quadrics built, no collapse
    std::vector<std::vector<int>> trisOf(s.pts.size());
    std::vector<double> areaOf(s.pts.size(), 0.0);
    for (size_t t = 0; t < s.tris.size(); ++t)
      for (int c : s.tris[t]) {
        trisOf[c].push_back(static_cast<int>(t));
        areaOf[c] += 0.5 * Len(Normal(s, s.tris[t]));
      }
    for (int v : {0, 17, 211, 419}) {
      SCOPED_TRACE(v);
      double best = 0;
      int bestN = -1;
      for (int n : pm._workMesh.getVertex(v).getVertNeighbors()) {
        double err = 0;
        for (int t : trisOf[v]) {
          P3 nrm = Normal(s, s.tris[t]);
          double l = Len(nrm);
          double d = Dot(nrm, Sub(s.pts[n], s.pts[s.tris[t][0]])) / l;
          err += (weighted ? 0.5 * l : 1.0) * d * d;
        }
        if (weighted) err *= areaOf[v] + areaOf[n];
        if (bestN < 0 || err < best) { best = err; bestN = n; }
      }
      vertex w = pm._workMesh.getVertex(v);
      double cost = pm.quadricCollapseCost(pm._workMesh, w);
      EXPECT_EQ(w.minCostEdgeVert(), bestN);
      EXPECT_NEAR(cost, best, 1e-4 * best + 1e-9);
    }
  }
}

// After decimation the neighbour and triangle sets of every vertex still in use are exactly
// the vertices it shares an active triangle with and the active triangles it is a corner of.
TEST(ReviewDrumlo, CollapseUpdatesKeepTheNeighbourSetsExact) {
  Mesh m = Load(LumpyTorus({0, 0, 0}));
  for (PMesh::EdgeCost ec : {PMesh::SHORTEST_EDGE, PMesh::QUADRIC, PMesh::QUADRIC_AREA_WEIGHTED}) {
    SCOPED_TRACE(ec);
    PMesh pm(&m, ec, 0.1f);
    Mesh& w = pm._workMesh;
    std::vector<std::set<int>> nbrs(static_cast<size_t>(w.getNumVerts())), tris(nbrs.size());
    for (int t = 0; t < w.getNumTriSlots(); ++t) {
      if (!w.getTri(t).isActive()) continue;
      int c[3];
      w.getTri(t).getVerts(c[0], c[1], c[2]);
      for (int k = 0; k < 3; ++k) {
        tris[c[k]].insert(t);
        nbrs[c[k]].insert(c[(k + 1) % 3]);
        nbrs[c[k]].insert(c[(k + 2) % 3]);
      }
    }
    for (int v = 0; v < w.getNumVerts(); ++v) {
      if (tris[v].empty()) continue;
      const vertex& x = w.getVertex(v);
      EXPECT_EQ(std::set<int>(x.getVertNeighbors().begin(), x.getVertNeighbors().end()), nbrs[v]) << v;
      EXPECT_EQ(std::set<int>(x.getTriNeighbors().begin(), x.getTriNeighbors().end()), tris[v]) << v;
    }
  }
}

// The edge-length limit rejects only lengths strictly above it, and with a minimum angle of
// 0 no corner is rejected.
TEST(ReviewDrumlo, LimitsAreStrict) {
  Surface fan;  // planar fan around 0; collapsing 0 into 1 moves 1 to (2, 0, 0)
  fan.pts = {{0, 0, 0}, {4, 0, 0}, {0, 2, 0}, {-2, 0.5, 0}, {1, -2, 0}};
  fan.tris = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}};
  Mesh m = Load(fan);
  PMesh pm(&m, PMesh::SHORTEST_EDGE, 1e6f);
  EdgeCollapse ec;
  ec._vc = 0;
  ec._vn = 1;
  vertex vc = pm._workMesh.getVertex(0);
  // Longest surviving edge after the move, in single precision as the test measures it.
  const Vec3 mid(2, 0, 0);
  float longest = 0;
  for (const Tri& t : {Tri{0, 2, 3}, Tri{0, 3, 4}})
    for (int k = 0; k < 3; ++k) {
      auto at = [&](int i) { return i == 0 ? mid : pm._workMesh.getVertex(i).getXYZ(); };
      longest = std::max(longest, (at(t[(k + 1) % 3]) - at(t[k])).length());
    }
  struct Case {
    float maxLen;
    bool bad;
  };
  for (const Case& c : {Case{longest, false}, Case{std::nextafter(longest, 0.0f), true}}) {
    SCOPED_TRACE(c.maxLen);
    pm._minAngle = 0.0f;
    pm._maxEdgeLen = c.maxLen;
    EXPECT_EQ(pm.testBadTriangle(ec, vc, pm._workMesh), c.bad);
  }
}
