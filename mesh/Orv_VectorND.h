// Dense vector of doubles whose length is chosen at run time.
//
// The elements live in a TNT::Array1D<double>, which is reference counted: copying or
// assigning an Orv_VectorND does NOT copy the elements, both vectors then refer to the
// same storage (writing through one is seen through the other). The storage is freed
// when the last vector referring to it is destroyed or re-pointed (Reset, assignment).
//
// Element loops run over the length of the result (Add, Minus, Multiply) or of the
// argument (dot product); the other operands must be at least as long. Element access
// does no range test.
#pragma once

#include <tnt/tnt_array1d.h>

namespace Orv {

class Orv_VectorND {
 public:
  // n elements. They are set to 0 so that nothing depends on uninitialised memory.
  explicit Orv_VectorND(unsigned n) : data_(static_cast<int>(n), 0.0) {}
  Orv_VectorND() {}
  ~Orv_VectorND() {}

  // Refers to fresh storage of n elements (zero-filled); vectors that shared the old
  // storage keep it.
  void Reset(unsigned n) { data_ = TNT::Array1D<double>(static_cast<int>(n), 0.0); }

  unsigned GetDim() const { return static_cast<unsigned>(data_.dim()); }
  // True when another vector refers to the same storage.
  bool IsShared() const { return data_.ref_count() > 1; }
  double GetData(unsigned i) const { return data_[static_cast<int>(i)]; }
  void SetData(unsigned i, double x) { data_[static_cast<int>(i)] = x; }
  // The TNT array holding the elements, for routines that fill a TNT::Array1D<double> (dense
  // eigen-decomposition); assigning to it re-points this vector as operator= does.
  TNT::Array1D<double>& GetArray() { return data_; }
  const TNT::Array1D<double>& GetArray() const { return data_; }

  // Shares b's storage (see the class comment).
  Orv_VectorND& operator=(const Orv_VectorND& b) {
    data_ = b.data_;
    return *this;
  }
  Orv_VectorND(const Orv_VectorND& b) : data_(b.data_) {}

  Orv_VectorND operator+(const Orv_VectorND& b) const {
    Orv_VectorND r(GetDim());
    Add(*this, b, r);
    return r;
  }
  Orv_VectorND operator-(const Orv_VectorND& b) const {
    Orv_VectorND r(GetDim());
    Minus(*this, b, r);
    return r;
  }
  Orv_VectorND operator*(const double& s) const {
    Orv_VectorND r(GetDim());
    Multiply(s, *this, r);
    return r;
  }
  // Dot product over b's length, summed in increasing index from 0.0.
  double operator*(const Orv_VectorND& b) const {
    double sum = 0.0;
    const int n = b.data_.dim();
    for (int i = 0; i < n; ++i) sum += data_[i] * b.data_[i];
    return sum;
  }

  static void Add(const Orv_VectorND& a, const Orv_VectorND& b, Orv_VectorND& r) {
    const int n = r.data_.dim();
    for (int i = 0; i < n; ++i) r.data_[i] = a.data_[i] + b.data_[i];
  }
  static void Minus(const Orv_VectorND& a, const Orv_VectorND& b, Orv_VectorND& r) {
    const int n = r.data_.dim();
    for (int i = 0; i < n; ++i) r.data_[i] = a.data_[i] - b.data_[i];
  }
  static void Multiply(double s, const Orv_VectorND& a, Orv_VectorND& r) {
    const int n = r.data_.dim();
    for (int i = 0; i < n; ++i) r.data_[i] = a.data_[i] * s;
  }

 private:
  TNT::Array1D<double> data_;
};

}  // namespace Orv
