// One surface of the correspondence program: its mesh, one positive weight per vertex, the
// cotangent stiffness matrix Q and the mass matrix U in which the weights act as a
// piecewise-linear density, copies of both at uniform weights (_Q0, _U0), the eigen solver
// of Q x = lambda U x, and the derivatives of one eigenpair by every weight.
//
// Matrices. _QTriplets and _UTriplets are sparse triplet arrays (column, row, value) with
// the same layout entry by entry: vertex by vertex in ID order, for vertex j first (j, j),
// then (j, ID(r)) for each position of j's vertex walk in walk order. So entry e of Q and
// entry e of U always name the same matrix position.
//  - Q: cotangent stiffness, off-diagonal (v, r) = -(cot a + cot b)/2 over the angles facing
//    the edge, diagonal = minus the sum of the row's off-diagonals (weight independent in
//    the conformal model).
//  - U: mass matrix of the density sum_x w_x phi_x (phi the linear hat functions): diagonal
//    sum over faces around v of A (w_v/10 + (w_a + w_b)/30); off-diagonal (v, r) = sum over
//    the faces of the edge of A ((w_v + w_r)/30 + w_opposite/60). At uniform weights 1 this
//    is the consistent mass matrix (A/6 diagonal share, A/12 per face off the diagonal).
//
// Eigen system. ComputeEigenSystem_Robust(k) solves for eigenpairs 0..k of Q x = lambda U x
// by factoring Q + U (positive definite although Q is singular) and shifting the
// eigenvalues back by one. Eigenvectors are U-orthonormal, eigenvalues ascending from ~0.
// Success is the solver's _bSolved (also the return value).
//
// Eigen-derivatives (mass-weight model, ConformalWeight_ComputeEigenGradient(j)): for
// eigenpair j, _eigenValueGradient[v] = d lambda / d w_v and row v of
// _eigenFunctionGradient = d phi / d w_v (nV entries), phi kept U-normalised. Nelson's
// method: one matrix Q - lambda U with the row and column of phi's largest component
// replaced by the identity's, factored once and solved for all nV right-hand sides in
// column blocks written straight into the result. Peak memory: the nV x nV result plus one
// block plus the factors. A size that does not fit in memory, a factorisation that fails,
// a repeated eigenvalue or a non-finite result is reported (one line on standard output)
// and the call returns false with the results zeroed.
//
// Failures are reported by return values and one message line on standard output; the
// class never throws and never exits, except GetEigenValue's range check (status 1).
#pragma once

#include <string>
#include <vector>

#include "Orv_GeodesicMesh.h"
#include "Orv_Vector3D.h"
#include "SelvarSolver.h"

// One sparse matrix entry; lists of them may repeat a position (entries add).
struct MtxElement {
  int row;
  int column;
  double value;
};

class CMeshALBEigenOptimization {
 public:
  CMeshALBEigenOptimization();
  ~CMeshALBEigenOptimization();
  CMeshALBEigenOptimization(const CMeshALBEigenOptimization&) = delete;
  CMeshALBEigenOptimization& operator=(const CMeshALBEigenOptimization&) = delete;

  // Reads a polygon object file into a new mesh (replacing a held one) and checks that it
  // can carry the eigen system: readable, at least one face, every vertex in a face, every
  // edge shared by at most two faces running in opposite directions, one connected
  // component. False with one message line naming the file otherwise (the mesh is then
  // held but must not be used).
  bool LoadMeshFromFile(const char* path);
  // Takes ownership of mesh (deleted with this object). Not checked.
  void SetMesh(Orv::Orv_GeodesicMesh* mesh);
  // The checks of LoadMeshFromFile on any mesh; error names `name`.
  static bool CheckMesh(Orv::Orv_GeodesicMesh& mesh, const std::string& name, std::string& error);

  void SetUniformWeight();
  // Copies nV weights.
  void SetWeight(const double* w);

  // Conformal model: Q unweighted, U weighted (see the file comment).
  void ConformalWeight_ComputeMatrices();
  // Stiffness-weight model: each face's cotangents scaled by its mean weight, U the
  // unweighted consistent mass matrix.
  void ComputeMatrices();
  void RecordUniformWeightQMtx();
  void RecordUniformWeightUMtx();

  // Eigenpairs 0..k. Replaces a held solver. False (with a message) when the mesh has too
  // few vertices for k + 1 eigenpairs or the solve fails.
  bool ComputeEigenSystem_Robust(int k);
  // Same solve, kept for the stiffness-weight model (it also shifts by U: Q alone is
  // singular).
  bool ComputeEigenSystem(int k);
  void ResetMtxEigenSolver();

  // Matches the solver's eigenvectors 1.._order to rows 1..m of F (greedy by largest
  // |dot product|, ties to the lowest index, the lowest unused index when every dot product
  // is 0 or NaN), negates those with a negative dot product, fills rows m+1.._order with the
  // remaining ones in ascending order, writes every row i >= 1 of F as eigenvector /
  // sqrt(max(0, eigenvalue)), and permutes the solver's eigenpairs into that order.
  // F needs _order + 1 rows of nV doubles; m is clamped to 0.._order. False when no solved
  // system is held.
  bool GetAllEigenFunctions_Weighted(double** F, int m);
  // Negates every eigenvector i (1.._order) whose dot product with row i of F is negative.
  void SetSignFromPreviousResults(double** F);

  // Eigen-derivatives of eigenpair j (see the file comment). j must be held by the solver
  // (else "ERROR: index out of range ", status 1). The matrices must be those of the last
  // solve.
  bool ConformalWeight_ComputeEigenGradient(int j);
  // Stiffness-weight variant (matrices of ComputeMatrices).
  bool ComputeEigenGradient(int j);
  // Products of the eigen-derivatives with given vectors, without the nV x nV array:
  // out[p][i] = sum_x a[p][x] * d phi_j[x] / d w_i for p < m and every vertex i, that is
  // the p-th vector's inner product with row i of the full derivative (the sums the weight
  // optimisation takes of it). Also fills _eigenValueGradient. One factorisation and m + 1
  // solves: time and memory linear in the mesh size. a holds m vectors of nV doubles, out m
  // rows of nV doubles. Failures as for the full derivative (out zeroed).
  bool ConformalWeight_ComputeEigenGradientProducts(int j, int m, const double* const* a, double** out);
  // Stiffness-weight variant.
  bool ComputeEigenGradientProducts(int j, int m, const double* const* a, double** out);
  // dU/dw_v as an entry list (cleared first): 1 + 5 d entries for a vertex of d neighbours on
  // a closed mesh.
  void ConformalWeight_UMtxGradient(int v, std::vector<MtxElement>& list);
  // dQ/dw_v of the stiffness-weight model as an entry list (cleared first).
  void QMtxGradient(int v, std::vector<MtxElement>& list);
  // nnz triplets of Q - lambda U with row and column c replaced by the identity's.
  void FormEFGradientMatrix(double lambda, int nnz, int c, double* out);
  double** GetEigenFunctionGradient() { return _eigenFunctionGradient; }
  double* GetEigenValueGradient() { return _eigenValueGradient; }

  static void SparseMtxVectorProduct(const std::vector<MtxElement>& list, int n, const double* x, double* y);
  static double VectorInnerProduct(int n, const double* a, const double* b);
  // Index of the first entry of largest magnitude (0 for an all-zero vector).
  static int MaxMagnitudeElement(const double* x, int n);
  // Cotangent of the corner at a of the triangle (a, b, c); finite for degenerate corners.
  static double CotAtVertex(Orv::Orv_Vertex* a, Orv::Orv_Vertex* b, Orv::Orv_Vertex* c);

  // Correlation of eigenvectors 1.._order with the vertex coordinates, and sign choices
  // built on it (no program calls them).
  void ComputeEFandMeshCoordinateCorrelation(std::vector<Orv::Orv_Vector3D>& out);
  void ChangeEFSign(std::vector<Orv::Orv_Vector3D>& reference);
  // Multiplies eigenvector i (1.._order) by 2 s[i-1] - 1.
  void ApplySignChange(const int* s);
  // Writes eigenvectors 1.._order (nV doubles each, unscaled). False when the file cannot
  // be written.
  bool SaveEF2File(const char* path);

  int GetNbrVertex() const { return _mesh ? static_cast<int>(_mesh->GetNbrVertex()) : 0; }

  // Largest memory, in bytes, that the eigen-derivatives may allocate (process-wide).
  // 0 (the default): the memory the system reports available when the result array is
  // first allocated.
  static void SetGradientMemoryBudget(double bytes) { s_gradientMemoryBudget = bytes; }

  // State, read by the correspondence driver.
  Orv::Orv_GeodesicMesh* _mesh;
  double* _weights;
  double* _QTriplets;
  double* _UTriplets;
  int _nTriplet;
  double* _eigenValueGradient;
  double** _eigenFunctionGradient;
  int _order;
  SelvarMtxGenEigen* _pMtxEigenSolver;
  SelvarSparseMtx _Q0;
  SelvarSparseMtx _U0;

 private:
  // One position of a vertex walk: neighbour r, right face R, left face L (either null).
  struct WalkPosition {
    Orv::Orv_Vertex* r;
    Orv::Orv_Face* right;
    Orv::Orv_Face* left;
  };
  void CollectWalk(Orv::Orv_Vertex* v, std::vector<WalkPosition>& out);
  void PrepareTriplets();
  bool HasSolvedSystem(const char* what);
  // Shared road of both derivative variants; massModel selects the conformal one.
  bool ComputeGradient(int j, bool massModel);
  bool ComputeGradientProducts(int j, bool massModel, int m, const double* const* a, double** out);
  // Checks shared by both derivative forms: solved system, simple eigenvalue j.
  bool CheckDerivativeInput(int j, double& lambda, const double*& phi);
  // The pinned matrix Q - lambda U (row and column c replaced by the identity's) and s = U phi.
  bool PreparePinnedSystem(double lambda, const double* phi, int c, SelvarSparseMtx& A, std::vector<double>& s);
  bool AllocateGradients();
  void ZeroGradients();

  static double s_gradientMemoryBudget;
  std::string _name;  // file name for messages
  std::vector<WalkPosition> _walk;
  double* _gradientStorage;  // nV * nV doubles behind the rows of _eigenFunctionGradient
};
