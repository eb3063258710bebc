// The face-level operations that create, replace and refit a geodesic face's interpolation
// object.
#include "Orv_GeodesicFace.h"
#include "Orv_GeodesicVertex.h"
#include "Orv_TriangularInterpolation_Cubic.h"
#include "Orv_TriangularInterpolation_Linear.h"
#include "Orv_TriangularInterpolation_Quadratic.h"

namespace Orv {

namespace {

bool FitsType(Orv_TriangularInterpolation_ABC* interp, int type) {
  if (interp == nullptr) return false;
  // A cubic object reports type 1; under type 2 only a cubic object fits.
  if (type == 2) return dynamic_cast<Orv_TriangularInterpolation_Cubic*>(interp) != nullptr;
  return interp->GetType() == type;
}

}  // namespace

void Orv_GeodesicFace::SetUpTriangularInterpolation() {
  const int type = TriangulationInterpolationType_;
  if (!FitsType(pTriangularInterpolation_, type)) {
    Orv_TriangularInterpolation_ABC* interp;
    if (type == 0)
      interp = new Orv_TriangularInterpolation_Linear();
    else if (type == 2)
      interp = new Orv_TriangularInterpolation_Cubic();
    else
      interp = new Orv_TriangularInterpolation_Quadratic();
    SetTriangularInterpolation(*interp);
  }
  pTriangularInterpolation_->SetUpTriangularInterpolation(*this);
}

void Orv_GeodesicFace::ComputeGradient(Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2,
                                       double a, double b, double& dx, double& dy) {
  if (pTriangularInterpolation_ == nullptr) SetUpTriangularInterpolation();
  pTriangularInterpolation_->ComputeGradient(v0, v1, v2, a, b, dx, dy);
}

}  // namespace Orv
