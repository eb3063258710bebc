// 1-to-4 midpoint subdivision of a mesh into flat records.
//
// Usage: set _srcMesh (not owned; its face neighbours must be built and IDs equal indices),
// call UpSample(), read _outPoints and _outFaces. Output points: the nV input positions, then
// the edge midpoints in creation order (each edge's midpoint once, shared by its two faces).
// Face (a, b, c) with midpoints ma, mb, mc of the edges opposite a, b, c becomes
// (a, mc, mb), (b, ma, mc), (c, mb, ma), (ma, mb, mc), all with the orientation of the original.
// _midPoints is kept between calls: one call per object gives the plain subdivision.
#pragma once

#include <vector>

#include "Orv_Mesh.h"
#include "Orv_MeshRecords.h"

class MeshUpSampling {
 public:
  MeshUpSampling() : _srcMesh(nullptr) {}
  ~MeshUpSampling() {}

  // Fills _outFaces and _outPoints; the input mesh is not changed. Does nothing when _srcMesh
  // is null.
  void UpSample();

  std::vector<TriangleFaceData> _outFaces;
  std::vector<PointCoordinateData> _outPoints;
  Orv::Orv_Mesh* _srcMesh;
  std::vector<Orv::Orv_Vector3D> _midPoints;
};
