// Small helpers shared by the solver tests: triplet builders, dense references, output capture.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace solvertest {

// Dense n x n matrix, row-major, and its sparse triplets (column-grouped, all entries that are
// non-zero plus every diagonal entry).
struct Dense {
  int n = 0;
  std::vector<double> a;  // a[r * n + c]
  double& at(int r, int c) { return a[static_cast<std::size_t>(r) * n + c]; }
  double at(int r, int c) const { return a[static_cast<std::size_t>(r) * n + c]; }
};

inline Dense MakeDense(int n) {
  Dense d;
  d.n = n;
  d.a.assign(static_cast<std::size_t>(n) * n, 0.0);
  return d;
}

inline std::vector<double> ToTriplets(const Dense& d) {
  std::vector<double> t;
  for (int c = 0; c < d.n; ++c)
    for (int r = 0; r < d.n; ++r)
      if (r == c || d.at(r, c) != 0.0) {
        t.push_back(c);
        t.push_back(r);
        t.push_back(d.at(r, c));
      }
  return t;
}

inline std::vector<double> DenseTimes(const Dense& d, const std::vector<double>& x) {
  std::vector<double> y(d.n, 0.0);
  for (int r = 0; r < d.n; ++r)
    for (int c = 0; c < d.n; ++c) y[r] += d.at(r, c) * x[c];
  return y;
}

// Gaussian elimination with partial pivoting; the dense reference of a solve.
inline std::vector<double> DenseSolve(Dense d, std::vector<double> b) {
  const int n = d.n;
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int r = k + 1; r < n; ++r)
      if (std::fabs(d.at(r, k)) > std::fabs(d.at(p, k))) p = r;
    for (int c = 0; c < n; ++c) std::swap(d.at(k, c), d.at(p, c));
    std::swap(b[k], b[p]);
    for (int r = k + 1; r < n; ++r) {
      const double f = d.at(r, k) / d.at(k, k);
      for (int c = k; c < n; ++c) d.at(r, c) -= f * d.at(k, c);
      b[r] -= f * b[k];
    }
  }
  std::vector<double> x(n);
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int c = r + 1; c < n; ++c) s -= d.at(r, c) * x[c];
    x[r] = s / d.at(r, r);
  }
  return x;
}

inline double MaxAbsDiff(const std::vector<double>& a, const std::vector<double>& b) {
  double m = 0.0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

// Runs `f` and returns what it printed on standard output.
template <class F>
std::string CaptureOut(F f) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// In a death test: make standard output go to standard error so the message can be matched.
inline void StdoutToStderr() {
  std::fflush(stdout);
  dup2(2, 1);
}

}  // namespace solvertest
