// Test fixtures for Analyze 7.5 header/image pairs, written byte by byte here so that
// reader tests never depend on the program's own writer: the 348-byte header is laid out
// field by field at its published offsets, in either byte order, and the voxels are
// encoded as unsigned 8-bit (2), 16-bit integer (4), signed 32-bit integer (8) or 32-bit
// float (16). Shapes: digital ball, solid torus, two balls, hollow ball, one voxel.
// Volumes are flat, x fastest: index x + X * (y + Y * z). Header-only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace orvtest {

// A labelled volume: X x Y x Z floats, x fastest, with voxel spacings.
struct LabelVolume {
  int X = 0, Y = 0, Z = 0;
  float sx = 1.0f, sy = 1.0f, sz = 1.0f;
  std::vector<float> v;

  LabelVolume() = default;
  LabelVolume(int x, int y, int z, float fill = 0.0f)
      : X(x), Y(y), Z(z), v(static_cast<size_t>(x) * y * z, fill) {}
  size_t index(int x, int y, int z) const {
    return static_cast<size_t>(x) + static_cast<size_t>(X) * (static_cast<size_t>(y) + static_cast<size_t>(Y) * z);
  }
  float& at(int x, int y, int z) { return v[index(x, y, z)]; }
  float at(int x, int y, int z) const { return v[index(x, y, z)]; }
  size_t CountEqual(float value) const {
    size_t n = 0;
    for (float f : v) n += f == value;
    return n;
  }
};

// Sets `label` where (x-cx)^2 + (y-cy)^2 + (z-cz)^2 <= r2 (integer-exact for integer centres).
inline void PaintBall(LabelVolume& vol, double cx, double cy, double cz, double r2, float label) {
  for (int z = 0; z < vol.Z; ++z)
    for (int y = 0; y < vol.Y; ++y)
      for (int x = 0; x < vol.X; ++x) {
        double d = (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz);
        if (d <= r2) vol.at(x, y, z) = label;
      }
}

// Digital ball of radius r (squared distance <= r^2) centred in an n^3 grid.
inline LabelVolume BallVolume(int n, double r, float label) {
  LabelVolume vol(n, n, n);
  double c = (n - 1) / 2.0;
  PaintBall(vol, c, c, c, r * r, label);
  return vol;
}

// Solid torus around the z axis through the grid centre: tube radius r, centre-line radius R.
inline LabelVolume TorusVolume(int X, int Y, int Z, double R, double r, float label) {
  LabelVolume vol(X, Y, Z);
  double cx = (X - 1) / 2.0, cy = (Y - 1) / 2.0, cz = (Z - 1) / 2.0;
  for (int z = 0; z < Z; ++z)
    for (int y = 0; y < Y; ++y)
      for (int x = 0; x < X; ++x) {
        double q = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) - R;
        if (q * q + (z - cz) * (z - cz) <= r * r) vol.at(x, y, z) = label;
      }
  return vol;
}

// Two separate balls along x: radius r1 first (lower x), radius r2 second.
inline LabelVolume TwoBallsVolume(double r1, double r2, float label) {
  int margin = 3;
  int X = static_cast<int>(2 * (r1 + r2) + 4 * margin + 3);
  int Y = static_cast<int>(2 * std::max(r1, r2) + 2 * margin + 1);
  LabelVolume vol(X, Y, Y);
  double c = (Y - 1) / 2.0;
  PaintBall(vol, margin + r1, c, c, r1 * r1, label);
  PaintBall(vol, X - 1 - margin - r2, c, c, r2 * r2, label);
  return vol;
}

// Ball of radius rOut with a concentric cavity of radius rIn (rIn^2 < d <= rOut^2).
inline LabelVolume HollowBallVolume(int n, double rOut, double rIn, float label) {
  LabelVolume vol = BallVolume(n, rOut, label);
  double c = (n - 1) / 2.0;
  PaintBall(vol, c, c, c, rIn * rIn, 0.0f);
  return vol;
}

inline LabelVolume OneVoxelVolume(int X, int Y, int Z, int x, int y, int z, float label) {
  LabelVolume vol(X, Y, Z);
  vol.at(x, y, z) = label;
  return vol;
}

// ---------------------------------------------------------------------------------------
// Byte layout

struct AnalyzeEncoding {
  int datatype;
  bool bigEndian;
  const char* name;
};

// Every supported data type in both byte orders.
inline std::vector<AnalyzeEncoding> AllAnalyzeEncodings() {
  return {{2, false, "u8_le"},  {2, true, "u8_be"},  {4, false, "i16_le"}, {4, true, "i16_be"},
          {8, false, "i32_le"}, {8, true, "i32_be"}, {16, false, "f32_le"}, {16, true, "f32_be"}};
}

inline void PutBytes(std::string& s, size_t at, uint64_t value, int width, bool bigEndian) {
  for (int i = 0; i < width; ++i) {
    int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
    s[at + static_cast<size_t>(i)] = static_cast<char>((value >> shift) & 0xff);
  }
}
inline void PutI16(std::string& s, size_t at, int v, bool be) {
  PutBytes(s, at, static_cast<uint16_t>(static_cast<int16_t>(v)), 2, be);
}
inline void PutI32(std::string& s, size_t at, int32_t v, bool be) {
  PutBytes(s, at, static_cast<uint32_t>(v), 4, be);
}
inline void PutF32(std::string& s, size_t at, float f, bool be) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  PutBytes(s, at, u, 4, be);
}

// Fields of a fixture header; the defaults describe a valid 3-D volume.
struct AnalyzeHeaderFields {
  int sizeofHdr = 348;
  int dims[3] = {1, 1, 1};
  int datatype = 2;
  int bitpix = 8;
  float spacing[3] = {1.0f, 1.0f, 1.0f};
  float voxOffset = 0.0f;
  int glmax = 0, glmin = 0;
  bool bigEndian = false;
  std::string descrip = "orv test fixture";
};

inline int BitsPerVoxel(int datatype) {
  return datatype == 2 ? 8 : datatype == 4 ? 16 : datatype == 8 ? 32 : datatype == 16 ? 32 : 0;
}

// The 348 header bytes: sizeof_hdr @0, extents @32, regular @38, dim[0..7] @40,
// datatype @70, bitpix @72, pixdim[0..7] @76, vox_offset @108, glmax @140, glmin @144,
// descrip @148.
inline std::string AnalyzeHeaderBytes(const AnalyzeHeaderFields& h) {
  std::string s(348, '\0');
  const bool be = h.bigEndian;
  PutI32(s, 0, h.sizeofHdr, be);
  std::memcpy(&s[4], "dsr", 3);
  PutI32(s, 32, 16384, be);
  s[38] = 'r';
  PutI16(s, 40, 4, be);
  PutI16(s, 42, h.dims[0], be);
  PutI16(s, 44, h.dims[1], be);
  PutI16(s, 46, h.dims[2], be);
  PutI16(s, 48, 1, be);
  PutI16(s, 70, h.datatype, be);
  PutI16(s, 72, h.bitpix, be);
  PutF32(s, 76, 0.0f, be);
  PutF32(s, 80, h.spacing[0], be);
  PutF32(s, 84, h.spacing[1], be);
  PutF32(s, 88, h.spacing[2], be);
  PutF32(s, 92, 1.0f, be);
  PutF32(s, 108, h.voxOffset, be);
  PutI32(s, 140, h.glmax, be);
  PutI32(s, 144, h.glmin, be);
  std::memcpy(&s[148], h.descrip.data(), std::min<size_t>(h.descrip.size(), 79));
  return s;
}

// Voxel bytes of vol in the given type and byte order (integer types truncate the value).
inline std::string AnalyzeVoxelBytes(const LabelVolume& vol, int datatype, bool bigEndian) {
  int width = BitsPerVoxel(datatype) / 8;
  std::string s(vol.v.size() * static_cast<size_t>(width), '\0');
  for (size_t i = 0; i < vol.v.size(); ++i) {
    float f = vol.v[i];
    size_t at = i * static_cast<size_t>(width);
    switch (datatype) {
      case 2: s[at] = static_cast<char>(static_cast<uint8_t>(f)); break;
      case 4: PutI16(s, at, static_cast<int>(f), bigEndian); break;
      case 8: PutI32(s, at, static_cast<int32_t>(f), bigEndian); break;
      case 16: PutF32(s, at, f, bigEndian); break;
      default: break;
    }
  }
  return s;
}

inline AnalyzeHeaderFields HeaderFieldsFor(const LabelVolume& vol, int datatype, bool bigEndian) {
  AnalyzeHeaderFields h;
  h.dims[0] = vol.X;
  h.dims[1] = vol.Y;
  h.dims[2] = vol.Z;
  h.datatype = datatype;
  h.bitpix = BitsPerVoxel(datatype);
  h.spacing[0] = vol.sx;
  h.spacing[1] = vol.sy;
  h.spacing[2] = vol.sz;
  h.bigEndian = bigEndian;
  return h;
}

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Writes base.hdr and base.img for vol. Returns false when a file cannot be written.
inline bool WriteAnalyzePair(const std::string& base, const LabelVolume& vol, int datatype,
                             bool bigEndian) {
  return WriteBytes(base + ".hdr", AnalyzeHeaderBytes(HeaderFieldsFor(vol, datatype, bigEndian))) &&
         WriteBytes(base + ".img", AnalyzeVoxelBytes(vol, datatype, bigEndian));
}

// Voxel bytes of exact values in the given type and byte order, with no float on the way (a
// 32-bit integer label beyond 2^24 keeps every digit): integer types store each value as the
// integer it is (it must fit the type), float stores it rounded to float.
inline std::string AnalyzeExactVoxelBytes(const std::vector<double>& values, int datatype, bool bigEndian) {
  const int width = BitsPerVoxel(datatype) / 8;
  std::string s(values.size() * static_cast<size_t>(width), '\0');
  for (size_t i = 0; i < values.size(); ++i) {
    const size_t at = i * static_cast<size_t>(width);
    switch (datatype) {
      case 2: s[at] = static_cast<char>(static_cast<uint8_t>(values[i])); break;
      case 4: PutI16(s, at, static_cast<int>(values[i]), bigEndian); break;
      case 8: PutI32(s, at, static_cast<int32_t>(values[i]), bigEndian); break;
      case 16: PutF32(s, at, static_cast<float>(values[i]), bigEndian); break;
      default: break;
    }
  }
  return s;
}

// Writes base.hdr and base.img for an X x Y x Z volume of exact values (x fastest).
inline bool WriteAnalyzePairExact(const std::string& base, int X, int Y, int Z, const std::vector<double>& values,
                                  int datatype, bool bigEndian) {
  AnalyzeHeaderFields h;
  h.dims[0] = X;
  h.dims[1] = Y;
  h.dims[2] = Z;
  h.datatype = datatype;
  h.bitpix = BitsPerVoxel(datatype);
  h.bigEndian = bigEndian;
  return WriteBytes(base + ".hdr", AnalyzeHeaderBytes(h)) &&
         WriteBytes(base + ".img", AnalyzeExactVoxelBytes(values, datatype, bigEndian));
}

}  // namespace orvtest
