// Basic definitions of the Orv mesh library: the scalar type, the walk bound of the one-ring
// iterators and the comment output.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Orv {

// Scalar type of all library geometry.
typedef double Orv_Float;

// Upper bound on the number of steps of any walk around one vertex (one-ring iteration and
// the rewind to the far end of a boundary fan). Real meshes have valences of a few dozen at
// most; the bound only stops walks on damaged (non-manifold) connectivity, whose neighbour
// links can form a cycle that never returns to the start face.
const unsigned kMaxWalkSteps = 100000;

// Comment output of the library (defined in the geodesic library's configuration unit).
// Comments go to Orv_OutputStream as lines orv_alinea + text + orv_endl; the stream is null at
// start, so comments are dropped until a user of the library sets it.
extern FILE* Orv_OutputStream;
extern std::string orv_alinea;  // "  * "
extern std::string orv_endl;    // "\n"
// Writes one comment line when Orv_OutputStream is set; text is written as it stands (it is
// not a format).
void Orv_OutputComment(const char* text);
// As Orv_OutputComment, with the text built from a printf format (cut at 255 characters).
void Orv_OutputCommentF(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Orv
