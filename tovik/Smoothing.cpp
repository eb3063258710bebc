#include "Smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "MeshLBEigen.h"

using Orv::Orv_GeodesicMesh;
using Orv::Orv_Vector3D;
using Orv::Orv_Vertex;
using Orv::Orv_VertexIterator;

namespace {

// Replaces the coordinate functions X (one value per vertex of mesh) by their mass-inner-product
// projections onto the first K eigenfunctions of the mesh. False when the matrices or the eigen
// solve fail; X is then unspecified.
bool ProjectOntoEigenfunctions(Orv_GeodesicMesh* mesh, int K, std::vector<double> X[3]) {
  const size_t nV = mesh->GetNbrVertex();
  std::vector<double> Y[3];
  for (int c = 0; c < 3; ++c) Y[c].assign(nV, 0.0);
  // Owned here so that a solve ending in std::bad_alloc (memory ran out) frees it as well.
  std::unique_ptr<MeshLBEigen> lb(new MeshLBEigen());
  lb->SetMesh(mesh);
  if (!lb->GenFEMtx(0.0) || !lb->ComputeEV(K)) return false;
  for (int c = 0; c < 3; ++c) lb->_mtxEigenSolver.kv(X[c].data(), Y[c].data());
  for (int c = 0; c < 3; ++c) X[c].assign(nV, 0.0);
  // The three coordinates share each sweep over an eigenfunction (it is read twice, not six
  // times); every sum still runs over k in order, so the results are the same to the bit.
  const double* y0 = Y[0].data();
  const double* y1 = Y[1].data();
  const double* y2 = Y[2].data();
  double* x0 = X[0].data();
  double* x1 = X[1].data();
  double* x2 = X[2].data();
  for (int i = 0; i < K; ++i) {
    const double* e = lb->GetEV(i);
    double a0 = 0.0, a1 = 0.0, a2 = 0.0;
    for (size_t k = 0; k < nV; ++k) {
      a0 += y0[k] * e[k];
      a1 += y1[k] * e[k];
      a2 += y2[k] * e[k];
    }
    for (size_t k = 0; k < nV; ++k) {
      x0[k] += a0 * e[k];
      x1[k] += a1 * e[k];
      x2[k] += a2 * e[k];
    }
  }
  return true;
}

// Connected components of the mesh over its faces: component index per vertex (vertices in no
// face get their own), and the component count.
unsigned LabelComponents(Orv_GeodesicMesh* mesh, std::vector<unsigned>& label) {
  const unsigned nV = mesh->GetNbrVertex();
  std::vector<unsigned> parent(nV);
  for (unsigned i = 0; i < nV; ++i) parent[i] = i;
  auto find = [&parent](unsigned x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (unsigned f = 0; f < mesh->GetNbrFace(); ++f) {
    const Orv::Orv_Face* face = mesh->GetFace(f);
    const unsigned a = find(face->GetVertex(0)->GetID());
    for (int j = 1; j < 3; ++j) {
      const unsigned b = find(face->GetVertex(j)->GetID());
      if (a != b) parent[b] = a;
    }
  }
  label.assign(nV, 0);
  std::vector<unsigned> index(nV, nV);
  unsigned n = 0;
  for (unsigned i = 0; i < nV; ++i) {
    const unsigned r = find(i);
    if (index[r] == nV) index[r] = n++;
    label[i] = index[r];
  }
  return n;
}

// Projects the coordinate functions X of mesh (positions on entry) onto the first K
// eigenfunctions, piece by piece for a mesh of several connected pieces.
bool SmoothCoordinates(Orv_GeodesicMesh* mesh, int K, std::vector<double> X[3]) {
  const int nV = static_cast<int>(mesh->GetNbrVertex());

  // A surface of several pieces (a region with cavities, without topology control) is
  // projected piece by piece, each onto its own first K eigenfunctions (at most half its vertex
  // count). On the whole surface a small piece, such as the wall of a small cavity, owns only
  // its constant eigenfunction among the first K and would collapse onto its centroid.
  std::vector<unsigned> label;
  const unsigned nC = LabelComponents(mesh, label);
  if (nC <= 1) {
    if (!ProjectOntoEigenfunctions(mesh, K, X)) return false;
  } else {
    std::vector<std::vector<int>> members(nC);
    for (int i = 0; i < nV; ++i) members[label[static_cast<size_t>(i)]].push_back(i);
    std::vector<std::vector<TriangleFaceData>> pieceFaces(nC);
    std::vector<int> local(static_cast<size_t>(nV));
    for (unsigned c = 0; c < nC; ++c)
      for (size_t j = 0; j < members[c].size(); ++j) local[static_cast<size_t>(members[c][j])] = static_cast<int>(j);
    for (unsigned f = 0; f < mesh->GetNbrFace(); ++f) {
      const Orv::Orv_Face* face = mesh->GetFace(f);
      TriangleFaceData t;
      for (int j = 0; j < 3; ++j) t.v[j] = local[face->GetVertex(j)->GetID()];
      pieceFaces[label[face->GetVertex(0)->GetID()]].push_back(t);
    }
    for (unsigned c = 0; c < nC; ++c) {
      const std::vector<int>& m = members[c];
      const int Kc = std::min(K, static_cast<int>(m.size() / 2));
      if (pieceFaces[c].empty() || Kc < 1) continue;  // a loose vertex or a sliver: kept as is
      std::vector<PointCoordinateData> points(m.size());
      for (size_t j = 0; j < m.size(); ++j)
        for (int k = 0; k < 3; ++k) points[j].p[k] = static_cast<float>(X[k][static_cast<size_t>(m[j])]);
      Orv_GeodesicMesh piece;
      if (!piece.Initialize(points, pieceFaces[c])) return false;
      std::vector<double> Xc[3];
      for (int k = 0; k < 3; ++k) Xc[k].resize(m.size());
      for (size_t j = 0; j < m.size(); ++j) {
        // The double positions, not their float records.
        Orv_Vector3D p(X[0][static_cast<size_t>(m[j])], X[1][static_cast<size_t>(m[j])],
                       X[2][static_cast<size_t>(m[j])]);
        piece.GetVertex(static_cast<unsigned>(j))->SetPosition(p);
        for (int k = 0; k < 3; ++k) Xc[k][j] = p[k];
      }
      if (!ProjectOntoEigenfunctions(&piece, Kc, Xc)) return false;
      for (size_t j = 0; j < m.size(); ++j)
        for (int k = 0; k < 3; ++k) X[k][static_cast<size_t>(m[j])] = Xc[k][j];
    }
  }
  return true;
}

}  // namespace

bool SpectralSmoothingMemo::Matches(const Orv_GeodesicMesh& mesh, int K) const {
  const size_t nV = mesh.GetNbrVertex(), nF = mesh.GetNbrFace();
  if (Empty() || K != K_ || positions_.size() != 3 * nV || corners_.size() != 3 * nF) return false;
  for (size_t i = 0; i < nV; ++i) {
    const Orv_Vector3D& p = mesh.GetVertex(static_cast<unsigned>(i))->GetPosition();
    for (int c = 0; c < 3; ++c) {
      // Bit for bit: 0.0 and -0.0 are different inputs.
      const double q = p[c];
      if (std::memcmp(&q, &positions_[3 * i + c], sizeof q) != 0) return false;
    }
  }
  for (size_t f = 0; f < nF; ++f) {
    const Orv::Orv_Face* face = mesh.GetFace(static_cast<unsigned>(f));
    for (int j = 0; j < 3; ++j)
      if (face->GetVertex(j)->GetID() != corners_[3 * f + j]) return false;
  }
  return true;
}

void SpectralSmoothingMemo::Remember(const Orv_GeodesicMesh& mesh, int K,
                                     const std::vector<double> smoothed[3]) {
  const size_t nV = mesh.GetNbrVertex(), nF = mesh.GetNbrFace();
  positions_.resize(3 * nV);
  for (size_t i = 0; i < nV; ++i) {
    const Orv_Vector3D& p = mesh.GetVertex(static_cast<unsigned>(i))->GetPosition();
    for (int c = 0; c < 3; ++c) positions_[3 * i + c] = p[c];
  }
  corners_.resize(3 * nF);
  for (size_t f = 0; f < nF; ++f) {
    const Orv::Orv_Face* face = mesh.GetFace(static_cast<unsigned>(f));
    for (int j = 0; j < 3; ++j) corners_[3 * f + j] = face->GetVertex(j)->GetID();
  }
  for (int c = 0; c < 3; ++c) smoothed_[c] = smoothed[c];
  K_ = K;
}

bool SubspaceProjection(Orv_GeodesicMesh* mesh, int K) { return SubspaceProjection(mesh, K, nullptr); }

bool SubspaceProjection(Orv_GeodesicMesh* mesh, int K, SpectralSmoothingMemo* memo) {
  const int nV = static_cast<int>(mesh->GetNbrVertex());
  if (K < 1 || K > nV / 2) return false;

  // Coordinate functions, later their projections.
  std::vector<double> X[3];
  if (memo != nullptr && memo->Matches(*mesh, K)) {
    // The same eigenproblem as the remembered smoothing: the same smoothed surface.
    for (int c = 0; c < 3; ++c) X[c] = memo->Smoothed(c);
    memo->CountReuse();
  } else {
    for (int c = 0; c < 3; ++c) X[c].assign(static_cast<size_t>(nV), 0.0);
    for (int i = 0; i < nV; ++i) {
      const Orv_Vector3D& p = mesh->GetVertex(i)->GetPosition();
      for (int c = 0; c < 3; ++c) X[c][static_cast<size_t>(i)] = p[c];
    }
    if (!SmoothCoordinates(mesh, K, X)) return false;
    if (memo != nullptr) memo->Remember(*mesh, K, X);
  }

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
