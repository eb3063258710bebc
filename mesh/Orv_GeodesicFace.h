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

  // Distance interpolation over the face (defined with the geodesic computations).
  // Makes sure the face holds an object of the kind TriangulationInterpolationType_ selects
  // (0 linear, 2 cubic, any other value quadratic) and fits it to the face's current distances.
  // An object that already fits the type is kept and only refitted: under type 1 any object
  // reporting type 1 (quadratic or cubic), under type 2 a cubic object.
  void SetUpTriangularInterpolation();
  // The interpolated gradient at (a, b) of the face (v0, v1, v2 = vertices 0, 1, 2) from the
  // face's object; a face without one is set up first.
  void ComputeGradient(Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2, double a, double b,
                       double& dx, double& dy);

  Orv_TriangularInterpolation_ABC* pTriangularInterpolation_;  // owned
  // Kind of interpolation object faces make: 0 linear, 1 quadratic (at start; no program
  // changes it), 2 cubic.
  static int TriangulationInterpolationType_;
};

}  // namespace Orv
