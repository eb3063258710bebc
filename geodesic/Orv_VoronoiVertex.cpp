#include "Orv_VoronoiVertex.h"

#include <algorithm>

namespace Orv {

Orv_VoronoiVertex::~Orv_VoronoiVertex() {
  Orv_SmartCounter::CheckAndDelete(pBaseVertex_);
  pBaseVertex_ = nullptr;
}

void Orv_VoronoiVertex::SetBaseVertex(Orv_GeodesicVertex& v) {
  // Take the new reference first: v may be the vertex already held.
  v.UseIt();
  Orv_SmartCounter::CheckAndDelete(pBaseVertex_);
  pBaseVertex_ = &v;
  Position_ = v.GetPosition();
  Normal_ = v.GetNormal();
}

bool Orv_VoronoiVertex::IsNeighbor(const Orv_VoronoiVertex& v) const {
  return std::find(NeighborList_.begin(), NeighborList_.end(), &v) != NeighborList_.end();
}

}  // namespace Orv
