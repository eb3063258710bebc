// Small dense numerical routines of the geodesic library.
//
// Index-range matrices and vectors: matrix(nrl, nrh, ncl, nch) returns row pointers such that
// m[i][j] is valid for nrl <= i <= nrh and ncl <= j <= nch; the row pointers lie in one block
// and the elements in one contiguous block, row after row. fvector(nl, nh) is valid for
// nl <= i <= nh. Both come from the C allocator and are given back by free_matrix / free_vector
// with the same ranges. When memory cannot be obtained (or the ranges are empty or absurd) the
// allocators print one line to standard error and end the program with status 255, as the
// sparse-solver layer does.
//
// The LU routines work on 1-based matrices and vectors (ranges 1..n, as made by matrix(1, n, 1, n)
// and fvector(1, n)). Nothing is reported for singular input: a row of zeros gets an infinite
// scale and an exactly zero pivot becomes 1e-9, so a singular system gives large values.
#pragma once

namespace Orv {

double** matrix(long nrl, long nrh, long ncl, long nch);
void free_matrix(double** m, long nrl, long nrh, long ncl, long nch);
double* fvector(long nl, long nh);
void free_vector(double* v, long nl, long nh);

// Crout's LU decomposition with implicit row scaling and partial pivoting, in place.
// indx[1..n] receives the row permutation; *d is +1 or -1 by the parity of the interchanges.
void ludcmp(double** a, int n, int* indx, double* d);
// Forward and back substitution with the output of ludcmp; b[1..n] becomes the solution.
void lubksb(double** a, int n, int* indx, double* b);

class Orv_Maths {
 public:
  // Solves a x = b (a: 1-based n x n, b: 1-based n entries). On return a holds its LU
  // decomposition and b the solution.
  static void SolveLU(double** a, int n, double* b);
  // Heron's area of the triangle with side lengths a, b, c; 0 when no such triangle exists.
  static double ComputeTriangleArea(double a, double b, double c);
  // Coefficients c0..c5 of c0 + c1 x + c2 y + c3 x y + c4 x^2 + c5 y^2 through six points
  // (points[i][0], points[i][1]) with the given values. A singular system (six points on one
  // conic) is absorbed as SolveLU absorbs it.
  static void Fit2ndOrderPolynomial2D(const double points[6][2], const double values[6], double coefs[6]);
};

}  // namespace Orv
