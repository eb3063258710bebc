// Validity checks of an Orv_Mesh, one definition for the library, the programs and the tests.
// A check runs the invariants it is asked for in a fixed order and stops at the first one that
// fails; the result names that invariant and the element where it failed.
//
// Structure (what the library's own operations keep true; kMeshStructure):
//   kVertexSlots       every vertex slot holds a vertex whose ID is its index
//   kFaceSlots         every face slot holds a face whose ID is its index
//   kFaceCorners       face corners are vertices of the mesh
//   kFaceNeighbours    neighbour i is a face of the mesh that holds the edge opposite vertex i
//                      and links back across that edge
//   kSharedEdgeLinks   two faces that are the only two faces of an edge are neighbours
//   kIncidentFaces     a vertex's incident face holds it, and every used vertex has one
//   kReferenceCounts   a vertex is counted by its slot and its face corners, a face by its slot
// Surface (what the eigen systems need of an input surface; kMeshSurface), in this order:
//   kNotEmpty, then per face kDistinctCorners, kEdgeManifold (no edge in more than two faces)
//   and kConsistentOrientation (the two faces of an edge run along it in opposite directions),
//   then per vertex kEveryVertexUsed and kSingleFans (the faces around a vertex form one fan),
//   then kConnected (one connected component).
// Closed and outward (surfaces that bound solids):
//   kClosed            every edge in exactly two faces, every vertex in a face, every vertex fan
//                      a single closed cycle
//   kOutward           consistent orientation across every shared edge and a positive signed
//                      volume for every closed connected component
#pragma once

#include <string>

#include "Orv_Mesh.h"

namespace Orv {

enum Orv_MeshInvariant : unsigned {
  kVertexSlots = 1u << 0,
  kFaceSlots = 1u << 1,
  kFaceCorners = 1u << 2,
  kFaceNeighbours = 1u << 3,
  kSharedEdgeLinks = 1u << 4,
  kIncidentFaces = 1u << 5,
  kReferenceCounts = 1u << 6,
  kNotEmpty = 1u << 7,
  kDistinctCorners = 1u << 8,
  kEdgeManifold = 1u << 9,
  kConsistentOrientation = 1u << 10,
  kEveryVertexUsed = 1u << 11,
  kSingleFans = 1u << 12,
  kConnected = 1u << 13,
  kClosed = 1u << 14,
  kOutward = 1u << 15,
};

const unsigned kMeshStructure = kVertexSlots | kFaceSlots | kFaceCorners | kFaceNeighbours |
                                kSharedEdgeLinks | kIncidentFaces | kReferenceCounts;
const unsigned kMeshSurface = kNotEmpty | kDistinctCorners | kEdgeManifold | kConsistentOrientation |
                              kEveryVertexUsed | kSingleFans | kConnected;

// Short name of one invariant ("face corners", "connected", ...).
const char* Orv_MeshInvariantName(Orv_MeshInvariant invariant);

struct Orv_MeshCheckResult {
  unsigned failed = 0;  // the invariant that failed, 0 when all held
  std::string detail;   // what failed where, e.g. "vertex 4 lies in no face"
  bool Ok() const { return failed == 0; }
  // "<invariant name>: <detail>", empty when all held.
  std::string Describe() const;
};

// Checks the invariants selected by `invariants` (a union of the flags above). Surface, closed
// and outward checks read the face corners: when they are asked for without kFaceCorners, a
// corner that is not a vertex of the mesh still fails as kFaceCorners.
Orv_MeshCheckResult CheckMesh(const Orv_Mesh& mesh, unsigned invariants);

// V - E + F: vertex slots, distinct vertex pairs of the faces, face slots.
int EulerCharacteristic(const Orv_Mesh& mesh);

}  // namespace Orv
