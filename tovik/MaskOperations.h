// Mask operations on voxel volumes: largest-region extraction, cropping with doubled
// resolution, morphological closing, and further repairs and reports on masks.
//
// Volume layout: every volume is a three-level array indexed [z][y][x] (Z pointers to Y
// pointers to rows of X elements, x fastest), passed as the array followed by X, Y, Z
// (see VolumeArrays.h). The caller owns every volume passed in.
// Scan order: z outermost, then y, then x innermost; neighbour loops run dz outermost,
// then dy, then dx, each from -1 to 1. Several tie-breaks below depend on these orders.
// Interior voxel: 1 <= x <= X - 2, 1 <= y <= Y - 2, 1 <= z <= Z - 2. The morphological
// operations and the contact repairs centre their structuring elements on interior voxels
// only; border voxels change only as neighbours of interior voxels.
// No operation reads or writes outside the grid, whatever the region.
#pragma once

// Element of the breadth-first queue of FindLargestConnectedRegion.
struct SeedPoint {
  int x;
  int y;
  int z;
};

// The volume becomes -1 on the largest 26-connected component of its -1 voxels and 1
// everywhere else; values other than -1 count as background. Among components of equal
// size the one whose first voxel in scan order comes first wins. A volume without any -1
// voxel becomes 1 everywhere.
void FindLargestConnectedRegion(int*** volume, int X, int Y, int Z);

// Crops the box around the voxels equal to `value`, widened by 2 voxels on every side,
// and doubles its resolution: every source voxel becomes a 2x2x2 block of the returned
// mask [Z'][Y'][X'] (true where the source voxel equals value). On return X, Y, Z hold the
// new dimensions X' = 2 (maxX - minX + 1) (widened box), and offX, offY, offZ the widened
// box's minima (the source index of mask voxel 0 along each axis, possibly negative when
// the value reaches within 2 voxels of the grid border; source voxels outside the grid
// count as not equal to value). The caller owns the mask and frees it with DeleteVolume3D.
// When no voxel equals value, returns null and leaves all six references unchanged.
bool*** MaskUpSample(int*** volume, int value, int& X, int& Y, int& Z, int& offX, int& offY,
                     int& offZ);

// In place: 3x3x3 dilation (from interior true voxels) followed by an erosion that clears
// the 6 face neighbours of every interior voxel that is false in the dilated mask. An
// isolated voxel at least 2 voxels from the border survives unchanged; a one-voxel hole
// is filled.
void MaskClosing(bool*** mask, int X, int Y, int Z);

// In place: every interior voxel true before the call sets its 3x3x3 block true.
void MaskDilation(bool*** mask, int X, int Y, int Z);

// In place: every interior voxel false before the call sets its 3x3x3 block false.
void MaskErosion(bool*** mask, int X, int Y, int Z);

// Removes corner-only and edge-only contacts between foreground voxels: up to 3 passes,
// each writing "Iter <n> for mask modification" and one "Case 1 at x y  z" (corner) or
// "Case 2 at x y  z" (edge) line per contact found from each of its two voxels to
// standard output; a pass that found contacts lets the level set (topology kept) remove
// the voxels of those contacts where the topology allows. Contacts read the mask as it
// was at the start of the pass.
void ModifyMaskForGoodMesh(bool*** mask, int X, int Y, int Z);

// Opens corner-only contacts between background voxels: the same passes as
// ModifyMaskForGoodMesh with one case ("Case 1 at x y  z"): the six foreground voxels of
// the 2x2x2 cube between two corner-touching background voxels may leave the object.
void ModifyBackgroundForGoodMesh(bool*** mask, int X, int Y, int Z);

// Writes "Interior point: x y z" to standard output for every interior background voxel
// whose 6 face neighbours are all foreground (one-voxel holes), in scan order. The mask is
// not changed.
void DetectInteriorPoints(bool*** mask, int X, int Y, int Z);

// Keeps the largest region that the level set (topology tests off) grows from a seed
// inside the foreground; seeds are taken in scan order and ties keep the earlier region.
// A mask without foreground stays empty.
void FindLargestConnectedRegion2(bool*** mask, int X, int Y, int Z);
