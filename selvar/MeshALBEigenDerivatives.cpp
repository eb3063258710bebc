// Eigen-derivatives of CMeshALBEigenOptimization: the derivative lists of the two matrix
// models, Nelson's method for the derivatives of one eigenpair by every weight, and their
// products with given vectors.
#include "MeshALBEigenOptimization.h"
#include "SelvarSay.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using namespace Orv;

namespace {

// Formats numbers for the messages below with the stream's six significant digits, so a tiny
// eigenvalue such as 1.5e-09 stays visible; std::to_string would print it as 0.000000.
std::string Num(double x) {
  std::ostringstream s;
  s << x;
  return s.str();
}

// Bytes of memory the process may still use: MemAvailable of /proc/meminfo, or the
// physical memory when that is not readable.
double AvailableMemoryBytes() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  double kb = 0.0;
  std::string unit;
  // Each pass reads a key and a number, and getline drops the rest of the line, usually the unit.
  // A line that does not start with a word and a number ends the loop, and the physical memory
  // size is used instead.
  while (in >> key >> kb) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return kb * 1024.0;
  }
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) return static_cast<double>(pages) * static_cast<double>(pageSize);
  // With no figure obtainable, a huge value lets the size check in AllocateGradients pass, so the
  // allocation itself decides.
  return 1e300;
}

// Right-hand-side columns solved per block: about 32 MB of them.
int BlockColumns(int n) {
  // 2^22 doubles of 8 bytes are 33.5 million bytes. With n = 20000 this gives 4194304 / 20000 =
  // 209 columns; with n = 1000 the quotient 4194 is cut to 1000, since there are no more than n
  // columns to solve.
  const std::size_t target = std::size_t(1) << 22;  // doubles
  std::size_t b = target / static_cast<std::size_t>(n > 0 ? n : 1);
  if (b < 1) b = 1;
  if (b > static_cast<std::size_t>(n)) b = static_cast<std::size_t>(n);
  return static_cast<int>(b);
}

// A missing face, as beside a boundary edge, counts as area 0, so the sums over the walk need no
// special case.
inline double Area(const Orv_Face* f) { return f ? f->GetArea() : 0.0; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Eigen-derivatives

void CMeshALBEigenOptimization::ConformalWeight_UMtxGradient(int v, std::vector<MtxElement>& list) {
  // The list holds the entries of dU/dw_v and may name the same position several times; consumers
  // must add the values up. The member _walk is scratch space that both gradient builders
  // overwrite on each call.
  list.clear();
  Orv_Vertex* vx = _mesh->GetVertex(static_cast<unsigned>(v));
  CollectWalk(vx, _walk);
  double a = 0.0;
  // Adding just the right-hand faces avoids counting a face twice, since it lies to the right of
  // one neighbour of v and to the left of the next.
  for (const WalkPosition& p : _walk) a += Area(p.right);
  // The factors 1/10, 1/30 and 1/60 are the integrals over a triangle of products of three linear
  // hat functions, divided by its area. A single face of area 60 gives 6 at (v,v), 2 at each
  // neighbour's diagonal, 2 at each of the four v-neighbour entries and 1 at each of the two
  // neighbour-neighbour entries: 20 in all, a third of the area, which is the integral of v's hat
  // function.
  list.push_back(MtxElement{v, v, 0.1 * a});
  for (const WalkPosition& p : _walk) {
    const int r = static_cast<int>(p.r->GetID());
    list.push_back(MtxElement{r, r, (Area(p.right) + Area(p.left)) * (1.0 / 30.0)});
  }
  for (const WalkPosition& p : _walk) {
    const int r = static_cast<int>(p.r->GetID());
    const double value = (Area(p.right) + Area(p.left)) * (1.0 / 30.0);
    list.push_back(MtxElement{v, r, value});
    list.push_back(MtxElement{r, v, value});
  }
  // Entries between two neighbours r, q of v that share a face with v: the density term of
  // the corner v opposite their edge, A/60 per face. A missing face adds nothing.
  for (const WalkPosition& p : _walk) {
    const int r = static_cast<int>(p.r->GetID());
    // Just row r is written here. The mirrored entry (q, r) is added when the walk reaches q,
    // which sees the same face from its other side, so the matrix stays symmetric.
    if (p.right) {
      Orv_Vertex* q = p.right->GetVertex(*vx, *p.r);
      list.push_back(MtxElement{r, static_cast<int>(q->GetID()), p.right->GetArea() * (1.0 / 60.0)});
    }
    if (p.left) {
      Orv_Vertex* q = p.left->GetVertex(*vx, *p.r);
      list.push_back(MtxElement{r, static_cast<int>(q->GetID()), p.left->GetArea() * (1.0 / 60.0)});
    }
  }
}

// Builds dQ/dw_v with the same walk and the same additive list as the mass version. Each face
// scales its cotangent entries by the mean of its three corner weights, so the factor is 1/2 * 1/3
// = 1/6. Within a face each row sums to zero: the diagonal of v holds cot(q) + cot(r) and its two
// off-diagonals hold -cot(q) and -cot(r).
void CMeshALBEigenOptimization::QMtxGradient(int v, std::vector<MtxElement>& list) {
  list.clear();
  Orv_Vertex* vx = _mesh->GetVertex(static_cast<unsigned>(v));
  CollectWalk(vx, _walk);
  const double sixth = 1.0 / 6.0;
  double value = 0.0;
  for (const WalkPosition& p : _walk) {
    if (!p.right) continue;
    Orv_Vertex* q = p.right->GetVertex(*vx, *p.r);
    // The first argument of CotAtVertex is the corner whose angle is meant. The diagonal entry of
    // v takes the two corners other than v.
    value += CotAtVertex(q, vx, p.r) + CotAtVertex(p.r, vx, q);
  }
  list.push_back(MtxElement{v, v, value * sixth});
  for (const WalkPosition& p : _walk) {
    const int r = static_cast<int>(p.r->GetID());
    double val = 0.0;
    if (p.right) {
      Orv_Vertex* q = p.right->GetVertex(*vx, *p.r);
      // The diagonal entry of r uses the corners q and v, those other than r, again once for each
      // face beside the edge v-r.
      val += CotAtVertex(q, vx, p.r) + CotAtVertex(vx, p.r, q);
    }
    if (p.left) {
      Orv_Vertex* q = p.left->GetVertex(*vx, *p.r);
      val += CotAtVertex(q, vx, p.r) + CotAtVertex(vx, q, p.r);
    }
    list.push_back(MtxElement{r, r, val * sixth});
  }
  for (const WalkPosition& p : _walk) {
    const int r = static_cast<int>(p.r->GetID());
    double val = 0.0;
    // An edge entry uses the corner opposite the edge, here q for the edge v-r. An interior edge
    // collects two such cotangents, a boundary edge one.
    if (p.right) val -= CotAtVertex(p.right->GetVertex(*vx, *p.r), vx, p.r);
    if (p.left) val -= CotAtVertex(p.left->GetVertex(*vx, *p.r), vx, p.r);
    val *= sixth;
    list.push_back(MtxElement{r, v, val});
    list.push_back(MtxElement{v, r, val});
  }
  // Entries between two neighbours r, q of v: the cotangent of the corner at v (opposite
  // their edge) scaled by d(mean weight)/d w_v = 1/3, times -1/2.
  for (const WalkPosition& p : _walk) {
    const int r = static_cast<int>(p.r->GetID());
    if (p.right) {
      Orv_Vertex* q = p.right->GetVertex(*vx, *p.r);
      list.push_back(MtxElement{r, static_cast<int>(q->GetID()), -CotAtVertex(vx, p.r, q) * sixth});
    }
    if (p.left) {
      Orv_Vertex* q = p.left->GetVertex(*vx, *p.r);
      list.push_back(MtxElement{r, static_cast<int>(q->GetID()), -CotAtVertex(vx, p.r, q) * sixth});
    }
  }
}

// Writes the triplets of Q - lambda U with row and column c replaced by those of the identity. The
// two triplet arrays must list the same positions in the same order, because entry e of one is
// combined with entry e of the other. Clearing the column as well as the row keeps the matrix
// symmetric, which ComputeGradientProducts relies on.
void CMeshALBEigenOptimization::FormEFGradientMatrix(double lambda, int nnz, int c, double* out) {
  const double cc = static_cast<double>(c);
  for (int e = 0; e < nnz; ++e) {
    // A triplet is stored as column, row, value, all as doubles; vertex indices are exactly
    // representable, so comparing them with cc is exact.
    const double col = _QTriplets[3 * static_cast<std::size_t>(e)];
    const double row = _QTriplets[3 * static_cast<std::size_t>(e) + 1];
    out[3 * static_cast<std::size_t>(e)] = col;
    out[3 * static_cast<std::size_t>(e) + 1] = row;
    double value;
    if (col == cc && row == cc)
      value = 1.0;
    else if (col == cc || row == cc)
      value = 0.0;
    else
      value = _QTriplets[3 * static_cast<std::size_t>(e) + 2] - lambda * _UTriplets[3 * static_cast<std::size_t>(e) + 2];
    out[3 * static_cast<std::size_t>(e) + 2] = value;
  }
}

void CMeshALBEigenOptimization::SparseMtxVectorProduct(const std::vector<MtxElement>& list, int n, const double* x,
                                                       double* y) {
  // y is cleared before x is read, so the two must not share storage. Repeated positions in the
  // list accumulate.
  for (int i = 0; i < n; ++i) y[i] = 0.0;
  for (const MtxElement& e : list) y[e.row] += e.value * x[e.column];
}

double CMeshALBEigenOptimization::VectorInnerProduct(int n, const double* a, const double* b) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

// Picks the unknown to pin. Striking row and column c makes the singular matrix of a simple
// eigenvalue solvable only if phi[c] is not 0, and the largest entry is the best conditioned
// choice. Ties go to the first index: {0.2, -0.7, 0.7} gives 1. An all-zero vector gives 0.
int CMeshALBEigenOptimization::MaxMagnitudeElement(const double* x, int n) {
  double best = 0.0;
  int index = 0;
  for (int i = 0; i < n; ++i) {
    if (std::fabs(x[i]) > best) {
      index = i;
      best = std::fabs(x[i]);
    }
  }
  return index;
}

bool CMeshALBEigenOptimization::AllocateGradients() {
  const int n = GetNbrVertex();
  if (_eigenFunctionGradient) return true;
  const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  // Estimate in bytes: the dense n x n table, two blocks of solver columns and 40 doubles per
  // triplet. For n = 20000 the table alone takes 8 * 4e8 bytes = 3.2 GB.
  const double need = 8.0 * (static_cast<double>(nn) + 2.0 * static_cast<double>(BlockColumns(n)) * n +
                             40.0 * static_cast<double>(_nTriplet));
  // A positive budget replaces the measured memory; zero or a negative value means measure.
  const double avail = s_gradientMemoryBudget > 0.0 ? s_gradientMemoryBudget : AvailableMemoryBytes();
  if (need > avail) {
    SelvarSay(_name + ": the eigen-derivatives of a surface of " + std::to_string(n) + " vertices need " +
        Num(need / 1e9) + " GB of memory, more than the " + Num(avail / 1e9) + " GB available");
    return false;
  }
  _gradientStorage = static_cast<double*>(std::calloc(nn, sizeof(double)));
  if (!_gradientStorage) {
    SelvarSay(_name + ": out of memory for the eigen-derivatives of a surface of " + std::to_string(n) + " vertices");
    return false;
  }
  _eigenFunctionGradient = new double*[static_cast<std::size_t>(n)];
  // The rows lie back to back in one allocation, so rows v0 to v1-1 can be handed to the solver as
  // consecutive columns of one block.
  for (int v = 0; v < n; ++v) _eigenFunctionGradient[v] = _gradientStorage + static_cast<std::size_t>(v) * n;
  if (!_eigenValueGradient) _eigenValueGradient = new double[static_cast<std::size_t>(n)]();
  return true;
}

// Clears whichever tables exist, so that after a failed computation no partial or earlier
// derivative is mistaken for a result.
void CMeshALBEigenOptimization::ZeroGradients() {
  const std::size_t n = static_cast<std::size_t>(GetNbrVertex());
  if (_gradientStorage) std::memset(_gradientStorage, 0, n * n * sizeof(double));
  if (_eigenValueGradient) std::memset(_eigenValueGradient, 0, n * sizeof(double));
}

bool CMeshALBEigenOptimization::ConformalWeight_ComputeEigenGradient(int j) { return ComputeGradient(j, true); }

bool CMeshALBEigenOptimization::ComputeEigenGradient(int j) { return ComputeGradient(j, false); }

bool CMeshALBEigenOptimization::CheckDerivativeInput(int j, double& lambda, const double*& phi) {
  if (!HasSolvedSystem("the eigen-derivative")) return false;
  lambda = _pMtxEigenSolver->GetEigenValue(j);  // ends the process when j is not held
  phi = _pMtxEigenSolver->GetEV(j);
  const double* lam = _pMtxEigenSolver->_eigenValues;
  // A repeated eigenvalue leaves the pinned matrix singular: the derivative of a single
  // eigenvector does not exist there.
  for (int nb = j - 1; nb <= j + 1; nb += 2) {
    if (nb < 0 || nb >= _pMtxEigenSolver->_nev) continue;
    const double scale = std::max(std::fabs(lambda), std::fabs(lam[nb]));
    // The tolerance is relative: 12.5 and 12.500000005 differ by 5e-9, below 1.25e-8, and count as
    // repeated. The <= also catches two eigenvalues that are both exactly 0. Comparing direct
    // neighbours suffices as long as the eigenvalues are sorted.
    if (std::fabs(lambda - lam[nb]) <= 1e-9 * scale) {
      SelvarSay(_name + ": eigenvalue " + std::to_string(j) + " (" + Num(lambda) + ") is repeated (eigenvalue " +
          std::to_string(nb) + " = " + Num(lam[nb]) + "); its eigen-derivative is not defined");
      return false;
    }
  }
  return true;
}

bool CMeshALBEigenOptimization::PreparePinnedSystem(double lambda, const double* phi, int c, SelvarSparseMtx& A,
                                                    std::vector<double>& s) {
  const int n = GetNbrVertex();
  const std::size_t nt = static_cast<std::size_t>(_nTriplet);
  {
    // The inner scope frees the temporary triplets once the matrix has been loaded.
    std::vector<double> T(3 * nt);
    FormEFGradientMatrix(lambda, _nTriplet, c, T.data());
    if (!A.LoadFEMtx(T.data(), _nTriplet)) return false;
  }
  // s = U phi, with U the matrix of the last solve.
  s.assign(static_cast<std::size_t>(n), 0.0);
  for (std::size_t e = 0; e < nt; ++e) {
    const int col = static_cast<int>(_UTriplets[3 * e]);
    const int row = static_cast<int>(_UTriplets[3 * e + 1]);
    s[row] += phi[col] * _UTriplets[3 * e + 2];
  }
  return true;
}

bool CMeshALBEigenOptimization::ComputeGradient(int j, bool massModel) {
  double lambda = 0.0;
  const double* phi = nullptr;
  if (!CheckDerivativeInput(j, lambda, phi)) {
    ZeroGradients();
    return false;
  }
  if (!AllocateGradients()) return false;
  const int n = GetNbrVertex();
  // The derivative of eigenvector phi solves (Q - lambda U) phi' = lambda' U phi + lambda U' phi -
  // Q' phi. That matrix is singular along phi, so component c is pinned to 0 for a particular
  // solution y, and the multiple of phi that belongs to it is added after the solve.
  const int c = MaxMagnitudeElement(phi, n);
  SelvarSparseMtx A;
  std::vector<double> s;
  if (!PreparePinnedSystem(lambda, phi, c, A, s)) {
    ZeroGradients();
    return false;
  }
  // Normalisation term of each derivative: phi^T U phi = 1 for all weights gives
  // phi^T U phi' = -1/2 phi^T U' phi (0 when U does not depend on the weights).
  std::vector<double> normTerm(static_cast<std::size_t>(n), 0.0);
  std::vector<MtxElement> list;
  double** G = _eigenFunctionGradient;
  double* dLambda = _eigenValueGradient;
  const int block = BlockColumns(n);
  for (int v0 = 0; v0 < n; v0 += block) {
    const int v1 = std::min(n, v0 + block);
    // Right-hand sides, written into the result rows (row v = column v of the block).
    for (int v = v0; v < v1; ++v) {
      double* r = G[v];
      if (massModel) {
        ConformalWeight_UMtxGradient(v, list);
        SparseMtxVectorProduct(list, n, phi, r);  // t = U'_v phi
        const double phiUphi = VectorInnerProduct(n, phi, r);
        // Follows from multiplying the equation by phi^T with phi^T U phi = 1. For phiUphi = 0.02
        // and lambda = 50 the eigenvalue derivative is -1 and normTerm is -0.01.
        dLambda[v] = 0.0 - phiUphi * lambda;
        normTerm[v] = -0.5 * phiUphi;
        // Turns t into the right-hand side in place, so phiUphi and dLambda[v] have to be computed
        // first.
        for (int i = 0; i < n; ++i) r[i] = r[i] * lambda + s[i] * dLambda[v];
      } else {
        QMtxGradient(v, list);
        SparseMtxVectorProduct(list, n, phi, r);  // t = Q'_v phi
        dLambda[v] = VectorInnerProduct(n, phi, r);
        normTerm[v] = 0.0;
        for (int i = 0; i < n; ++i) r[i] = s[i] * dLambda[v] - r[i];
      }
      // Row c of the pinned matrix is an identity row, so this zero forces y[c] = 0.
      r[c] = 0.0;
    }
    if (!A.LUSolveMany(G[v0], G[v0], v1 - v0)) {
      SelvarSay(_name + ": the eigen-derivative system of eigenpair " + std::to_string(j) +
          " is singular (repeated eigenvalue or damaged surface)");
      A.ReleaseMemory();
      ZeroGradients();
      return false;
    }
    for (int v = v0; v < v1; ++v) {
      double* y = G[v];
      const double l = VectorInnerProduct(n, y, s.data());
      // Chosen so that phi^T U (y + alpha phi) equals normTerm, using phi^T U phi = 1. With l =
      // 0.03 and normTerm = -0.01, alpha is -0.04.
      const double alpha = (0.0 - l) + normTerm[v];
      bool finite = std::isfinite(alpha) && std::isfinite(dLambda[v]);
      for (int i = 0; i < n; ++i) {
        y[i] = phi[i] * alpha + y[i];
        if (!std::isfinite(y[i])) finite = false;
      }
      if (!finite) {
        SelvarSay(_name + ": the eigen-derivative of eigenpair " + std::to_string(j) + " is not finite (weight " +
            std::to_string(v) + ")");
        A.ReleaseMemory();
        // Rows finished in earlier blocks are cleared too; a caller gets the complete table or
        // zeros.
        ZeroGradients();
        return false;
      }
    }
  }
  A.ReleaseMemory();
  return true;
}

bool CMeshALBEigenOptimization::ConformalWeight_ComputeEigenGradientProducts(int j, int m, const double* const* a,
                                                                             double** out) {
  return ComputeGradientProducts(j, true, m, a, out);
}

bool CMeshALBEigenOptimization::ComputeEigenGradientProducts(int j, int m, const double* const* a, double** out) {
  return ComputeGradientProducts(j, false, m, a, out);
}

// Computes out[p][i], the inner product of a[p] with the derivative of phi by weight i, without
// the n x n table: storage is (m + 1) * n doubles. The eigenvalue derivatives are filled as well,
// while the eigenfunction table is left as it was.
bool CMeshALBEigenOptimization::ComputeGradientProducts(int j, bool massModel, int m, const double* const* a,
                                                        double** out) {
  const int n = GetNbrVertex();
  const std::size_t nz = static_cast<std::size_t>(n);
  auto fail = [&]() {
    for (int p = 0; p < m; ++p) std::memset(out[p], 0, nz * sizeof(double));
    if (_eigenValueGradient) std::memset(_eigenValueGradient, 0, nz * sizeof(double));
    return false;
  };
  // Must come before the first fail(), which loops over m. With m = 0 the run still yields the
  // eigenvalue derivatives, as s remains to be solved for.
  if (m < 0) m = 0;
  double lambda = 0.0;
  const double* phi = nullptr;
  if (!CheckDerivativeInput(j, lambda, phi)) return fail();
  if (!_eigenValueGradient) _eigenValueGradient = new double[nz]();
  const int c = MaxMagnitudeElement(phi, n);
  SelvarSparseMtx A;
  std::vector<double> s;
  if (!PreparePinnedSystem(lambda, phi, c, A, s)) return fail();

  // Row i of the full derivative is y_i + alpha_i phi with A y_i = r_i (r_i[c] = 0) and
  // alpha_i = -y_i^T s + normTerm_i. A is symmetric, so y_i^T b = r_i^T (A^-1 b): one solve
  // per vector b (the m given ones and s) replaces the nV solves.
  const int cols = m + 1;
  std::vector<double> Z(static_cast<std::size_t>(cols) * nz);
  for (int p = 0; p < m; ++p) std::memcpy(&Z[static_cast<std::size_t>(p) * nz], a[p], nz * sizeof(double));
  // s takes the last column, index m; its solution later supplies y_i^T s for the normalisation.
  std::memcpy(&Z[static_cast<std::size_t>(m) * nz], s.data(), nz * sizeof(double));
  if (!A.SolveInBlocks(Z.data(), Z.data(), cols, BlockColumns(n))) {
    SelvarSay(_name + ": the eigen-derivative system of eigenpair " + std::to_string(j) +
        " is singular (repeated eigenvalue or damaged surface)");
    A.ReleaseMemory();
    return fail();
  }
  A.ReleaseMemory();
  std::vector<double> phiA(static_cast<std::size_t>(cols)), sZ(static_cast<std::size_t>(cols));
  for (int p = 0; p < cols; ++p) {
    const double* z = &Z[static_cast<std::size_t>(p) * nz];
    // The vectors a are read here for the last time, before the weight loop starts writing to out.
    // Column m has no product with phi to keep, hence the 0.
    phiA[p] = p < m ? VectorInnerProduct(n, phi, a[p]) : 0.0;
    sZ[p] = VectorInnerProduct(n, s.data(), z);
  }
  std::vector<MtxElement> list;
  std::vector<double> tZ(static_cast<std::size_t>(cols));
  for (int i = 0; i < n; ++i) {
    if (massModel)
      ConformalWeight_UMtxGradient(i, list);
    else
      QMtxGradient(i, list);
    // t = M'_i phi is sparse: its inner products come straight from the entry list.
    double phiT = 0.0, tc = 0.0;
    std::fill(tZ.begin(), tZ.end(), 0.0);
    for (const MtxElement& e : list) {
      const double te = e.value * phi[e.column];
      phiT += te * phi[e.row];
      // Collects t[c], which is needed to undo the contribution of the pinned component below.
      if (e.row == c) tc += te;
      for (int p = 0; p < cols; ++p) tZ[p] += te * Z[static_cast<std::size_t>(p) * nz + e.row];
    }
    // Both models reduce to the same form of right-hand side as in ComputeGradient, so the code
    // after the branch is shared.
    double dl, normTerm, coefT, coefS;  // r = coefT t + coefS s
    if (massModel) {
      dl = 0.0 - phiT * lambda;
      normTerm = -0.5 * phiT;
      coefT = lambda;
      coefS = dl;
    } else {
      dl = phiT;
      normTerm = 0.0;
      coefT = -1.0;
      coefS = dl;
    }
    _eigenValueGradient[i] = dl;
    // The sums tZ and sZ include component c, although the true right-hand side is 0 there. With
    // coefT = -1, tc = 0.2, coefS = 3 and s[c] = 0.5, rc is 1.3, and rDot takes 1.3 * z[c] off
    // again.
    const double rc = coefT * tc + coefS * s[c];  // the entry zeroed by the pin
    auto rDot = [&](int p) {
      return coefT * tZ[p] + coefS * sZ[p] - rc * Z[static_cast<std::size_t>(p) * nz + c];
    };
    const double yTs = rDot(m);
    bool finite = std::isfinite(dl) && std::isfinite(yTs);
    for (int p = 0; p < m; ++p) {
      // This is a[p]^T (y_i + alpha_i phi): rDot(p) stands for a[p]^T y_i and phiA[p] for a[p]^T
      // phi.
      out[p][i] = rDot(p) + ((0.0 - yTs) + normTerm) * phiA[p];
      if (!std::isfinite(out[p][i])) finite = false;
    }
    if (!finite) {
      SelvarSay(_name + ": the eigen-derivative of eigenpair " + std::to_string(j) + " is not finite (weight " +
          std::to_string(i) + ")");
      return fail();
    }
  }
  return true;
}
