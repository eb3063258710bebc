// The Drumlo program: decimates a polygon object surface by edge collapses and writes the
// reduced surface and, when asked, the decimation matrix.
//
//   Drumlo input_Mesh Method DecimationRatio MinAngle MaxEdgeLen output_mesh [DecimationMatrix]
//
// Exit statuses: 0 on success, after the usage text (fewer than six arguments) and after a
// wrong method; 1 when the input cannot be read, the ratio is refused (not a number, below
// 0, not finite, or a target beyond the int range), an output names the input or the other
// output, an output cannot be written (the outputs are checked before the decimation) or
// memory ran out ("Out of memory while <what was being done>"). Messages go to `out`, one
// line each.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// args[0] is the program name and args[1..] the positional arguments. The usage text, the
// progress and every message of the run go to `out` (main passes standard output); `err` takes
// nothing. Two things bypass both streams: a collapse that removes other than two triangles
// prints that count on a line of its own to standard output directly (PMesh), and a failed
// internal consistency check (DrumloCheck.h) writes its line to standard error and aborts.
int RunDrumlo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
