// Drumlo's numbers, whole runs: what the decimation ratio means next to 1 and at the end of
// the int range, and decimations that do not depend on the size of the surface (a copy scaled
// by a power of two, exact in floating point, gives the same collapses by every method).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRows.h"

namespace {

using namespace programrows;

std::vector<std::string> Tokens(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> t;
  for (std::string s; in >> s;) t.push_back(s);
  return t;
}

// Point count (token 6) and the index of the triangle count (after the points and normals)
// of a polygon object file's tokens; -1 when the file is too short.
long PointCount(const std::vector<std::string>& t) { return t.size() > 6 ? std::stol(t[6]) : -1; }
long TriangleCount(const std::vector<std::string>& t) {
  const long nV = PointCount(t);
  const size_t at = static_cast<size_t>(7 + 6 * nV);
  return nV >= 0 && at < t.size() ? std::stol(t[at]) : -1;
}

float ReadFloat(const std::string& s) {
  float v = 0.0f;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// The shortest text that reads back as exactly `v`.
template <class T>
std::string Text(T v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// Writes a copy of the object file `from` with every point coordinate times 2^k. Fails the
// test when a coordinate does not scale exactly (a scaled copy must be a normal float or 0).
void WriteScaledCopy(const std::string& from, const std::string& to, int k) {
  std::vector<std::string> t = Tokens(orvtest::ReadFile(from));
  const long nV = PointCount(t);
  ASSERT_GT(nV, 0) << from;
  ASSERT_GE(t.size(), static_cast<size_t>(7 + 3 * nV)) << from;
  for (size_t i = 7; i < static_cast<size_t>(7 + 3 * nV); ++i) {
    const float v = ReadFloat(t[i]);
    const float s = std::ldexp(v, k);
    ASSERT_TRUE(v == 0.0f || (std::isnormal(s) && std::ldexp(s, -k) == v)) << t[i] << " at 2^" << k;
    t[i] = Text(s);
  }
  std::string text;
  for (const std::string& s : t) text += s + "\n";
  orvtest::WriteFile(to, text);
}

// Checks that the run's surface has `n` triangles.
std::function<void(const std::string&, const orvtest::RunResult&)> Triangles(long n) {
  return [n](const std::string& dir, const orvtest::RunResult&) {
    EXPECT_EQ(TriangleCount(Tokens(orvtest::ReadFile(dir + "/o.obj"))), n);
  };
}

// ---- the ratio: below 1 a fraction of the triangles, 1 or more a count up to INT_MAX
// h.obj has 80 triangles; a collapse removes two.
std::vector<Outcome> RatioRows() {
  auto row = [](const std::string& ratio, long triangles) {
    return Outcome{"Drumlo ratio " + ratio + " keeps " + std::to_string(triangles) + " triangles", "Drumlo",
                   {"@h.obj", "2", ratio, "0.1", "20", "@o.obj", "@o.raw"}, 0, "", {"h.obj"}}
        .Check(Triangles(triangles));
  };
  std::vector<Outcome> rows = {
      // A fraction next to 1 keeps all but a collapse; it used to be read as the count 1.
      row("0.99999999", 78),
      row("0.9999999999999999", 78),
      row("0.999", 78),
      row("0.6", 48),
      row("0.5", 40),
      // Counts: 1 and 2 go as far as the rules allow, like any count below what they reach.
      row("1", 4),
      row("1.0", 4),
      row("2", 4),
      row("60", 60),
      row("60.9", 60),
      // The largest int is a count like any other: nothing to remove.
      row("2147483647", 80),
  };
  rows.push_back({"Drumlo ratio beyond the int range", "Drumlo",
                  {"@h.obj", "2", "2147483648", "0.1", "20", "@o.obj"}, 1,
                  "Wrong parameter for decimation ratio: the target 2147483648 does not fit an int",
                  {"h.obj"}, {"o.obj"}, 1});
  return rows;
}

// ---- scale: a copy scaled by 2^k decimates as the surface itself

// A closed surface with uneven curvature away from the origin: an icosphere with bumps,
// stretched and moved, so that its collapse costs vary from vertex to vertex.
void WriteBumpySurface(const std::string& path) {
  orvtest::MeshRecords m = orvtest::Icosphere(3);
  for (PointCoordinateData& p : m.points) {
    const double x = p.p[0], y = p.p[1], z = p.p[2];
    const double r = 1.0 + 0.12 * std::sin(5.0 * x + 1.0) * std::cos(3.0 * y) + 0.08 * z * z;
    p.p[0] = static_cast<float>(1.3 * r * x + 0.4);
    p.p[1] = static_cast<float>(0.9 * r * y - 0.3);
    p.p[2] = static_cast<float>(r * z + 0.2);
  }
  std::vector<PointCoordinateData> normals(m.points.size(), orvtest::MakePoint(0, 0, 1));
  CObjFileWriter writer;
  ASSERT_TRUE(writer.write(path.c_str(), m.points, normals, m.faces)) << path;
}

struct Surface {
  std::string name;
  std::string input;  // '@' and '%' as in the table; "@bumpy.obj" is made by the row
  std::vector<std::string> sharedData;
  float maxEdgeLen;   // refuses a part of the collapses (the run stops above the target)
};

// The decimation of the scaled copy (the row's run, o.obj / o.raw) against the run on the
// surface itself: the same matrix bytes, the same triangles and normals, the points times 2^k
// (within the six digits the surface is written with).
void CheckSameCollapses(const Surface& s, const std::string& method, int k, const std::string& dir) {
  const std::string input = Expand(s.input, dir);
  const orvtest::RunResult ref =
      orvtest::Run(DRUMLO_EXE, {input, method, "0.1", "0.1", Text(static_cast<double>(s.maxEdgeLen)),
                                dir + "/ref.obj", dir + "/ref.raw"});
  ASSERT_EQ(ref.status, 0) << ref.out;
  const std::vector<std::string> in = Tokens(orvtest::ReadFile(input));
  const std::vector<std::string> a = Tokens(orvtest::ReadFile(dir + "/ref.obj"));
  const std::vector<std::string> b = Tokens(orvtest::ReadFile(dir + "/o.obj"));
  // The surface itself is decimated to well below half of its triangles.
  ASSERT_LT(TriangleCount(a), TriangleCount(in) / 2);
  const std::string matrix = orvtest::ReadFile(dir + "/o.raw"), refMatrix = orvtest::ReadFile(dir + "/ref.raw");
  EXPECT_TRUE(matrix == refMatrix) << "the decimation matrices differ (" << matrix.size() << " and "
                                   << refMatrix.size() << " bytes)";
  ASSERT_EQ(PointCount(b), PointCount(a));
  ASSERT_EQ(b.size(), a.size());
  const size_t pointsEnd = static_cast<size_t>(7 + 3 * PointCount(a));
  int far = 0;
  for (size_t i = 7; i < pointsEnd; ++i) {
    const double x = ReadFloat(a[i]), y = std::ldexp(static_cast<double>(ReadFloat(b[i])), -k);
    if (!(std::fabs(x - y) <= 1e-5 * std::fabs(x)) && far++ < 3) ADD_FAILURE() << a[i] << " vs " << b[i];
  }
  EXPECT_EQ(far, 0) << "points not at the scaled positions";
  EXPECT_TRUE(std::equal(a.begin() + static_cast<long>(pointsEnd), a.end(), b.begin() + static_cast<long>(pointsEnd)))
      << "normals or triangles differ";
}

std::vector<Outcome> ScaleRows() {
  const std::vector<Surface> surfaces = {
      {"bumpy surface", "@bumpy.obj", {}, 0.6f},
      {"hand", "%meshes_polyobj/cgal_hand.obj", {"meshes_polyobj/cgal_hand.obj"}, 0.2f},
  };
  // Costs grow with the scale (shortest edge: k, quadric: 2k, area-weighted quadric: 6k
  // powers of two); 2^27 brings the hand to an extent of about 5e7.
  const int scales[] = {-100, -80, -20, 10, 27, 40, 60, 80, 100, 120};
  std::vector<Outcome> rows;
  for (const Surface& s : surfaces) {
    for (const std::string method : {"1", "2", "3"}) {
      for (int k : scales) {
        const float maxEdge = std::ldexp(s.maxEdgeLen, k);
        Outcome row{"Drumlo method " + method + " on the " + s.name + " scaled by 2^" + std::to_string(k),
                    "Drumlo",
                    {"@s.obj", method, "0.1", "0.1", Text(static_cast<double>(maxEdge)), "@o.obj", "@o.raw"},
                    0, ""};
        row.Needs(s.sharedData)
            .Prepare([s, k](const std::string& dir) {
              if (s.input == "@bumpy.obj") WriteBumpySurface(dir + "/bumpy.obj");
              WriteScaledCopy(Expand(s.input, dir), dir + "/s.obj", k);
            })
            .Check([s, method, k](const std::string& dir, const orvtest::RunResult&) {
              CheckSameCollapses(s, method, k, dir);
            });
        rows.push_back(row);
      }
    }
  }
  return rows;
}

}  // namespace

TEST(DrumloNumbers, RatioIsAFractionBelowOneAndACountUpToIntMax) {
  for (const Outcome& row : RatioRows()) CheckRow(row);
}

TEST(DrumloNumbers, PowerOfTwoScaleGivesTheSameCollapsesByEveryMethod) {
  for (const Outcome& row : ScaleRows()) CheckRow(row);
}
