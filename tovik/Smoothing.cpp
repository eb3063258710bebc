#include "Smoothing.h"

#include <cmath>
#include <iostream>
#include <vector>

#include "MeshLBEigen.h"

using Orv::Orv_GeodesicMesh;
using Orv::Orv_Vector3D;
using Orv::Orv_Vertex;
using Orv::Orv_VertexIterator;

bool SubspaceProjection(Orv_GeodesicMesh* mesh, int K) {
  const int nV = static_cast<int>(mesh->GetNbrVertex());
  if (K < 1 || K > nV / 2) return false;

  // Coordinate functions (later their projections) and their mass-weighted forms.
  std::vector<double> X[3];
  std::vector<double> Y[3];
  for (int c = 0; c < 3; ++c) {
    X[c].assign(static_cast<size_t>(nV), 0.0);
    Y[c].assign(static_cast<size_t>(nV), 0.0);
  }
  for (int i = 0; i < nV; ++i) {
    const Orv_Vector3D& p = mesh->GetVertex(i)->GetPosition();
    for (int c = 0; c < 3; ++c) X[c][static_cast<size_t>(i)] = p[c];
  }

  MeshLBEigen* lb = new MeshLBEigen();
  lb->SetMesh(mesh);
  if (!lb->GenFEMtx(0.0) || !lb->ComputeEV(K)) {
    delete lb;
    return false;
  }
  for (int c = 0; c < 3; ++c) lb->_mtxEigenSolver.kv(X[c].data(), Y[c].data());
  for (int c = 0; c < 3; ++c) X[c].assign(static_cast<size_t>(nV), 0.0);
  for (int i = 0; i < K; ++i) {
    const double* e = lb->GetEV(i);
    for (int c = 0; c < 3; ++c) {
      double a = 0.0;
      const double* y = Y[c].data();
      for (int k = 0; k < nV; ++k) a += y[k] * e[k];
      double* x = X[c].data();
      for (int k = 0; k < nV; ++k) x[k] += a * e[k];
    }
  }
  delete lb;

  std::vector<Orv_Vector3D> oldPositions(static_cast<size_t>(nV));
  for (int i = 0; i < nV; ++i) {
    Orv_Vertex* v = mesh->GetVertex(i);
    oldPositions[static_cast<size_t>(i)] = v->GetPosition();
    const size_t s = static_cast<size_t>(i);
    v->SetPosition(Orv_Vector3D(X[0][s], X[1][s], X[2][s]));
  }
  mesh->BuildRawNormal();

  std::vector<double> d(static_cast<size_t>(nV));
  double sum = 0.0;
  for (int i = 0; i < nV; ++i) {
    const Orv_Vertex* v = mesh->GetVertex(i);
    const Orv_Vector3D diff = oldPositions[static_cast<size_t>(i)] - v->GetPosition();
    d[static_cast<size_t>(i)] = diff * v->GetNormal();
    sum += d[static_cast<size_t>(i)];
  }
  const double mean = sum / nV;
  std::cout << "MeanError: " << mean << std::endl;
  double sq = 0.0;
  for (int i = 0; i < nV; ++i)
    sq += (mean - d[static_cast<size_t>(i)]) * (mean - d[static_cast<size_t>(i)]);
  const double stdDev = nV > 1 ? std::sqrt(sq / (nV - 1)) : 0.0;
  std::cout << "StdError: " << stdDev << std::endl;
  return true;
}

void LaplacianSmoothing(Orv_GeodesicMesh* mesh, int K) {
  const unsigned nV = mesh->GetNbrVertex();
  std::vector<Orv_Vector3D> next(nV, Orv_Vector3D(0.0, 0.0, 0.0));
  for (int iter = 0; iter < K; ++iter) {
    for (unsigned i = 0; i < nV; ++i) {
      Orv_Vertex* v = mesh->GetVertex(i);
      Orv_Vector3D sum(0.0, 0.0, 0.0);
      unsigned n = 0;
      for (Orv_VertexIterator it = v->BeginVertexIterator(); it != v->EndVertexIterator(); ++it) {
        sum = sum + (*it)->GetPosition();
        ++n;
      }
      next[i] = n > 0 ? Orv_Vector3D(sum / static_cast<double>(n)) : v->GetPosition();
    }
    for (unsigned i = 0; i < nV; ++i) mesh->GetVertex(i)->SetPosition(next[i]);
  }
}
