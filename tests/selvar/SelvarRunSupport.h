// Support of the Selvar end-to-end tests: writing input surfaces and weights, the 17 argument
// command line of one run in a scratch folder, reading the outputs back and checking the
// invariants every run must keep.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "CObjFileReader.h"
#include "CObjFileWriter.h"
#include "MeshFixtures.h"
#include "orv_run.h"

namespace selvarrun {

// Gives the writer the same normal (0, 0, 1) for each point, so the normals in the file say
// nothing about the shape. A failed write is recorded without stopping the test, and the path
// comes back all the same.
inline std::string WriteMeshFile(const std::string& path, const orvtest::MeshRecords& m) {
  std::vector<PointCoordinateData> normals(m.points.size(), orvtest::MakePoint(0, 0, 1));
  CObjFileWriter writer;
  EXPECT_TRUE(writer.write(path.c_str(), m.points, normals, m.faces)) << path;
  return path;
}

// Copies the memory image of the doubles, in the byte order of the machine and without a header:
// three values give 24 bytes. The length is passed explicitly because the bytes may include zeros.
// ReadDoubles is the inverse.
inline std::string Bytes(const std::vector<double>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
}

inline std::vector<double> ReadDoubles(const std::string& path) {
  const std::string bytes = orvtest::ReadFile(path);
  // Integer division drops an incomplete last value: 20 bytes give two doubles. A truncated file
  // therefore shows up in a check of the byte count, not here.
  std::vector<double> v(bytes.size() / sizeof(double));
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
  return v;
}

inline bool ReadMeshFile(const std::string& path, orvtest::MeshRecords& m) {
  CObjFileReader reader;
  std::string error;
  const bool ok = reader.ReadChecked(path.c_str(), m.points, nullptr, m.faces, error);
  EXPECT_TRUE(ok) << error;
  return ok;
}

// The output file names of one run in `dir`.
struct RunFiles {
  std::string dir;
  std::string sourceEF, targetEF, sourceW, targetW, s2t, t2s, s2tMap, t2sMap;
  explicit RunFiles(const std::string& d)
      : dir(d),
        sourceEF(d + "/SourceEF.raw"),
        targetEF(d + "/TargetEF.raw"),
        sourceW(d + "/SourceWeight.raw"),
        targetW(d + "/TargetWeight.raw"),
        s2t(d + "/S2T.obj"),
        t2s(d + "/T2S.obj"),
        s2tMap(d + "/S2TMap.raw"),
        t2sMap(d + "/T2SMap.raw") {}
  // Same order as the last eight arguments built by RunSettings::Args.
  std::vector<std::string> All() const { return {sourceEF, targetEF, sourceW, targetW, s2t, t2s, s2tMap, t2sMap}; }
};

// Run settings; Args() builds the positional arguments (17 by default: both maps).
struct RunSettings {
  // These weights are settings at argument positions 3 and 4. The fields of the same name in
  // RunFiles are output paths and go to positions 12 and 13.
  std::string source, target, sourceW = "-1", targetW = "-1";
  int maxOrder = 8, startOrder = 3;
  // Kept as text so that it reaches the command line exactly as written; std::to_string would turn
  // 0.5 into "0.500000".
  std::string deltaT = "0.5";
  int numSteps = 2, finalSteps = 2;
  std::vector<std::string> Args(const RunFiles& f, int count = 17) const {
    std::vector<std::string> a = {source,    target,    sourceW,   targetW,   std::to_string(maxOrder),
                                  std::to_string(startOrder), deltaT, std::to_string(numSteps),
                                  std::to_string(finalSteps), f.sourceEF, f.targetEF, f.sourceW, f.targetW,
                                  f.s2t,     f.t2s,     f.s2tMap,  f.t2sMap};
    // Cuts or pads the list to the wanted length: a count of 15 drops the two map paths, a count
    // of 18 appends one extra "1".
    a.resize(static_cast<std::size_t>(count), "1");
    return a;
  }
};

// One map record.
struct MapRecord {
  int face;
  double w[3];
};

inline std::vector<MapRecord> ReadMap(const std::string& path) {
  const std::vector<double> d = ReadDoubles(path);
  std::vector<MapRecord> out(d.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Record i starts at double 4 * i: the face number, then three weights. The cast cuts off any
    // fraction, so ExpectRunInvariants tests for whole face numbers on the raw doubles instead of
    // using this function.
    out[i].face = static_cast<int>(d[4 * i]);
    for (int m = 0; m < 3; ++m) out[i].w[m] = d[4 * i + 1 + m];
  }
  return out;
}

// True for an empty vector, so an empty file passes here and has to be caught by its size.
inline bool AllFinite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// Invariants of a run that wrote maps: file sizes, whole face numbers below the other
// surface's face count, barycentric weights in [0, 1] summing to 1, no NaN or infinity, and
// each moved vertex at the weighted sum of its face's corners.
inline void ExpectRunInvariants(const RunFiles& f, const orvtest::MeshRecords& S, const orvtest::MeshRecords& T,
                                int order) {
  const std::size_t nS = S.points.size(), nT = T.points.size();
  // One double for each vertex and order: order 8 on 642 vertices gives 8 * 8 * 642 = 41088 bytes.
  EXPECT_EQ(orvtest::ReadFile(f.sourceEF).size(), 8 * order * nS);
  EXPECT_EQ(orvtest::ReadFile(f.targetEF).size(), 8 * order * nT);
  EXPECT_EQ(orvtest::ReadFile(f.sourceW).size(), 8 * nS);
  EXPECT_EQ(orvtest::ReadFile(f.targetW).size(), 8 * nT);
  // A map record is four doubles, hence 32 bytes per vertex of the surface being moved.
  EXPECT_EQ(orvtest::ReadFile(f.s2tMap).size(), 32 * nS);
  EXPECT_EQ(orvtest::ReadFile(f.t2sMap).size(), 32 * nT);
  for (const std::string& p : {f.sourceEF, f.targetEF, f.sourceW, f.targetW, f.s2tMap, f.t2sMap})
    EXPECT_TRUE(AllFinite(ReadDoubles(p))) << p;

  struct Side {
    const std::string* map;
    const std::string* moved;
    const orvtest::MeshRecords* from;
    const orvtest::MeshRecords* to;
  };
  // Each map has one record per vertex of `from`, while its face numbers refer to `to`. Swapping
  // the two would check the numbers against the wrong surface.
  const Side sides[2] = {{&f.s2tMap, &f.s2t, &S, &T}, {&f.t2sMap, &f.t2s, &T, &S}};
  for (const Side& side : sides) {
    SCOPED_TRACE(*side.map);
    const std::vector<double> raw = ReadDoubles(*side.map);
    orvtest::MeshRecords moved;
    if (!ReadMeshFile(*side.moved, moved)) continue;
    // A failed ASSERT leaves the whole function, so the other direction is then not examined. The
    // counts must agree before the loops below index both meshes together.
    ASSERT_EQ(moved.points.size(), side.from->points.size());
    ASSERT_EQ(moved.faces.size(), side.from->faces.size());
    for (std::size_t i = 0; i < moved.faces.size(); ++i)
      for (int m = 0; m < 3; ++m) ASSERT_EQ(moved.faces[i].v[m], side.from->faces[i].v[m]);
    int bad = 0;
    // The limit keeps a broken map from flooding the log. It is tested between vertices, and one
    // vertex can add up to three failures, one per axis.
    for (std::size_t v = 0; v < raw.size() / 4 && bad < 5; ++v) {
      const double face = raw[4 * v];
      const double* w = &raw[4 * v + 1];
      // Done on the double before any cast. A NaN fails the comparison with its own floor, so it
      // never becomes an index.
      const bool whole = face == std::floor(face) && face >= 0 && face < static_cast<double>(side.to->faces.size());
      const bool inRange = w[0] >= 0 && w[0] <= 1 && w[1] >= 0 && w[1] <= 1 && w[2] >= 0 && w[2] <= 1;
      const bool sums = std::fabs(w[0] + w[1] + w[2] - 1.0) <= 1e-12;
      if (!whole || !inRange || !sums) {
        ADD_FAILURE() << "record " << v << ": face " << face << " weights " << w[0] << " " << w[1] << " " << w[2];
        ++bad;
        continue;
      }
      const TriangleFaceData& tri = side.to->faces[static_cast<std::size_t>(face)];
      for (int a = 0; a < 3; ++a) {
        double expect = 0.0;
        for (int m = 0; m < 3; ++m) expect += w[m] * side.to->points[static_cast<std::size_t>(tri.v[m])].p[a];
        const double got = moved.points[v].p[a];
        // The tolerance grows with the coordinate because positions are stored as floats: an
        // expected 1.5 allows a difference of 2.5e-5.
        if (std::fabs(got - expect) > 1e-5 * (1.0 + std::fabs(expect))) {
          ADD_FAILURE() << "moved vertex " << v << " axis " << a << ": " << got << " instead of " << expect;
          ++bad;
        }
      }
    }
  }
}

// Total energies of the progress lines, grouped by order (one vector per "Current EigenOrder").
inline std::vector<std::vector<double> > EnergiesByOrder(const std::string& out) {
  std::vector<std::vector<double> > orders;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 matches only at the start of the line. Each such line opens a new
    // group, which stays empty if no energy follows.
    if (line.rfind("Current EigenOrder = ", 0) == 0) orders.emplace_back();
    const std::size_t at = line.find("  Total Energy: ");
    // Energies printed before the first order line are skipped, since there is no group to hold
    // them and back() on an empty vector is undefined.
    if (at != std::string::npos && !orders.empty())
      orders.back().push_back(std::atof(line.c_str() + at + std::strlen("  Total Energy: ")));
  }
  return orders;
}

}  // namespace selvarrun
