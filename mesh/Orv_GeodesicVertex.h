// Vertex of a geodesic mesh: an Orv_Vertex plus the state of the geodesic computations
// (distance, front state, front vertex, parameter data, overlap information).
// After construction: distance 1e9 (unreached), state far, front null, parameter coordinates
// 0 and parameter vertices null, both flags false, overlap slots (null, 1e9) and (null, 1e9),
// region label 0. Assignment (Orv_Vertex::operator=) copies none of the added members.
#pragma once

#include "Orv_Vertex.h"

namespace Orv {

class Orv_VoronoiVertex;

class Orv_GeodesicVertex : public Orv_Vertex {
 public:
  enum T_GeodesicVertexState { far = 0, alive = 1, dead = 2 };

  // Where two fronts met at this vertex: two (front vertex, distance) slots.
  struct T_FrontOverlapInfo {
    T_FrontOverlapInfo(Orv_GeodesicVertex* front = nullptr, double dist = 1e9)
        : pFront1_(front), rDist1_(dist), pFront2_(nullptr), rDist2_(1e9) {}
    // Notes that front reached the vertex at dist: an empty first slot takes it; a slot that
    // already names front keeps the smaller distance; otherwise the second slot is taken over
    // by front and keeps the smaller of its previous distance and dist.
    void RecordOverlap(Orv_GeodesicVertex& front, double dist);
    // Both slots empty: (null, 1e9).
    void Reset();
    Orv_GeodesicVertex* pFront1_;
    double rDist1_;
    Orv_GeodesicVertex* pFront2_;
    double rDist2_;
  };

  Orv_GeodesicVertex()
      : RegionLabel_(0),
        rDistance_(1e9),
        State_(far),
        pFront_(nullptr),
        bIsStoppingVertex_(false),
        bBoundaryReached_(false),
        FrontOverlapInfo_(nullptr, 1e9) {
    for (int i = 0; i < 3; ++i) {
      rParameterCoord_[i] = 0;
      pParameterVertex_[i] = nullptr;
    }
  }
  ~Orv_GeodesicVertex() override {}
  using Orv_Vertex::operator=;
  // As Orv_Vertex::operator=: the geodesic state is not copied.
  Orv_GeodesicVertex& operator=(const Orv_GeodesicVertex& v) {
    Orv_Vertex::operator=(v);
    return *this;
  }

  T_GeodesicVertexState GetState() const { return State_; }
  void SetState(T_GeodesicVertexState s) { State_ = s; }
  double GetDistance() const { return rDistance_; }
  void SetDistance(double d) { rDistance_ = d; }
  Orv_GeodesicVertex* GetFront() { return pFront_; }
  void SetFront(Orv_GeodesicVertex* f) { pFront_ = f; }
  T_FrontOverlapInfo& GetFrontOverlapInfo() { return FrontOverlapInfo_; }
  int GetRegionLabel() const { return RegionLabel_; }
  void SetRegionLabel(int label) { RegionLabel_ = label; }

  // ---- Fast marching ----
  void SetStoppingVertex(bool b) { bIsStoppingVertex_ = b; }
  bool GetIsStoppingVertex() const { return bIsStoppingVertex_; }
  void SetBoundaryReached(bool b) { bBoundaryReached_ = b; }
  bool GetBoundaryReached() const { return bBoundaryReached_; }
  // Back to unreached: distance 1e9, state far, no front, stopping flag off, overlap slots
  // empty. The parameter data and the boundary-reached flag are kept.
  void ResetGeodesicVertex();
  // Ordering predicate of the fast-marching front: true when a is strictly farther than b.
  static bool CompareVertex(Orv_GeodesicVertex* a, Orv_GeodesicVertex* b) {
    return a->rDistance_ > b->rDistance_;
  }

  // ---- Parameter data (up to three parameter vertices, each with one coordinate) ----
  // Coordinates 0, parameter vertices null, boundary-reached flag off.
  void ResetParametrizationData();
  // The first slot (0, 1, 2) without a parameter vertex takes p and c; nothing when all three
  // are taken.
  void AddParameterVertex(Orv_VoronoiVertex& p, double c);
  // Coordinate i (below 3) becomes c; the slot's parameter vertex is unchanged.
  void SetParameterVertex(unsigned i, double c);
  // The three coordinates in slot order.
  void SetParameterVertex(double c0, double c1, double c2);
  // c receives coordinate i (below 3); returns the parameter vertex of slot i (null when none).
  Orv_VoronoiVertex* GetParameterVertex(unsigned i, double& c);

  // Plain state, read and written directly by the geodesic computations.
  int RegionLabel_;
  double rDistance_;
  T_GeodesicVertexState State_;
  // Position of this vertex in its mesh's FrontHeap_ while it is alive (kept by the march so
  // that a lowered distance is sifted up in place); meaningless otherwise. It sits beside the
  // state, in the same cache line as the distance.
  unsigned FrontHeapIndex_ = 0;
  Orv_GeodesicVertex* pFront_;  // not counted
  double rParameterCoord_[3];
  Orv_VoronoiVertex* pParameterVertex_[3];  // not counted
  bool bIsStoppingVertex_;
  bool bBoundaryReached_;
  T_FrontOverlapInfo FrontOverlapInfo_;
};

}  // namespace Orv
