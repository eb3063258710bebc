/*
 * Turns a triangle mesh into stiffness and mass triplets and loads them into the eigen solver. A
 * mesh is attached first, then weights if the weighted variant is wanted, then the matrices are
 * built, and only after that can eigenpairs be computed. Both variants share one assembly: it
 * checks the mesh, counts the slots, lets a ring walk accumulate face contributions per slot and
 * finally combines them into the triplet values. Triplets stay with the object until the next
 * successful check replaces them.
 */
#include "MeshLBEigen.h"
#include "Orv_MeshCheck.h"
#include "Orv_OutputFile.h"
#include "RingAssembly.h"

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
  // Weights are looked up by vertex ID, so IDs must run from 0 to the vertex count minus one.
  return (w[f->GetVertex(0)->GetID()] + w[f->GetVertex(1)->GetID()] +
          w[f->GetVertex(2)->GetID()]) *
         (1.0 / 3.0);
}

// Cotangent stiffness and consistent mass, plain or with each face's cotangents scaled by its
// mean weight (weights non-null). A face's share goes to the diagonal when it lies right of
// the walk position, so every face reaches each of its corners' diagonals once.
struct CotangentKernel : RingAssembly::TripletPositions {
  // Both value arrays have one entry per triplet slot: b is the diagonal slot of the walked vertex
  // v, e the slot of its edge to r.
  double* S;
  double* Mm;
  const double* weights;

  void RightFace(std::size_t b, std::size_t e, Orv_Vertex* v, Orv_Vertex* r, Orv_Face* R) {
    const double sixth = 1.0 / 6.0, twelfth = 1.0 / 12.0;
    const double A = R->GetArea();
    Orv_Vertex* q = R->GetVertex(*v, *r);
    const double cr = MeshLBEigen::CotAtVertex(r, v, q);
    const double cq = MeshLBEigen::CotAtVertex(q, v, r);
    const double wR = weights ? MeanWeight(R, weights) : 1.0;
    // The corner at q faces edge v-r and the corner at r faces edge v-q, so the diagonal receives
    // exactly what the two edge entries lose and the row sums to 0. In an equilateral face each
    // cotangent is about 0.577, adding 0.577 to the diagonal and -0.289 to each edge.
    S[b] += (cq + cr) * (weights ? wR * 0.5 : 0.5);
    Mm[b] += A * sixth;
    // This assigns where LeftFace adds, so for an edge with two faces the right one has to be
    // visited first or the left share is lost. An edge with only a left face relies on the slot
    // starting at zero.
    S[e] = 0.0 - cq * (weights ? wR * 0.5 : 0.5);
    Mm[e] = A * twelfth;
  }
  void LeftFace(std::size_t, std::size_t e, Orv_Vertex* v, Orv_Vertex* r, Orv_Face* L) {
    const double twelfth = 1.0 / 12.0;
    const double A = L->GetArea();
    Orv_Vertex* q = L->GetVertex(*v, *r);
    const double wL = weights ? MeanWeight(L, weights) : 1.0;
    S[e] -= MeshLBEigen::CotAtVertex(q, v, r) * (weights ? wL * 0.5 : 0.5);
    Mm[e] += A * twelfth;
  }
};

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

// Clearing the pointers lets this run repeatedly, and a null _KTriplets is how SaveQMtx recognises
// that no matrix has been built.
void MeshLBEigen::FreeTriplets() {
  delete[] _KTriplets;
  delete[] _MTriplets;
  _KTriplets = nullptr;
  _MTriplets = nullptr;
  _nTriplet = 0;
}

// Weights and triplets are left as they are, so they still belong to the previous mesh. Set the
// weights again and rebuild after attaching another one.
void MeshLBEigen::SetMesh(Orv_GeodesicMesh* mesh) {
  if (_bOwnsMesh) delete _mesh;
  _bOwnsMesh = false;
  _mesh = mesh;
}

bool MeshLBEigen::SetMesh(const char* path) {
  if (_bOwnsMesh) delete _mesh;
  _mesh = new Orv_GeodesicMesh();
  // Ownership is taken before reading, so a mesh that fails to load is still deleted by the next
  // SetMesh or by the destructor.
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
  // Rounding can push the product of two unit vectors slightly past 1, where acos returns NaN. The
  // shift brings it back inside: t = 1 becomes 0.999999, an angle of about 0.001414 and a
  // cotangent of about 707.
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
  const std::size_t total = RingAssembly::CountSlots(*_mesh);
  // Each triplet takes three doubles, and this bound of 715827882 slots keeps three times the
  // count within an int.
  if (total > static_cast<std::size_t>(INT_MAX / 3)) {
    Say("MeshLBEigen: the mesh has too many edges for the sparse matrices");
    return false;
  }
  // The old triplets are released only after every check has passed, so a refused mesh leaves the
  // earlier matrices readable.
  FreeTriplets();
  _nTriplet = static_cast<int>(total);
  // A closed tetrahedron has 4 vertices and 6 edges, hence 4 + 12 = 16 slots and 48 doubles in
  // each array.
  _KTriplets = new double[3 * total];
  _MTriplets = new double[3 * total];
  // Stiffness and mass values per slot, then K = S + shift M.
  std::vector<double> S(total, 0.0), Mm(total, 0.0);
  CotangentKernel kernel{{_KTriplets, _MTriplets}, S.data(), Mm.data(), weighted ? _weights : nullptr};
  RingAssembly::Walk(*_mesh, kernel);
  for (std::size_t e = 0; e < total; ++e) {
    // Values can be combined only after the walk, because an edge slot is complete once both of
    // its faces have contributed. With shift 0 this leaves the plain stiffness.
    _KTriplets[3 * e + 2] = shift * Mm[e] + S[e];
    _MTriplets[3 * e + 2] = Mm[e];
  }
  return _mtxEigenSolver.LoadMatrices(_KTriplets, _nTriplet, _MTriplets, _nTriplet);
}

// The weights are copied, so the caller may release w afterwards. It must hold one value per
// vertex and must not be the array returned by Weights(), which is deleted before the copy.
// Without a mesh the call does nothing.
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
  // Reading into a temporary keeps the current weights when the file is too short. Only the first
  // nV doubles are read, so a longer file is accepted and its remainder ignored.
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

// Writes the values as last assembled, so after GenFEMtx with a nonzero shift they include the
// shifted mass. Before any assembly it returns false without a message.
bool MeshLBEigen::SaveQMtx(const char* path) const {
  if (!_KTriplets) return false;
  Orv::OutputFile file;
  if (!file.Open(path ? path : "")) {
    Say(std::string(path ? path : "") + ": cannot create the triplet file: " + file.Error());
    return false;
  }
  const std::size_t count = 3 * static_cast<std::size_t>(_nTriplet);
  // Commit runs only when the whole array was written; either failure gives the same message and
  // returns false.
  if (!file.Write(_KTriplets, count * sizeof(double)) || !file.Commit()) {
    Say(std::string(path) + ": write failed: " + file.Error());
    return false;
  }
  return true;
}
