// Fixtures of the correspondence tests: an asymmetric ellipsoid with one off-axis bump (no
// repeated Laplace-Beltrami eigenvalues), smooth non-uniform weights, and small helpers.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "MeshFixtures.h"
#include "Orv_GeodesicMesh.h"

namespace selvartest {

// Icosphere of the given level stretched to axes (1, 1.3, 1.7) with a bump of height 0.25
// around the direction (0.5, 0.6, 0.62). Level 3: 642 vertices, level 4: 2562.
inline orvtest::MeshRecords EllipsoidBump(int level) {
  orvtest::MeshRecords m = orvtest::Icosphere(level);
  const double dn = std::sqrt(0.5 * 0.5 + 0.6 * 0.6 + 0.62 * 0.62);
  const double d[3] = {0.5 / dn, 0.6 / dn, 0.62 / dn};
  for (PointCoordinateData& p : m.points) {
    double u[3] = {p.p[0], p.p[1], p.p[2]};
    const double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& c : u) c /= len;
    const double dist2 = (u[0] - d[0]) * (u[0] - d[0]) + (u[1] - d[1]) * (u[1] - d[1]) + (u[2] - d[2]) * (u[2] - d[2]);
    const double bump = 0.25 * std::exp(-dist2 / 0.15);
    const double axes[3] = {1.0, 1.3, 1.7};
    for (int k = 0; k < 3; ++k) p.p[k] = static_cast<float>(u[k] * axes[k] + bump * u[k]);
  }
  return m;
}

// The other surface of the two-surface runs: the same ellipsoid sheared and squeezed a
// little, so that residuals and maps are not trivial.
inline orvtest::MeshRecords OtherShape(int level) {
  orvtest::MeshRecords m = EllipsoidBump(level);
  for (PointCoordinateData& p : m.points) {
    p.p[0] = static_cast<float>(p.p[0] * 1.1 + 0.05 * p.p[1] * p.p[2]);
    p.p[2] = static_cast<float>(p.p[2] * 0.95);
  }
  return m;
}

inline std::unique_ptr<Orv::Orv_GeodesicMesh> Build(const orvtest::MeshRecords& m) {
  return orvtest::BuildMesh(m);
}

// Smooth weights between about 0.7 and 1.3, not all equal: the weight of the point (x, y, z).
inline double SmoothWeightAt(double x, double y, double z) {
  return 1.0 + 0.3 * std::sin(2.0 * x + 1.5 * y - z);
}

// SmoothWeightAt at every vertex of a mesh, in vertex order.
inline std::vector<double> SmoothWeights(Orv::Orv_GeodesicMesh& mesh) {
  std::vector<double> w(mesh.GetNbrVertex());
  for (unsigned i = 0; i < mesh.GetNbrVertex(); ++i) {
    const Orv::Orv_Vector3D& p = mesh.GetVertex(i)->GetPosition();
    w[i] = SmoothWeightAt(p[0], p[1], p[2]);
  }
  return w;
}

// SmoothWeightAt at every point of the records, in point order.
inline std::vector<double> SmoothWeights(const orvtest::MeshRecords& m) {
  std::vector<double> w;
  w.reserve(m.points.size());
  for (const PointCoordinateData& p : m.points) w.push_back(SmoothWeightAt(p.p[0], p.p[1], p.p[2]));
  return w;
}

// A table of `rows` rows of n doubles, zero-filled, with row pointers.
struct Table {
  std::vector<std::vector<double> > data;
  std::vector<double*> rows;
  Table(int nrows, int n) : data(nrows, std::vector<double>(n, 0.0)), rows(nrows) {
    for (int i = 0; i < nrows; ++i) rows[i] = data[i].data();
  }
  double** ptr() { return rows.data(); }
};

}  // namespace selvartest
