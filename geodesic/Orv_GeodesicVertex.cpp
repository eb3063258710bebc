// Fast-marching state and parameter data of a geodesic vertex.
#include "Orv_GeodesicVertex.h"

namespace Orv {

// The first front recorded after a Reset holds slot 1 until the next Reset; only slot 2 changes
// hands. Fronts A, B, C arriving with 5, 4, 7 leave A with 5 and C with 4.
void Orv_GeodesicVertex::T_FrontOverlapInfo::RecordOverlap(Orv_GeodesicVertex& front, double dist) {
  if (pFront1_ == nullptr) {
    pFront1_ = &front;
    rDist1_ = dist;
  } else if (pFront1_ == &front) {
    if (dist < rDist1_) rDist1_ = dist;
  } else if (pFront2_ == &front) {
    if (dist < rDist2_) rDist2_ = dist;
  } else {
    // A third front takes the second slot; the slot keeps the smaller distance.
    pFront2_ = &front;
    if (dist < rDist2_) rDist2_ = dist;
  }
}

void Orv_GeodesicVertex::T_FrontOverlapInfo::Reset() {
  pFront1_ = nullptr;
  rDist1_ = 1e9;
  pFront2_ = nullptr;
  // RecordOverlap only lowers this distance, even when it fills an empty slot, so it has to start
  // at the large value.
  rDist2_ = 1e9;
}

void Orv_GeodesicVertex::ResetGeodesicVertex() {
  rDistance_ = 1e9;
  State_ = far;
  pFront_ = nullptr;
  bIsStoppingVertex_ = false;
  FrontOverlapInfo_.Reset();
}

void Orv_GeodesicVertex::ResetParametrizationData() {
  for (int i = 0; i < 3; ++i) {
    rParameterCoord_[i] = 0;
    pParameterVertex_[i] = nullptr;
  }
  bBoundaryReached_ = false;
}

// Fills the first empty slot, so slot order is call order; once all three are taken, p is ignored.
void Orv_GeodesicVertex::AddParameterVertex(Orv_VoronoiVertex& p, double c) {
  for (int i = 0; i < 3; ++i) {
    if (pParameterVertex_[i] == nullptr) {
      pParameterVertex_[i] = &p;
      rParameterCoord_[i] = c;
      return;
    }
  }
}

// Changes the weight only and leaves the slot's vertex as it was; i must be below 3.
void Orv_GeodesicVertex::SetParameterVertex(unsigned i, double c) { rParameterCoord_[i] = c; }

void Orv_GeodesicVertex::SetParameterVertex(double c0, double c1, double c2) {
  rParameterCoord_[0] = c0;
  rParameterCoord_[1] = c1;
  rParameterCoord_[2] = c2;
}

Orv_VoronoiVertex* Orv_GeodesicVertex::GetParameterVertex(unsigned i, double& c) {
  c = rParameterCoord_[i];
  return pParameterVertex_[i];
}

}  // namespace Orv
