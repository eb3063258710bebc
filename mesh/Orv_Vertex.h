// Mesh vertex: position, normal, curvature data, texture coordinates, one incident face and an
// ID equal to its index in the mesh's vertex array.
//
// Ownership: the vertex is reference counted (Orv_SmartCounter). The incident face is NOT
// counted. The user data is counted: SetUserData takes a reference to the new object before it
// releases the old one, and the destructor releases it.
#pragma once

#include <vector>

#include "Orv_Config.h"
#include "Orv_FaceIterator.h"
#include "Orv_SmartCounter.h"
#include "Orv_Vector3D.h"
#include "Orv_VertexIterator.h"

namespace Orv {

class Orv_Face;

class Orv_Vertex : public Orv_SmartCounter {
 public:
  Orv_Vertex();
  ~Orv_Vertex() override;
  // Copies position, normal, curvature data, texture coordinates and ID; the target loses its
  // incident face and keeps its reference count and user data.
  virtual Orv_Vertex& operator=(const Orv_Vertex& v);
  Orv_Vertex(const Orv_Vertex&) = delete;

  Orv_Vector3D& GetPosition() { return Position_; }
  const Orv_Vector3D& GetPosition() const { return Position_; }
  Orv_Vector3D& GetNormal() { return Normal_; }
  const Orv_Vector3D& GetNormal() const { return Normal_; }
  void SetPosition(const Orv_Vector3D& p) { Position_ = p; }
  void SetNormal(const Orv_Vector3D& n) { Normal_ = n; }

  Orv_Vector3D& GetMinCurvDirection() { return MinCurvDir_; }
  Orv_Vector3D& GetMaxCurvDirection() { return MaxCurvDir_; }
  Orv_Float GetMinCurv() const { return rMinCurv_; }
  Orv_Float GetMaxCurv() const { return rMaxCurv_; }

  void SetTexCoords(Orv_Float u, Orv_Float v) {
    rTexU_ = u;
    rTexV_ = v;
  }
  Orv_Float GetTexU() const { return rTexU_; }
  Orv_Float GetTexV() const { return rTexV_; }

  unsigned GetID() const { return ID_; }
  void SetID(unsigned id) { ID_ = id; }

  Orv_Face* GetFace() { return pFace_; }
  const Orv_Face* GetFace() const { return pFace_; }
  void SetFace(Orv_Face& f) { pFace_ = &f; }
  // Clears the incident face (used when the vertex leaves every face).
  void ResetFace() { pFace_ = nullptr; }

  Orv_SmartCounter* GetUserData() { return pUserData_; }
  void SetUserData(Orv_SmartCounter* data);

  // Angle-weighted normal over the first 21 faces of the fan; (1, 0, 0) when there are none.
  void BuildRawNormal();

  // Order-independent keys of an unordered pair / triple of vertex IDs (32-bit wrapping):
  // min + max * 32768, and lo + mid * 1024 + hi * 1048576.
  static unsigned ComputeUniqueId(const Orv_Vertex& a, const Orv_Vertex& b);
  static unsigned ComputeUniqueId(const Orv_Vertex& a, const Orv_Vertex& b, const Orv_Vertex& c);

  // One-ring walks (see Orv_FaceIterator.h and Orv_VertexIterator.h).
  Orv_FaceIterator BeginFaceIterator();
  Orv_FaceIterator EndFaceIterator() { return Orv_FaceIterator(); }
  Orv_VertexIterator BeginVertexIterator();
  Orv_VertexIterator EndVertexIterator() { return Orv_VertexIterator(); }
  // Number of vertex-iterator positions (valence; k + 1 on a boundary fan of k faces).
  unsigned GetNumberNeighbor();
  // The faces on the left and right of the edge (this, v); both null when v is not a neighbour.
  void GetFaces(const Orv_Vertex& v, Orv_Face*& left, Orv_Face*& right);
  // True when some edge at this vertex has a face on one side only.
  bool IsBoundaryVertex();

  // Curvature from the one-ring (cotangent mean-curvature normal over the mixed area, angle
  // deficit, least-squares fit of the tangent curvature tensor). A vertex without a face gets
  // normal (0, 0, 1), directions (1, 0, 0) / (0, 1, 0) and curvatures 0.
  void BuildCurvatureData();
  // Sets the normal and both curvatures; returns the mixed area in area and adds it to
  // rTotalArea_.
  void ComputeNormalAndCurvature(double& area);
  // Sets both curvature directions from the normal, curvatures and mixed area computed before.
  void ComputeCurvatureDirections(double area);

  // Running total of the mixed areas of the curvature pass (never reset).
  static double rTotalArea_;

 protected:
  Orv_Vector3D Position_;
  Orv_Vector3D Normal_;
  Orv_Vector3D MinCurvDir_;
  Orv_Vector3D MaxCurvDir_;
  Orv_Float rMinCurv_;
  Orv_Float rMaxCurv_;
  Orv_Float rTexU_;
  Orv_Float rTexV_;
  Orv_Face* pFace_;
  unsigned ID_;
  Orv_SmartCounter* pUserData_;
};

}  // namespace Orv
