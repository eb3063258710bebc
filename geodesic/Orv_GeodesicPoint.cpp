/*
 * Keeps the reference counts of a path point's two vertex slots balanced and blends the two
 * vertices' positions by the stored weight.
 */
#include "Orv_GeodesicPoint.h"

namespace Orv {

Orv_GeodesicPoint::~Orv_GeodesicPoint() {
  Orv_SmartCounter::CheckAndDelete(pVertex1_);
  Orv_SmartCounter::CheckAndDelete(pVertex2_);
  pVertex1_ = pVertex2_ = nullptr;
}

void Orv_GeodesicPoint::SetVertex1(Orv_GeodesicVertex& v) {
  // Counting first keeps v alive when it already sits in this slot and the slot holds its last
  // reference.
  v.UseIt();
  Orv_SmartCounter::CheckAndDelete(pVertex1_);
  pVertex1_ = &v;
}

void Orv_GeodesicPoint::SetVertex2(Orv_GeodesicVertex& v) {
  v.UseIt();
  Orv_SmartCounter::CheckAndDelete(pVertex2_);
  pVertex2_ = &v;
}

Orv_Vector3D Orv_GeodesicPoint::GetPosition() const {
  if (pVertex1_ == nullptr) return Orv_Vector3D();
  if (pVertex2_ == nullptr) return pVertex1_->GetPosition();
  return pVertex1_->GetPosition() * rCoord_ + pVertex2_->GetPosition() * (1 - rCoord_);
}

}  // namespace Orv
