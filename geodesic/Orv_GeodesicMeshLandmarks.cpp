// Landmark curves on a geodesic mesh: snapping polylines to vertices, the geodesic distance to
// each curve as a per-vertex feature, the per-face distance file and smoothing of a distance
// field.
#include <cmath>
#include <fstream>
#include <iostream>
#include <list>
#include <string>
#include <vector>

#include "CObjFileReader.h"
#include "Orv_GeodesicMesh.h"
#include "Orv_VertexIterator.h"

namespace Orv {

namespace {

// Squared distance between a vertex and a point: each coordinate difference squared in double,
// the running sum rounded to float after every addition.
float SquaredDistance(const Orv_Vertex& v, const PointCoordinateData& p) {
  float sum = 0;
  for (int k = 0; k < 3; ++k) {
    const double d = v.GetPosition()[k] - static_cast<double>(p.p[k]);
    sum = static_cast<float>(sum + d * d);
  }
  return sum;
}

// Writes the per-face mean of the vertex distances of mesh (see ComputeDistanceToAllLandmarkCurves).
void WriteCurveDistanceFile(Orv_GeodesicMesh& mesh, const std::string& name) {
  std::ofstream out(name.c_str(), std::ios::out | std::ios::trunc);
  if (!out) {
    std::cout << "Could not create the curve distance file " << name << std::endl;
    return;
  }
  for (unsigned i = 0; i < mesh.GetNbrFace(); ++i) {
    Orv_Face* f = mesh.GetFace(i);
    float sum = 0;
    for (int j = 0; j < 3; ++j) {
      Orv_GeodesicVertex* v = f != nullptr ? static_cast<Orv_GeodesicVertex*>(f->GetVertex(j)) : nullptr;
      sum = static_cast<float>(sum + (v != nullptr ? v->rDistance_ : 1e9));
    }
    const float value = sum * 0.33333334f;
    out << value << ' ';
  }
  out.close();
  if (!out) std::cout << "Could not write the curve distance file " << name << std::endl;
}

}  // namespace

void Orv_GeodesicMesh::InitializeFastMarchingWithPointSet(std::vector<PointCoordinateData>& points, int nbrRing) {
  const unsigned nV = GetNbrVertex();
  if (nV == 0) return;
  // The nearest vertex of the whole mesh for the first point. The first vertex tried is taken
  // whatever its distance, so a point however far from the surface (or not a number) still
  // snaps to a vertex.
  Orv_GeodesicVertex* chosen = nullptr;
  float best = 0;
  if (!points.empty()) {
    for (unsigned i = 0; i < nV; ++i) {
      Orv_GeodesicVertex* v = static_cast<Orv_GeodesicVertex*>(VertexVector_[i]);
      if (v == nullptr) continue;
      const float d2 = SquaredDistance(*v, points[0]);
      if (chosen == nullptr || d2 < best) {
        chosen = v;
        best = d2;
      }
    }
  }
  std::vector<Orv_GeodesicVertex*> seeds;
  if (chosen != nullptr) {
    // The snap distance only tells seeds (below 1e9) from the other vertices of the reset mesh.
    float d = std::sqrt(best);
    if (!(d < 1e9f)) d = 0;
    chosen->rDistance_ = d;
    seeds.push_back(chosen);
    std::list<Orv_Vertex*> candidates;
    for (size_t i = 1; i < points.size(); ++i) {
      FindNeighborhood(chosen, nbrRing, candidates);
      float bestHere = 1e9f;
      Orv_GeodesicVertex* next = nullptr;
      for (Orv_Vertex* c : candidates) {
        const float d2 = SquaredDistance(*c, points[i]);
        if (d2 < bestHere) {
          bestHere = d2;
          next = static_cast<Orv_GeodesicVertex*>(c);
        }
      }
      if (next != nullptr) chosen = next;
      const float dHere = std::sqrt(bestHere);
      if (chosen->rDistance_ < 1e9) {
        if (dHere < chosen->rDistance_) chosen->rDistance_ = dHere;
      } else {
        chosen->rDistance_ = dHere;
        seeds.push_back(chosen);
      }
    }
  }
  // All seeds of the curve start one front, that of the first seed: the distance update combines
  // only corners of one front, so separate fronts would make the curve act as a set of point
  // sources whose fronts never merge.
  for (Orv_GeodesicVertex* s : seeds) {
    AddStartVertex(*s);
    s->SetFront(seeds.front());
  }
  SetUpFastMarching(nullptr);
  LandmarkCurves_.push_back(seeds);
}

void Orv_GeodesicMesh::ComputeGeodesicDistanceToLandmarkCurve(const char* path) {
  std::vector<PointCoordinateData> points;
  CObjFileReader().open(path, points);
  if (points.empty() && GetNbrVertex() > 0)
    std::cout << "Landmark curve \"" << (path != nullptr ? path : "")
              << "\" has no points (missing, unreadable or not a line object file): its distances are 1e9"
              << std::endl;
  ComputeGeodesicDistanceToLandmarkCurve(points);
}

void Orv_GeodesicMesh::ComputeGeodesicDistanceToLandmarkCurve(std::vector<PointCoordinateData>& points) {
  const unsigned nV = GetNbrVertex();
  if (nV == 0) return;
  EnsureLandmarkStorage();
  ResetGeodesicMesh();
  InitializeFastMarchingWithPointSet(points, NbrRing_);
  PerformFastMarchingFlush();
  for (unsigned i = 0; i < nV; ++i) {
    const Orv_GeodesicVertex* v = static_cast<const Orv_GeodesicVertex*>(VertexVector_[i]);
    LandmarkFeatures_[i].push_back(static_cast<float>(v != nullptr ? v->rDistance_ : 1e9));
  }
}

void Orv_GeodesicMesh::ComputeDistanceToAllLandmarkCurves(const char* path) {
  if (path == nullptr) return;
  std::ifstream in(path);
  if (!in) return;
  std::vector<std::string> paths;
  std::string line;
  while (std::getline(in, line)) paths.push_back(line);
  for (size_t i = 0; i < paths.size(); ++i) {
    std::cout << "curve # " << i << std::endl;
    ComputeGeodesicDistanceToLandmarkCurve(paths[i].c_str());
    if (i == 0) WriteCurveDistanceFile(*this, paths[0] + "dist.txt");
  }
}

void Orv_GeodesicMesh::SmoothingDistanceTransform(double alpha, int nbrIter) {
  const unsigned nV = GetNbrVertex();
  std::vector<double> next(nV);
  for (int iter = 0; iter < nbrIter; ++iter) {
    for (unsigned i = 0; i < nV; ++i) {
      Orv_GeodesicVertex* v = static_cast<Orv_GeodesicVertex*>(VertexVector_[i]);
      if (v == nullptr) continue;
      double W = 0, S = 0;
      for (Orv_VertexIterator it = v->BeginVertexIterator(); it != v->EndVertexIterator(); ++it) {
        const Orv_Face* left = it.GetLeftFace();
        const Orv_Face* right = it.GetRightFace();
        const double w = (left != nullptr ? left->GetArea() : 0.0) + (right != nullptr ? right->GetArea() : 0.0);
        S += static_cast<Orv_GeodesicVertex*>(*it)->rDistance_ * w;
        W += w;
      }
      next[i] = W != 0 ? alpha * S / W + (1 - alpha) * v->rDistance_ : v->rDistance_;
    }
    for (unsigned i = 0; i < nV; ++i)
      if (VertexVector_[i] != nullptr) static_cast<Orv_GeodesicVertex*>(VertexVector_[i])->rDistance_ = next[i];
  }
}

}  // namespace Orv
