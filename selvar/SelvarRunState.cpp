/*
 * Prepares a surface for a correspondence run and keeps its eigen system solvable as the weights
 * change. Loading comes first because it supplies the vertex count that sizes the arrays; set-up
 * then records the uniform-weight matrices, allocates and runs the first solve. Later solves go
 * through the same retry loop, which accepts a result only after checking its values and then
 * aligns its signs with the surface's table.
 */
#include "SelvarRunState.h"

#include <cmath>
#include <sstream>

#include "RandomPerturbation.h"

void SelvarSurface::AllocateRunArrays(int maxOrder) {
  const std::size_t nv = static_cast<std::size_t>(n);
  phi.Allocate(maxOrder + 1 + extraEigenpairs, n);
  interp.Allocate(maxOrder + 1, n);
  faceMap.assign(nv, 0);
  prevFaceMap.assign(nv, 0);
  // Together with face index 0, these weights place each vertex's initial image at corner 0 of the
  // other surface's face 0.
  bary.assign(nv, Orv::Orv_Vector3D(1.0, 0.0, 0.0));
  gradient.assign(nv, 0.0);
  residual.assign(nv, 0.0);
  massResidual.assign(nv, 0.0);
  otherCorners.assign(3 * nv, 0);
  pullBack.assign(nv, 0.0);
  products.Allocate(2, n);
}

bool EigenSystemUsable(CMeshALBEigenOptimization& object, int order, int n) {
  MtxGenEigen* solver = object._pMtxEigenSolver;
  // The count is tested before any array is read; eigenpairs 0 to order need order + 1 entries.
  if (solver == nullptr || !solver->_bSolved || solver->_nev < order + 1) return false;
  for (int i = 0; i <= order; ++i) {
    const double lambda = solver->_eigenValues[i];
    if (!std::isfinite(lambda)) return false;
    // Eigenfunctions above the constant one are scaled by 1/sqrt(eigenvalue).
    if (i > 0 && !(lambda > 0.0)) return false;
    const double* x = solver->_eigenVectors[i];
    for (int v = 0; v < n; ++v)
      if (!std::isfinite(x[v])) return false;
  }
  return true;
}

bool ResolveEigenSystem(SelvarSurface& surface, int order, int maxAttempts, std::string& error) {
  CMeshALBEigenOptimization& object = *surface.object;
  for (int attempt = 0; attempt < maxAttempts; ++attempt) {
    // The first attempt uses the weights as given, so 10 attempts perturb them at most 9 times.
    // Perturbations accumulate in surface.weights from one attempt to the next.
    if (attempt > 0) RandomPertubWeight(surface.weights.data(), surface.n);
    object.SetWeight(surface.weights.data());
    object.ConformalWeight_ComputeMatrices();
    object.ResetMtxEigenSolver();
    object.ComputeEigenSystem_Robust(order);
    if (EigenSystemUsable(object, order, surface.n)) {
      // Only an accepted solve reaches the sign alignment, so non-finite entries never take part
      // in it.
      object.SetSignFromPreviousResults(surface.phi.Rows());
      return true;
    }
  }
  std::ostringstream msg;
  msg << "Selvar: the eigen system of the " << surface.name << " surface (eigenpairs 0 to " << order
      << ") could not be solved in " << maxAttempts << " attempts with perturbed weights";
  error = msg.str();
  return false;
}

bool LoadSelvarSurface(SelvarSurface& surface, const char* path, const char* name, int extraEigenpairs) {
  surface.name = name;
  surface.extraEigenpairs = extraEigenpairs;
  surface.object.reset(new CMeshALBEigenOptimization());
  if (!surface.object->LoadMeshFromFile(path)) return false;
  surface.mesh = surface.object->_mesh;
  surface.area = surface.mesh->GetArea();
  surface.n = static_cast<int>(surface.mesh->GetNbrVertex());
  surface.nFaces = static_cast<int>(surface.mesh->GetNbrFace());
  return true;
}

bool SetUpSelvarEigenSystem(SelvarSurface& surface, int maxOrder, int order, int maxAttempts, std::string& error) {
  CMeshALBEigenOptimization& o = *surface.object;
  // The uniform weights must be in force while the two matrices are recorded; ResolveEigenSystem
  // then replaces them with surface.weights. The caller has to fill that vector with n values
  // beforehand, as nothing here sizes it.
  o.SetUniformWeight();
  o.ConformalWeight_ComputeMatrices();
  o.RecordUniformWeightUMtx();
  o.RecordUniformWeightQMtx();
  // Allocation has to precede the solve, which hands the rows of phi to the sign alignment.
  surface.AllocateRunArrays(maxOrder);
  return ResolveEigenSystem(surface, order + surface.extraEigenpairs, maxAttempts, error);
}
