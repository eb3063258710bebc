// Fill-reducing ordering of a sparse matrix by nested dissection of its graph.
//
// The graph has one node per unknown and an edge between i and j whenever A(i, j) or A(j, i) is
// stored (the pattern of A + A^T, diagonal ignored), so the ordering suits factorisations that
// keep the diagonal pivots (symmetric positive definite matrices).
//
// Method: every connected part larger than a leaf is split by a vertex separator taken from a
// breadth-first level structure rooted at either end of a pseudo-diameter (the smallest level
// that keeps both sides reasonably balanced), improved by Fiduccia-Mattheyses moves of
// separator nodes, the smaller of the two kept; the two sides are ordered first, recursively,
// and the separator last. Leaves are ordered by
// minimum degree. Subgraphs whose level structure is too shallow to split (nearly complete graphs,
// where every order fills about the same) are ordered by minimum degree when small and kept in
// their order otherwise.
// The result depends only on the pattern and its numbering (deterministic). Time O(nnz log n),
// memory O(nnz).
#pragma once

// Writes the ordering of the n x n pattern in compressed columns (colPointers: n + 1 entries,
// rowIndices: colPointers[n] entries, rows in 0..n-1, duplicates allowed) to perm_c, in SuperLU's
// convention: column j of A becomes column perm_c[j] of A Pc (perm_c is a permutation of 0..n-1).
// n <= 0 writes nothing.
void NestedDissectionOrdering(int n, const int* colPointers, const int* rowIndices, int* perm_c);
