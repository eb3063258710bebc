// Fixed-size vectors of N coordinates: value types that allocate nothing.
//
// Operators: +, - (binary and unary), * and / by a scalar, * between two vectors is the DOT
// product, ~v and Norm() are the Euclidean norm. Division by a scalar multiplies by the
// reciprocal; a zero divisor leaves the vector unchanged (/=) or yields the zero vector (/).
// Normalize() turns a vector shorter than 1e-9 into (1, 0, ..., 0).
#pragma once

#include <cmath>

#include "Orv_Config.h"

namespace Orv {

template <int N, class T>
class Orv_VectorStatic {
 public:
  Orv_VectorStatic() {
    for (int i = 0; i < N; ++i) v_[i] = T(0);
  }
  Orv_VectorStatic(const Orv_VectorStatic& o) {
    for (int i = 0; i < N; ++i) v_[i] = o.v_[i];
  }
  Orv_VectorStatic& operator=(const Orv_VectorStatic& o) {
    for (int i = 0; i < N; ++i) v_[i] = o.v_[i];
    return *this;
  }
  virtual ~Orv_VectorStatic() {}

  // Coordinate i; no range test.
  T& operator[](int i) { return v_[i]; }
  const T& operator[](int i) const { return v_[i]; }

  Orv_VectorStatic operator+(const Orv_VectorStatic& b) const {
    Orv_VectorStatic r;
    for (int i = 0; i < N; ++i) r.v_[i] = v_[i] + b.v_[i];
    return r;
  }
  Orv_VectorStatic operator-(const Orv_VectorStatic& b) const {
    Orv_VectorStatic r;
    for (int i = 0; i < N; ++i) r.v_[i] = v_[i] - b.v_[i];
    return r;
  }
  Orv_VectorStatic operator-() const {
    Orv_VectorStatic r;
    for (int i = 0; i < N; ++i) r.v_[i] = T(0) - v_[i];
    return r;
  }
  Orv_VectorStatic operator*(T s) const {
    Orv_VectorStatic r;
    for (int i = 0; i < N; ++i) r.v_[i] = v_[i] * s;
    return r;
  }
  // A copy divided by s, or the zero vector when s == 0.
  Orv_VectorStatic operator/(T s) const {
    Orv_VectorStatic r;
    if (s == T(0)) return r;
    r = *this;
    r /= s;
    return r;
  }
  // Dot product, accumulated from coordinate 0 upwards.
  T operator*(const Orv_VectorStatic& b) const {
    T sum = T(0);
    for (int i = 0; i < N; ++i) sum += v_[i] * b.v_[i];
    return sum;
  }
  T operator~() const { return std::sqrt(SquareNorm()); }
  T Norm() const { return std::sqrt(SquareNorm()); }
  T SquareNorm() const {
    T sum = T(0);
    for (int i = 0; i < N; ++i) sum += v_[i] * v_[i];
    return sum;
  }

  Orv_VectorStatic& operator+=(const Orv_VectorStatic& b) {
    for (int i = 0; i < N; ++i) v_[i] += b.v_[i];
    return *this;
  }
  Orv_VectorStatic& operator-=(const Orv_VectorStatic& b) {
    for (int i = 0; i < N; ++i) v_[i] -= b.v_[i];
    return *this;
  }
  Orv_VectorStatic& operator*=(T s) {
    for (int i = 0; i < N; ++i) v_[i] *= s;
    return *this;
  }
  // In place: multiplied by 1/s; unchanged when s == 0 (a NaN divisor gives NaN coordinates).
  Orv_VectorStatic& operator/=(T s) {
    if (s == T(0)) return *this;
    T inv = T(1) / s;
    return (*this) *= inv;
  }

  // Unit length in place; (1, 0, ...) when the norm is below 1e-9.
  void Normalize() {
    T n = Norm();
    if (n < T(1e-9)) {
      SetZero();
      v_[0] = T(1);
    } else {
      (*this) /= n;
    }
  }
  void SetZero() {
    for (int i = 0; i < N; ++i) v_[i] = T(0);
  }
  void SetValue(T s) {
    for (int i = 0; i < N; ++i) v_[i] = s;
  }
  void SetCoord(T s) { SetValue(s); }
  T* GetData() { return v_; }
  const T* GetData() const { return v_; }

  // A new vector turned by angle (radians) in the plane of coordinates i and j; every other
  // coordinate of the result is 0.
  Orv_VectorStatic Rotate(T angle, int i, int j) const {
    Orv_VectorStatic r;
    T c = std::cos(angle), s = std::sin(angle);
    r.v_[i] = c * v_[i] - s * v_[j];
    r.v_[j] = c * v_[j] + s * v_[i];
    return r;
  }

 protected:
  T v_[N];
};

}  // namespace Orv
