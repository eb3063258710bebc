// Landmark matching between two geodesic meshes: partner searches over landmark feature
// vectors, region growing from the landmark curves, the match file and the position files.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <list>
#include <string>
#include <vector>

#include "Orv_GeodesicMesh.h"
#include "Orv_VertexIterator.h"

namespace Orv {

namespace {

// Pairs the vertices of one mesh with vertices of another and writes the pairs and positions to
// disk. A mapping call first asks MatchRefusal whether the curves and features can be used, since
// GrowMatch indexes without checks of its own. GrowMatch then pairs the landmark curves vertex by
// vertex and spreads outwards, searching for each new vertex near the partner of an already paired
// neighbour. The searches differ in how they score candidates: by the angle between feature
// vectors, or by weighted squared differences after scaling. Both meshes therefore need their
// landmark curves and per-vertex features before a mapping starts.
const char* const kMatchFileName = "landmark_match_res.txt";

// The features of v when it has at least n of them, else null.
const float* FeaturesOf(const Orv_GeodesicMesh& mesh, const Orv_Vertex* v, size_t n) {
  if (v == nullptr) return nullptr;
  const unsigned id = v->GetID();
  // A vertex with more than n features is accepted; the searches then compare just the first n.
  if (id >= mesh.LandmarkFeatures_.size() || mesh.LandmarkFeatures_[id].size() < n) return nullptr;
  return mesh.LandmarkFeatures_[id].data();
}

// The feature count of a search: that of vertex 0 of this mesh.
size_t FeatureCount(const Orv_GeodesicMesh& mesh) {
  return mesh.LandmarkFeatures_.empty() ? 0 : mesh.LandmarkFeatures_[0].size();
}

// Sets w[lo..hi] to 1, ignoring indices at or above the feature count.
void SetWeights(std::vector<float>& w, size_t lo, size_t hi) {
  // Both ends are inclusive, and a range is clipped rather than rejected: with 30 features, 28 to
  // 31 sets 28 and 29, and with 28 features it sets nothing.
  for (size_t i = lo; i <= hi && i < w.size(); ++i) w[i] = 1;
}

// Weights of the region-by-region search for a label; true when the label has the scale of
// its own region (600 and 100).
bool RegionByRegionWeights(int label, std::vector<float>& w) {
  // Labels 600 and 100 select the same features as 6 and 1; what sets them apart is the return
  // value, which makes the caller replace the general scale.
  if (label == 600) {
    SetWeights(w, 24, 27);
    SetWeights(w, 32, 35);
    return true;
  }
  if (label == 100) {
    SetWeights(w, 12, 15);
    SetWeights(w, 28, 31);
    return true;
  }
  if (label == 1) {
    SetWeights(w, 12, 15);
    SetWeights(w, 28, 31);
  } else if (label == 6) {
    SetWeights(w, 24, 27);
    SetWeights(w, 32, 35);
  }
  if (label == 2) {
    for (size_t i : {0, 3, 6, 9}) SetWeights(w, i, i);
    SetWeights(w, 12, 19);
  }
  if (label == 3) {
    for (size_t i : {1, 4, 7, 10}) SetWeights(w, i, i);
    SetWeights(w, 16, 23);
  }
  if (label == 5) {
    for (size_t i : {2, 5, 8, 11}) SetWeights(w, i, i);
    SetWeights(w, 20, 27);
  }
  // A label without a branch above also ends here, with the weights still all 0.
  return false;
}

// Weights of the search by the vertex's own label, which also depend on the feature count.
void RegionLabelWeights(int label, std::vector<float>& w) {
  const size_t n = w.size();
  // From 29 features on, at least part of the group 28 to 31 exists. Below that, labels 1 and 6
  // fall back to the sets used for 2 and 5, and labels 100 and 600 get no weight at all.
  if (n >= 29) {
    if (label == 100) SetWeights(w, 28, 31);
    if (label == 600) SetWeights(w, 32, 35);
    if (label == 1) {
      SetWeights(w, 12, 15);
      SetWeights(w, 28, 31);
    }
    if (label == 6) {
      SetWeights(w, 24, 27);
      SetWeights(w, 32, 35);
    }
  } else {
    if (label == 1) {
      for (size_t i : {0, 3, 6, 9}) SetWeights(w, i, i);
      SetWeights(w, 12, 19);
    }
    if (label == 6) {
      for (size_t i : {2, 5, 8, 11}) SetWeights(w, i, i);
      SetWeights(w, 20, 27);
    }
  }
  if (label == 2) {
    for (size_t i : {0, 3, 6, 9}) SetWeights(w, i, i);
    SetWeights(w, 12, 19);
  }
  // Label 3 compares all features here, unlike the region-by-region search, which takes 1, 4, 7,
  // 10 and 16 to 23 for it.
  if (label == 3 && n > 0) SetWeights(w, 0, n - 1);
  if (label == 5) {
    for (size_t i : {2, 5, 8, 11}) SetWeights(w, i, i);
    SetWeights(w, 20, 27);
  }
}

// The candidate of least sum_i w[i] (F_other(c)[i] s - F_this(v)[i])^2 below 1e6; null when
// none. w null means all weights 1.
Orv_GeodesicVertex* LeastSquaredDifference(Orv_GeodesicMesh& self, Orv_GeodesicVertex* v, Orv_GeodesicVertex* seed,
                                           Orv_GeodesicMesh& other, const std::vector<float>* w, double s) {
  const size_t n = FeatureCount(self);
  const float* a = FeaturesOf(self, v, n);
  if (a == nullptr || seed == nullptr) return nullptr;
  std::list<Orv_Vertex*> candidates;
  // The ring count comes from self although the neighbourhood is taken on other.
  other.FindNeighborhood(seed, self.NbrRing_, candidates);
  // A candidate costing 1e6 or more is not chosen, nor is one whose cost is not a number. If that
  // leaves no candidate, the result is null and GrowMatch falls back on the seed.
  double best = 1e6;
  Orv_GeodesicVertex* choice = nullptr;
  for (Orv_Vertex* c : candidates) {
    const float* b = FeaturesOf(other, c, n);
    if (b == nullptr) continue;
    double cost = 0;
    for (size_t i = 0; i < n; ++i) {
      // Only the other mesh's feature is scaled. With s = 2, b[i] = 3 and a[i] = 5 the difference
      // is 1, which adds 1 to the cost at weight 1.
      const double d = b[i] * s - a[i];
      cost += (w != nullptr ? (*w)[i] : 1.0) * d * d;
    }
    // The strict test lets the earlier candidate win a tie. With all weights 0, finite features
    // give a cost of 0 throughout, so the first usable candidate in the list is taken.
    if (cost < best) {
      best = cost;
      choice = static_cast<Orv_GeodesicVertex*>(c);
    }
  }
  return choice;
}

// Why a matching of self onto other cannot run; empty when it can.
std::string MatchRefusal(Orv_GeodesicMesh& self, Orv_GeodesicMesh& other) {
  const unsigned nV = self.GetNbrVertex();
  // An empty string means "go ahead", so a mesh without vertices passes before the other mesh is
  // looked at.
  if (nV == 0) return std::string();
  if (other.GetNbrVertex() == 0) return "the other mesh has no vertices";
  // GrowMatch steps through the other mesh's curves once per curve of this mesh and would run past
  // the end of a shorter list. Extra curves on the other mesh are allowed and ignored.
  if (other.LandmarkCurves_.size() < self.LandmarkCurves_.size())
    return "the other mesh holds " + std::to_string(other.LandmarkCurves_.size()) + " landmark curves, this mesh " +
           std::to_string(self.LandmarkCurves_.size());
  const Orv_GeodesicMesh* meshes[2] = {&self, &other};
  const char* names[2] = {"this mesh", "the other mesh"};
  for (int m = 0; m < 2; ++m) {
    size_t k = 0;
    for (std::list<std::vector<Orv_GeodesicVertex*> >::const_iterator it = meshes[m]->LandmarkCurves_.begin();
         k < self.LandmarkCurves_.size(); ++it, ++k) {
      // An empty curve on the other mesh would make nB - 1 wrap around in GrowMatch and index far
      // outside the curve.
      if (it->empty()) return "landmark curve " + std::to_string(k) + " of " + names[m] + " has no vertices";
      // GrowMatch keeps only vertex IDs, so an ID must lead back to the very same vertex object; a
      // pointer left over from another mesh would otherwise pair the wrong vertex.
      for (const Orv_GeodesicVertex* v : *it)
        if (v == nullptr || v->GetID() >= meshes[m]->GetNbrVertex() || meshes[m]->GetVertex(v->GetID()) != v)
          return "landmark curve " + std::to_string(k) + " of " + names[m] + " holds a vertex not in the mesh";
    }
  }
  // The count comes from vertex 0 of self, and all vertices of both meshes must reach it.
  const size_t n = FeatureCount(self);
  for (int m = 0; m < 2; ++m) {
    const Orv_GeodesicMesh& mesh = *meshes[m];
    for (unsigned i = 0; i < mesh.GetNbrVertex(); ++i)
      if (mesh.GetVertex(i) == nullptr || FeaturesOf(mesh, mesh.GetVertex(i), n) == nullptr)
        return std::string("vertex ") + std::to_string(i) + " of " + names[m] + " has fewer than " +
               std::to_string(n) + " landmark features";
  }
  return std::string();
}

// One growing pass: partner receives, for every vertex of self, its partner's ID on other.
// search(m, b) is the partner search for vertex m of self around vertex b of other.
template <typename Search>
void GrowMatch(Orv_GeodesicMesh& self, Orv_GeodesicMesh& other, Search search, std::vector<unsigned>& partner) {
  const unsigned nV = self.GetNbrVertex();
  std::vector<bool> mark(nV, false);
  // Vertices that the growth cannot reach from a landmark curve, such as those of a separate
  // component, keep the value 0, which reads as vertex 0 of other.
  partner.assign(nV, 0);
  // The two queues advance in step; matching a mesh onto itself needs a second queue.
  std::list<unsigned> ownQueue;
  std::list<unsigned>& qa = self.MatchQueue_;
  std::list<unsigned>& qb = (&other == &self) ? ownQueue : other.MatchQueue_;
  // The queues are members of the meshes, so entries left there must go: the two have to stay
  // equally long, with entry k of one paired with entry k of the other.
  qa.clear();
  qb.clear();
  std::list<std::vector<Orv_GeodesicVertex*> >::const_iterator itB = other.LandmarkCurves_.begin();
  for (const std::vector<Orv_GeodesicVertex*>& A : self.LandmarkCurves_) {
    const std::vector<Orv_GeodesicVertex*>& B = *itB++;
    const size_t nA = A.size(), nB = B.size();
    for (size_t i = 0; i < nA; ++i) {
      // Spreads the curve A evenly over B by index, not by length. With nA = 5 and nB = 3 the
      // values 0, 0.6, 1.2, 1.8 and 2.4 give j = 0, 0, 1, 1, 2.
      size_t j = static_cast<size_t>(std::floor(static_cast<double>(i) * static_cast<double>(nB) / nA));
      if (j >= nB) j = nB - 1;
      qa.push_back(A[i]->GetID());
      qb.push_back(B[j]->GetID());
    }
  }
  // Curve vertices are marked before the growth starts, so a search cannot replace their pairing.
  // One that lies on two curves is queued twice, and the later pairing overwrites the earlier one.
  for (unsigned id : qa) mark[id] = true;
  // First in, first out: the growth advances ring by ring from all curves at once, so a vertex is
  // matched from whichever front reaches it first.
  while (!qa.empty()) {
    const unsigned a = qa.front();
    const unsigned b = qb.front();
    qa.pop_front();
    qb.pop_front();
    partner[a] = b;
    Orv_Vertex* va = self.GetVertex(a);
    Orv_GeodesicVertex* vb = static_cast<Orv_GeodesicVertex*>(other.GetVertex(b));
    for (Orv_VertexIterator it = va->BeginVertexIterator(); it != va->EndVertexIterator(); ++it) {
      Orv_GeodesicVertex* m = static_cast<Orv_GeodesicVertex*>(*it);
      if (mark[m->GetID()]) continue;
      // The search is centred on the partner of the neighbour just taken from the queue, which
      // keeps partners of adjacent vertices close together on other.
      Orv_GeodesicVertex* found = search(m, vb);
      // Without a usable candidate the vertex shares its neighbour's partner, so the growth goes
      // on and several vertices may map to one.
      if (found == nullptr) found = vb;
      qa.push_back(m->GetID());
      qb.push_back(found->GetID());
      // Marking on queueing rather than on removal keeps a vertex with several queued neighbours
      // from being added more than once.
      mark[m->GetID()] = true;
    }
  }
}

// Three native floats per vertex: the mesh's own positions, or (partner given) the positions of
// the partners on other.
void WritePositionFile(const char* path, Orv_GeodesicMesh& mesh, const std::vector<unsigned>* partner) {
  std::FILE* f = path != nullptr ? std::fopen(path, "wb") : nullptr;
  if (f == nullptr) {
    std::cout << "Could not create the matched position file " << (path != nullptr ? path : "") << std::endl;
    return;
  }
  // partner has one entry per vertex of the matched mesh, so record i of both position files
  // belongs to the same vertex i.
  const unsigned n = partner != nullptr ? static_cast<unsigned>(partner->size()) : mesh.GetNbrVertex();
  bool ok = true;
  for (unsigned i = 0; i < n && ok; ++i) {
    const Orv_Vector3D& p = mesh.GetVertex(partner != nullptr ? (*partner)[i] : i)->GetPosition();
    const float xyz[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    ok = std::fwrite(xyz, sizeof(float), 3, f) == 3;
  }
  // Buffered data may not reach the disk until the file is closed, so a failed close counts as a
  // failed write.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) std::cout << "Could not write the matched position file " << path << std::endl;
}

// Lists the pairs of the curve vertices as text, in curve order, while the position files cover
// all vertices. A failure to create one file is reported and does not stop the others. The match
// file has a fixed name, so each run overwrites the previous one.
void WriteMatchFiles(Orv_GeodesicMesh& self, Orv_GeodesicMesh& other, const std::vector<unsigned>& partner,
                     const char* positionPath, const char* partnerPositionPath) {
  std::FILE* f = std::fopen(kMatchFileName, "w");
  if (f == nullptr) {
    std::cout << "Could not create the landmark match file " << kMatchFileName << std::endl;
  } else {
    for (const std::vector<Orv_GeodesicVertex*>& curve : self.LandmarkCurves_)
      for (const Orv_GeodesicVertex* v : curve) std::fprintf(f, "%u %u\n", v->GetID(), partner[v->GetID()]);
    if (std::ferror(f) != 0 || std::fclose(f) != 0)
      std::cout << "Could not write the landmark match file " << kMatchFileName << std::endl;
  }
  WritePositionFile(positionPath, self, nullptr);
  WritePositionFile(partnerPositionPath, other, &partner);
}

}  // namespace

// Scores candidates by the cosine of the angle between feature vectors, so a common scale factor
// between the meshes has no effect. For a = (3, 4) and b = (6, 8) the score is 50 / (10 * 5) = 1,
// the best possible.
Orv_GeodesicVertex* Orv_GeodesicMesh::FindBestLocalMatch(Orv_GeodesicVertex* v, Orv_GeodesicVertex* seed,
                                                          Orv_GeodesicMesh& other) {
  const size_t n = FeatureCount(*this);
  const float* a = FeaturesOf(*this, v, n);
  if (a == nullptr || seed == nullptr) return nullptr;
  double na = 0;
  for (size_t i = 0; i < n; ++i) {
    // Each product is rounded to float before it enters the double sum; changing this can alter
    // close decisions.
    const float sq = a[i] * a[i];
    na += sq;
  }
  na = std::sqrt(na);
  std::list<Orv_Vertex*> candidates;
  other.FindNeighborhood(seed, NbrRing_, candidates);
  double best = -1;
  Orv_GeodesicVertex* choice = nullptr;
  for (Orv_Vertex* c : candidates) {
    const float* b = FeaturesOf(other, c, n);
    if (b == nullptr) continue;
    double nb = 0, dot = 0;
    for (size_t i = 0; i < n; ++i) {
      const float sq = b[i] * b[i];
      const float prod = b[i] * a[i];
      nb += sq;
      dot += prod;
    }
    const double score = dot / (std::sqrt(nb) * na);
    // A vector of zeros gives 0 / 0, which fails this test, so such a candidate is skipped. If v
    // itself has only zeros, no candidate passes and the result is null.
    if (score > best) {
      best = score;
      choice = static_cast<Orv_GeodesicVertex*>(c);
    }
  }
  return choice;
}

// Weighs all features equally and brings those of other to this mesh's scale by the square root of
// the measure ratio: measures 4 and 1 give a factor of 2. Unlike the cosine score, this one
// depends on the size of the features, so other.rMatchMeasure_ must not be 0.
Orv_GeodesicVertex* Orv_GeodesicMesh::FindBestLocalMatch2(Orv_GeodesicVertex* v, Orv_GeodesicVertex* seed,
                                                           Orv_GeodesicMesh& other) {
  return LeastSquaredDifference(*this, v, seed, other, nullptr, std::sqrt(rMatchMeasure_ / other.rMatchMeasure_));
}

// The label comes from the caller and not from v, so one pass can apply the same weights to all
// vertices. Labels 600 and 100 swap the general scale for one built from their own measures and
// factor.
Orv_GeodesicVertex* Orv_GeodesicMesh::FindBestLocalMatchRegionByRegion(Orv_GeodesicVertex* v,
                                                                        Orv_GeodesicVertex* seed,
                                                                        Orv_GeodesicMesh& other, int label) {
  std::vector<float> w(FeatureCount(*this), 0.0f);
  double s = std::sqrt(rMatchMeasure_ / other.rMatchMeasure_);
  if (RegionByRegionWeights(label, w)) {
    if (label == 600) s = std::sqrt(rMatchMeasure600_ / other.rMatchMeasure600_) * rMatchFactor600_;
    if (label == 100) s = std::sqrt(rMatchMeasure100_ / other.rMatchMeasure100_) * rMatchFactor100_;
  }
  return LeastSquaredDifference(*this, v, seed, other, &w, s);
}

// Takes the weights from v's own label, so neighbouring vertices of different regions are compared
// on different features. The null test comes first because the label is read before the shared
// search can check v.
Orv_GeodesicVertex* Orv_GeodesicMesh::FindBestLocalMatchWithRegionLabel(Orv_GeodesicVertex* v,
                                                                         Orv_GeodesicVertex* seed,
                                                                         Orv_GeodesicMesh& other) {
  if (v == nullptr) return nullptr;
  std::vector<float> w(FeatureCount(*this), 0.0f);
  RegionLabelWeights(v->RegionLabel_, w);
  return LeastSquaredDifference(*this, v, seed, other, &w, std::sqrt(rMatchMeasure_ / other.rMatchMeasure_));
}

// Runs a single growing pass with the cosine search. Storage is ensured on both meshes before
// MatchRefusal reads it, and a refusal leaves the files untouched.
void Orv_GeodesicMesh::ComputeGeodesicMapping(Orv_GeodesicMesh& other, const char* positionPath,
                                              const char* partnerPositionPath) {
  EnsureLandmarkStorage();
  other.EnsureLandmarkStorage();
  const std::string refusal = MatchRefusal(*this, other);
  if (!refusal.empty()) {
    std::cout << "Landmark matching refused: " << refusal << std::endl;
    return;
  }
  std::vector<unsigned> partner;
  GrowMatch(
      *this, other,
      [this, &other](Orv_GeodesicVertex* m, Orv_GeodesicVertex* b) { return FindBestLocalMatch(m, b, other); },
      partner);
  WriteMatchFiles(*this, other, partner, positionPath, partnerPositionPath);
}

// Grows a complete matching once per label and keeps from each pass just the vertices carrying
// that label. The passes cover the whole mesh because a region may be reachable only through
// others.
void Orv_GeodesicMesh::ComputeGeodesicMappingRegionByRegion(Orv_GeodesicMesh& other, const char* positionPath,
                                                            const char* partnerPositionPath) {
  EnsureLandmarkStorage();
  other.EnsureLandmarkStorage();
  const std::string refusal = MatchRefusal(*this, other);
  if (!refusal.empty()) {
    std::cout << "Landmark matching refused: " << refusal << std::endl;
    return;
  }
  const unsigned nV = GetNbrVertex();
  // A vertex whose label is not in the list below keeps partner 0, even when it lies on a landmark
  // curve.
  std::vector<unsigned> kept(nV, 0), partner;
  for (int label : {100, 1, 2, 3, 5, 6, 600}) {
    GrowMatch(
        *this, other,
        [this, &other, label](Orv_GeodesicVertex* m, Orv_GeodesicVertex* b) {
          return FindBestLocalMatchRegionByRegion(m, b, other, label);
        },
        partner);
    // GrowMatch overwrites partner on the next pass, so the values wanted from this one are copied
    // now.
    for (unsigned i = 0; i < nV; ++i)
      if (static_cast<Orv_GeodesicVertex*>(GetVertex(i))->RegionLabel_ == label) kept[i] = partner[i];
  }
  WriteMatchFiles(*this, other, kept, positionPath, partnerPositionPath);
  std::cout << "the number of vertices: " << nV << std::endl;
}

}  // namespace Orv
