// Writer of polygon object (.obj) files, byte for byte in the layout all programs share:
//
//   "P  0.3 0.7 0.5 100 1 " nV " \n"
//   nV lines "x y z \n" (points), nV lines "x y z \n" (normals), "\n"
//   nF " \n"
//   "2 " then nV times " 0.7 0.6 0.3 1 \n", then "\n"
//   end indices 3 6 ... 3nF, each followed by ' ', a '\n' after every 8th, then "\n"
//   the 3nF point indices, each followed by ' ', a '\n' after every 8th, then "\n"
//
// Coordinates are floats in the default stream notation (six significant digits, "%g").
// Every operation returns false when the file cannot be created or fully written and when
// the input is inconsistent (fewer normals than points, an empty mesh slot); nothing is
// printed (Orv::LastOutputError() gives the system's reason of a failed write). The file is
// written under a temporary name and renamed into place once complete (Orv_OutputFile.h),
// so it never appears half-written.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "Orv_GeodesicMesh.h"
#include "Orv_MeshRecords.h"

class CObjFileWriter {
 public:
  CObjFileWriter() {}

  // Recomputes the mesh's vertex normals (they stay in the mesh), then writes its vertices in
  // array order and its faces as the IDs of their vertices 0, 1, 2.
  bool WriteMesh(const char* path, Orv::Orv_GeodesicMesh& mesh);
  // Writes the records; normals must hold at least points.size() records. Indices are written
  // unchanged.
  bool write(const char* path, const std::vector<PointCoordinateData>& points,
             const std::vector<PointCoordinateData>& normals, const std::vector<TriangleFaceData>& faces);
  // The file's bytes as a string (same preconditions; false when normals are too few).
  static bool Format(const std::vector<PointCoordinateData>& points, const std::vector<PointCoordinateData>& normals,
                     const std::vector<TriangleFaceData>& faces, std::string& out);
};
