// Random perturbation of vertex weights, used when an eigen solve fails and has to be
// retried with slightly different weights.
//
// The clock and the pseudo-random generator are reached through one small seam
// (SelvarRandomSource) so that tests can make every perturbation reproducible. The default
// source is the C library: time(nullptr) as the clock, srandom() to seed and rand() to draw
// (srandom and rand share glibc's generator).
#pragma once

// Clock in whole seconds, seeding and drawing of the generator.
struct SelvarRandomSource {
  long (*clock)();
  void (*seed)(unsigned);
  int (*draw)();
};

// The source used by RandomPertubWeight: the C library's time, srandom and rand.
SelvarRandomSource DefaultSelvarRandomSource();

// Installs `source` (every member must be set) and returns the one it replaces.
SelvarRandomSource SetSelvarRandomSource(const SelvarRandomSource& source);

// Reseeds the generator with the clock, then adds rand() * 2^-31 * 0.001 (a uniform value in
// [0, 0.001)) to weights[0..n-1] in index order, one draw per weight. Two calls within the
// same second add the same sequence. n <= 0 draws nothing (the generator is still reseeded).
void RandomPertubWeight(double* weights, int n);
