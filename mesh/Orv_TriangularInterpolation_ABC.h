// Interface of the per-face distance interpolation objects owned by geodesic faces.
// The concrete classes (linear, quadratic, cubic) live with the geodesic computations.
#pragma once

namespace Orv {

class Orv_GeodesicFace;
class Orv_GeodesicVertex;

class Orv_TriangularInterpolation_ABC {
 public:
  // Virtual so that a face can delete its object through this interface.
  virtual ~Orv_TriangularInterpolation_ABC() {}
  virtual void SetUpTriangularInterpolation(Orv_GeodesicFace& face) = 0;
  virtual void ComputeGradient(Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2,
                               double a, double b, double& dx, double& dy) = 0;
  virtual double ComputeValue(Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2,
                              double a, double b) = 0;
  virtual int GetType() = 0;
};

}  // namespace Orv
