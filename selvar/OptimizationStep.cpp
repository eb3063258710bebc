/*
 * Performs one descent step on the vertex weights of two surfaces so that their scaled
 * eigenfunctions agree under closest-point maps in both directions. RunOptimizationStep aligns
 * each solver with its table, maps both ways, turns the residuals into weight gradients, smooths
 * them, adapts the shared step size delta, moves the weights and solves again. The run state
 * carries the maps, residual buffers, previous energies and delta from one stage or step to the
 * next. The order matters: the gradients need current maps and residuals, and those need tables
 * that match the solvers.
 */
#include "OptimizationStep.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "ClosestPoint2Triangle.h"
#include "MtxGenEigen.h"
#include "Orv_Face.h"
#include "Orv_Vertex.h"

namespace {

// Rings of the greedy descent of the full closest-point search.
const int kSearchRings = 3;

// Returns 0 for n = 0. A NaN entry fails the comparison and is skipped.
double LargestMagnitude(const double* g, int n) {
  double m = 0.0;
  for (int i = 0; i < n; ++i) {
    const double a = std::fabs(g[i]);
    if (a > m) m = a;
  }
  return m;
}

// Full search of `from` onto `to` at order k, then its energy.
double MapAndMeasure(SelvarRunState& st, SelvarSurface& from, SelvarSurface& to) {
  ClosestPointInEmbeddingSpace(from.mesh, from.phi.Rows(), st.signBits.data(), to.mesh, to.phi.Rows(),
                               from.faceMap.data(), from.interp.Rows(), from.bary, st.order, kSearchRings);
  return CorrespondenceEnergy(from.object->_U0, from.phi.Rows(), from.interp.Rows(), st.order, from.n,
                              from.area, from.residual.data(), from.massResidual.data());
}

// Map of one direction with the retry around the previous faces when the energy grew.
double MapDirection(SelvarRunState& st, SelvarSurface& from, SelvarSurface& to, int step) {
  double e = MapAndMeasure(st, from, to);
  if (step > 0 && e > from.prevEnergy) {
    from.faceMap = from.prevFaceMap;
    ClosestPointInEmbeddingSpaceWithInitialization(from.mesh, from.phi.Rows(), st.signBits.data(), to.mesh,
                                                   to.phi.Rows(), from.faceMap.data(), from.interp.Rows(),
                                                   from.bary, st.order);
    e = CorrespondenceEnergy(from.object->_U0, from.phi.Rows(), from.interp.Rows(), st.order, from.n,
                             from.area, from.residual.data(), from.massResidual.data());
  }
  from.prevEnergy = e;
  from.prevFaceMap = from.faceMap;
  return e;
}

// d = phi_j - interp_j, r = U0 d.
void Residual(SelvarSurface& s, int j) {
  const double* phi = s.phi.Row(j);
  const double* interp = s.interp.Row(j);
  double* d = s.residual.data();
  for (int v = 0; v < s.n; ++v) d[v] = phi[v] - interp[v];
  s.object->_U0.MtxTimesVec(d, s.massResidual.data());
}

// Gradient of eigenfunction j of `own` against `other`, added to own.gradient.
bool AddEigenGradient(SelvarSurface& own, SelvarSurface& other, int j, bool fullDerivative, std::ostream& out) {
  SelvarGradientTerms t;
  t.rOwn = own.massResidual.data();
  t.rOther = other.massResidual.data();
  t.areaOwn = own.area;
  t.areaOther = other.area;
  // These corners are vertex IDs on the own mesh, where the other surface's vertices land, so they
  // index the own eigenfunction directly.
  t.otherCorners = other.otherCorners.data();
  t.otherBary = other.bary.data();
  t.n = own.n;
  t.nOther = other.n;
  bool ok;
  if (fullDerivative) {
    ok = own.object->ConformalWeight_ComputeEigenGradient(j);
  } else {
    // Has to precede the products call, which takes the pulled-back residual as its second vector.
    PullBackResidual(t, own.pullBack.data());
    const double* vectors[2] = {own.massResidual.data(), own.pullBack.data()};
    ok = own.object->ConformalWeight_ComputeEigenGradientProducts(j, 2, vectors, own.products.Rows());
  }
  if (!ok) {
    out << "Selvar: the eigen-derivatives of eigenfunction " << j << " of the " << own.name
        << " surface could not be computed" << std::endl;
    return false;
  }
  MtxGenEigen* solver = own.object->_pMtxEigenSolver;
  // Read only after the derivative call, which fills this array in both forms. Index j of the
  // solver is row j of the table because the matching permuted the solver's pairs.
  t.gamma = own.object->GetEigenValueGradient();
  t.lambda = solver->_eigenValues[j];
  t.x = solver->_eigenVectors[j];
  if (fullDerivative) {
    t.G = own.object->GetEigenFunctionGradient();
    AccumulateWeightGradient(t, own.gradient.data());
  } else {
    AccumulateWeightGradientFromProducts(t, own.products.Row(0), own.products.Row(1), own.gradient.data());
  }
  return true;
}

// The eigenvalue's share of the scaling 1/sqrt(lambda) of the own eigenfunction.
void AddOwnEigenvalueTerm(const SelvarGradientTerms& t, double h, double* g) {
  double dotOwn = 0.0;
  for (int v = 0; v < t.n; ++v) dotOwn += t.x[v] * t.rOwn[v];
  const double sigma = h * dotOwn;
  for (int i = 0; i < t.n; ++i) g[i] -= sigma * t.gamma[i] / t.areaOwn;
}

// The same share of its values at the other surface's images.
void AddOtherEigenvalueTerm(const SelvarGradientTerms& t, double h, double* g) {
  double dotOther = 0.0;
  for (int o = 0; o < t.nOther; ++o) {
    const int* cm = t.otherCorners + 3 * o;
    const Orv::Orv_Vector3D& b = t.otherBary[o];
    const double xi = b[0] * t.x[cm[0]] + b[1] * t.x[cm[1]] + b[2] * t.x[cm[2]];
    dotOther += xi * t.rOther[o];
  }
  const double tau = h * dotOther;
  for (int i = 0; i < t.n; ++i) g[i] += tau * t.gamma[i] / t.areaOther;
}

}  // namespace

void SmoothMeshFeature(Orv::Orv_GeodesicMesh* mesh, double* values, int passes) {
  if (mesh == nullptr || passes <= 0) return;
  const unsigned n = mesh->GetNbrVertex();
  // A pass writes to a separate buffer and copies back at the end, so all averages use values from
  // before the pass and the result does not depend on vertex order. A value of 10 whose neighbours
  // average 0 becomes 7.
  std::vector<double> buffer(n, 0.0);
  for (int pass = 0; pass < passes; ++pass) {
    for (unsigned i = 0; i < n; ++i) {
      Orv::Orv_Vertex* v = mesh->GetVertex(i);
      double sum = 0.0;
      int count = 0;
      if (v != nullptr) {
        for (Orv::Orv_VertexIterator it = v->BeginVertexIterator(); it != v->EndVertexIterator(); ++it) {
          sum += values[(*it)->GetID()];
          ++count;
        }
      }
      // A vertex in no face has nothing to average with and keeps its value.
      buffer[i] = count > 0 ? (sum / count) * 0.3 + values[i] * 0.7 : values[i];
    }
    std::copy(buffer.begin(), buffer.end(), values);
  }
}

double CorrespondenceEnergy(const SparseMtx& U0, double** phi, double** interp, int k, int n, double area,
                            double* d, double* r) {
  double e = 0.0;
  // Starts at 1, leaving out eigenfunction 0, so k = 0 gives energy 0. d and r are caller-supplied
  // scratch of n entries and end up holding the residual of eigenfunction k.
  for (int j = 1; j <= k; ++j) {
    const double* p = phi[j];
    const double* q = interp[j];
    for (int s = 0; s < n; ++s) d[s] = p[s] - q[s];
    U0.MtxTimesVec(d, r);
    for (int s = 0; s < n; ++s) e = e + (d[s] * r[s]) / area;
  }
  return e;
}

// Adds the derivative of the energy by each own weight for one eigenfunction, up to the constant
// factor 2 of the quadratic form and with the maps held fixed. Row i of G is the eigenfunction's
// derivative by weight i. lambda must be positive: for 4, c is 0.5 and h is 0.0625.
void AccumulateWeightGradient(const SelvarGradientTerms& t, double* g) {
  const int n = t.n;
  const int nOther = t.nOther;
  const double sq = std::sqrt(t.lambda);
  const double c = 1.0 / sq;
  const double h = 0.5 / (sq * t.lambda);

  // Derivative of the own eigenfunction against the own residual.
  for (int i = 0; i < n; ++i) {
    const double* Gi = t.G[i];
    double acc = g[i];
    for (int v = 0; v < n; ++v) acc += t.rOwn[v] * Gi[v] * c / t.areaOwn;
    g[i] = acc;
  }
  AddOwnEigenvalueTerm(t, h, g);
  // Derivative of the own eigenfunction interpolated at the other surface's images.
  for (int i = 0; i < n; ++i) {
    const double* Gi = t.G[i];
    double acc = g[i];
    for (int o = 0; o < nOther; ++o) {
      const int* cm = t.otherCorners + 3 * o;
      const Orv::Orv_Vector3D& b = t.otherBary[o];
      const double a = Gi[cm[0]] * b[0] + Gi[cm[1]] * b[1] + Gi[cm[2]] * b[2];
      acc -= a * t.rOther[o] * c / t.areaOther;
    }
    g[i] = acc;
  }
  AddOtherEigenvalueTerm(t, h, g);
}

// Moves the other surface's residual onto own vertices by the transpose of the interpolation. A
// residual of 10 at barycentric (0.5, 0.3, 0.2) adds 5, 3 and 2 to the corners. Its inner product
// with a row of G then equals the interpolated sum in AccumulateWeightGradient.
void PullBackResidual(const SelvarGradientTerms& t, double* pullBack) {
  std::fill(pullBack, pullBack + t.n, 0.0);
  for (int o = 0; o < t.nOther; ++o) {
    const int* cm = t.otherCorners + 3 * o;
    const Orv::Orv_Vector3D& b = t.otherBary[o];
    for (int m = 0; m < 3; ++m) pullBack[cm[m]] += b[m] * t.rOther[o];
  }
}

// Adds the same four terms in the same order as AccumulateWeightGradient, with the two inner sums
// already taken. ownProduct must come from the own residual and otherProduct from the pulled-back
// one.
void AccumulateWeightGradientFromProducts(const SelvarGradientTerms& t, const double* ownProduct,
                                          const double* otherProduct, double* g) {
  const double sq = std::sqrt(t.lambda);
  const double c = 1.0 / sq;
  const double h = 0.5 / (sq * t.lambda);
  for (int i = 0; i < t.n; ++i) g[i] += ownProduct[i] * c / t.areaOwn;  // own eigenfunction
  AddOwnEigenvalueTerm(t, h, g);
  for (int i = 0; i < t.n; ++i) g[i] -= otherProduct[i] * c / t.areaOther;  // its images
  AddOtherEigenvalueTerm(t, h, g);
}

void UpdateWeights(double* w, const double* g, int n, double delta) {
  for (int v = 0; v < n; ++v) {
    const double u = g[v] * delta;
    // Limits one update to 0.025 in either direction and keeps weights at 0.1 or more. With g = 2
    // and delta = 0.1, u is 0.2, so a weight of 1 drops only to 0.975; a weight of 0.11 would fall
    // to 0.085 and is set to 0.1.
    if (u > 0.025)
      w[v] -= 0.025;
    else if (u >= -0.025)
      w[v] -= u;
    else
      w[v] += 0.025;
    w[v] = w[v] > 0.1 ? w[v] : 0.1;
  }
}

// Must be repeated after each new map, since it resolves faceMap into vertex IDs. Corner order
// follows the face, to pair with the barycentric coordinates.
void CollectImageCorners(SelvarSurface& surface, Orv::Orv_GeodesicMesh* otherMesh) {
  surface.otherCorners.resize(static_cast<std::size_t>(3) * static_cast<std::size_t>(surface.n));
  for (int v = 0; v < surface.n; ++v) {
    Orv::Orv_Face* f = otherMesh->GetFace(static_cast<unsigned>(surface.faceMap[v]));
    for (int m = 0; m < 3; ++m) surface.otherCorners[3 * v + m] = static_cast<int>(f->GetVertex(m)->GetID());
  }
}

// Has no retry and leaves prevEnergy and prevFaceMap alone, so the comparison in the next step is
// unaffected; the current maps and interpolated values are replaced.
double ComputeBothMaps(SelvarRunState& st, double& energySource, double& energyTarget) {
  // The tables as they stand; the solvers keep their own order and signs.
  energySource = MapAndMeasure(st, st.source, st.target);
  energyTarget = MapAndMeasure(st, st.target, st.source);
  return energySource + energyTarget;
}

bool ComputeWeightGradients(SelvarRunState& st) {
  SelvarSurface& S = st.source;
  SelvarSurface& T = st.target;
  std::fill(S.gradient.begin(), S.gradient.end(), 0.0);
  std::fill(T.gradient.begin(), T.gradient.end(), 0.0);
  CollectImageCorners(S, T.mesh);
  CollectImageCorners(T, S.mesh);
  for (int j = 1; j <= st.order; ++j) {
    // Both residuals are needed even when only the source moves, because the source gradient also
    // reads the target's. On failure the gradients hold a partial sum.
    Residual(S, j);
    Residual(T, j);
    if (!AddEigenGradient(S, T, j, st.useFullDerivative, *st.out)) return false;
    if (!st.moveSourceOnly && !AddEigenGradient(T, S, j, st.useFullDerivative, *st.out)) return false;
  }
  return true;
}

bool RunOptimizationStep(SelvarRunState& st, int step, int stepCount) {
  SelvarSurface& S = st.source;
  SelvarSurface& T = st.target;
  const int k = st.order;

  // The target flags keep these start values when only the source moves, so the target then
  // neither blocks a larger delta nor forces a smaller one.
  bool sourceSmall = true, targetSmall = true, sourceLarge = false, targetLarge = false;

  // Match the solvers' eigenvectors to the tables (order and sign) and refill the tables.
  S.object->GetAllEigenFunctions_Weighted(S.phi.Rows(), k);
  T.object->GetAllEigenFunctions_Weighted(T.phi.Rows(), k);

  const double energySource = MapDirection(st, S, T, step);
  const double energyTarget = MapDirection(st, T, S, step);
  if (!ComputeWeightGradients(st)) return false;

  // Smoothing comes before the maximum is taken, so delta is judged on the gradient that will
  // really be applied.
  SmoothMeshFeature(S.mesh, S.gradient.data(), 5);
  const double mS = LargestMagnitude(S.gradient.data(), S.n);
  std::ostream& out = *st.out;
  out << step << ":Source Max Data Gradient: " << mS;
  if (st.delta * mS > 0.01) sourceSmall = false;
  if (st.delta * mS > 0.05) sourceLarge = true;
  if (!st.moveSourceOnly) {
    SmoothMeshFeature(T.mesh, T.gradient.data(), 5);
    const double mT = LargestMagnitude(T.gradient.data(), T.n);
    out << "Target Max Data Gradient: " << mT;
    if (st.delta * mT > 0.01) targetSmall = false;
    if (st.delta * mT > 0.05) targetLarge = true;
  }

  // delta doubles, up to deltaT, only if the largest move on both surfaces is at most 0.01, and
  // halves if either exceeds 0.05. At delta 0.1 a maximum of 0.08 gives 0.008 and doubles it, 0.3
  // gives 0.03 and keeps it, 0.6 gives 0.06 and halves it. The new value already applies to this
  // step's update.
  if (sourceSmall && targetSmall) st.delta = std::min(2.0 * st.delta, st.deltaT);
  if (sourceLarge || targetLarge) st.delta = 0.5 * st.delta;

  // The last step still moves the weights but skips the solve, so the solvers then hold eigenpairs
  // of the weights before that move.
  const bool solveAgain = step < stepCount - 1;
  std::string error;
  UpdateWeights(S.weights.data(), S.gradient.data(), S.n, st.delta);
  bool solved = !solveAgain || ResolveEigenSystem(S, k + S.extraEigenpairs, st.maxSolveAttempts, error);
  // If the source solve fails, the target weights are left unmoved.
  if (solved && !st.moveSourceOnly) {
    UpdateWeights(T.weights.data(), T.gradient.data(), T.n, st.delta);
    solved = !solveAgain || ResolveEigenSystem(T, k + T.extraEigenpairs, st.maxSolveAttempts, error);
  }
  if (!solved) {
    // End the progress line before the reason.
    out << std::endl << error << std::endl;
    return false;
  }

  // The energy was measured before this step's weight update, while Delta is the value used for
  // it.
  out << "  Total Energy: " << energySource + energyTarget << " Delta:" << st.delta << std::endl;
  return true;
}
