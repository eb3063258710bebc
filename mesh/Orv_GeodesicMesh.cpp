#include "Orv_GeodesicMesh.h"

#include <cmath>
#include <cstdlib>

#include "CObjFileReader.h"

namespace Orv {

namespace {

// The ring walk of FindNeighborhood: verts (empty on entry) becomes v followed by the vertices
// of rings 1..nRings in the order the walks meet them. Ring by ring, every neighbour of the
// previous ring's vertices that is not marked yet is marked, appended to verts, and passed to
// met() as the iterator position that met it. v itself starts unmarked, so ring 2 meets it
// again. The marks of verts are cleared at the end.
template <typename Met>
void WalkRings(Orv_Vertex* v, int nRings, std::vector<bool>& marks, std::list<Orv_Vertex*>& verts, Met met) {
  verts.push_back(v);
  std::list<Orv_Vertex*>::iterator cursor = verts.begin();
  size_t ringSize = 1;
  for (int r = 0; r < nRings; ++r) {
    size_t added = 0;
    for (size_t k = 0; k < ringSize; ++k, ++cursor) {
      Orv_Vertex* c = *cursor;
      for (Orv_VertexIterator it = c->BeginVertexIterator(); it != c->EndVertexIterator(); ++it) {
        Orv_Vertex* nb = *it;
        if (!marks[nb->GetID()]) {
          marks[nb->GetID()] = true;
          verts.push_back(nb);
          ++added;
          met(it);
        }
      }
    }
    ringSize = added;
  }
  for (Orv_Vertex* x : verts) marks[x->GetID()] = false;
}

}  // namespace

int Orv_GeodesicFace::TriangulationInterpolationType_ = 1;
bool Orv_GeodesicMesh::bUseUnfolding_ = true;

Orv_GeodesicMesh::Orv_GeodesicMesh()
    : WeightCallback_(&Orv_GeodesicMesh::BasicWeightCallback),
      ForceStopCallback_(nullptr),
      NewDeadVertexCallback_(nullptr),
      VertexInsersionCallback_(nullptr),
      bFastMarchingInitialized_(false),
      bFastMarchingFinished_(false),
      NbrRing_(5),
      rMatchMeasure_(1.0),
      rMatchMeasure600_(1.0),
      rMatchMeasure100_(1.0),
      rMatchFactor600_(1.0),
      rMatchFactor100_(1.0),
      rDistanceThreshold_(1e9) {}

Orv_GeodesicMesh::~Orv_GeodesicMesh() {}

Orv_GeodesicMesh& Orv_GeodesicMesh::operator=(const Orv_GeodesicMesh& m) {
  if (this == &m) return *this;
  Orv_Mesh::operator=(m);
  VertexMarks_.assign(GetNbrVertex(), false);
  FaceMarks_.assign(GetNbrFace(), false);
  LandmarkFeatures_.assign(GetNbrVertex(), std::vector<float>());
  return *this;
}

void Orv_GeodesicMesh::EnsureMarks() {
  if (VertexMarks_.size() < GetNbrVertex()) VertexMarks_.resize(GetNbrVertex(), false);
  if (FaceMarks_.size() < GetNbrFace()) FaceMarks_.resize(GetNbrFace(), false);
}

double Orv_GeodesicMesh::BasicWeightCallback(Orv_GeodesicVertex&) { return 1.0; }

void Orv_GeodesicMesh::Clear() {
  SetNbrVertex(0);
  SetNbrFace(0);
  VertexMarks_.clear();
  FaceMarks_.clear();
  LandmarkFeatures_.clear();
}

void Orv_GeodesicMesh::Build(std::vector<PointCoordinateData>& points, std::vector<TriangleFaceData>& faces,
                             const std::vector<PointCoordinateData>* normals) {
  const unsigned nV = static_cast<unsigned>(points.size());
  const unsigned nF = static_cast<unsigned>(faces.size());
  SetNbrVertex(nV);
  SetNbrFace(nF);
  for (unsigned i = 0; i < nV; ++i) {
    Orv_Vertex* v = CreateNewVertex();
    SetVertex(i, v);
    const float* p = points[i].p;
    v->SetPosition(Orv_Vector3D(p[0], p[1], p[2]));
    if (normals != nullptr && i < normals->size()) {
      const float* n = (*normals)[i].p;
      v->SetNormal(Orv_Vector3D(n[0], n[1], n[2]));
    } else {
      v->SetNormal(Orv_Vector3D(0, 0, 0));
    }
    v->SetTexCoords(0, 0);
  }
  for (unsigned i = 0; i < nF; ++i) {
    Orv_Face* f = CreateNewFace();
    SetFace(i, f);
    for (int j = 0; j < 3; ++j) f->SetVertex(*VertexVector_[faces[i].v[j]], j);
  }
  BuildConnectivity();
  VertexMarks_.assign(nV, false);
  FaceMarks_.assign(nF, false);
  LandmarkFeatures_.assign(nV, std::vector<float>());
}

bool Orv_GeodesicMesh::Initialize(std::vector<PointCoordinateData>& points, std::vector<TriangleFaceData>& faces) {
  const long long nV = static_cast<long long>(points.size());
  for (const TriangleFaceData& t : faces) {
    for (int j = 0; j < 3; ++j) {
      if (t.v[j] < 0 || t.v[j] >= nV) {
        Clear();
        return false;
      }
    }
  }
  Build(points, faces, nullptr);
  return true;
}

void Orv_GeodesicMesh::Initialize(const char* path) {
  std::vector<PointCoordinateData> points;
  std::vector<TriangleFaceData> faces;
  CObjFileReader().open(path, points, faces);
  Initialize(points, faces);
}

void Orv_GeodesicMesh::InitializeWithNormal(const char* path) {
  std::vector<PointCoordinateData> points, normals;
  std::vector<TriangleFaceData> faces;
  CObjFileReader().open(path, points, normals, faces);
  const long long nV = static_cast<long long>(points.size());
  for (const TriangleFaceData& t : faces)
    for (int j = 0; j < 3; ++j)
      if (t.v[j] < 0 || t.v[j] >= nV) {
        Clear();
        return;
      }
  Build(points, faces, &normals);
}

bool Orv_GeodesicMesh::InitializeChecked(const char* path, std::string& error, bool keepNormals) {
  std::vector<PointCoordinateData> points, normals;
  std::vector<TriangleFaceData> faces;
  if (!CObjFileReader().ReadChecked(path, points, keepNormals ? &normals : nullptr, faces, error)) {
    Clear();
    return false;
  }
  Build(points, faces, keepNormals ? &normals : nullptr);
  return true;
}

void Orv_GeodesicMesh::FindNeighborhood(Orv_Vertex* v, int nRings, std::list<Orv_Vertex*>& out) {
  out.clear();
  if (v == nullptr) return;
  EnsureMarks();
  WalkRings(v, nRings, VertexMarks_, out, [](const Orv_VertexIterator&) {});
}

void Orv_GeodesicMesh::FindNeighborhood(Orv_Vertex* v, int nRings, std::list<Orv_Face*>& out) {
  out.clear();
  if (v == nullptr) return;
  EnsureMarks();
  std::list<Orv_Vertex*> verts;
  WalkRings(v, nRings, VertexMarks_, verts, [&out](const Orv_VertexIterator& it) {
    if (it.GetRightFace() != nullptr) out.push_back(it.GetRightFace());
  });
}

Orv_Vertex* Orv_GeodesicMesh::GetRandomVertex(bool onlyFar) {
  const unsigned nV = GetNbrVertex();
  const unsigned tries = nV / 10;
  for (unsigned t = 0; t < tries; ++t) {
    int r = std::rand() % 10000;
    unsigned idx = static_cast<unsigned>(std::floor(nV * (r * 0.0001)));
    Orv_GeodesicVertex* v = static_cast<Orv_GeodesicVertex*>(VertexVector_[idx]);
    if (v == nullptr || v->GetFace() == nullptr) continue;
    if (onlyFar && v->GetState() != Orv_GeodesicVertex::far) continue;
    return v;
  }
  return nullptr;
}

}  // namespace Orv
