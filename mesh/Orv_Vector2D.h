// Two-dimensional double vector (x, y).
#pragma once

#include "Orv_VectorStatic.h"

namespace Orv {

class Orv_Vector2D : public Orv_VectorStatic<2, Orv_Float> {
 public:
  Orv_Vector2D() {}
  // Index 0 holds x and index 1 holds y, the axis pair Rotate hands to the base.
  Orv_Vector2D(Orv_Float x, Orv_Float y) {
    v_[0] = x;
    v_[1] = y;
  }
  Orv_Vector2D(const Orv_Vector2D& o) : Orv_VectorStatic<2, Orv_Float>(o) {}
  // Not explicit, so a plain base value converts wherever an Orv_Vector2D is expected.
  Orv_Vector2D(const Orv_VectorStatic<2, Orv_Float>& o) : Orv_VectorStatic<2, Orv_Float>(o) {}
  ~Orv_Vector2D() override {}
  // Hides the base's assignment, so a base value is first converted into a temporary.
  Orv_Vector2D& operator=(const Orv_Vector2D& o) {
    Orv_VectorStatic<2, Orv_Float>::operator=(o);
    return *this;
  }
  using Orv_VectorStatic<2, Orv_Float>::Rotate;
  // Counter-clockwise rotation by angle radians.
  Orv_Vector2D Rotate(Orv_Float angle) const { return Orv_VectorStatic<2, Orv_Float>::Rotate(angle, 0, 1); }
};

}  // namespace Orv
