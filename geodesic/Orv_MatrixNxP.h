// Dense 0-based matrix of doubles over TNT::Array2D<double>: the object IS the TNT array, so it
// can be passed wherever TNT or JAMA expect one.
//
// Storage and copy semantics are TNT's: the (rows, cols) constructor leaves the elements
// uninitialised, and copying or assigning makes both matrices share one storage (writing
// through one is seen through the other). Element access does no range test, and the products
// do not test the shapes: for Multiply(A, B, C), C must be A's rows by B's columns and B must
// have at least A's columns as rows.
#pragma once

#include <tnt/tnt_array2d.h>

#include "Orv_VectorND.h"

namespace Orv {

class Orv_MatrixNxP : public TNT::Array2D<double> {
 public:
  Orv_MatrixNxP() {}
  Orv_MatrixNxP(unsigned rows, unsigned cols) : TNT::Array2D<double>(static_cast<int>(rows), static_cast<int>(cols)) {}
  Orv_MatrixNxP(unsigned rows, unsigned cols, const double& value)
      : TNT::Array2D<double>(static_cast<int>(rows), static_cast<int>(cols), value) {}
  Orv_MatrixNxP(const Orv_MatrixNxP& m) : TNT::Array2D<double>(m) {}
  ~Orv_MatrixNxP() {}

  // Shares m's storage; returns this matrix.
  Orv_MatrixNxP& operator=(const Orv_MatrixNxP& m) {
    TNT::Array2D<double>::operator=(m);
    return *this;
  }

  unsigned GetNbrRows() const { return static_cast<unsigned>(dim1()); }
  unsigned GetNbrCols() const { return static_cast<unsigned>(dim2()); }
  double GetData(unsigned i, unsigned j) const { return (*this)[static_cast<int>(i)][static_cast<int>(j)]; }
  void SetData(unsigned i, unsigned j, double v) { (*this)[static_cast<int>(i)][static_cast<int>(j)] = v; }

  // A new GetNbrRows() x B.GetNbrCols() matrix holding this * B.
  Orv_MatrixNxP operator*(const Orv_MatrixNxP& B) const;
  // A new matrix of this shape holding every element times x.
  Orv_MatrixNxP operator*(double x) const;

  // C(i, j) = sum over k < A's columns of A(i, k) B(k, j), from 0.0 in ascending k, for every
  // element of C.
  static void Multiply(const Orv_MatrixNxP& A, const Orv_MatrixNxP& B, Orv_MatrixNxP& C);
  // C(i, j) = A(i, j) x over A's rows and columns.
  static void Multiply(const Orv_MatrixNxP& A, double x, Orv_MatrixNxP& C);

  // Eigen-decomposition of this square matrix (JAMA): V receives the eigenvectors (column k
  // belongs to eigenvalue k), D (when not null) the block-diagonal eigenvalue matrix, realEV and
  // imagEV (when not null) the real and imaginary parts of the eigenvalues, in JAMA's order
  // (ascending for a symmetric matrix). A matrix that is not square has no decomposition: every
  // output then becomes empty (0 x 0, length 0).
  void Eigenvalue(Orv_MatrixNxP& V, Orv_MatrixNxP* D, Orv_VectorND* realEV, Orv_VectorND* imagEV) const;
};

}  // namespace Orv
