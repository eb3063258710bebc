#include "Orv_Maths.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace Orv {

namespace {

// Each block gets one slot ahead of its first element, so that for ranges starting at 1 (the
// only ones the library uses) the shifted base pointers point into the block.
const long kBlockOffset = 1;

[[noreturn]] void AllocationFailure(const char* what) {
  std::fprintf(stderr, "%s: cannot allocate memory\n", what);
  std::exit(255);
}

// Number of entries of a range nl..nh, or 0 when it is empty or too large to allocate.
size_t RangeSize(long nl, long nh) {
  if (nh < nl) return 0;
  const unsigned long n = static_cast<unsigned long>(nh - nl) + 1;
  if (n > (static_cast<size_t>(-1) / sizeof(double)) / 2) return 0;
  return static_cast<size_t>(n);
}

}  // namespace

double** matrix(long nrl, long nrh, long ncl, long nch) {
  const size_t nrow = RangeSize(nrl, nrh);
  const size_t ncol = RangeSize(ncl, nch);
  if (nrow == 0 || ncol == 0 || nrow > (static_cast<size_t>(-1) / sizeof(double)) / 2 / ncol)
    AllocationFailure("matrix");
  double** m = static_cast<double**>(std::malloc((nrow + kBlockOffset) * sizeof(double*)));
  if (m == nullptr) AllocationFailure("matrix");
  m += kBlockOffset;
  m -= nrl;
  double* block = static_cast<double*>(std::malloc((nrow * ncol + kBlockOffset) * sizeof(double)));
  if (block == nullptr) AllocationFailure("matrix");
  m[nrl] = block + kBlockOffset - ncl;
  for (long i = nrl + 1; i <= nrh; ++i) m[i] = m[i - 1] + ncol;
  return m;
}

void free_matrix(double** m, long nrl, long /*nrh*/, long ncl, long /*nch*/) {
  if (m == nullptr) return;
  std::free(m[nrl] + ncl - kBlockOffset);
  std::free(m + nrl - kBlockOffset);
}

double* fvector(long nl, long nh) {
  const size_t n = RangeSize(nl, nh);
  if (n == 0) AllocationFailure("fvector");
  double* v = static_cast<double*>(std::malloc((n + kBlockOffset) * sizeof(double)));
  if (v == nullptr) AllocationFailure("fvector");
  return v + kBlockOffset - nl;
}

void free_vector(double* v, long nl, long /*nh*/) {
  if (v == nullptr) return;
  std::free(v + nl - kBlockOffset);
}

void ludcmp(double** a, int n, int* indx, double* d) {
  *d = 1.0;
  // An empty system has nothing to decompose (and no scale vector to allocate).
  if (n <= 0) return;
  double* vv = fvector(1, n);
  for (int i = 1; i <= n; ++i) {
    double big = 0.0;
    for (int j = 1; j <= n; ++j) {
      const double t = std::fabs(a[i][j]);
      if (t > big) big = t;
    }
    // A row of zeros is not reported: its scale becomes infinite.
    vv[i] = 1.0 / big;
  }
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i < j; ++i) {
      double sum = a[i][j];
      for (int k = 1; k < i; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
    }
    double big = 0.0;
    // The pivot search starts at the diagonal: when the remaining column is all zeros, every
    // scaled candidate of a zero row is inf * 0 = NaN and never wins, and the row stays.
    int imax = j;
    for (int i = j; i <= n; ++i) {
      double sum = a[i][j];
      for (int k = 1; k < j; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
      const double dum = vv[i] * std::fabs(sum);
      if (dum >= big) {
        big = dum;
        imax = i;
      }
    }
    if (j != imax) {
      for (int k = 1; k <= n; ++k) {
        const double dum = a[imax][k];
        a[imax][k] = a[j][k];
        a[j][k] = dum;
      }
      *d = -(*d);
      vv[imax] = vv[j];
    }
    indx[j] = imax;
    if (a[j][j] == 0.0) a[j][j] = 1e-9;
    if (j != n) {
      const double dum = 1.0 / a[j][j];
      for (int i = j + 1; i <= n; ++i) a[i][j] *= dum;
    }
  }
  free_vector(vv, 1, n);
}

void lubksb(double** a, int n, int* indx, double* b) {
  int ii = 0;
  for (int i = 1; i <= n; ++i) {
    const int ip = indx[i];
    double sum = b[ip];
    b[ip] = b[i];
    if (ii != 0) {
      for (int j = ii; j <= i - 1; ++j) sum -= a[i][j] * b[j];
    } else if (sum != 0.0) {
      ii = i;
    }
    b[i] = sum;
  }
  for (int i = n; i >= 1; --i) {
    double sum = b[i];
    for (int j = i + 1; j <= n; ++j) sum -= a[i][j] * b[j];
    b[i] = sum / a[i][i];
  }
}

void Orv_Maths::SolveLU(double** a, int n, double* b) {
  if (n <= 0) return;
  // Used as indx[1..n]: n + 1 entries.
  int* indx = static_cast<int*>(std::malloc(static_cast<size_t>(n + 1) * sizeof(int)));
  if (indx == nullptr) AllocationFailure("SolveLU");
  double d;
  ludcmp(a, n, indx, &d);
  lubksb(a, n, indx, b);
  std::free(indx);
}

double Orv_Maths::ComputeTriangleArea(double a, double b, double c) {
  const double s = 0.5 * (a + b + c);
  const double v = (s - c) * ((s - b) * (s * (s - a)));
  if (v < 0) return 0;
  return std::sqrt(v);
}

void Orv_Maths::Fit2ndOrderPolynomial2D(const double points[6][2], const double values[6], double coefs[6]) {
  double** m = matrix(1, 6, 1, 6);
  double* rhs = fvector(1, 6);
  for (int i = 0; i < 6; ++i) {
    const double x = points[i][0];
    const double y = points[i][1];
    double* row = m[i + 1];
    row[1] = 1.0;
    row[2] = x;
    row[3] = y;
    row[4] = x * y;
    row[5] = x * x;
    row[6] = y * y;
    rhs[i + 1] = values[i];
  }
  SolveLU(m, 6, rhs);
  for (int i = 0; i < 6; ++i) coefs[i] = rhs[i + 1];
  free_vector(rhs, 1, 6);
  free_matrix(m, 1, 6, 1, 6);
}

}  // namespace Orv
