// File input and output of the decimation mesh: the polygon object reader and writer,
// the decimation matrix, the PLY reader and the side files.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "drumlo_fixtures.h"
#include "mesh.h"
#include "orv_run.h"

using namespace drumlotest;

namespace {

// Parses a surface held in memory; the second argument is only the name that turns up in load
// error messages. The reader's result is returned unchecked, so a test can also expect a refusal.
bool Load(Mesh& m, const std::string& text) {
  std::istringstream in(text);
  return m.LoadMincObjFile(in, "mem.obj");
}

// The check inside is EXPECT, not ASSERT, because gtest's fatal assertions work only in functions
// returning void.
std::string Write(Mesh& m) {
  std::ostringstream out;
  EXPECT_TRUE(m.WriteMincObjFile(out));
  return out.str();
}

Mesh FromSurface(const Surface& s) {
  Mesh m;
  EXPECT_TRUE(Load(m, ToPolyObj(s)));
  return m;
}

}  // namespace

TEST(DrumloObjWriter, BlockLayout) {
  Surface one;
  one.pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  one.tris = {{0, 1, 2}};
  Mesh m1 = FromSurface(one);
  // The last header number counts the points. The triangle runs counter-clockwise in the xy plane,
  // so each corner gets the normal (0, 0, 1). After the triangle count and the 2 comes one colour
  // per point, then the end index and the corners.
  EXPECT_EQ(Write(m1),
            "P  0.3 0.7 0.5 100 1 3 \n"
            "0 0 0 \n1 0 0 \n0 1 0 \n"
            "0 0 1 \n0 0 1 \n0 0 1 \n"
            "\n"
            "1 \n"
            "2  0 0.5 0.75 1 \n 0 0.5 0.75 1 \n 0 0.5 0.75 1 \n"
            "\n"
            "3 \n"
            "0 1 2 \n");
  Mesh empty;
  EXPECT_EQ(Write(empty), "P  0.3 0.7 0.5 100 1 0 \n\n0 \n2 \n\n\n");

  // Line breaks after every 8th number: 3 and 8 triangles.
  struct Case {
    int nTris;
    const char* endBlock;
    const char* indexBlock;
  };
  // End indices are running corner totals, so triangle k ends at 3k. Three triangles give 9
  // corners: 8 fill a line and the last 4 stands alone. Eight triangles give 8 end indices and 24
  // corners, which fill their lines exactly, so the block's own newline leaves a blank line.
  const Case cases[] = {
      {3, "3 6 9 \n", "0 1 2 0 2 3 0 3 \n4 \n"},
      {8, "3 6 9 12 15 18 21 24 \n\n",
       "0 1 2 0 2 3 0 3 \n4 0 4 5 0 5 6 0 \n6 7 0 7 8 0 8 9 \n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nTris);
    Surface fan;  // an open fan: triangles (0, i, i + 1)
    fan.pts.push_back({0, 0, 0});
    // A fan of n triangles needs n + 1 rim points, numbered from 1 behind the centre; for n = 3
    // the last triangle is (0, 3, 4).
    for (int i = 0; i <= c.nTris; ++i) fan.pts.push_back({std::cos(0.3 * i), std::sin(0.3 * i), 0});
    for (int i = 1; i <= c.nTris; ++i) fan.tris.push_back({0, i, i + 1});
    Mesh m = FromSurface(fan);
    std::string text = Write(m);
    std::string tail = std::string(c.endBlock) + c.indexBlock;
    // Guards the subtraction below: with a shorter text the unsigned difference would wrap and
    // substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
}

TEST(DrumloObjReader, ReadsTheLayoutAndRoundTrips) {
  // Colour flag 1: exactly one colour of four numbers is skipped; line breaks are free.
  Mesh m;
  ASSERT_TRUE(Load(m, "P 0.3 0.7 0.5 100 1 3\n0 0 0 1 0 0 0 1 0\n0 0 1 0 0 1 0 0 1 1 1 9 9 9 9 3 0 2 1"));
  EXPECT_EQ(m.getNumVerts(), 3);
  EXPECT_EQ(m.getNumTriangles(), 1);
  EXPECT_EQ(m.getTri(0).getVert2Index(), 2);
  // A freshly loaded vertex has a weight list holding just itself.
  EXPECT_EQ(m.getVertex(1).getDecimationNbrVerts().size(), 1u);
  EXPECT_EQ(m.getVertex(1).getDecimationNbrVerts()[0]._vertIndex, 1);
  // The text gives the normals as (0, 0, 1), but the corners 0 2 1 wind clockwise, so the expected
  // -1 shows that normals come from the triangles and not from the file.
  EXPECT_FLOAT_EQ(m.getVertex(1).getVertNormal().z, -1.0f);

  // Written and read back: same points (six significant digits) and triangles.
  Surface s = Torus(6, 4, 3.0, 1.0);
  Mesh t = FromSurface(s);
  std::string text = Write(t);
  Mesh back;
  ASSERT_TRUE(Load(back, text));
  ASSERT_EQ(back.getNumVerts(), t.getNumVerts());
  ASSERT_EQ(back.getNumTriangles(), t.getNumTriangles());
  for (int i = 0; i < t.getNumVerts(); ++i)
    EXPECT_NEAR(back.getVertex(i).getXYZ().x, t.getVertex(i).getXYZ().x, 1e-5);
  for (int i = 0; i < t.getNumTriangles(); ++i)
    EXPECT_EQ(back.getTri(i).getVert3Index(), t.getTri(i).getVert3Index());

  // Loading again replaces everything; a failed load leaves the mesh empty.
  ASSERT_TRUE(Load(back, ToPolyObj(Tetrahedron())));
  EXPECT_EQ(back.getNumVerts(), 4);
  EXPECT_FALSE(Load(back, "v 1 2 3\n"));
  EXPECT_EQ(back.getNumVerts(), 0);
  EXPECT_EQ(back.loadError(), "cannot open filemem.obj: not a polygon object file (it does not start with P)");
}

TEST(DrumloMatrixWriter, RecordsPerWrittenVertex) {
  Surface s = Tetrahedron();
  // Putting the unused point first shifts each corner index by one, so written vertex i must name
  // input vertex i + 1.
  s.pts.insert(s.pts.begin(), P3{5, 5, 5});  // unused point 0
  for (Tri& t : s.tris)
    for (int& c : t) ++c;
  Mesh m = FromSurface(s);
  std::ostringstream out;
  ASSERT_TRUE(m.WriteDecimationSparseMatrix(out));
  std::string bytes = out.str();
  // One record is three doubles, 24 bytes: written vertex, input vertex, weight. Nothing has been
  // collapsed, so each of the four used vertices has a single record of weight 1.
  ASSERT_EQ(bytes.size(), 4u * 24u);
  double rec[12];
  std::memcpy(rec, bytes.data(), sizeof rec);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rec[3 * i], double(i));
    EXPECT_EQ(rec[3 * i + 1], double(i + 1));
    EXPECT_EQ(rec[3 * i + 2], 1.0);
  }
}

TEST(DrumloPly, ReaderCases) {
  std::string dir = orvtest::ScratchDir("ply");
  // Keywords in mixed case must be accepted, and the first two vertex lines carry three numbers
  // more than the header declares.
  const std::string header =
      "PLY\nFormat ascii 1.0\nELEMENT Vertex 8\nproperty float x\nproperty float y\n"
      "property float z\nElement FACE 12\nproperty list uchar int vertex_indices\nEnd_Header\n";
  const std::string verts =
      "0 0 0 0 0 -1\n1 0 0 0 0 -1\n1 1 0\n0 1 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n";
  const std::string faces =
      "3 0 2 1\n3 0 3 2\n3 4 5 6\n3 4 6 7\n3 0 1 5\n3 0 5 4\n"
      "3 1 2 6\n3 1 6 5\n3 2 3 7\n3 2 7 6\n3 3 0 4\n3 3 4 7\n";
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    int nTris;
  };
  std::string quad = faces;
  quad.replace(0, 1, "4");
  std::string outOfRange = faces;
  // Index 8 is one past the last of 8 vertices. Only the final face is changed, so the 11 faces
  // before it are already in the mesh when the load fails.
  outOfRange.replace(outOfRange.find("3 3 4 7"), 7, "3 3 4 8");
  const Case cases[] = {
      {"cube", header + verts + faces, true, 12},
      {"quad_face", header + verts + quad, false, 0},
      {"index_equals_count", header + verts + outOfRange, false, 11},
      {"truncated", header + verts.substr(0, 20), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir + "/" + c.name + ".ply";
    orvtest::WriteFile(path, c.text);
    Mesh m;
    EXPECT_EQ(m.loadFromFile(path.c_str()), c.ok);
    // Checked for failed loads too: unlike the polygon object reader, this one keeps the triangles
    // read before the error.
    EXPECT_EQ(m.getNumTriangles(), c.nTris);
    if (c.ok) {
      EXPECT_EQ(m.getNumVerts(), 8);
      EXPECT_EQ(m.getVertex(1).getXYZ(), Vec3(1, 0, 0));  // the normal on the line is ignored
      // Vertex 0 touches 1, 3 and 4 along cube edges and 2 and 5 along face diagonals.
      EXPECT_EQ(m.getVertex(0).getVertNeighbors().size(), 5u);
    }
  }
  Mesh none;
  EXPECT_FALSE(none.loadFromFile((dir + "/absent.ply").c_str()));
}

TEST(DrumloSideFiles, NormalizeAndPlainWriters) {
  Surface s;
  s.pts = {{-1, 0, 0}, {3, 2, 2}, {1, 0, 2}, {9, 9, 9}};
  s.tris = {{0, 1, 2}};
  Mesh m = FromSurface(s);
  float mn[3], mx[3];
  m.setMinMax(mn, mx);
  EXPECT_EQ(mx[0], 9.0f);  // every vertex counts, used or not
  // Box of extents (4, 2, 2) centred at (1, 1, 1) -> extents (2, 1, 1) centred at 0.
  Surface box;
  box.pts = {{-1, 0, 0}, {3, 2, 2}, {1, 0, 2}};
  box.tris = {{0, 1, 2}};
  Mesh b = FromSurface(box);
  // One factor serves all axes, here 2 / 4 = 0.5, so proportions are kept: the lowest y becomes (0
  // - 1) * 0.5 = -0.5.
  b.Normalize();
  b.setMinMax(mn, mx);
  EXPECT_FLOAT_EQ(mn[0], -1.0f);
  EXPECT_FLOAT_EQ(mx[0], 1.0f);
  EXPECT_FLOAT_EQ(mn[1], -0.5f);
  EXPECT_FLOAT_EQ(mx[2], 0.5f);

  std::string dir = orvtest::ScratchDir("side");
  Surface u = Tetrahedron();
  // The unused point now sits at index 1, so corners from 1 upwards move up. The plain file must
  // leave it out and renumber the corners to 0..3, while the index file lists the input indices 0,
  // 2, 3, 4 as 32-bit integers.
  u.pts.insert(u.pts.begin() + 1, P3{7, 7, 7});
  for (Tri& t : u.tris)
    for (int& c : t)
      if (c >= 1) ++c;
  Mesh um = FromSurface(u);
  ASSERT_TRUE(um.WriteMeshFile((dir + "/plain.txt").c_str()));
  EXPECT_EQ(orvtest::ReadFile(dir + "/plain.txt"),
            "0 0 0\n1 0 0\n0 1 0\n0 0 1\n0 2 1\n0 1 3\n0 3 2\n1 2 3\n");
  ASSERT_TRUE(um.WriteVertexOriginalIndex((dir + "/idx.raw").c_str()));
  std::string idx = orvtest::ReadFile(dir + "/idx.raw");
  ASSERT_EQ(idx.size(), 16u);
  int32_t v[4];
  std::memcpy(v, idx.data(), 16);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[3], 4);

  std::ostringstream d;
  Mesh tiny = FromSurface(box);
  tiny.dump(d);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(d.str().rfind("*** Mesh Dump ***\n# of vertices: 3\n# of triangles: 1\n\tVertex 0:  Index: 0 <-1, 0, 0>", 0), 0u);
  EXPECT_NE(d.str().find("\tTriangle 0: vert1: 0 vert2: 1 vert3: 2 Normal: <"), std::string::npos);
}
