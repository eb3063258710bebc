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

  // Plain state, read and written directly by the geodesic computations.
  int RegionLabel_;
  double rDistance_;
  T_GeodesicVertexState State_;
  Orv_GeodesicVertex* pFront_;  // not counted
  double rParameterCoord_[3];
  Orv_VoronoiVertex* pParameterVertex_[3];  // not counted
  bool bIsStoppingVertex_;
  bool bBoundaryReached_;
  T_FrontOverlapInfo FrontOverlapInfo_;
};

}  // namespace Orv
