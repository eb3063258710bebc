// Three-dimensional double vector (x, y, z) and the cross product operator^.
#pragma once

#include "Orv_VectorStatic.h"

namespace Orv {

class Orv_Vector3D : public Orv_VectorStatic<3, Orv_Float> {
 public:
  Orv_Vector3D() {}
  Orv_Vector3D(Orv_Float x, Orv_Float y, Orv_Float z) {
    v_[0] = x;
    v_[1] = y;
    v_[2] = z;
  }
  Orv_Vector3D(const Orv_Vector3D& o) : Orv_VectorStatic<3, Orv_Float>(o) {}
  // Every operator result of the base converts back.
  Orv_Vector3D(const Orv_VectorStatic<3, Orv_Float>& o) : Orv_VectorStatic<3, Orv_Float>(o) {}
  ~Orv_Vector3D() override {}
  Orv_Vector3D& operator=(const Orv_Vector3D& o) {
    Orv_VectorStatic<3, Orv_Float>::operator=(o);
    return *this;
  }
  using Orv_VectorStatic<3, Orv_Float>::SetCoord;
  void SetCoord(Orv_Float x, Orv_Float y, Orv_Float z) {
    v_[0] = x;
    v_[1] = y;
    v_[2] = z;
  }
};

// Right-handed cross product a x b.
inline Orv_Vector3D operator^(const Orv_VectorStatic<3, Orv_Float>& a,
                              const Orv_VectorStatic<3, Orv_Float>& b) {
  return Orv_Vector3D(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                      a[0] * b[1] - a[1] * b[0]);
}

}  // namespace Orv
