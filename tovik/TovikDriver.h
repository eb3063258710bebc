// The Tovik program: one label of an Analyze 7.5 volume becomes a smoothed, closed surface
// written as a polygon object file.
//
// RunTovik(args, out, err) is the whole program behind main: args[0] is the program name and
// args[1..] the positional arguments
//   input_file Label InitializationOption NumEV SmoothingThreshold MaximumSmoothingIter
//   SubPixelResOption GenusZeroOption Output [LaplacianSmoothingOption
//   [MorphologyClosingOption [InputMaskBoundary [SmoothedMask]]]]
// Numbers are converted once, with atoi/atof (text that is not a number acts as 0).
//
// Label: a voxel of integer data (uint8, int16 read as signed, int32) belongs to the label when
// its value equals Label exactly, for every value the type holds (2147483647 and -2147483648
// on int32 data select exactly their own voxels; a Label outside the type's range selects
// none); a voxel of float data when its value truncated toward zero equals Label (2.9 is
// label 2, -0.5 label 0; NaN and infinities belong to no label). The input is held in its own
// data type (1, 2 or 4 bytes per voxel, no float copy); the mask output is written in that type
// too, 1 inside and 0 outside, with the input's header and byte order.
//
// Where the lines go: the driver's own lines go to `out`, one line per message: the usage
// text, refusals and failures, "Find Largest Connected Region Done!", the "Reconstructing ..."
// lines, "NumEV:", "Max Area Distortion=", "Euler Number:" and the out-of-memory line. Other
// parts write to standard output directly, whatever `out` is: the level set its "Stage N"
// lines and its sweep numbers, the spectral smoothing its "MeanError:" and "StdError:" lines,
// and the eigen solver and sparse matrices their failure lines ("MtxGenEigen: ...",
// "MeshLBEigen: ...", "SparseMtx: ..."). (The mask repairs of MaskOperations.h also print
// to standard output, but the program does not call them.) main passes standard output as
// `out`, so a run's lines appear there in order; a caller that passes another stream gets
// only the driver's lines in it. `err` takes nothing; standard error gets only SuperLU's
// allocation failure (status 255) and the libraries' internal consistency-check failures.
// The result is the process exit status:
//   0  the surface was written, or the label does not occur in the volume
//      ("The region with label=<L> is empty!")
//   1  fewer than 9 arguments (usage text), an unreadable or malformed input pair
//      ("Could not read image file <path> <code>", or a bad-header line for a voxel
//      spacing that is not a positive finite number), a mask output that would overwrite
//      the input pair, a working grid too large for int voxel indices (the padded grid,
//      or with sub-pixel resolution the doubled crop around the region), an eigen-solver
//      failure during spectral smoothing (no surface is written then), an output file
//      (surface, boundary surface or mask pair) that cannot be written, or memory that ran
//      out ("Out of memory while <what the run was doing>").
//   255 an allocation failure of the sparse solver (SuperLU's message on standard error),
//      the BLAS work space included.
//
// Surface placement: the centre of input voxel (i, j, k) lies at (i sx, j sy, k sz), sx, sy,
// sz being the header's voxel spacings; the voxel surface lies half a voxel (half a
// sub-voxel with sub-pixel resolution) from the voxel centres. Every triangle of every
// written surface faces away from the object: its normal points from object voxels to
// background, so the surface of a cavity faces into the cavity.
//
// Grid borders: the working grid keeps a background margin (5 voxels, 4 with sub-pixel
// resolution). No voxel within two voxels of the grid border ever gets a positive speed,
// so repair rounds that grow the object never reach the border, and no voxel outside the
// grid is read or written.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Wall-clock duration of one stage of a run ("read", "region", "level set", "mesh",
// "smoothing 1", ...), for benchmarks.
struct TovikStageTime {
  std::string stage;
  double seconds;
};

// When stageTimes is not null, the stages of the run are appended to it in order.
int RunTovik(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             std::vector<TovikStageTime>* stageTimes = nullptr);
