// A regular grid of samples of a bilinear patch.
//
// Orv_GeometryCell_Template<T>: width x height values of T in one owned array, the value of
// column i and row j at index i + j * width; an empty grid holds no array and sizes 0.
// Orv_GeometryCell: two grids of Orv_Vector3D of one size; InitSampling fills the first with
// the patch spanned by four corners given in order around it, the second is only sized.
#pragma once

#include "Orv_Vector3D.h"

namespace Orv {

template <typename T>
class Orv_GeometryCell_Template {
 public:
  Orv_GeometryCell_Template() : pData_(nullptr), Width_(0), Height_(0) {}
  ~Orv_GeometryCell_Template() { delete[] pData_; }
  Orv_GeometryCell_Template(const Orv_GeometryCell_Template&) = delete;
  Orv_GeometryCell_Template& operator=(const Orv_GeometryCell_Template&) = delete;

  // Frees the array held and allocates width * height default-constructed values.
  void Reset(unsigned width, unsigned height) {
    delete[] pData_;
    pData_ = nullptr;
    const size_t n = static_cast<size_t>(width) * height;
    if (n > 0) pData_ = new T[n]();
    Width_ = width;
    Height_ = height;
  }
  // Stores value at (i, j); indices outside the grid are ignored.
  void SetData(unsigned i, unsigned j, const T& value) {
    if (i < Width_ && j < Height_) pData_[i + static_cast<size_t>(j) * Width_] = value;
  }
  // The value at (i, j) (indices inside the grid).
  const T& GetData(unsigned i, unsigned j) const { return pData_[i + static_cast<size_t>(j) * Width_]; }
  unsigned GetWidth() const { return Width_; }
  unsigned GetHeight() const { return Height_; }

 private:
  T* pData_;
  unsigned Width_;
  unsigned Height_;
};

class Orv_GeometryCell {
 public:
  // Reset of both grids with the same sizes.
  void Reset(unsigned width, unsigned height);
  // Samples (P0 (1 - x) + P1 x) (1 - y) + (P3 (1 - x) + P2 x) y at x = i / (nx - 1),
  // y = j / (ny - 1) into (i, j) of the first grid: P0 lands at (0, 0), P1 at (nx - 1, 0),
  // P2 at (nx - 1, ny - 1), P3 at (0, ny - 1). A size of 1 along an axis gives 0 / 0 there
  // (not-a-number values); a size of 0 samples nothing.
  void InitSampling(Orv_Vector3D& P0, Orv_Vector3D& P1, Orv_Vector3D& P2, Orv_Vector3D& P3, unsigned nx,
                    unsigned ny);

  Orv_GeometryCell_Template<Orv_Vector3D>& GetPositions() { return Positions_; }
  Orv_GeometryCell_Template<Orv_Vector3D>& GetSecondGrid() { return Second_; }

 private:
  Orv_GeometryCell_Template<Orv_Vector3D> Positions_;
  Orv_GeometryCell_Template<Orv_Vector3D> Second_;
};

}  // namespace Orv
