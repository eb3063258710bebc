// Writes the small labelled volume bundled with the suite (examples/example_labels.hdr/.img):
// a 20 x 20 x 16 unsigned 8-bit Analyze pair with voxel spacing 1 x 1 x 1.5 holding
//   label 1: a peanut, two overlapping balls of radius 4.5 along x,
//   label 2: a solid torus (major radius 5, minor radius 2) in the upper slices,
//   label 0: background.
// Usage: make_example_volume [output_name]   (default: example_labels)
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "analyze.h"

namespace {

const int kX = 20, kY = 20, kZ = 16;

int LabelAt(int x, int y, int z) {
  // Label 1 in the lower half: centres (6.5, 9.5, 4) and (12.5, 9.5, 4.5).
  const double zb = z * 1.5;  // slices are 1.5 voxel units apart
  const double d1 = std::hypot(std::hypot(x - 6.5, y - 9.5), zb - 6.0);
  const double d2 = std::hypot(std::hypot(x - 12.5, y - 9.5), zb - 6.5);
  if (d1 <= 4.5 || d2 <= 4.5) return 1;
  // Label 2: torus around the z axis through (9.5, 9.5), centre plane at height 16.5.
  const double rho = std::hypot(x - 9.5, y - 9.5);
  if (std::hypot(rho - 5.0, zb - 16.5) <= 2.0) return 2;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "example_labels";
  AnalyzeImage image;
  image.header.dim[0] = 4;
  image.header.dim[1] = kX;
  image.header.dim[2] = kY;
  image.header.dim[3] = kZ;
  image.header.dim[4] = 1;
  image.header.datatype = 2;
  image.header.bitpix = 8;
  image.header.pixdim[1] = 1.0f;
  image.header.pixdim[2] = 1.0f;
  image.header.pixdim[3] = 1.5f;
  std::strncpy(image.header.descrip, "Tovik example: label 1 peanut, label 2 torus",
               sizeof(image.header.descrip) - 1);
  image.count = static_cast<size_t>(kX) * kY * kZ;
  image.data.reset(new float[image.count]);
  AnalyzeIOClass io;
  for (int z = 0; z < kZ; ++z)
    for (int y = 0; y < kY; ++y)
      for (int x = 0; x < kX; ++x)
        io.putVoxelValue(&image, x, y, z, static_cast<float>(LabelAt(x, y, z)));
  const int r = io.writeImage(name, &image, true, true);
  if (r != 0) {
    std::printf("Could not write %s (code %d)\n", name, r);
    return 1;
  }
  std::printf("Wrote %s and %s\n", io.headername(name).c_str(), io.imagename(name).c_str());
  return 0;
}
