// Geodesic path from a vertex down a distance field held by the vertices (rDistance_, as left
// by a finished fast march) to the nearest source vertex (distance below 1e-9).
//
// The path starts at a vertex, aimed at its neighbour of smallest distance, in a face beside that
// edge; it then walks inside each face against the gradient of the distance interpolated over
// the face (Orv_GeodesicFace::SetUpTriangularInterpolation), recording a point wherever it
// crosses an edge. When the walk cannot continue (vanishing gradient, no crossing within the sub-step
// budget, or leaving the face back into the face it came from or over a boundary) it jumps to
// the face corner of smallest distance. Every AddNewPoint adds exactly one point.
//
// Step length: the walk moves by rStepSize_ (0.01 in single precision) per sub-step on faces
// whose longest edge is at most kReferenceEdgeLength; on larger faces the sub-step grows in
// proportion to the longest edge, so that the 1000 sub-steps of one face always cover twice its
// longest edge at unit gradient and a face of any size can be crossed (surfaces in millimetre
// coordinates have edges of 20 and more).
//
// A start vertex none of whose neighbours is reached (distance below 1e9) cannot start a path:
// InitPath and ComputePath then return false and the path stays empty. A jump onto a vertex
// that is not a source and has no reached neighbour strands the walk: the path ends there
// (AddNewPoint returns true, no point is added at that vertex) and ComputePath returns false.
//
// The path owns its points; its faces are plain pointers into the mesh, which must outlive it.
#pragma once

#include <list>

#include "Orv_GeodesicFace.h"
#include "Orv_GeodesicPoint.h"
#include "Orv_GeodesicVertex.h"

namespace Orv {

class Orv_GeodesicPath {
 public:
  // Faces with a longest edge up to this length are walked with the plain step rStepSize_.
  static constexpr double kReferenceEdgeLength = 5.0;
  static constexpr int kMaxSubSteps = 1000;

  Orv_GeodesicPath();
  // Deletes every point.
  virtual ~Orv_GeodesicPath();
  Orv_GeodesicPath(const Orv_GeodesicPath&) = delete;
  Orv_GeodesicPath& operator=(const Orv_GeodesicPath&) = delete;

  // ResetPath, the current and previous faces cleared, then a point at start. False (and an
  // empty path) when no neighbour of start is reached.
  bool InitPath(Orv_GeodesicVertex& start);
  // InitPath(start), then AddNewPoint until it reports the end or has been called
  // nMaxLength + 1 times. True when the path reached its end; false when it could not start,
  // ran out of steps or was stranded by a jump onto a vertex without reached neighbours.
  bool ComputePath(Orv_GeodesicVertex& start, unsigned int nMaxLength);
  // Advances the path by one point; true when the path has ended (also for a path that holds no
  // point or has no face to walk in).
  bool AddNewPoint();
  // Appends a point at v aimed at its neighbour of smallest distance, in the face beside that
  // edge on the side of the smaller third vertex. False, with nothing appended and no current
  // face, when no neighbour of v is reached.
  bool AddVertexToPath(Orv_GeodesicVertex& v);
  // Deletes every point and empties the list.
  void ResetPath();

  std::list<Orv_GeodesicPoint*>& GetPointList() { return PointList_; }
  Orv_GeodesicFace* GetCurFace() { return pCurFace_; }
  Orv_GeodesicFace* GetPrevFace() { return pPrevFace_; }
  double GetStepSize() const { return rStepSize_; }
  void SetStepSize(double s) { rStepSize_ = s; }
  // The sub-step length used on face f: rStepSize_, grown with f's longest edge beyond
  // kReferenceEdgeLength.
  double GetFaceStepSize(const Orv_GeodesicFace& f) const;
  // Sum of the distances between consecutive points.
  double GetLength() const;

 private:
  // Appends a crossing point on edge (first, second) with coordinate coord and moves into the
  // face across that edge; returns what AddNewPoint returns for the crossing.
  bool CrossEdge(Orv_GeodesicVertex& first, Orv_GeodesicVertex& second, double coord);
  // Jumps to the corner of smallest distance of (v1, v2, v3); p is the point the step started
  // from.
  bool JumpToVertex(Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2, Orv_GeodesicVertex& v3, Orv_GeodesicPoint& p);

  std::list<Orv_GeodesicPoint*> PointList_;
  Orv_GeodesicFace* pCurFace_;
  Orv_GeodesicFace* pPrevFace_;
  double rStepSize_;
  // Set when a jump ended the walk on a vertex that is not a source and has no reached
  // neighbour; cleared by InitPath.
  bool bStranded_;
};

}  // namespace Orv
