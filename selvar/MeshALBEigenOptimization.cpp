/*
 * Builds the stiffness and mass triplets of one weighted surface, solves their generalised
 * eigenproblem, and then matches, re-signs, correlates or saves the eigenvectors. Data runs in a
 * fixed order: a mesh is set, weights default to 1 if none were given, one of the two kernels
 * fills the triplet arrays during a walk over the mesh, and the solver reads those arrays. The
 * later methods work in place on the eigenpairs the solver holds, so a new solve discards their
 * reordering and sign changes. They first check that a solved system exists and otherwise print a
 * message and leave.
 */
#include "MeshALBEigenOptimization.h"
#include "SelvarSay.h"

#include "Orv_OutputFile.h"
#include "MeshLBEigen.h"
#include "Orv_MeshCheck.h"
#include "RingAssembly.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>

using namespace Orv;

namespace {

// Conformal model: unweighted cotangent stiffness Q, mass U of the piecewise-linear density of
// the weights (Q in K, U in M of the triplet positions).
struct DensityMassKernel : RingAssembly::TripletPositions {
  // Indexed by vertex ID and only borrowed, so the weight array must stay alive for the whole
  // walk.
  const double* w;

  // Slot b is the diagonal entry of v and slot e the entry for the edge from v to r; offset 2 is
  // the value within a triplet. A face at v is met twice, as right face for one neighbour and as
  // left face for the other, so the two callbacks split its diagonal mass. This one adds v's own
  // share and that of r.
  void RightFace(std::size_t b, std::size_t e, Orv_Vertex* v, Orv_Vertex* r, Orv_Face* f) {
    const int j = static_cast<int>(v->GetID());
    const int rid = static_cast<int>(r->GetID());
    const double A = f->GetArea();
    Orv_Vertex* q = f->GetVertex(*v, *r);
    const double c = CMeshALBEigenOptimization::CotAtVertex(q, r, v) * 0.5;
    K[3 * b + 2] += c;
    K[3 * e + 2] -= c;
    M[3 * b + 2] += A * w[j] * 0.1;
    M[3 * b + 2] += A * w[rid] * (1.0 / 30.0);
    // With all weights 1 this is A/60 + 2A/30 = A/12, the usual off-diagonal share of a linear
    // element.
    M[3 * e + 2] += A * w[q->GetID()] * (1.0 / 60.0) + (w[rid] + w[j]) * A * (1.0 / 30.0);
  }
  // Leaves out the w[j] term, which RightFace has already added for this face. With weights 1 the
  // diagonal then gets A/10 + A/30 there and A/30 here, together A/6; adding w[j] in both would
  // count it twice.
  void LeftFace(std::size_t b, std::size_t e, Orv_Vertex* v, Orv_Vertex* r, Orv_Face* f) {
    const int j = static_cast<int>(v->GetID());
    const int rid = static_cast<int>(r->GetID());
    const double A = f->GetArea();
    Orv_Vertex* q = f->GetVertex(*v, *r);
    const double c = CMeshALBEigenOptimization::CotAtVertex(q, r, v) * 0.5;
    K[3 * b + 2] += c;
    K[3 * e + 2] -= c;
    M[3 * b + 2] += A * w[rid] * (1.0 / 30.0);
    M[3 * e + 2] += A * w[q->GetID()] * (1.0 / 60.0) + (w[rid] + w[j]) * A * (1.0 / 30.0);
  }
};

// Stiffness-weight model: each face's cotangents scaled by its mean weight in Q, the
// unweighted consistent mass matrix in U; both faces of a position alike.
struct MeanWeightStiffnessKernel : RingAssembly::TripletPositions {
  const double* w;

  // Serves both sides because its diagonal term is symmetric: the two visits of a face at v add
  // A/12 each and give the full A/6. The weight enters only the cotangent term, so U does not
  // change when the weights do.
  void Face(std::size_t b, std::size_t e, Orv_Vertex* v, Orv_Vertex* r, Orv_Face* f) {
    const double meanWeight =
        (w[f->GetVertex(0)->GetID()] + w[f->GetVertex(1)->GetID()] + w[f->GetVertex(2)->GetID()]) * (1.0 / 3.0);
    const double A = f->GetArea();
    Orv_Vertex* q = f->GetVertex(*v, *r);
    const double c = CMeshALBEigenOptimization::CotAtVertex(q, v, r) * meanWeight * 0.5;
    K[3 * b + 2] += c;
    M[3 * b + 2] += A * (1.0 / 12.0);
    K[3 * e + 2] -= c;
    M[3 * e + 2] += A * (1.0 / 12.0);
  }
  void RightFace(std::size_t b, std::size_t e, Orv_Vertex* v, Orv_Vertex* r, Orv_Face* f) { Face(b, e, v, r, f); }
  void LeftFace(std::size_t b, std::size_t e, Orv_Vertex* v, Orv_Vertex* r, Orv_Face* f) { Face(b, e, v, r, f); }
};

}  // namespace

double CMeshALBEigenOptimization::s_gradientMemoryBudget = 0.0;

CMeshALBEigenOptimization::CMeshALBEigenOptimization()
    : _mesh(nullptr),
      _weights(nullptr),
      _QTriplets(nullptr),
      _UTriplets(nullptr),
      _nTriplet(0),
      _eigenValueGradient(nullptr),
      _eigenFunctionGradient(nullptr),
      _order(0),
      _pMtxEigenSolver(nullptr),
      _name("surface"),
      _gradientStorage(nullptr) {}

// The gradient's rows all point into _gradientStorage, so only the row table is deleted here and
// the numbers are released once. That block goes through std::free and must therefore come from
// the malloc family, not from new[].
CMeshALBEigenOptimization::~CMeshALBEigenOptimization() {
  delete[] _weights;
  delete[] _QTriplets;
  delete[] _UTriplets;
  delete[] _eigenValueGradient;
  delete[] _eigenFunctionGradient;
  std::free(_gradientStorage);
  delete _mesh;
  delete _pMtxEigenSolver;
  _Q0.ReleaseMemory();
  _U0.ReleaseMemory();
}

// ---------------------------------------------------------------------------------------
// Mesh

bool CMeshALBEigenOptimization::CheckMesh(Orv_GeodesicMesh& mesh, const std::string& name, std::string& error) {
  const Orv_MeshCheckResult r = Orv::CheckMesh(mesh, kMeshSurface);
  if (r.Ok()) return true;
  error = name + ": " + r.detail;
  return false;
}

// The old mesh is deleted before the new one is read, so pointers to its vertices or faces are
// dead after this call even when it fails.
bool CMeshALBEigenOptimization::LoadMeshFromFile(const char* path) {
  delete _mesh;
  _mesh = new Orv_GeodesicMesh();
  _name = path ? path : "";
  std::string error;
  if (!_mesh->InitializeChecked(path, error)) {
    SelvarSay(error);
    return false;
  }
  if (!CheckMesh(*_mesh, _name, error)) {
    SelvarSay(error);
    return false;
  }
  return true;
}

void CMeshALBEigenOptimization::SetMesh(Orv_GeodesicMesh* mesh) {
  // Passing the mesh already held is allowed; without this test it would be deleted and then kept.
  if (mesh != _mesh) delete _mesh;
  _mesh = mesh;
}

void CMeshALBEigenOptimization::SetUniformWeight() {
  const int n = GetNbrVertex();
  if (!_weights) _weights = new double[n > 0 ? n : 1]();
  for (int i = 0; i < n; ++i) _weights[i] = 1.0;
}

// An existing array is overwritten in place rather than replaced, so pointers to _weights remain
// usable. w must hold one value per vertex.
void CMeshALBEigenOptimization::SetWeight(const double* w) {
  const int n = GetNbrVertex();
  if (!_weights) _weights = new double[n > 0 ? n : 1]();
  std::memcpy(_weights, w, static_cast<std::size_t>(n) * sizeof(double));
}

// ---------------------------------------------------------------------------------------
// Matrices

void CMeshALBEigenOptimization::CollectWalk(Orv_Vertex* v, std::vector<WalkPosition>& out) {
  out.clear();
  for (Orv_VertexIterator it = v->BeginVertexIterator(); it != v->EndVertexIterator(); ++it)
    out.push_back(WalkPosition{*it, it.GetRightFace(), it.GetLeftFace()});
}

double CMeshALBEigenOptimization::CotAtVertex(Orv_Vertex* a, Orv_Vertex* b, Orv_Vertex* c) {
  // The same cotangent as the unweighted Laplace-Beltrami matrices use.
  return MeshLBEigen::CotAtVertex(a, b, c);
}

// The arrays are sized on the first call and reused by later assemblies. Clearing them is
// essential because the kernels add to the values; without it a second assembly would pile onto
// the first. It wipes the column and row numbers too, so each walk has to write them again.
void CMeshALBEigenOptimization::PrepareTriplets() {
  if (!_QTriplets) {
    _nTriplet = static_cast<int>(RingAssembly::CountSlots(*_mesh));
    _QTriplets = new double[3 * static_cast<std::size_t>(_nTriplet)];
    _UTriplets = new double[3 * static_cast<std::size_t>(_nTriplet)];
  }
  std::memset(_QTriplets, 0, 3 * static_cast<std::size_t>(_nTriplet) * sizeof(double));
  std::memset(_UTriplets, 0, 3 * static_cast<std::size_t>(_nTriplet) * sizeof(double));
}

// The initialiser's inner braces fill the triplet pointers of the base, stiffness first and mass
// second, and the last item is the kernel's weight pointer. Does nothing without a mesh.
void CMeshALBEigenOptimization::ConformalWeight_ComputeMatrices() {
  if (!_mesh) return;
  if (!_weights) SetUniformWeight();
  PrepareTriplets();
  DensityMassKernel kernel{{_QTriplets, _UTriplets}, _weights};
  RingAssembly::Walk(*_mesh, kernel);
}

void CMeshALBEigenOptimization::ComputeMatrices() {
  if (!_mesh) return;
  if (!_weights) SetUniformWeight();
  PrepareTriplets();
  MeanWeightStiffnessKernel kernel{{_QTriplets, _UTriplets}, _weights};
  RingAssembly::Walk(*_mesh, kernel);
}

// Takes whatever the triplets hold at the moment; nothing here checks that the weights are
// uniform. Call it after an assembly with weights 1 and before the next one. Before the first
// assembly it silently does nothing.
void CMeshALBEigenOptimization::RecordUniformWeightQMtx() {
  if (_QTriplets) _Q0.LoadFEMtx(_QTriplets, _nTriplet);
}

void CMeshALBEigenOptimization::RecordUniformWeightUMtx() {
  if (_UTriplets) _U0.LoadFEMtx(_UTriplets, _nTriplet);
}

// ---------------------------------------------------------------------------------------
// Eigen system

bool CMeshALBEigenOptimization::ComputeEigenSystem_Robust(int k) {
  ResetMtxEigenSolver();
  if (!_mesh || !_QTriplets) {
    SelvarSay(_name + ": eigen system requested before the matrices were built");
    return false;
  }
  const int n = GetNbrVertex();
  // The solve needs fewer eigenpairs than vertices: with 10 vertices k = 8 (9 pairs) passes and k
  // = 9 (10 pairs) is refused.
  if (k < 0 || k + 2 > n) {
    SelvarSay(_name + ": " + std::to_string(k + 1) + " eigenpairs requested but the surface has only " +
        std::to_string(n) + " vertices (at least " + std::to_string(k + 2) + " needed)");
    return false;
  }
  _order = k;
  _pMtxEigenSolver = new SelvarMtxGenEigen();
  const std::size_t nt = static_cast<std::size_t>(_nTriplet);
  // Adds U to the values of Q in place, which works entry by entry because both arrays share one
  // layout. Since (Q + U)x = (lambda + 1)Ux, the eigenvectors stay the same and each eigenvalue
  // rises by exactly 1.
  for (std::size_t e = 0; e < nt; ++e) _QTriplets[3 * e + 2] += _UTriplets[3 * e + 2];
  bool ok = _pMtxEigenSolver->LoadMatrices(_QTriplets, _nTriplet, _UTriplets, _nTriplet);
  if (ok) ok = _pMtxEigenSolver->CompEVecs(k + 1);
  if (ok) {
    // Undoes the shift, so a computed 3.5 becomes 2.5. The bound on _nev keeps the loop inside the
    // pairs the solver reports.
    for (int i = 0; i <= k && i < _pMtxEigenSolver->_nev; ++i) _pMtxEigenSolver->_eigenValues[i] -= 1.0;
  } else {
    _pMtxEigenSolver->_bSolved = false;
  }
  // Runs after a failed solve as well, since later readers of _QTriplets expect plain Q. The
  // values return to within rounding of what they were.
  for (std::size_t e = 0; e < nt; ++e) _QTriplets[3 * e + 2] -= _UTriplets[3 * e + 2];
  return _pMtxEigenSolver->_bSolved;
}

bool CMeshALBEigenOptimization::ComputeEigenSystem(int k) { return ComputeEigenSystem_Robust(k); }

// Eigenvector and eigenvalue pointers taken from the old solver become invalid here. Setting the
// pointer to null makes repeated calls harmless.
void CMeshALBEigenOptimization::ResetMtxEigenSolver() {
  delete _pMtxEigenSolver;
  _pMtxEigenSolver = nullptr;
}

bool CMeshALBEigenOptimization::HasSolvedSystem(const char* what) {
  if (!_pMtxEigenSolver || !_pMtxEigenSolver->_bSolved || _pMtxEigenSolver->_nev < 1) {
    SelvarSay(_name + ": " + what + " needs a solved eigen system");
    return false;
  }
  return true;
}

// Rows 1..m of F are input first and output afterwards: row i is compared with the candidates
// before writeRow overwrites it. Row 0 is neither read nor written. Because the solver's pairs end
// up in the same order as the rows, index j means the same eigenfunction in F and in the solver,
// which the weight gradient relies on.
bool CMeshALBEigenOptimization::GetAllEigenFunctions_Weighted(double** F, int m) {
  if (!HasSolvedSystem("eigenfunction matching")) return false;
  const int n = GetNbrVertex();
  int K = _order;
  if (K > _pMtxEigenSolver->_nev - 1) K = _pMtxEigenSolver->_nev - 1;
  if (m < 0) m = 0;
  if (m > K) m = K;
  double** E = _pMtxEigenSolver->_eigenVectors;
  double* lambda = _pMtxEigenSolver->_eigenValues;
  std::vector<char> used(static_cast<std::size_t>(K) + 1, 0);
  std::vector<int> assignment(static_cast<std::size_t>(K) + 1, 0);
  // Clamping at 0 keeps a slightly negative eigenvalue out of the square root; a finite row needs
  // a positive one. An eigenvalue of 4 gives the factor 0.5.
  auto scaleOf = [lambda](int j) { return 1.0 / std::sqrt(std::max(0.0, lambda[j])); };
  auto writeRow = [&](int row, int j) {
    const double s = scaleOf(j);
    for (int l = 0; l < n; ++l) F[row][l] = E[j][l] * s;
  };

  for (int i = 1; i <= m; ++i) {
    double best = 0.0;
    int chosen = 0;
    for (int j = 1; j <= K; ++j) {
      if (used[j]) continue;
      const double d = VectorInnerProduct(n, E[j], F[i]);
      // The strict comparison keeps the lowest index on a tie, and as best starts at 0 it also
      // passes over dot products that are 0 or NaN.
      if (std::fabs(d) > std::fabs(best)) {
        chosen = j;
        best = d;
      }
    }
    // Index 0 can mark "none" because eigenvector 0 is not a candidate. An unused one must exist:
    // at most m - 1 are taken and m does not exceed K.
    if (chosen == 0) {
      // Every dot product was 0 or not a number: take the lowest unused eigenvector.
      for (int j = 1; j <= K && chosen == 0; ++j)
        if (!used[j]) chosen = j;
    }
    assignment[i] = chosen;
    // The solver's own vector is negated before writeRow copies it, so the table and the solver
    // agree in sign.
    if (best < 0.0)
      for (int l = 0; l < n; ++l) E[chosen][l] = -E[chosen][l];
    used[chosen] = 1;
    writeRow(i, chosen);
  }
  // With K = 3, m = 1 and row 1 matched to eigenvector 2, the rest follow as 1 and 3, giving the
  // final order 2, 1, 3.
  int p = m + 1;
  for (int j = 1; j <= K; ++j) {
    if (used[j]) continue;
    used[j] = 1;
    assignment[p] = j;
    writeRow(p, j);
    ++p;
  }
  // Permute the solver's eigenpairs into the table's order (row pointers move, the rows
  // themselves are not copied).
  std::vector<double*> rows(static_cast<std::size_t>(K) + 1);
  std::vector<double> values(static_cast<std::size_t>(K) + 1);
  // The pairs are gathered in temporaries first, as assigning directly into E would overwrite
  // pointers that later rows still need.
  for (int q = 1; q <= K; ++q) {
    rows[q] = E[assignment[q]];
    values[q] = lambda[assignment[q]];
  }
  for (int q = 1; q <= K; ++q) {
    E[q] = rows[q];
    lambda[q] = values[q];
  }
  return true;
}

void CMeshALBEigenOptimization::SetSignFromPreviousResults(double** F) {
  if (!HasSolvedSystem("sign alignment")) return;
  const int n = GetNbrVertex();
  int K = _order;
  if (K > _pMtxEigenSolver->_nev - 1) K = _pMtxEigenSolver->_nev - 1;
  double** E = _pMtxEigenSolver->_eigenVectors;
  for (int i = 1; i <= K; ++i) {
    if (VectorInnerProduct(n, F[i], E[i]) < 0.0)
      for (int l = 0; l < n; ++l) E[i][l] = -E[i][l];
  }
}

// ---------------------------------------------------------------------------------------
// Correlation, sign and file operations

void CMeshALBEigenOptimization::ComputeEFandMeshCoordinateCorrelation(std::vector<Orv_Vector3D>& out) {
  out.clear();
  if (!HasSolvedSystem("the coordinate correlation")) return;
  const int n = GetNbrVertex();
  int K = std::min(_order, _pMtxEigenSolver->_nev - 1);
  Orv_Vector3D centre;
  for (int x = 0; x < n; ++x) centre += _mesh->GetVertex(static_cast<unsigned>(x))->GetPosition();
  centre /= static_cast<double>(n);
  for (int i = 1; i <= K; ++i) {
    const double* e = _pMtxEigenSolver->_eigenVectors[i];
    Orv_Vector3D sigma, rho;
    double t = 0.0;
    for (int x = 0; x < n; ++x) {
      Orv_Vector3D d = _mesh->GetVertex(static_cast<unsigned>(x))->GetPosition() - centre;
      for (int a = 0; a < 3; ++a) {
        sigma[a] += d[a] * d[a];
        rho[a] += d[a] * e[x];
      }
      t += e[x] * e[x];
    }
    for (int a = 0; a < 3; ++a) {
      sigma[a] = std::sqrt(sigma[a]);
      rho[a] = rho[a] / (std::sqrt(t) * sigma[a]);
    }
    out.push_back(rho);
  }
}

void CMeshALBEigenOptimization::ChangeEFSign(std::vector<Orv_Vector3D>& reference) {
  std::vector<Orv_Vector3D> own;
  ComputeEFandMeshCoordinateCorrelation(own);
  const int n = GetNbrVertex();
  for (std::size_t i = 1; i <= own.size() && i <= reference.size(); ++i) {
    const Orv_Vector3D diff = own[i - 1] - reference[i - 1];
    const Orv_Vector3D sum = own[i - 1] + reference[i - 1];
    // The difference is longer than the sum exactly when the dot product is negative. For (0.9, 0,
    // 0) against (-0.8, 0, 0) the lengths are 1.7 and 0.1, so the vector is flipped. With no
    // solved system own is empty and the solver is not touched.
    if (diff.Norm() > sum.Norm()) {
      double* e = _pMtxEigenSolver->_eigenVectors[i];
      for (int l = 0; l < n; ++l) e[l] = -e[l];
    }
  }
}

void CMeshALBEigenOptimization::ApplySignChange(const int* s) {
  if (!HasSolvedSystem("the sign change")) return;
  const int n = GetNbrVertex();
  const int K = std::min(_order, _pMtxEigenSolver->_nev - 1);
  for (int i = 1; i <= K; ++i) {
    // Maps 1 to +1 and 0 to -1. Other values would rescale the vector and break its normalisation.
    const double f = 2.0 * s[i - 1] - 1.0;
    double* e = _pMtxEigenSolver->_eigenVectors[i];
    for (int l = 0; l < n; ++l) e[l] *= f;
  }
}

bool CMeshALBEigenOptimization::SaveEF2File(const char* path) {
  if (!HasSolvedSystem("saving eigenfunctions")) return false;
  Orv::OutputFile file;
  if (!file.Open(path)) {
    SelvarSay(std::string("cannot create ") + path + ": " + file.Error());
    return false;
  }
  const std::size_t n = static_cast<std::size_t>(GetNbrVertex());
  const int K = std::min(_order, _pMtxEigenSolver->_nev - 1);
  bool ok = true;
  // Writes raw doubles with no header, so a reader has to know the vertex count; eigenvector 0 is
  // left out.
  for (int i = 1; i <= K && ok; ++i) ok = file.Write(_pMtxEigenSolver->_eigenVectors[i], n * sizeof(double));
  // Commit is tried only if all writes succeeded, and its failure counts as a failed save too.
  if (!ok || !file.Commit()) {
    SelvarSay(std::string("cannot write ") + path + ": " + file.Error());
    return false;
  }
  return true;
}
