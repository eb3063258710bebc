// Reader of polygon object (.obj) files and line object files into flat records.
//
// Polygon object file: whitespace-separated tokens (line breaks carry no meaning):
//   'P', three floats (ignored), three ints (the third is the point count nV),
//   nV points (3 floats), nV normals (3 floats), the triangle count nF (int),
//   a colour flag (float): 2 -> nV colours of 4 floats follow, anything else -> one colour,
//   nF end indices (read as floats, ignored), nF triangles of three 0-based point indices.
// Line object file: 'L', one float (ignored), a point count n, n points of three floats.
//
// Two families of operations:
//  - open(...): the silent library forms. A file that cannot be opened or does not start with
//    the expected letter leaves the polygon forms' vectors unchanged (the line form's point
//    vector is emptied first). Reading stops at the first token that is missing or not a
//    number; what was read up to there stays. Counts and indices are not checked against
//    each other (a negative count reads nothing).
//  - ReadChecked(...): the checked form for programs. It returns true and REPLACES the points,
//    the normals (when a normal vector is given) and the faces with the file's content, or
//    returns false, leaves every vector unchanged and sets error to one line naming the file
//    and the line of the fault: missing or unreadable file, empty file, wrong first letter,
//    truncated data, a non-numeric or non-finite token where a number belongs, a negative
//    count or one larger than the file can hold, or a triangle index outside 0..nV-1.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "Orv_MeshRecords.h"

class CObjFileReader {
 public:
  CObjFileReader() {}

  void open(const char* path, std::vector<PointCoordinateData>& points, std::vector<TriangleFaceData>& faces);
  void open(const char* path, std::vector<PointCoordinateData>& points, std::vector<PointCoordinateData>& normals,
            std::vector<TriangleFaceData>& faces);
  void open(const char* path, std::vector<PointCoordinateData>& points);

  bool ReadChecked(const char* path, std::vector<PointCoordinateData>& points,
                   std::vector<PointCoordinateData>* normals, std::vector<TriangleFaceData>& faces,
                   std::string& error);
  // Same on a stream; name stands for the file in messages.
  bool ReadChecked(std::istream& in, const std::string& name, std::vector<PointCoordinateData>& points,
                   std::vector<PointCoordinateData>* normals, std::vector<TriangleFaceData>& faces,
                   std::string& error);
};
