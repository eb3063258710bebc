#include "Orv_GeometryCell.h"

namespace Orv {

void Orv_GeometryCell::Reset(unsigned width, unsigned height) {
  Positions_.Reset(width, height);
  Second_.Reset(width, height);
}

void Orv_GeometryCell::InitSampling(Orv_Vector3D& P0, Orv_Vector3D& P1, Orv_Vector3D& P2, Orv_Vector3D& P3,
                                    unsigned nx, unsigned ny) {
  Reset(nx, ny);
  // The denominators are unsigned: a size of 1 gives 0 / 0 (not-a-number samples), as intended
  // for a degenerate axis.
  const double dx = static_cast<double>(nx - 1);
  const double dy = static_cast<double>(ny - 1);
  for (unsigned i = 0; i < nx; ++i) {
    for (unsigned j = 0; j < ny; ++j) {
      const double x = i / dx;
      const double y = j / dy;
      Orv_Vector3D value = (P0 * (1 - x) + P1 * x) * (1 - y) + (P3 * (1 - x) + P2 * x) * y;
      Positions_.SetData(i, j, value);
    }
  }
}

}  // namespace Orv
