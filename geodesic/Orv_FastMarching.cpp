// Fast marching on a geodesic mesh: the front heap, the step and its threshold form, the
// resets and the radius neighbourhoods.
#include <algorithm>

#include "Orv_GeodesicMesh.h"

namespace Orv {

namespace {

inline Orv_GeodesicVertex* AsGeodesic(Orv_Vertex* v) { return static_cast<Orv_GeodesicVertex*>(v); }

// Orv_Face::GetNextVertex, inline: the vertex after v in f's cyclic order.
inline Orv_Vertex* NextVertex(Orv_Face& f, const Orv_Vertex* v) {
  if (f.GetVertex(0) == v) return f.GetVertex(1);
  if (f.GetVertex(1) == v) return f.GetVertex(2);
  if (f.GetVertex(2) == v) return f.GetVertex(0);
  return nullptr;
}

}  // namespace

// ---- The front heap ----
//
// FrontHeap_ is a binary heap under CompareVertex, so its first element has the smallest
// distance. Set-up, admission and freezing move the elements exactly as std::make_heap,
// std::push_heap and std::pop_heap of the standard library do (the hole of a removed element
// goes down to a leaf along the smaller children, the right one on equal distances, and the
// moved element climbs back from there), so vertices of equal distance leave the front in the
// order of those algorithms. Each vertex placed here records its position in FrontHeapIndex_;
// a vertex whose distance drops is sifted up from there instead of rebuilding the whole heap.
// A position that does not match (the vector was changed by other means) falls back to
// rebuilding the heap.

void Orv_GeodesicMesh::FrontSiftUp(size_t i, size_t top, Orv_GeodesicVertex* v) {
  while (i > top) {
    const size_t parent = (i - 1) / 2;
    Orv_GeodesicVertex* p = FrontHeap_[parent];
    if (!Orv_GeodesicVertex::CompareVertex(p, v)) break;
    FrontHeap_[i] = p;
    p->FrontHeapIndex_ = static_cast<unsigned>(i);
    i = parent;
  }
  FrontHeap_[i] = v;
  v->FrontHeapIndex_ = static_cast<unsigned>(i);
}

void Orv_GeodesicMesh::FrontAdjust(size_t hole, size_t len, Orv_GeodesicVertex* v) {
  // The hole at `hole` goes down to a leaf of the first len (at least 1) elements, then v
  // climbs back towards `hole` (the standard library's heap adjustment).
  const size_t top = hole;
  size_t child = hole;
  while (child < (len - 1) / 2) {
    child = 2 * (child + 1);
    if (Orv_GeodesicVertex::CompareVertex(FrontHeap_[child], FrontHeap_[child - 1])) --child;
    Orv_GeodesicVertex* c = FrontHeap_[child];
    FrontHeap_[hole] = c;
    c->FrontHeapIndex_ = static_cast<unsigned>(hole);
    hole = child;
  }
  if ((len & 1) == 0 && child == (len - 2) / 2) {
    child = 2 * (child + 1);
    Orv_GeodesicVertex* c = FrontHeap_[child - 1];
    FrontHeap_[hole] = c;
    c->FrontHeapIndex_ = static_cast<unsigned>(hole);
    hole = child - 1;
  }
  FrontSiftUp(hole, top, v);
}

void Orv_GeodesicMesh::FrontMakeHeap() {
  const size_t n = FrontHeap_.size();
  for (size_t i = 0; i < n; ++i) FrontHeap_[i]->FrontHeapIndex_ = static_cast<unsigned>(i);
  if (n < 2) return;
  for (size_t parent = (n - 2) / 2;; --parent) {
    FrontAdjust(parent, n, FrontHeap_[parent]);
    if (parent == 0) break;
  }
}

void Orv_GeodesicMesh::FrontPush(Orv_GeodesicVertex* v) {
  FrontHeap_.push_back(v);
  FrontSiftUp(FrontHeap_.size() - 1, 0, v);
}

Orv_GeodesicVertex* Orv_GeodesicMesh::FrontPop() {
  // The first element goes to the back and is dropped; the last one refills the heap.
  Orv_GeodesicVertex* top = FrontHeap_.front();
  const size_t len = FrontHeap_.size() - 1;
  if (len > 0) FrontAdjust(0, len, FrontHeap_[len]);
  FrontHeap_.pop_back();
  return top;
}

void Orv_GeodesicMesh::FrontDecreased(Orv_GeodesicVertex* v) {
  const size_t i = v->FrontHeapIndex_;
  if (i < FrontHeap_.size() && FrontHeap_[i] == v)
    FrontSiftUp(i, 0, v);
  else
    FrontMakeHeap();
}

// ---- Set-up and steps ----

void Orv_GeodesicMesh::AddStartVertex(Orv_GeodesicVertex& v) {
  v.pFront_ = &v;
  v.rDistance_ = 0;
  v.State_ = Orv_GeodesicVertex::alive;
  v.FrontHeapIndex_ = static_cast<unsigned>(FrontHeap_.size());
  FrontHeap_.push_back(&v);
}

void Orv_GeodesicMesh::SetUpFastMarching(Orv_GeodesicVertex* v) {
  if (v != nullptr) AddStartVertex(*v);
  FrontMakeHeap();
  bFastMarchingInitialized_ = true;
  bFastMarchingFinished_ = false;
}

void Orv_GeodesicMesh::PerformFastMarching(Orv_GeodesicVertex* v) {
  SetUpFastMarching(v);
  while (!PerformFastMarchingOneStep()) {
  }
}

void Orv_GeodesicMesh::PerformFastMarchingFlush() {
  if (!bFastMarchingInitialized_) SetUpFastMarching(nullptr);
  while (!PerformFastMarchingOneStep()) {
  }
}

void Orv_GeodesicMesh::PerformFastMarchingFlushWithThreshold() {
  if (!bFastMarchingInitialized_) SetUpFastMarching(nullptr);
  while (!PerformFastMarchingOneStepWithThreshold()) {
  }
}

bool Orv_GeodesicMesh::PerformFastMarchingOneStep() { return FastMarchingStep(false); }

bool Orv_GeodesicMesh::PerformFastMarchingOneStepWithThreshold() { return FastMarchingStep(true); }

bool Orv_GeodesicMesh::FastMarchingStep(bool withThreshold) {
  if (FrontHeap_.empty()) return true;
  Orv_GeodesicVertex* p = FrontPop();
  p->State_ = Orv_GeodesicVertex::dead;
  // The correspondence build lists every frozen vertex, so that one threshold reset undoes any
  // march; the plain build lists only those of the threshold form.
  if (withThreshold || kGeodesicCorrespondenceBuild) VisitedVertexList_.push_back(p);
  if (NewDeadVertexCallback_ != nullptr) NewDeadVertexCallback_(*p);
  // A vertex at or beyond the threshold is frozen but does not propagate.
  if (!withThreshold || p->rDistance_ < rDistanceThreshold_) UpdateNeighbors(*p);
  bFastMarchingFinished_ = FrontHeap_.empty();
  const bool askForceStop = !withThreshold || kGeodesicCorrespondenceBuild;
  if (askForceStop && ForceStopCallback_ != nullptr && !FrontHeap_.empty())
    bFastMarchingFinished_ = ForceStopCallback_(*p);
  return bFastMarchingFinished_;
}

void Orv_GeodesicMesh::UpdateNeighbors(Orv_GeodesicVertex& p) {
  Orv_GeodesicVertex& front = p.pFront_ != nullptr ? *p.pFront_ : p;
  const bool skipFrozenOfSameFront = WeightCallback_ == &Orv_GeodesicMesh::BasicWeightCallback;
  for (Orv_VertexIterator it = p.BeginVertexIterator(); it != p.EndVertexIterator(); ++it) {
    Orv_GeodesicVertex* n = AsGeodesic(*it);
    // A frozen stopping vertex does not open the way into unreached ground, except towards
    // other stopping vertices.
    if (p.bIsStoppingVertex_ && !n->bIsStoppingVertex_ && n->State_ == Orv_GeodesicVertex::far) continue;
    // A frozen neighbour of the same front takes nothing from this update: its candidate is
    // discarded. With the default weight (a constant) computing it has no effect at all, so it
    // is skipped (about half the neighbours of every frozen vertex); a registered weight
    // callback is still asked once per face, as for every other neighbour.
    if (skipFrozenOfSameFront && n->State_ == Orv_GeodesicVertex::dead && n->pFront_ == &front) continue;

    double d = 1e9;
    for (Orv_FaceIterator ft = n->BeginFaceIterator(); ft != n->EndFaceIterator(); ++ft) {
      Orv_Face* f = *ft;
      Orv_GeodesicVertex* a = AsGeodesic(NextVertex(*f, n));
      Orv_GeodesicVertex* b = AsGeodesic(NextVertex(*f, a));
      if (a->rDistance_ > b->rDistance_) std::swap(a, b);
      d = std::min(d, ComputeVertexDistance(static_cast<Orv_GeodesicFace&>(*f), *n, *a, *b, front));
    }

    switch (n->State_) {
      case Orv_GeodesicVertex::far:
        if (VertexInsersionCallback_ != nullptr && !VertexInsersionCallback_(*n, d)) break;
        n->rDistance_ = d;
        FrontPush(n);
        n->State_ = Orv_GeodesicVertex::alive;
        n->pFront_ = &front;
        break;
      case Orv_GeodesicVertex::alive:
        if (n->rDistance_ >= d) {
          if (n->pFront_ != &front && n->pFront_ != nullptr) n->FrontOverlapInfo_.RecordOverlap(*n->pFront_, n->rDistance_);
          n->rDistance_ = d;
          n->pFront_ = &front;
          FrontDecreased(n);
        } else if (n->pFront_ != &front) {
          n->FrontOverlapInfo_.RecordOverlap(front, d);
        }
        break;
      case Orv_GeodesicVertex::dead:
        if (n->pFront_ != &front) n->FrontOverlapInfo_.RecordOverlap(front, d);
        break;
    }
  }
}

// ---- Resets ----

void Orv_GeodesicMesh::ResetGeodesicMesh() {
  for (unsigned i = 0; i < GetNbrVertex(); ++i)
    if (Orv_Vertex* v = GetVertex(i)) AsGeodesic(v)->ResetGeodesicVertex();
  FrontHeap_.clear();
}

void Orv_GeodesicMesh::ResetGeodesicMeshWithThreshold() {
  for (Orv_Vertex* v : VisitedVertexList_) AsGeodesic(v)->ResetGeodesicVertex();
  VisitedVertexList_.clear();
  if (kGeodesicCorrespondenceBuild)
    for (Orv_GeodesicVertex* v : FrontHeap_) v->ResetGeodesicVertex();
  FrontHeap_.clear();
}

void Orv_GeodesicMesh::ResetParametrizationData() {
  for (unsigned i = 0; i < GetNbrVertex(); ++i)
    if (Orv_Vertex* v = GetVertex(i)) AsGeodesic(v)->ResetParametrizationData();
}

#if ORV_GEODESIC_CORRESPONDENCE_BUILD
void Orv_GeodesicMesh::GetFastMarchingVisitedRegion(std::vector<int>& visited, std::vector<int>& front) {
  visited.clear();
  front.clear();
  visited.reserve(VisitedVertexList_.size());
  for (Orv_Vertex* v : VisitedVertexList_) visited.push_back(static_cast<int>(v->GetID()));
  front.reserve(FrontHeap_.size());
  for (Orv_GeodesicVertex* v : FrontHeap_) front.push_back(static_cast<int>(v->GetID()));
}
#endif

// ---- Radius neighbourhoods ----

void Orv_GeodesicMesh::FindNeighborhood(Orv_GeodesicVertex* v, float radius, std::vector<Orv_GeodesicVertex*>& out) {
  EnsureMarks();
  const double r = radius;
  out.clear();
  out.push_back(v);
  // v itself is not marked: when it lies within the radius the walk lists it again.
  for (size_t i = 0; i < out.size(); ++i) {
    Orv_GeodesicVertex* c = out[i];
    for (Orv_VertexIterator it = c->BeginVertexIterator(); it != c->EndVertexIterator(); ++it) {
      Orv_GeodesicVertex* n = AsGeodesic(*it);
      if (!VertexMarks_[n->GetID()] && n->rDistance_ <= r) {
        VertexMarks_[n->GetID()] = true;
        out.push_back(n);
      }
    }
  }
  for (Orv_GeodesicVertex* x : out) VertexMarks_[x->GetID()] = false;
}

void Orv_GeodesicMesh::FindNeighborhood(Orv_Vertex* v, float radius, std::list<Orv_Face*>& out) {
  EnsureMarks();
  const double r = radius;
  out.clear();
  std::vector<Orv_GeodesicVertex*> verts(1, AsGeodesic(v));
  for (size_t i = 0; i < verts.size(); ++i) {
    Orv_GeodesicVertex* c = verts[i];
    for (Orv_VertexIterator it = c->BeginVertexIterator(); it != c->EndVertexIterator(); ++it) {
      Orv_GeodesicVertex* n = AsGeodesic(*it);
      if (VertexMarks_[n->GetID()] || !(n->rDistance_ <= r)) continue;
      VertexMarks_[n->GetID()] = true;
      verts.push_back(n);
      for (Orv_FaceIterator ft = n->BeginFaceIterator(); ft != n->EndFaceIterator(); ++ft) {
        Orv_Face* f = *ft;
        if (f == nullptr || FaceMarks_[f->GetID()]) continue;
        bool near = false;
        for (int k = 0; k < 3 && !near; ++k) near = AsGeodesic(f->GetVertex(k))->rDistance_ <= r;
        if (!near) continue;
        FaceMarks_[f->GetID()] = true;
        out.push_back(f);
      }
    }
  }
  for (Orv_GeodesicVertex* x : verts) VertexMarks_[x->GetID()] = false;
  for (Orv_Face* f : out) FaceMarks_[f->GetID()] = false;
}

void Orv_GeodesicMesh::ResetGeodesicNeighborhood(Orv_GeodesicVertex* v, float radius) {
  std::vector<Orv_GeodesicVertex*> verts;
  FindNeighborhood(v, radius, verts);
  for (Orv_GeodesicVertex* x : verts) x->ResetGeodesicVertex();
  FrontHeap_.clear();
}

}  // namespace Orv
