// Closest-point search in the eigenfunction embedding of two surfaces.
//
// Every vertex of the from-mesh is embedded as the k-vector of its values of
// eigenfunctions 1..k, component i-1 being sigma_i * fromEF[i][v] with
// sigma_i = 2 * signBits[i-1] - 1 (bit 1 keeps the sign, bit 0 negates). To-mesh vertices
// are embedded as (toEF[1][t], ..., toEF[k][t]) without signs. Eigenfunction tables are
// arrays of rows, row i = eigenfunction i with one entry per vertex; only rows 1..k are
// read (row 0, the constant eigenfunction, never takes part).
//
// Results of a search, per from-vertex v in vertex order:
//   faceMap[v]   index of the to-face holding the closest point,
//   bary         cleared and refilled, one element per from-vertex: the barycentric
//                weights of that point for the face's vertices 0, 1, 2 (in [0,1], sum 1),
//   interp[i][v] (i = 1..k) eigenfunction i of the to-mesh interpolated at that point,
//   return value the mean over the from-vertices of the squared embedding distances.
// The caller owns every array; faceMap holds nF ints, interp rows 1..k hold nF doubles.
//
// Degenerate input: a degenerate embedded triangle (e.g. k = 1, where every triangle
// collapses onto a line) is measured against its edges and corners; a distance that is
// not a number never wins and never becomes 0. A from-mesh with several components is
// seeded per component. A vertex for which no finite distance exists is mapped onto a
// face of its start vertex with weight 1 on that vertex.
#pragma once

#include <vector>

#include "Orv_GeodesicMesh.h"
#include "Orv_VectorND.h"

// Point-to-triangle distance in N dimensions (region method over the parameter plane
// (s, t) of V0 + s (V1 - V0) + t (V2 - V0), s, t >= 0, s + t <= 1).
class ClosestPoint2Triangle {
 public:
  ClosestPoint2Triangle() {}
  ~ClosestPoint2Triangle() {}

  // Returns the squared distance from p to the triangle (V0, V1, V2); sets closest to the
  // closest point (in storage of its own: a vector that shared closest's storage before the
  // call keeps its values; unshared storage of p's length is reused) and
  // bary to its barycentric weights for V0, V1, V2. All vectors must have p's length.
  // A non-finite input gives a NaN result and leaves closest and bary unchanged.
  double ComputeSolution(Orv::Orv_VectorND& V0, Orv::Orv_VectorND& V1, Orv::Orv_VectorND& V2,
                         Orv::Orv_VectorND& p, Orv::Orv_VectorND& closest, Orv::Orv_Vector3D& bary);
};

// Full search: seed vertex 0 by brute force, propagate breadth first over the from-mesh
// with a greedy descent over `rings`-ring neighbourhoods of the to-mesh, then test the
// faces around each vertex found. The previous contents of faceMap, interp and bary are
// not read. The program passes rings = 3.
double ClosestPointInEmbeddingSpace(Orv::Orv_GeodesicMesh* fromMesh, double** fromEF, int* signBits,
                                    Orv::Orv_GeodesicMesh* toMesh, double** toEF, int* faceMap,
                                    double** interp, std::vector<Orv::Orv_Vector3D>& bary, int k,
                                    int rings);

// Cheaper search around the faces held in faceMap on entry (a face map of an earlier
// search between the same meshes): for every from-vertex the previous face and every face
// touching one of its corners are tested. Entries outside 0..nFaces-1 fall back to a full
// scan of the to-faces for that vertex.
double ClosestPointInEmbeddingSpaceWithInitialization(Orv::Orv_GeodesicMesh* fromMesh, double** fromEF,
                                                      int* signBits, Orv::Orv_GeodesicMesh* toMesh,
                                                      double** toEF, int* faceMap, double** interp,
                                                      std::vector<Orv::Orv_Vector3D>& bary, int k);

// For every from-vertex v: the 3-D position on the to-mesh of the closest embedded point
// among the faces around to-vertex vertexMap[v] (no sign bits). positions is cleared and
// refilled with one point per from-vertex.
void ClosestPointOnTriangle(Orv::Orv_GeodesicMesh* fromMesh, double** fromEF, Orv::Orv_GeodesicMesh* toMesh,
                            double** toEF, int* vertexMap, std::vector<Orv::Orv_Vector3D>& positions, int k);

// Brute-force nearest neighbour between the columns of two tables: for every column i < nA
// of A (rows 1..k compared), the column j of B nearest to it; C[m][i] = B[m][j] for rows
// m = 0..k (row 0 included).
void FindClosestPoint(double** A, double** B, double** C, int nA, int nB, int k);
