// Face of a geodesic mesh: an Orv_Face that may own one distance interpolation object.
#pragma once

#include "Orv_Face.h"
#include "Orv_TriangularInterpolation_ABC.h"

namespace Orv {

class Orv_GeodesicFace : public Orv_Face {
 public:
  Orv_GeodesicFace() : pTriangularInterpolation_(nullptr) {}
  // Frees the interpolation object, if any, before the base destructor runs.
  ~Orv_GeodesicFace() override {
    delete pTriangularInterpolation_;
    pTriangularInterpolation_ = nullptr;
  }
  using Orv_Face::operator=;
  // As Orv_Face::operator= (the ID only): the interpolation object stays with its face.
  Orv_GeodesicFace& operator=(const Orv_GeodesicFace& f) {
    Orv_Face::operator=(f);
    return *this;
  }

  Orv_TriangularInterpolation_ABC* GetTriangularInterpolation() { return pTriangularInterpolation_; }
  // Frees the current object and takes ownership of the given one.
  void SetTriangularInterpolation(Orv_TriangularInterpolation_ABC& interp) {
    if (pTriangularInterpolation_ != &interp) delete pTriangularInterpolation_;
    pTriangularInterpolation_ = &interp;
  }

  Orv_TriangularInterpolation_ABC* pTriangularInterpolation_;  // owned
  // Kind of interpolation object faces make (1 at start; no program changes it).
  static int TriangulationInterpolationType_;
};

}  // namespace Orv
