#include "vec3.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Sums of squares from 2^-90 up to the float range are taken as they are: every square that
// matters is a normal float there, so the plain formula scales exactly with the vector (by a
// power of two). Outside that range the squares overflow to infinity or sink into
// subnormals and zero.
constexpr float kSmallestDirectSquare = 0x1p-90f;

// Largest magnitude of the components.
float MaxAbs(const Vec3& v) { return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z))); }

// v scaled by 2^-e, exactly for every normal component.
Vec3 ScaledDown(const Vec3& v, int e) {
  return Vec3(std::ldexp(v.x, -e), std::ldexp(v.y, -e), std::ldexp(v.z, -e));
}

}  // namespace

float Vec3::length() const {
  const float s = x * x + y * y + z * z;
  if (s >= kSmallestDirectSquare && s <= std::numeric_limits<float>::max()) return std::sqrt(s);
  // Too large or too small to square directly: measure the vector brought near unit size
  // by a power of two and scale the length back, which gives the direct result of any
  // copy of the vector that can be squared directly, times the power of two.
  const float m = MaxAbs(*this);
  if (m == 0.0f || !std::isfinite(m)) return std::sqrt(s);
  const int e = std::ilogb(m);
  const Vec3 u = ScaledDown(*this, e);
  return std::ldexp(std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z), e);
}

Vec3 Vec3::unitcross(const Vec3& b) const {
  // The products of the components are formed directly while they stay well inside the
  // float range; otherwise each factor is first brought near unit size by a power of two,
  // which leaves the direction of the product as it is.
  const float ma = MaxAbs(*this), mb = MaxAbs(b);
  const float p = ma * mb;
  if (!(p >= 0x1p-60f && p <= 0x1p60f) && ma != 0.0f && mb != 0.0f && std::isfinite(ma) &&
      std::isfinite(mb)) {
    Vec3 c = ScaledDown(*this, std::ilogb(ma)).cross(ScaledDown(b, std::ilogb(mb)));
    c.normalize();
    return c;
  }
  Vec3 c = cross(b);
  c.normalize();
  return c;
}

std::ostream& operator<<(std::ostream& os, const Vec3& v) {
  return os << "<" << v.x << ", " << v.y << ", " << v.z << ">";
}
