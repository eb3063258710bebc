#include "MeshLBEigen.h"
#include "Orv_MeshCheck.h"
#include "Orv_OutputFile.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using Orv::Orv_Face;
using Orv::Orv_GeodesicMesh;
using Orv::Orv_Vector3D;
using Orv::Orv_Vertex;
using Orv::Orv_VertexIterator;

namespace {

void Say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
}

// Mean weight of a face's three vertices.
double MeanWeight(Orv_Face* f, const double* w) {
  return (w[f->GetVertex(0)->GetID()] + w[f->GetVertex(1)->GetID()] +
          w[f->GetVertex(2)->GetID()]) *
         (1.0 / 3.0);
}

}  // namespace

MeshLBEigen::MeshLBEigen()
    : _mesh(nullptr),
      _bOwnsMesh(false),
      _nTriplet(0),
      _weights(nullptr),
      _KTriplets(nullptr),
      _MTriplets(nullptr) {}

MeshLBEigen::~MeshLBEigen() {
  delete[] _weights;
  FreeTriplets();
  if (_bOwnsMesh) delete _mesh;
}

void MeshLBEigen::FreeTriplets() {
  delete[] _KTriplets;
  delete[] _MTriplets;
  _KTriplets = nullptr;
  _MTriplets = nullptr;
  _nTriplet = 0;
}

void MeshLBEigen::SetMesh(Orv_GeodesicMesh* mesh) {
  if (_bOwnsMesh) delete _mesh;
  _bOwnsMesh = false;
  _mesh = mesh;
}

bool MeshLBEigen::SetMesh(const char* path) {
  if (_bOwnsMesh) delete _mesh;
  _mesh = new Orv_GeodesicMesh();
  _bOwnsMesh = true;
  std::string error;
  if (!_mesh->InitializeChecked(path ? path : "", error)) {
    Say(error);
    return false;
  }
  return true;
}

double MeshLBEigen::CotAtVertex(const Orv_Vertex* a, const Orv_Vertex* b, const Orv_Vertex* c) {
  Orv_Vector3D u = b->GetPosition() - a->GetPosition();
  Orv_Vector3D w = c->GetPosition() - a->GetPosition();
  u.Normalize();
  w.Normalize();
  double t = u * w;
  if (t >= 1.0) t -= 1e-6;
  if (t <= -1.0) t += 1e-6;
  const double theta = std::acos(t);
  const double tn = std::tan(theta);
  if (tn == 0.0) return 1000000.0;
  return 1.0 / tn;
}

bool MeshLBEigen::GenFEMtx(double shift) { return Assemble(shift, false); }

bool MeshLBEigen::GenWeightedFEMtx() {
  if (!_weights) {
    Say("MeshLBEigen: the weighted matrices need vertex weights (none set)");
    return false;
  }
  return Assemble(0.0, true);
}

bool MeshLBEigen::Assemble(double shift, bool weighted) {
  if (!_mesh || _mesh->GetNbrVertex() == 0) {
    Say("MeshLBEigen: no mesh (or an empty mesh) to build the matrices from");
    return false;
  }
  const unsigned nV = _mesh->GetNbrVertex();
  if (nV > static_cast<unsigned>(INT_MAX)) {
    Say("MeshLBEigen: the mesh has too many vertices");
    return false;
  }
  // Rows are indexed by vertex ID, and a vertex in no face would make both matrices singular.
  const Orv::Orv_MeshCheckResult check = Orv::CheckMesh(*_mesh, Orv::kVertexSlots | Orv::kEveryVertexUsed);
  if (!check.Ok()) {
    Say("MeshLBEigen: " + check.detail + ": the Laplace-Beltrami matrices would be singular");
    return false;
  }
  // Pass 1: the walk length of every vertex gives each row's first slot.
  std::vector<std::size_t> base(nV + 1, 0);
  for (unsigned j = 0; j < nV; ++j) {
    Orv_Vertex* v = _mesh->GetVertex(j);
    std::size_t d = 0;
    for (Orv_VertexIterator it = v->BeginVertexIterator(); it != v->EndVertexIterator(); ++it) ++d;
    base[j + 1] = base[j] + d + 1;
  }
  const std::size_t total = base[nV];
  if (total > static_cast<std::size_t>(INT_MAX / 3)) {
    Say("MeshLBEigen: the mesh has too many edges for the sparse matrices");
    return false;
  }

  // Pass 2: stiffness and mass values, one slot per triplet (diagonal in slot 0 of each row).
  std::vector<double> S(total, 0.0), Mm(total, 0.0);
  const double sixth = 1.0 / 6.0, twelfth = 1.0 / 12.0;
  for (unsigned j = 0; j < nV; ++j) {
    Orv_Vertex* v = _mesh->GetVertex(j);
    const std::size_t b = base[j];
    std::size_t k = 0;
    for (Orv_VertexIterator it = v->BeginVertexIterator(); it != v->EndVertexIterator(); ++it) {
      ++k;
      Orv_Vertex* r = *it;
      if (Orv_Face* R = it.GetRightFace()) {
        const double A = R->GetArea();
        Orv_Vertex* q = R->GetVertex(*v, *r);
        const double cr = CotAtVertex(r, v, q);
        const double cq = CotAtVertex(q, v, r);
        const double wR = weighted ? MeanWeight(R, _weights) : 1.0;
        S[b] += (cq + cr) * (weighted ? wR * 0.5 : 0.5);
        Mm[b] += A * sixth;
        S[b + k] = 0.0 - cq * (weighted ? wR * 0.5 : 0.5);
        Mm[b + k] = A * twelfth;
      }
      if (Orv_Face* L = it.GetLeftFace()) {
        const double A = L->GetArea();
        Orv_Vertex* q = L->GetVertex(*v, *r);
        const double wL = weighted ? MeanWeight(L, _weights) : 1.0;
        S[b + k] -= CotAtVertex(q, v, r) * (weighted ? wL * 0.5 : 0.5);
        Mm[b + k] += A * twelfth;
      }
    }
  }

  // Pass 3: the triplets, in the same walk order.
  FreeTriplets();
  _nTriplet = static_cast<int>(total);
  _KTriplets = new double[3 * total];
  _MTriplets = new double[3 * total];
  for (unsigned j = 0; j < nV; ++j) {
    Orv_Vertex* v = _mesh->GetVertex(j);
    std::size_t e = base[j];
    double* kt = _KTriplets + 3 * e;
    double* mt = _MTriplets + 3 * e;
    kt[0] = mt[0] = j;
    kt[1] = mt[1] = j;
    kt[2] = shift * Mm[e] + S[e];
    mt[2] = Mm[e];
    for (Orv_VertexIterator it = v->BeginVertexIterator(); it != v->EndVertexIterator(); ++it) {
      ++e;
      kt = _KTriplets + 3 * e;
      mt = _MTriplets + 3 * e;
      kt[0] = mt[0] = j;
      kt[1] = mt[1] = (*it)->GetID();
      kt[2] = shift * Mm[e] + S[e];
      mt[2] = Mm[e];
    }
  }
  return _mtxEigenSolver.LoadMatrices(_KTriplets, _nTriplet, _MTriplets, _nTriplet);
}

void MeshLBEigen::SetALBWeight(const double* w) {
  if (!_mesh) return;
  const unsigned nV = _mesh->GetNbrVertex();
  delete[] _weights;
  _weights = new double[nV];
  for (unsigned i = 0; i < nV; ++i) _weights[i] = w[i];
}

bool MeshLBEigen::LoadALBWeight(const char* path) {
  if (!_mesh) return false;
  const std::size_t nV = _mesh->GetNbrVertex();
  std::FILE* f = std::fopen(path ? path : "", "rb");
  if (!f) {
    Say(std::string(path ? path : "") + ": cannot open the weight file");
    return false;
  }
  std::vector<double> w(nV);
  const std::size_t got = std::fread(w.data(), sizeof(double), nV, f);
  std::fclose(f);
  if (got != nV) {
    Say(std::string(path) + ": holds " + std::to_string(got) + " weights, the mesh has " +
        std::to_string(nV) + " vertices");
    return false;
  }
  SetALBWeight(w.data());
  return true;
}

bool MeshLBEigen::SaveQMtx(const char* path) const {
  if (!_KTriplets) return false;
  Orv::OutputFile file;
  if (!file.Open(path ? path : "")) {
    Say(std::string(path ? path : "") + ": cannot create the triplet file: " + file.Error());
    return false;
  }
  const std::size_t count = 3 * static_cast<std::size_t>(_nTriplet);
  if (!file.Write(_KTriplets, count * sizeof(double)) || !file.Commit()) {
    Say(std::string(path) + ": write failed: " + file.Error());
    return false;
  }
  return true;
}
