/*
 * Builds a geodesic mesh from records or from an object file and keeps the marks and landmark
 * features in step with its elements. The loading forms gather records and hand them to Build,
 * which makes vertices, faces and connectivity and then starts the side data afresh. The
 * insertions wrap those of the base mesh and add the new vertex's features. Ring searches borrow
 * the shared vertex marks, which must be false on entry and are false again on return.
 */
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
  // verts is both the result and the work queue: cursor reads the previous ring while new vertices
  // are appended behind it. This needs a container such as std::list, whose iterators stay valid
  // on push_back.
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
    // Only the vertices just added are expanded next. Where every vertex has six neighbours,
    // ringSize runs 1, 6, 13: the second ring adds twelve new vertices and v itself. Once a ring
    // adds nothing, the remaining passes do nothing.
    ringSize = added;
  }
  // Each marked vertex is in verts, so this undoes all marks without running over the whole mesh.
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
  // Without this test, assigning a mesh to itself would wipe its own features, front and curves
  // below.
  if (this == &m) return *this;
  Orv_Mesh::operator=(m);
  // The counts are those of the copied mesh, so the base assignment must come first.
  VertexMarks_.assign(GetNbrVertex(), false);
  FaceMarks_.assign(GetNbrFace(), false);
  LandmarkFeatures_.assign(GetNbrVertex(), std::vector<float>());
  ForgetElementPointers();
  return *this;
}

void Orv_GeodesicMesh::ForgetElementPointers() {
  // The front, the visited list and the curves of an earlier build point at vertices that the
  // rebuild may just have released; a later march step or reset would read them.
  FrontHeap_.clear();
  VisitedVertexList_.clear();
  LandmarkCurves_.clear();
  MatchQueue_.clear();
}

void Orv_GeodesicMesh::EnsureMarks() {
  if (VertexMarks_.size() < GetNbrVertex()) VertexMarks_.resize(GetNbrVertex(), false);
  if (FaceMarks_.size() < GetNbrFace()) FaceMarks_.resize(GetNbrFace(), false);
}

void Orv_GeodesicMesh::EnsureLandmarkStorage() {
  const size_t nV = GetNbrVertex();
  if (LandmarkFeatures_.size() >= nV) return;
  // The length of vertex 0's vector is taken as the number of curves processed so far.
  const size_t n = LandmarkFeatures_.empty() ? 0 : LandmarkFeatures_[0].size();
  LandmarkFeatures_.resize(nV, std::vector<float>(n, 1e9f));
}

namespace {

// Features of a vertex inserted at sum_k w[k] * corner k: the same weighted sum, component by
// component, over the components every corner has; 1e9 for those some corner lacks.
std::vector<float> InterpolatedFeatures(const std::vector<std::vector<float> >& features, const unsigned* ids,
                                        const double* w, int nCorners) {
  size_t n = features.empty() ? 0 : features[0].size();
  std::vector<float> out(n, 1e9f);
  for (size_t k = 0; k < n; ++k) {
    double sum = 0;
    bool known = true;
    for (int c = 0; c < nCorners; ++c) {
      if (ids[c] >= features.size() || features[ids[c]].size() <= k) {
        known = false;
        break;
      }
      // Corner values 4 and 8 with weights 0.25 and 0.75 give 7.
      sum += w[c] * features[ids[c]][k];
    }
    if (known) out[k] = static_cast<float>(sum);
  }
  return out;
}

}  // namespace

Orv_Vertex* Orv_GeodesicMesh::InsertVertexInFace(Orv_Face& f, double a, double b, double c) {
  // The features must have one entry per existing vertex before the insertion, so that the
  // push_back below lands at the index of the new vertex.
  EnsureLandmarkStorage();
  unsigned ids[3];
  // Corner IDs and features are taken while f still has its original corners.
  for (int k = 0; k < 3; ++k) ids[k] = f.GetVertex(k)->GetID();
  double w[3] = {a, b, c};
  const double total = a + b + c;
  // Weights 1, 1, 2 become 0.25, 0.25, 0.5. A zero sum cannot be divided by, so the corners then
  // count equally.
  for (double& x : w) x = total != 0 ? x / total : 1.0 / 3.0;
  std::vector<float> features = InterpolatedFeatures(LandmarkFeatures_, ids, w, 3);
  Orv_Vertex* x = Orv_Mesh::InsertVertexInFace(f, a, b, c);
  EnsureMarks();
  LandmarkFeatures_.push_back(features);
  return x;
}

Orv_Vertex* Orv_GeodesicMesh::InsertVertexInEdge(Orv_Vertex& a, Orv_Vertex& b, double t, bool& isNew) {
  EnsureLandmarkStorage();
  const unsigned ids[2] = {a.GetID(), b.GetID()};
  const double w[2] = {t, 1 - t};
  std::vector<float> features = InterpolatedFeatures(LandmarkFeatures_, ids, w, 2);
  Orv_Vertex* x = Orv_Mesh::InsertVertexInEdge(a, b, t, isNew);
  // When an existing vertex is returned it has its features already; another entry would leave the
  // vector longer than the vertex array.
  if (isNew) {
    EnsureMarks();
    LandmarkFeatures_.push_back(features);
  }
  return x;
}

double Orv_GeodesicMesh::BasicWeightCallback(Orv_GeodesicVertex&) { return 1.0; }

// Used when input is refused, so that no elements or side data of an earlier build remain.
void Orv_GeodesicMesh::Clear() {
  SetNbrVertex(0);
  SetNbrFace(0);
  VertexMarks_.clear();
  FaceMarks_.clear();
  LandmarkFeatures_.clear();
  ForgetElementPointers();
}

// The triangle indices must be in range on entry, since they index VertexVector_ here without a
// test; the callers see to that.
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
    // The normals may be missing or fewer than the points; vertices beyond their end get the zero
    // normal.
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
    // All vertices must exist by now, as corners are looked up by index. SetVertex also gives a
    // vertex without an incident face this one.
    for (int j = 0; j < 3; ++j) f->SetVertex(*VertexVector_[faces[i].v[j]], j);
  }
  // Neighbours can be found only once every face has its corners.
  BuildConnectivity();
  VertexMarks_.assign(nV, false);
  FaceMarks_.assign(nF, false);
  // The vectors start empty because no curve has been processed on the new mesh.
  LandmarkFeatures_.assign(nV, std::vector<float>());
  ForgetElementPointers();
}

bool Orv_GeodesicMesh::Initialize(std::vector<PointCoordinateData>& points, std::vector<TriangleFaceData>& faces) {
  const long long nV = static_cast<long long>(points.size());
  for (const TriangleFaceData& t : faces) {
    for (int j = 0; j < 3; ++j) {
      // All records are tested before anything is built, so a bad index never leaves half a mesh.
      // With 4 points, index 3 passes and 4 is refused.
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
  // The result is dropped, so callers of this form can tell a failure only by the empty mesh.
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
  // The reader itself refuses indices out of range, so Build can follow without another test.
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
  // The walk's vertex list is the result itself, so nothing is left to do at each position.
  WalkRings(v, nRings, VertexMarks_, out, [](const Orv_VertexIterator&) {});
}

void Orv_GeodesicMesh::FindNeighborhood(Orv_Vertex* v, int nRings, std::list<Orv_Face*>& out) {
  out.clear();
  if (v == nullptr) return;
  EnsureMarks();
  std::list<Orv_Vertex*> verts;
  WalkRings(v, nRings, VertexMarks_, verts, [&out](const Orv_VertexIterator& it) {
    // Each vertex met adds at most one face; a boundary position without a right face adds none.
    if (it.GetRightFace() != nullptr) out.push_back(it.GetRightFace());
  });
}

Orv_Vertex* Orv_GeodesicMesh::GetRandomVertex(bool onlyFar) {
  const unsigned nV = GetNbrVertex();
  // The number of draws is bounded, so null means that no draw succeeded, not that no suitable
  // vertex exists. Below ten vertices there are no draws at all.
  const unsigned tries = nV / 10;
  for (unsigned t = 0; t < tries; ++t) {
    int r = std::rand() % 10000;
    // r is at most 9999, which keeps the index below nV: with nV = 50 the largest product is
    // 49.995, giving 49.
    unsigned idx = static_cast<unsigned>(std::floor(nV * (r * 0.0001)));
    Orv_GeodesicVertex* v = static_cast<Orv_GeodesicVertex*>(VertexVector_[idx]);
    // A vertex in no face has no ring to walk, so it is passed over and the draw is used up.
    if (v == nullptr || v->GetFace() == nullptr) continue;
    if (onlyFar && v->GetState() != Orv_GeodesicVertex::far) continue;
    return v;
  }
  return nullptr;
}

}  // namespace Orv
