// Structural checks of an Orv_Mesh for tests, through the mesh library's checker
// (Orv_MeshCheck.h). Each check returns an empty string when the mesh is fine, otherwise one
// line naming the failed invariant and the element.
//
//   CheckMeshInvariants  IDs equal indices; face corners are mesh vertices; neighbour i shares
//                        the edge opposite vertex i and links back across that edge; an edge
//                        held by exactly two faces links them; incident faces hold their
//                        vertex and every used vertex has one; reference counts match the
//                        slots holding the element (vertex: 1 + face corners, face: 1)
//   CheckClosedManifold  every edge in exactly two faces, every vertex fan a single cycle
//   CheckOutward         consistent orientation across every shared edge and a positive
//                        signed volume for every closed connected component
//   EulerCharacteristic  V - E + F (vertices: slots; edges: distinct vertex pairs of faces)
//
// Link orv_mesh.
#pragma once

#include <string>

#include "Orv_Mesh.h"
#include "Orv_MeshCheck.h"

namespace orvtest {

inline std::string CheckMeshInvariants(const Orv::Orv_Mesh& m) {
  return Orv::CheckMesh(m, Orv::kMeshStructure).Describe();
}

inline int EulerCharacteristic(const Orv::Orv_Mesh& m) { return Orv::EulerCharacteristic(m); }

inline std::string CheckClosedManifold(const Orv::Orv_Mesh& m) { return Orv::CheckMesh(m, Orv::kClosed).Describe(); }

inline std::string CheckOutward(const Orv::Orv_Mesh& m) { return Orv::CheckMesh(m, Orv::kOutward).Describe(); }

}  // namespace orvtest
