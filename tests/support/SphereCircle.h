// Points of a circle on the unit sphere, for landmark curves in tests and benchmarks.
#pragma once

#include <array>
#include <cmath>
#include <vector>

namespace orvtest {

// n points of the circle {x : x . axis = h, |x| = 1} (axis normalised here), the first point
// repeated at the end so that the polyline closes.
inline std::vector<std::array<double, 3>> CirclePointsOnSphere(double ax, double ay, double az, double h, int n) {
  const double len = std::sqrt(ax * ax + ay * ay + az * az);
  const double a[3] = {ax / len, ay / len, az / len};
  // u: a unit vector orthogonal to a; w = a x u.
  double u[3] = {0, 0, 0};
  u[std::fabs(a[0]) < 0.9 ? 0 : 1] = 1;
  const double d = u[0] * a[0] + u[1] * a[1] + u[2] * a[2];
  for (int i = 0; i < 3; ++i) u[i] -= d * a[i];
  const double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (double& c : u) c /= ul;
  const double w[3] = {a[1] * u[2] - a[2] * u[1], a[2] * u[0] - a[0] * u[2], a[0] * u[1] - a[1] * u[0]};
  const double r = std::sqrt(1 - h * h);
  std::vector<std::array<double, 3>> pts;
  for (int i = 0; i <= n; ++i) {
    const double t = 2 * 3.14159265358979323846 * (i % n) / n;
    std::array<double, 3> p;
    for (int c = 0; c < 3; ++c) p[c] = h * a[c] + r * (std::cos(t) * u[c] + std::sin(t) * w[c]);
    pts.push_back(p);
  }
  return pts;
}

}  // namespace orvtest
