/*
 * Implements the matrix products and the eigen-decomposition. The operators allocate a result of
 * the right shape and pass it to the static Multiply overloads, which write into storage the
 * caller supplies; the decomposition is left to JAMA.
 */
#include "Orv_MatrixNxP.h"

#include <jama/jama_eig.h>

namespace Orv {

Orv_MatrixNxP Orv_MatrixNxP::operator*(const Orv_MatrixNxP& B) const {
  Orv_MatrixNxP result(GetNbrRows(), B.GetNbrCols());
  Multiply(*this, B, result);
  return result;
}

Orv_MatrixNxP Orv_MatrixNxP::operator*(double x) const {
  Orv_MatrixNxP result(GetNbrRows(), GetNbrCols());
  Multiply(*this, x, result);
  return result;
}

// C's shape drives the loops. C must not share storage with A or B, because its elements are
// written while later sums still read theirs.
void Orv_MatrixNxP::Multiply(const Orv_MatrixNxP& A, const Orv_MatrixNxP& B, Orv_MatrixNxP& C) {
  const int rows = C.dim1();
  const int cols = C.dim2();
  const int inner = A.dim2();
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      double sum = 0.0;
      for (int k = 0; k < inner; ++k) sum += A[i][k] * B[k][j];
      C[i][j] = sum;
    }
  }
}

// Each element depends on its own counterpart alone, so C may share A's storage.
void Orv_MatrixNxP::Multiply(const Orv_MatrixNxP& A, double x, Orv_MatrixNxP& C) {
  const int rows = A.dim1();
  const int cols = A.dim2();
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) C[i][j] = A[i][j] * x;
}

void Orv_MatrixNxP::Eigenvalue(Orv_MatrixNxP& V, Orv_MatrixNxP* D, Orv_VectorND* realEV,
                               Orv_VectorND* imagEV) const {
  if (dim1() != dim2()) {
    // JAMA reads a dim2() x dim2() block, past the end of a matrix with fewer rows.
    V = Orv_MatrixNxP();
    // Assigning an empty matrix detaches the output from its old storage, so other matrices
    // sharing that storage keep their elements.
    if (D != nullptr) *D = Orv_MatrixNxP();
    if (realEV != nullptr) realEV->Reset(0);
    if (imagEV != nullptr) imagEV->Reset(0);
    return;
  }
  JAMA::Eigenvalue<double> eig(*this);
  eig.getV(V);
  if (D != nullptr) eig.getD(*D);
  if (realEV != nullptr) eig.getRealEigenvalues(realEV->GetArray());
  if (imagEV != nullptr) eig.getImagEigenvalues(imagEV->GetArray());
}

}  // namespace Orv
