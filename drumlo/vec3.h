// Single-precision 3-D vector of the decimation program's mesh model.
#pragma once

#include <ostream>

class Vec3 {
 public:
  float x, y, z;

  Vec3() : x(0.0f), y(0.0f), z(0.0f) {}
  Vec3(float a, float b, float c) : x(a), y(b), z(c) {}
  // Copies three floats from p (must point at three floats).
  explicit Vec3(const float* p) : x(p[0]), y(p[1]), z(p[2]) {}
  Vec3(const Vec3&) = default;
  Vec3& operator=(const Vec3&) = default;

  Vec3 operator+(const Vec3& b) const { return Vec3(x + b.x, y + b.y, z + b.z); }
  Vec3 operator-(const Vec3& b) const { return Vec3(x - b.x, y - b.y, z - b.z); }
  Vec3& operator+=(const Vec3& b) { x += b.x; y += b.y; z += b.z; return *this; }
  Vec3& operator-=(const Vec3& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
  Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  // Division by 0 returns / leaves the vector undivided.
  Vec3 operator/(float s) const { return s == 0.0f ? *this : Vec3(x / s, y / s, z / s); }
  Vec3& operator/=(float s) {
    if (s != 0.0f) { x /= s; y /= s; z /= s; }
    return *this;
  }
  // Exact component-wise comparison.
  bool operator==(const Vec3& b) const { return x == b.x && y == b.y && z == b.z; }

  float dot(const Vec3& b) const { return x * b.x + y * b.y + z * b.z; }
  Vec3 cross(const Vec3& b) const {
    return Vec3(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x);
  }
  // Cross product normalised by normalize() (a zero result stays zero). The direction does
  // not depend on the sizes of the two vectors: factors whose products would overflow or
  // underflow a float are brought near unit size first.
  Vec3 unitcross(const Vec3& b) const;
  // Divides by length(); a zero vector stays unchanged.
  void normalize() { *this /= length(); }
  // Euclidean length in single precision, without overflow or underflow of the squares: a
  // copy of the vector scaled by a power of two has the length scaled by the same power
  // (while the result is a normal float).
  float length() const;
};

// "<x, y, z>" in the stream's default float notation.
std::ostream& operator<<(std::ostream& os, const Vec3& v);
