/*
 * Computes a vector's Euclidean length in single precision and prints vectors.
 */
#include "vec3.h"

#include <cmath>

float Vec3::length() const { return std::sqrt(x * x + y * y + z * z); }

std::ostream& operator<<(std::ostream& os, const Vec3& v) {
  return os << "<" << v.x << ", " << v.y << ", " << v.z << ">";
}
