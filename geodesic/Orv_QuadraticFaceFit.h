// The second-order polynomial model of distances over one face, shared by the quadratic and the
// cubic interpolation classes (each keeps its own frame and coefficients).
#pragma once

#include "Orv_Vector3D.h"

namespace Orv {

class Orv_GeodesicFace;
class Orv_GeodesicVertex;

namespace QuadraticFaceFit {

// acos of a cosine clamped to [-1, 1] (rounding can push a cosine of two nearly parallel unit
// vectors just past 1); a NaN cosine stays NaN.
double ClampedAcos(double c);

// The planar frame of f: origin P2, first axis (P0 - P2) normalised, second axis in the face
// plane, orthogonal to the first, on V1's side (a degenerate face gives (1, 0, 0)).
void ComputeFrame(Orv_GeodesicFace& f, Orv_Vector3D& axis1, Orv_Vector3D& axis2, Orv_Vector3D& origin);

// Computes the frame of f and fits the polynomial through the face's vertices and the apexes of
// its neighbours (see Orv_TriangularInterpolation_Quadratic.h); coef receives c0..c5.
void Fit(Orv_GeodesicFace& f, Orv_Vector3D& axis1, Orv_Vector3D& axis2, Orv_Vector3D& origin, double coef[6]);

// Plane coordinates (x, y) of the point (a, b) of the face (v0, v1, v2).
void PlaneCoordinates(const Orv_Vector3D& axis1, const Orv_Vector3D& axis2, const Orv_Vector3D& origin,
                      Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2, double a, double b,
                      double& x, double& y);

double Value(const double coef[6], const Orv_Vector3D& axis1, const Orv_Vector3D& axis2, const Orv_Vector3D& origin,
             Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2, double a, double b);

// Gradient in the (u0, u1) edge basis; (0, 0) when the edge vectors in the frame span an area of
// at most 1e-9 (degenerate face).
void Gradient(const double coef[6], const Orv_Vector3D& axis1, const Orv_Vector3D& axis2, const Orv_Vector3D& origin,
              Orv_GeodesicVertex& v0, Orv_GeodesicVertex& v1, Orv_GeodesicVertex& v2, double a, double b,
              double& dx, double& dy);

}  // namespace QuadraticFaceFit
}  // namespace Orv
