// Voronoi remesher: farthest-point sampling, the dual mesh of the geodesic Voronoi diagram,
// hole filling and the mesh-building callback.
#include "Orv_VoronoiMesh.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#include "Orv_Config.h"
#include "Orv_ProgressBar.h"

namespace Orv {

std::map<unsigned, Orv_VoronoiVertex*> Orv_VoronoiMesh::VoronoiVertexMap_;
Orv_VoronoiVertex* Orv_VoronoiMesh::pCurrentVoronoiVertex_ = nullptr;
std::list<Orv_VoronoiVertex*> Orv_VoronoiMesh::CurrentTargetVertex_;
std::multimap<Orv_VoronoiMesh::T_EdgeKey, Orv_VoronoiMesh::T_VertexList*> Orv_VoronoiMesh::BoundaryEdgeMap_;
std::map<unsigned, double>* Orv_VoronoiMesh::pCurWeights_ = nullptr;
int Orv_VoronoiMesh::nNbrBaseVertex_RD_ = 0;

namespace {

Orv_GeodesicVertex* AsGeodesic(Orv_Vertex* v) { return static_cast<Orv_GeodesicVertex*>(v); }

}  // namespace

Orv_VoronoiMesh::T_EdgeKey Orv_VoronoiMesh::MakeEdgeKey(const Orv_Vertex& a, const Orv_Vertex& b) {
  const unsigned x = a.GetID(), y = b.GetID();
  return x > y ? T_EdgeKey(x, y) : T_EdgeKey(y, x);
}

Orv_VoronoiMesh::T_FaceKey Orv_VoronoiMesh::MakeFaceKey(const Orv_Vertex& a, const Orv_Vertex& b,
                                                        const Orv_Vertex& c) {
  T_FaceKey k = {a.GetID(), b.GetID(), c.GetID()};
  std::sort(k.begin(), k.end(), [](unsigned x, unsigned y) { return x > y; });
  return k;
}

Orv_VoronoiMesh::Orv_VoronoiMesh() {}

Orv_VoronoiMesh::~Orv_VoronoiMesh() {
  // The static state must not keep pointers into this mesh once it is gone.
  std::set<const T_VertexList*> lists;
  for (auto& kv : GeodesicBoundaryMap_) lists.insert(kv.second.get());
  for (auto it = BoundaryEdgeMap_.begin(); it != BoundaryEdgeMap_.end();)
    it = lists.count(it->second) != 0 ? BoundaryEdgeMap_.erase(it) : std::next(it);
  GeodesicBoundaryMap_.clear();
  std::set<const Orv_Vertex*> own;
  for (unsigned i = 0; i < GetNbrVertex(); ++i) own.insert(GetVertex(i));
  for (auto it = VoronoiVertexMap_.begin(); it != VoronoiVertexMap_.end();)
    it = own.count(it->second) != 0 ? VoronoiVertexMap_.erase(it) : std::next(it);
  CurrentTargetVertex_.remove_if([&own](Orv_VoronoiVertex* v) { return own.count(v) != 0; });
  if (own.count(pCurrentVoronoiVertex_) != 0) pCurrentVoronoiVertex_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Sampling

bool Orv_VoronoiMesh::AddFurthestPoint(T_VertexList& samples, Orv_GeodesicMesh& mesh, bool bUseRandomStartVertex) {
  if (!samples.empty()) {
    mesh.RegisterVertexInsersionCallbackFunction(FastMarchingCallbackFunction_VertexInsersion);
    ResetOnlyVertexState(mesh);
    // A vertex joins the front only where the new sample is nearer than the earlier ones, so
    // every distance becomes the distance to the nearest sample.
    mesh.PerformFastMarching(samples.back());
    mesh.RegisterVertexInsersionCallbackFunction(nullptr);
    Orv_GeodesicVertex* m = FindMaxVertex(mesh);
    // No vertex with a face, or every vertex already a sample: nothing to add.
    if (m == nullptr || std::find(samples.begin(), samples.end(), m) != samples.end()) return false;
    samples.push_back(m);
    return true;
  }
  mesh.ResetGeodesicMesh();
  Orv_GeodesicVertex* v = AsGeodesic(mesh.GetRandomVertex(true));
  if (v == nullptr) return false;
  if (bUseRandomStartVertex) {
    samples.push_back(v);
    return true;
  }
  T_VertexList start(1, v);
  PerformFastMarching(mesh, start);
  Orv_GeodesicVertex* m = FindMaxVertex(mesh);
  mesh.ResetGeodesicMesh();
  // m is never null here: v itself has a face.
  samples.push_back(m != nullptr ? m : v);
  return true;
}

namespace {

// Vertices admitted to the front by the sampling march that is running; null while no march
// is being recorded.
std::vector<Orv_GeodesicVertex*>* pAdmittedVertices = nullptr;

// The vertex FindMaxVertex picks (largest distance above -1e9 among the vertices with a face,
// lowest ID on ties), kept up to date as distances change at known vertices: a tournament tree
// over the vertex IDs whose every node holds the pick among its leaves.
class FarthestVertexTree {
 public:
  explicit FarthestVertexTree(Orv_GeodesicMesh& mesh) : mesh_(mesh), n_(mesh.GetNbrVertex()), size_(1) {
    while (size_ < n_) size_ <<= 1;
    node_.assign(2 * size_, Entry());
    for (unsigned i = 0; i < n_; ++i) node_[size_ + i] = Leaf(i);
    for (unsigned k = size_ - 1; k >= 1; --k) node_[k] = Better(node_[2 * k], node_[2 * k + 1]);
  }
  void Update(unsigned id) {
    if (id >= n_) return;
    unsigned k = size_ + id;
    node_[k] = Leaf(id);
    for (k >>= 1; k >= 1; k >>= 1) node_[k] = Better(node_[2 * k], node_[2 * k + 1]);
  }
  Orv_GeodesicVertex* Max() const { return node_[1].id == kNone ? nullptr : AsGeodesic(mesh_.GetVertex(node_[1].id)); }

 private:
  static const unsigned kNone = ~0u;
  struct Entry {
    double d = 0;
    unsigned id = kNone;
  };
  Entry Leaf(unsigned i) const {
    Entry e;
    const Orv_GeodesicVertex* v = AsGeodesic(mesh_.GetVertex(i));
    if (v == nullptr || v->GetFace() == nullptr || !(v->GetDistance() > -1e9)) return e;
    e.d = v->GetDistance();
    e.id = i;
    return e;
  }
  static const Entry& Better(const Entry& a, const Entry& b) {
    if (a.id == kNone) return b;
    if (b.id == kNone) return a;
    if (b.d > a.d) return b;
    if (a.d > b.d) return a;
    return a.id < b.id ? a : b;
  }

  Orv_GeodesicMesh& mesh_;
  unsigned n_;
  unsigned size_;
  std::vector<Entry> node_;
};

}  // namespace

int Orv_VoronoiMesh::AddFurthestPointsIterate(T_VertexList& samples, Orv_GeodesicMesh& mesh, unsigned nbrPoints,
                                              bool bUseRandomStartVertex, bool bUseProgressBar) {
  Orv_ProgressBar bar(40, '|', '-', '*');
  if (bUseProgressBar) bar.Begin();
  int added = 0;
  // The calls give what nbrPoints calls of AddFurthestPoint give. Since no other code runs
  // between them, a march only changes the vertices it admits to its front: once the first
  // march from a sample has been recorded, each call resets the states of the vertices the
  // previous march admitted and updates the farthest vertex from those the new march admits,
  // instead of visiting every vertex of the mesh twice.
  std::unique_ptr<FarthestVertexTree> farthest;
  std::vector<Orv_GeodesicVertex*> admitted;
  for (unsigned i = 0; i < nbrPoints; ++i) {
    bool ok = false;
    if (samples.empty()) {
      ok = AddFurthestPoint(samples, mesh, bUseRandomStartVertex);
    } else if (farthest == nullptr) {
      admitted.assign(1, samples.back());
      pAdmittedVertices = &admitted;
      ok = AddFurthestPoint(samples, mesh, bUseRandomStartVertex);
      pAdmittedVertices = nullptr;
      farthest.reset(new FarthestVertexTree(mesh));
    } else {
      mesh.RegisterVertexInsersionCallbackFunction(FastMarchingCallbackFunction_VertexInsersion);
      for (Orv_GeodesicVertex* v : admitted) v->SetState(Orv_GeodesicVertex::far);
      mesh.FrontHeap_.clear();
      admitted.assign(1, samples.back());
      pAdmittedVertices = &admitted;
      mesh.PerformFastMarching(samples.back());
      pAdmittedVertices = nullptr;
      mesh.RegisterVertexInsersionCallbackFunction(nullptr);
      for (Orv_GeodesicVertex* v : admitted) farthest->Update(v->GetID());
      Orv_GeodesicVertex* m = farthest->Max();
      ok = m != nullptr && std::find(samples.begin(), samples.end(), m) == samples.end();
      if (ok) samples.push_back(m);
    }
    if (ok) ++added;
    if (bUseProgressBar) bar.Update(double(i + 1) / double(nbrPoints));
  }
  if (bUseProgressBar) {
    bar.End();
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  return added;
}

void Orv_VoronoiMesh::PerformFastMarching(Orv_GeodesicMesh& mesh, const T_VertexList& starts) {
  mesh.ResetGeodesicMesh();
  for (Orv_GeodesicVertex* v : starts) mesh.AddStartVertex(*v);
  mesh.PerformFastMarching(nullptr);
}

void Orv_VoronoiMesh::ResetOnlyVertexState(Orv_GeodesicMesh& mesh) {
  for (unsigned i = 0; i < mesh.GetNbrVertex(); ++i) {
    Orv_GeodesicVertex* v = AsGeodesic(mesh.GetVertex(i));
    if (v != nullptr) v->SetState(Orv_GeodesicVertex::far);
  }
  // A far vertex never stays in the front.
  mesh.FrontHeap_.clear();
}

Orv_GeodesicVertex* Orv_VoronoiMesh::FindMaxVertex(Orv_GeodesicMesh& mesh) {
  double best = -1e9;
  Orv_GeodesicVertex* result = nullptr;
  for (unsigned i = 0; i < mesh.GetNbrVertex(); ++i) {
    Orv_GeodesicVertex* v = AsGeodesic(mesh.GetVertex(i));
    if (v == nullptr || v->GetFace() == nullptr) continue;
    if (v->GetDistance() > best) {
      best = v->GetDistance();
      result = v;
    }
  }
  return result;
}

Orv_Face* Orv_VoronoiMesh::FindMaxFace(Orv_GeodesicVertex& v) {
  double best = -1e9;
  Orv_Face* result = nullptr;
  for (Orv_VertexIterator it = v.BeginVertexIterator(); it != v.EndVertexIterator(); ++it) {
    Orv_GeodesicVertex* n = AsGeodesic(*it);
    if (n == nullptr || !(n->GetDistance() > best)) continue;
    best = n->GetDistance();
    Orv_GeodesicVertex* left = AsGeodesic(it.GetLeftVertex());
    Orv_GeodesicVertex* right = AsGeodesic(it.GetRightVertex());
    if (left != nullptr && right != nullptr)
      result = right->GetDistance() > left->GetDistance() ? it.GetLeftFace() : it.GetRightFace();
    else if (left != nullptr)
      result = it.GetLeftFace();
    else
      result = it.GetRightFace();
  }
  return result;
}

Orv_VoronoiVertex* Orv_VoronoiMesh::GetVoronoiFromGeodesic(const Orv_GeodesicVertex& v) {
  auto it = VoronoiVertexMap_.find(v.GetID());
  return it == VoronoiVertexMap_.end() ? nullptr : it->second;
}

bool Orv_VoronoiMesh::FastMarchingCallbackFunction_VertexInsersion(Orv_GeodesicVertex& v, double d) {
  const bool admit = d < v.GetDistance();
  if (admit && pAdmittedVertices != nullptr) pAdmittedVertices->push_back(&v);
  return admit;
}

void Orv_VoronoiMesh::FastMarchingCallbackFunction_MeshBuilding(Orv_GeodesicVertex& v) {
  if (v.GetFront() == nullptr) return;
  Orv_VoronoiVertex* V = GetVoronoiFromGeodesic(*v.GetFront());
  if (V == nullptr) return;
  for (Orv_VertexIterator it = v.BeginVertexIterator(); it != v.EndVertexIterator(); ++it) {
    Orv_GeodesicVertex* n = AsGeodesic(*it);
    if (n == nullptr || n->GetFront() == nullptr || n->GetFront() == v.GetFront()) continue;
    Orv_VoronoiVertex* W = GetVoronoiFromGeodesic(*n->GetFront());
    if (W == nullptr || W == V || V->IsNeighbor(*W)) continue;
    int common = 0;
    for (auto x = W->BeginNeighborIterator(); x != W->EndNeighborIterator(); ++x)
      if (*x != V && V->IsNeighbor(**x)) ++common;
    if (common <= 2) {
      V->AddNeighbor(*W);
      W->AddNeighbor(*V);
    }
    for (auto x = W->BeginNeighborIterator(); x != W->EndNeighborIterator(); ++x) {
      if (*x == V || !V->IsNeighbor(**x)) continue;
      if (!TestManifoldStructure(*V, **x) || !TestManifoldStructure(*W, **x)) {
        V->RemoveNeighbor(*W);
        W->RemoveNeighbor(*V);
        break;
      }
    }
  }
}

bool Orv_VoronoiMesh::TestManifoldStructure(Orv_VoronoiVertex& a, Orv_VoronoiVertex& b) {
  int common = 0;
  for (auto x = b.BeginNeighborIterator(); x != b.EndNeighborIterator(); ++x)
    if (*x != &a && a.IsNeighbor(**x)) ++common;
  return common <= 2;
}

// ---------------------------------------------------------------------------------------------
// Dual mesh

void Orv_VoronoiMesh::CreateVoronoiVertex() {
  // Entries of an earlier build point at coarse vertices that are about to be replaced.
  VoronoiVertexMap_.clear();
  SetNbrVertex(static_cast<unsigned>(BaseVertexList_.size()));
  unsigned i = 0;
  for (Orv_GeodesicVertex* sample : BaseVertexList_) {
    Orv_VoronoiVertex* v = new Orv_VoronoiVertex();
    v->SetBaseVertex(*sample);
    SetVertex(i++, v);
    VoronoiVertexMap_[sample->GetID()] = v;
  }
}

void Orv_VoronoiMesh::BuildMesh(Orv_GeodesicMesh& mesh, bool bFixHole) {
  CreateVoronoiVertex();
  Orv_OutputCommentF("Recomputing the whole Voronoi diagram.");
  PerformFastMarching(mesh, BaseVertexList_);

  Orv_OutputCommentF("Building the faces.");
  std::map<T_FaceKey, Orv_Face*> faces;
  for (unsigned i = 0; i < mesh.GetNbrFace(); ++i) {
    Orv_Face* f = mesh.GetFace(i);
    if (f == nullptr) continue;
    Orv_GeodesicVertex* fr[3];
    bool ok = true;
    for (int j = 0; j < 3; ++j) {
      Orv_GeodesicVertex* c = AsGeodesic(f->GetVertex(j));
      fr[j] = c != nullptr ? c->GetFront() : nullptr;
      if (fr[j] == nullptr) ok = false;
    }
    if (!ok || fr[0] == fr[1] || fr[1] == fr[2] || fr[0] == fr[2]) continue;
    Orv_VoronoiVertex* cv[3];
    for (int j = 0; j < 3; ++j) {
      cv[j] = GetVoronoiFromGeodesic(*fr[j]);
      if (cv[j] == nullptr) ok = false;
    }
    if (!ok) continue;
    const T_FaceKey key = MakeFaceKey(*fr[0], *fr[1], *fr[2]);
    if (faces.count(key) != 0) continue;
    Orv_Face* g = CreateNewFace();
    for (int j = 0; j < 3; ++j) g->SetVertex(*cv[j], j);
    faces[key] = g;
  }
  SetNbrFace(static_cast<unsigned>(faces.size()));
  unsigned id = 0;
  for (auto& kv : faces) SetFace(id++, kv.second);

  Orv_OutputCommentF("Building connectivity.");
  BuildConnectivity();
  if (bFixHole) {
    Orv_OutputCommentF("Fixing holes.");
    FixHole();
    BuildConnectivity();
  }
}

void Orv_VoronoiMesh::FixHole() {
  // A boundary edge as it runs in its face.
  struct Edge {
    Orv_Vertex* a;
    Orv_Vertex* b;
  };
  std::list<Edge> edges;
  for (unsigned i = 0; i < GetNbrFace(); ++i) {
    Orv_Face* f = GetFace(i);
    if (f == nullptr) continue;
    for (int j = 0; j < 3; ++j)
      if (f->GetFaceNeighbor(j) == nullptr) edges.push_back(Edge{f->GetVertex((j + 1) % 3), f->GetVertex((j + 2) % 3)});
  }
  Orv_OutputCommentF("%d boundary edges detected.", static_cast<int>(edges.size()));

  while (!edges.empty()) {
    // The hole as a chain of edges; reversed[k] tells that edge k was taken against the
    // direction in which its face runs it.
    std::vector<Edge> hole(1, edges.front());
    std::vector<bool> reversed(1, false);
    edges.pop_front();
    bool closed = false;
    while (!closed) {
      const Edge cur = hole.back();
      auto next = edges.end();
      bool rev = false;
      for (auto it = edges.begin(); it != edges.end(); ++it)
        if (it->a == cur.b && it->b != cur.a) {
          next = it;
          break;
        } else if (it->b == cur.b && it->a != cur.a) {
          next = it;
          rev = true;
          break;
        }
      if (next == edges.end()) break;
      hole.push_back(rev ? Edge{next->b, next->a} : *next);
      reversed.push_back(rev);
      edges.erase(next);
      closed = hole.back().b == hole.front().a;
    }
    if (!closed || hole.size() <= 2) continue;
    Orv_OutputCommentF("Filing a hole of %d vertex.", static_cast<int>(hole.size()));
    Orv_Vertex* h0 = hole[0].a;
    Orv_Vertex* c = hole[1].a;
    for (size_t k = 2; k < hole.size(); ++k) {
      Orv_Vertex* hk = hole[k].a;
      bool full = false;
      Orv_Vertex* ends[3][2] = {{h0, c}, {c, hk}, {h0, hk}};
      for (auto& e : ends) {
        Orv_Face* left = nullptr;
        Orv_Face* right = nullptr;
        e[0]->GetFaces(*e[1], left, right);
        if (left != nullptr && right != nullptr) full = true;
      }
      if (!full) {
        // The hole edge (c, hk) is edge k - 1 of the chain. Its face runs it c -> hk unless the
        // chain took it reversed; the fill triangle must run it the other way.
        Orv_Face* g = CreateNewFace();
        if (reversed[k - 1])
          g->SetVertex(*h0, *c, *hk);
        else
          g->SetVertex(*h0, *hk, *c);
        AddFace(*g);
      }
      c = hk;
    }
  }
}

}  // namespace Orv
