// The Selvar program: dense correspondence between two closed surfaces through weighted
// Laplace-Beltrami eigenfunctions.
//
// Command line (15 to 18 positional arguments):
//   SourceMesh.obj TargetMesh.obj SourceInitW.raw TargetInitW.raw MaxEigenOrder
//   StartEigenOrder DeltaT NumSteps FinalNumSteps SourceEF.raw TargetEF.raw
//   SourceWeight.raw TargetWeight.raw S2T.obj T2S.obj [S2TMap.raw T2SMap.raw [MoveSourceOnlyFlag]]
// A weight argument whose text converts to -1 (atoi) means "every weight 1.0"; otherwise it
// names a raw file of exactly n native doubles, all finite and positive. With 17 or more
// arguments both map files are written; with exactly 18 the last one, when it is 1, keeps
// the target weights out of the optimisation.
//
// Files written (native little-endian doubles, no header):
//   SourceEF.raw / TargetEF.raw     MaxEigenOrder blocks of n doubles: eigenfunction i
//                                   (i = 1..MaxEigenOrder) scaled by 1/sqrt(eigenvalue i);
//   SourceWeight.raw / TargetWeight.raw   n doubles;
//   S2TMap.raw / T2SMap.raw         per vertex: face index of the other surface (as a double),
//                                   then the barycentric weights of its corners 0, 1, 2;
//   S2T.obj / T2S.obj               each surface moved onto the other (polygon object files).
//
// Exit status: 0 after a complete run and after the usage text (fewer than 15 arguments);
// 1 after a refused input or a failure, reported in one message line on standard output
// (memory that ran out: "Selvar: out of memory while <what the run was doing>"); 255 after an
// allocation failure of the sparse solver, the BLAS work space included (SuperLU's message on
// standard error).
// A refused run writes no output file; an output that cannot be written completely is
// removed.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "Orv_GeodesicMesh.h"
#include "Orv_Vector3D.h"

// Wall-clock seconds of the phases of one run, for benchmarks.
struct SelvarPhaseTimes {
  double setUp = 0.0;       // reading, checks, matrices and the first eigen solves
  double signSearch = 0.0;  // the 2^k closest-point searches of the first order
  double steps = 0.0;       // optimisation steps, with their re-solves
  double growth = 0.0;      // order growth: re-solves and the choice of new eigenfunctions
  double outputs = 0.0;
  int stepsRun = 0;
};

// The whole program; args[0] is the program name as in main and args[1..] the positional
// arguments. The usage text goes to `err`; the driver's own lines go to `out`: the
// "Current EigenOrder =", "MinCase:" and step lines ("<n>:Source Max Data Gradient: ...",
// "Total Energy: ..."), the refusals and failures it reports ("Selvar: ..."), the line about a
// map output that is not written and the out-of-memory line (main passes standard output and
// standard error). Other parts write to standard output directly, whatever `out` is: the
// surface classes (a surface that cannot be read or is refused, naming the file; eigen-system
// and eigen-derivative failures such as a repeated eigenvalue or a derivative that is not
// finite), the solver's dense-load lines ("SparseMtx: dense load ...") and the eigen solver and
// sparse matrices of the spectral library ("MtxGenEigen: ...", "MeshLBEigen: ...",
// "SparseMtx: ..."). A caller that passes other streams gets only the driver's lines in them;
// SuperLU's allocation failure (status 255) goes to standard error. When times is given it
// receives the phase times of the run. fullDerivative: take the weight gradients from the full
// vertex-by-vertex eigen-derivatives (quadratic time and memory) instead of their products
// (linear); the results agree up to rounding. The program itself uses the products.
int RunSelvar(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              SelvarPhaseTimes* times = nullptr, bool fullDerivative = false);

// The largest ratio, over the directed one-ring edges (i, e) of the source mesh, of the
// length of the edge between the images of i and e on the target (image = barycentric
// combination of the corners of target face faceMap[i]) to the edge's own length. Ratios
// that are not numbers are skipped; 0 for a mesh without edges.
double MeanEdgeDistortionRatio(Orv::Orv_GeodesicMesh* source, Orv::Orv_GeodesicMesh* target, int* faceMap,
                               std::vector<Orv::Orv_Vector3D>& bary);

// Reads n weights from a weight raw file: exactly 8 n bytes of finite, positive doubles.
// False with a one-line reason naming the file (and the offending weight) otherwise.
bool ReadWeightFile(const char* path, int n, std::vector<double>& weights, std::string& error);
// The same on an open binary stream; `name` stands for the file in messages.
bool ReadWeights(std::istream& in, const std::string& name, int n, std::vector<double>& weights,
                 std::string& error);
