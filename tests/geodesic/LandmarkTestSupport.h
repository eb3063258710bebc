// Helpers of the landmark tests: line object files of circles on the unit sphere written into a
// scratch folder, working in that folder, mesh measures and captured standard output.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "Orv_GeodesicMesh.h"
#include "Orv_MeshRecords.h"
#include "SphereCircle.h"
#include "orv_run.h"

namespace orvtest {

// Makes a fresh scratch folder the current folder until the end of the scope, so files that the
// landmark operations write into the current folder never meet those of another test.
class ScopedScratchCwd {
 public:
  explicit ScopedScratchCwd(const std::string& tag) : dir_(ScratchDir(tag)) {
    char buf[4096];
    if (getcwd(buf, sizeof(buf)) != nullptr) old_ = buf;
    EXPECT_EQ(chdir(dir_.c_str()), 0) << dir_;
  }
  ~ScopedScratchCwd() {
    if (!old_.empty() && chdir(old_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_;
  }
  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
  std::string old_;
};

// A line object file: the letter L, a line width, the point count and the points.
inline void WriteLineObject(const std::string& path, const std::vector<PointCoordinateData>& points) {
  std::ofstream out(path.c_str());
  out << "L 1 " << points.size() << "\n";
  out.precision(9);
  for (const PointCoordinateData& p : points) out << p.p[0] << " " << p.p[1] << " " << p.p[2] << "\n";
}

// n points of the circle {x : x . axis = h, |x| = 1} (axis normalised here), the first point
// repeated at the end so that the polyline closes.
inline std::vector<PointCoordinateData> CircleOnSphere(double ax, double ay, double az, double h, int n) {
  std::vector<PointCoordinateData> pts;
  for (const std::array<double, 3>& q : CirclePointsOnSphere(ax, ay, az, h, n)) {
    PointCoordinateData p;
    for (int c = 0; c < 3; ++c) p.p[c] = static_cast<float>(q[c]);
    pts.push_back(p);
  }
  return pts;
}

// Mean edge length over the faces (each interior edge counted twice, which keeps the mean).
inline double MeanEdgeLength(Orv::Orv_GeodesicMesh& mesh) {
  double sum = 0;
  unsigned n = 0;
  for (unsigned i = 0; i < mesh.GetNbrFace(); ++i) {
    Orv::Orv_Face* f = mesh.GetFace(i);
    for (int k = 0; k < 3; ++k) {
      sum += ~(f->GetVertex(k)->GetPosition() - f->GetVertex((k + 1) % 3)->GetPosition());
      ++n;
    }
  }
  return n > 0 ? sum / n : 0;
}

inline Orv::Orv_GeodesicVertex* GVertex(Orv::Orv_GeodesicMesh& m, unsigned i) {
  return static_cast<Orv::Orv_GeodesicVertex*>(m.GetVertex(i));
}

// Standard output of f().
template <typename F>
std::string StdoutOf(F f) {
  ::testing::internal::CaptureStdout();
  f();
  return ::testing::internal::GetCapturedStdout();
}

inline size_t CountLines(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

}  // namespace orvtest
