// Clean-up of an output file whose writing failed part-way.
#pragma once

namespace Orv {

// Removes what a failed write left at `path`, so that no half-written file looks complete:
// a regular file is deleted; a symbolic link to a regular file is left in place and its
// target emptied; anything else (a device such as /dev/full, a pipe, a folder) is left alone.
void DiscardPartialOutput(const char* path);

}  // namespace Orv
