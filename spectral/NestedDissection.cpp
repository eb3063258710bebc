#include "NestedDissection.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <utility>
#include <vector>

namespace {

// Subgraphs up to this size are ordered by minimum degree instead of being split further.
constexpr int kLeafSize = 128;
// Largest part the bitset minimum-degree ordering handles (four 64-bit words per row).
constexpr int kMaxMinDegree = 256;
// A separator level must leave at least this fraction of the rest on its smaller side.
constexpr double kMinBalance = 0.3;
// Separator refinement: passes (each tries both directions) and losing moves allowed in a row.
constexpr int kRefinePasses = 4;
// The stall limit grows with the part: m / 8, between 50 and 1000.
constexpr int kRefineStall = 1000;
constexpr int kRefineStallMin = 50;
// Rounds of the pseudo-peripheral node search.
constexpr int kPeripheralRounds = 6;

// Aborts with a message: the ordering broke an invariant of its own (never a property of the
// input).
void CheckOrDie(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "NestedDissection: consistency check failed: %s\n", what);
  std::abort();
}

// Adjacency of the pattern of A + A^T without the diagonal, rows sorted, no repeats.
struct Graph {
  int n = 0;
  std::vector<int> start;  // n + 1 offsets into adj
  std::vector<int> adj;
};

Graph BuildGraph(int n, const int* colPointers, const int* rowIndices) {
  Graph g;
  g.n = n;
  std::vector<int> count(static_cast<std::size_t>(n) + 1, 0);
  for (int j = 0; j < n; ++j)
    for (int k = colPointers[j]; k < colPointers[j + 1]; ++k) {
      const int i = rowIndices[k];
      if (i == j) continue;
      ++count[i];
      ++count[j];
    }
  g.start.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int v = 0; v < n; ++v) g.start[v + 1] = g.start[v] + count[v];
  std::vector<int> fill(g.start.begin(), g.start.end() - 1);
  std::vector<int> raw(static_cast<std::size_t>(g.start[n]));
  for (int j = 0; j < n; ++j)
    for (int k = colPointers[j]; k < colPointers[j + 1]; ++k) {
      const int i = rowIndices[k];
      if (i == j) continue;
      raw[fill[i]++] = j;
      raw[fill[j]++] = i;
    }
  // Sort each row and drop repeats, compacting in place.
  g.adj.resize(raw.size());
  int out = 0;
  for (int v = 0; v < n; ++v) {
    const int b = g.start[v], e = g.start[v + 1];
    std::sort(raw.begin() + b, raw.begin() + e);
    g.start[v] = out;
    for (int k = b; k < e; ++k)
      if (k == b || raw[k] != raw[k - 1]) g.adj[out++] = raw[k];
  }
  g.start[n] = out;
  g.adj.resize(static_cast<std::size_t>(out));
  return g;
}

class Dissector {
 public:
  Dissector(const Graph& g, std::vector<int>& order)
      : _g(g),
        _order(order),
        _part(static_cast<std::size_t>(g.n), 0),
        _seen(static_cast<std::size_t>(g.n), 0),
        _level(static_cast<std::size_t>(g.n), 0),
        _local(static_cast<std::size_t>(g.n), -1),
        _where(static_cast<std::size_t>(g.n), 0),
        _stamp(0),
        _nextId(1) {}

  void Run() {
    std::vector<int> all(static_cast<std::size_t>(_g.n));
    for (int v = 0; v < _g.n; ++v) all[v] = v;
    Order(all, 0, 0);
  }

 private:
  // Orders the nodes of part `id` (all nodes of `nodes`) into positions lo .. lo + size - 1.
  // `nodes` is consumed.
  void Order(std::vector<int>& nodes, int id, int lo) {
    if (static_cast<int>(nodes.size()) <= kLeafSize) {
      Leaf(nodes, id, lo);
      return;
    }
    // Split into connected components; each is dissected on its own.
    std::vector<std::vector<int>> comps;
    ++_stamp;
    std::vector<int> queue;
    for (int s : nodes) {
      if (_seen[s] == _stamp) continue;
      const int cid = _nextId++;
      queue.clear();
      queue.push_back(s);
      _seen[s] = _stamp;
      for (std::size_t h = 0; h < queue.size(); ++h) {
        const int v = queue[h];
        _part[v] = cid;
        for (int k = _g.start[v]; k < _g.start[v + 1]; ++k) {
          const int w = _g.adj[k];
          if (_part[w] == id && _seen[w] != _stamp) {
            _seen[w] = _stamp;
            queue.push_back(w);
          }
        }
      }
      comps.push_back(queue);
    }
    std::vector<int>().swap(nodes);
    int pos = lo;
    for (std::vector<int>& c : comps) {
      const int size = static_cast<int>(c.size());
      OrderConnected(c, _part[c[0]], pos);
      pos += size;
    }
  }

  // Breadth-first level structure of part `id` from `root`: fills `bfs` (visit order) and
  // `levelStart` (offsets of each level in bfs, plus the end); _level[v] = level of v.
  void LevelStructure(int root, int id, std::vector<int>& bfs, std::vector<int>& levelStart) {
    ++_stamp;
    bfs.clear();
    levelStart.clear();
    bfs.push_back(root);
    _seen[root] = _stamp;
    _level[root] = 0;
    levelStart.push_back(0);
    std::size_t levelEnd = 1;
    for (std::size_t h = 0; h < bfs.size(); ++h) {
      if (h == levelEnd) {
        levelStart.push_back(static_cast<int>(h));
        levelEnd = bfs.size();
      }
      const int v = bfs[h];
      for (int k = _g.start[v]; k < _g.start[v + 1]; ++k) {
        const int w = _g.adj[k];
        if (_part[w] == id && _seen[w] != _stamp) {
          _seen[w] = _stamp;
          _level[w] = _level[v] + 1;
          bfs.push_back(w);
        }
      }
    }
    levelStart.push_back(static_cast<int>(bfs.size()));
  }

  int Degree(int v) const { return _g.start[v + 1] - _g.start[v]; }

  // Orders one connected part.
  void OrderConnected(std::vector<int>& nodes, int id, int lo) {
    const int m = static_cast<int>(nodes.size());
    if (m <= kLeafSize) {
      Leaf(nodes, id, lo);
      return;
    }
    // Pseudo-peripheral root: start at a node of least degree, then move to a least-degree
    // node of the deepest level while that deepens the structure.
    int root = nodes[0];
    for (int v : nodes)
      if (Degree(v) < Degree(root)) root = v;
    std::vector<int> bfs, levelStart, trialBfs, trialStart;
    LevelStructure(root, id, bfs, levelStart);
    bool levelsOfTrial = false;  // _level describes the trial structure, not the kept one
    for (int round = 0; round < kPeripheralRounds; ++round) {
      const int depth = static_cast<int>(levelStart.size()) - 1;
      int cand = bfs[levelStart[depth - 1]];
      for (int k = levelStart[depth - 1]; k < levelStart[depth]; ++k)
        if (Degree(bfs[k]) < Degree(cand)) cand = bfs[k];
      LevelStructure(cand, id, trialBfs, trialStart);
      if (static_cast<int>(trialStart.size()) - 1 > depth) {
        bfs.swap(trialBfs);
        levelStart.swap(trialStart);
        continue;
      }
      levelsOfTrial = true;  // the trial is the structure from the far end
      break;
    }
    // Separators from the level structures of both ends of the pseudo-diameter, starting with
    // the one _level describes; the smaller after refinement wins (saved as sides of `nodes`).
    const int keptRoot = bfs[0];
    int farRoot = -1;
    {
      const int depth = static_cast<int>(levelStart.size()) - 1;
      int far = bfs[levelStart[depth - 1]];
      for (int k = levelStart[depth - 1]; k < levelStart[depth]; ++k)
        if (Degree(bfs[k]) < Degree(far)) far = bfs[k];
      if (far != keptRoot) farRoot = far;
    }
    if (levelsOfTrial) levelStart.swap(trialStart);
    std::vector<int>().swap(trialBfs);
    std::vector<char> bestWhere;
    int bestSep = -1;
    for (int t = 0; t < 2; ++t) {
      if (t == 1) {
        const int next = levelsOfTrial ? keptRoot : farRoot;
        if (next < 0) break;
        LevelStructure(next, id, bfs, levelStart);
      }
      const int depth = static_cast<int>(levelStart.size()) - 1;
      if (depth < 3) continue;
      // Separator level: the smallest level in 1 .. depth-2 that keeps the sides balanced;
      // without one, the level holding the middle node.
      int level = -1;
      for (int k = 1; k <= depth - 2; ++k) {
        const int a = levelStart[k], sz = levelStart[k + 1] - levelStart[k], b = m - a - sz;
        if (std::min(a, b) < kMinBalance * (a + b)) continue;
        if (level < 0 || sz < levelStart[level + 1] - levelStart[level]) level = k;
      }
      if (level < 0) {
        level = 1;
        while (level < depth - 2 && levelStart[level + 1] <= m / 2) ++level;
      }
      // Sides: 0 below the separator level, 1 above it, 2 the separator; then improved by
      // moving separator nodes across.
      for (int v : nodes) _where[v] = _level[v] < level ? 0 : _level[v] > level ? 1 : 2;
      const int sep = RefineSeparator(nodes, id, m);
      if (bestSep < 0 || sep < bestSep) {
        bestSep = sep;
        bestWhere.resize(nodes.size());
        for (std::size_t k = 0; k < nodes.size(); ++k) bestWhere[k] = _where[nodes[k]];
      }
    }
    if (bestSep < 0) {
      // Too shallow to split (nearly complete): any order fills about the same.
      Leaf(nodes, id, lo);
      return;
    }
    std::vector<int> sideA, sideB, sep;
    for (std::size_t k = 0; k < nodes.size(); ++k)
      (bestWhere[k] == 0 ? sideA : bestWhere[k] == 1 ? sideB : sep).push_back(nodes[k]);
    std::vector<int>().swap(nodes);
    std::vector<int>().swap(bfs);
    std::vector<int>().swap(levelStart);
    const int idA = _nextId++, idB = _nextId++;
    for (int v : sideA) _part[v] = idA;
    for (int v : sideB) _part[v] = idB;
    const int sizeA = static_cast<int>(sideA.size()), sizeB = static_cast<int>(sideB.size());
    for (std::size_t k = 0; k < sep.size(); ++k) Place(sep[k], lo + sizeA + sizeB + static_cast<int>(k));
    std::vector<int>().swap(sep);
    Order(sideA, idA, lo);
    Order(sideB, idB, lo + sizeA);
  }

  // Neighbours of v inside part `id` that lie on side `side`.
  int CountSide(int v, int id, int side) const {
    int c = 0;
    for (int k = _g.start[v]; k < _g.start[v + 1]; ++k) {
      const int w = _g.adj[k];
      c += _part[w] == id && _where[w] == side;
    }
    return c;
  }

  // Improves the vertex separator held in _where (0 / 1 sides, 2 separator) of the m nodes of
  // part `id` by one-sided Fiduccia-Mattheyses passes: a separator node moves to side `to`
  // and pulls its neighbours on the other side into the separator (gain: 1 minus their count).
  // Moves may lose for a while; each pass keeps its best state, and the sides stay within the
  // balance bound.
  int RefineSeparator(const std::vector<int>& nodes, int id, int m) {
    int size[3] = {0, 0, 0};
    for (int v : nodes) ++size[static_cast<int>(_where[v])];
    const int maxSide = std::max({size[0], size[1], static_cast<int>((1.0 - kMinBalance) * (m - size[2]))});
    std::vector<int> moved, pulled, pulledStart;
    const int stall = std::min(kRefineStall, std::max(kRefineStallMin, m / 8));
    for (int pass = 0; pass < kRefinePasses; ++pass) {
      bool improved = false;
      for (int to = 0; to < 2; ++to) {
        const int from = 1 - to;
        using Entry = std::pair<int, int>;  // gain, node (larger gain first, then smaller node)
        auto cmp = [](const Entry& x, const Entry& y) {
          return x.first < y.first || (x.first == y.first && x.second > y.second);
        };
        std::priority_queue<Entry, std::vector<Entry>, decltype(cmp)> heap(cmp);
        ++_stamp;  // _seen == _stamp: locked (moved in this pass)
        for (int v : nodes)
          if (_where[v] == 2) heap.push({1 - CountSide(v, id, from), v});
        moved.clear();
        pulled.clear();
        pulledStart.clear();
        const int startSep = size[2];
        int bestSep = size[2], bestMoves = 0, sinceBest = 0;
        while (!heap.empty() && sinceBest < stall) {
          const Entry top = heap.top();
          heap.pop();
          const int v = top.second;
          if (_where[v] != 2 || _seen[v] == _stamp) continue;
          const int gain = 1 - CountSide(v, id, from);
          if (gain != top.first) {  // stale entry
            heap.push({gain, v});
            continue;
          }
          if (size[to] + 1 > maxSide) break;
          _where[v] = static_cast<char>(to);
          _seen[v] = _stamp;
          ++size[to];
          --size[2];
          moved.push_back(v);
          pulledStart.push_back(static_cast<int>(pulled.size()));
          for (int k = _g.start[v]; k < _g.start[v + 1]; ++k) {
            const int w = _g.adj[k];
            if (_part[w] != id || _where[w] != from) continue;
            _where[w] = 2;
            --size[from];
            ++size[2];
            pulled.push_back(w);
          }
          // New separator nodes and their separator neighbours have new gains.
          for (int j = pulledStart.back(); j < static_cast<int>(pulled.size()); ++j) {
            const int w = pulled[j];
            heap.push({1 - CountSide(w, id, from), w});
            for (int k = _g.start[w]; k < _g.start[w + 1]; ++k) {
              const int u = _g.adj[k];
              if (_part[u] == id && _where[u] == 2 && _seen[u] != _stamp)
                heap.push({1 - CountSide(u, id, from), u});
            }
          }
          if (size[2] < bestSep) {
            bestSep = size[2];
            bestMoves = static_cast<int>(moved.size());
            sinceBest = 0;
          } else {
            ++sinceBest;
          }
        }
        // Undo the moves after the best state.
        for (int j = static_cast<int>(moved.size()) - 1; j >= bestMoves; --j) {
          for (int k = pulledStart[j]; k < (j + 1 < static_cast<int>(moved.size()) ? pulledStart[j + 1] : static_cast<int>(pulled.size())); ++k) {
            _where[pulled[k]] = static_cast<char>(from);
            ++size[from];
            --size[2];
          }
          _where[moved[j]] = 2;
          --size[to];
          ++size[2];
        }
        if (bestSep < startSep) improved = true;
      }
      if (!improved) break;
    }
    return size[2];
  }

  void Place(int v, int pos) {
    _order[pos] = v;
    _part[v] = -1;
  }

  // Minimum degree on the part's own graph (bitset rows); the degree also counts the part's
  // neighbours outside it, which are eliminated later. Ties go to the earliest node. Subgraphs
  // larger than kMaxMinDegree (only nearly complete ones reach here) keep their order.
  void Leaf(std::vector<int>& nodes, int id, int lo) {
    const int m = static_cast<int>(nodes.size());
    if (m > kMaxMinDegree) {
      for (int k = 0; k < m; ++k) Place(nodes[k], lo + k);
      return;
    }
    const int words = (m + 63) / 64;
    for (int i = 0; i < m; ++i) _local[nodes[i]] = i;
    _rows.assign(static_cast<std::size_t>(m) * words, 0);
    _outside.assign(static_cast<std::size_t>(m), 0);
    _degree.assign(static_cast<std::size_t>(m), 0);
    std::uint64_t* rows = _rows.data();
    for (int i = 0; i < m; ++i) {
      const int v = nodes[i];
      for (int k = _g.start[v]; k < _g.start[v + 1]; ++k) {
        const int w = _g.adj[k];
        if (_part[w] == id) {
          const int j = _local[w];
          rows[i * words + (j >> 6)] |= std::uint64_t(1) << (j & 63);
        } else if (_part[w] == -1) {
          ++_outside[i];  // separator node, ordered after this part
        }
      }
    }
    std::uint64_t alive[kMaxMinDegree / 64] = {};
    for (int i = 0; i < m; ++i) alive[i >> 6] |= std::uint64_t(1) << (i & 63);
    auto count = [&](int i) {
      int c = 0;
      for (int w = 0; w < words; ++w) c += __builtin_popcountll(rows[i * words + w] & alive[w]);
      return c;
    };
    for (int i = 0; i < m; ++i) _degree[i] = _outside[i] + count(i);
    std::uint64_t nb[kMaxMinDegree / 64];
    for (int step = 0; step < m; ++step) {
      int p = -1;
      for (int i = 0; i < m; ++i)
        if (((alive[i >> 6] >> (i & 63)) & 1) && (p < 0 || _degree[i] < _degree[p])) p = i;
      alive[p >> 6] &= ~(std::uint64_t(1) << (p & 63));
      for (int w = 0; w < words; ++w) nb[w] = rows[p * words + w] & alive[w];
      // The neighbours of p become a clique.
      for (int w = 0; w < words; ++w)
        for (std::uint64_t bits = nb[w]; bits; bits &= bits - 1) {
          const int u = w * 64 + __builtin_ctzll(bits);
          for (int x = 0; x < words; ++x) rows[u * words + x] |= nb[x];
          rows[u * words + (u >> 6)] &= ~(std::uint64_t(1) << (u & 63));
          _degree[u] = _outside[u] + count(u);
        }
      Place(nodes[p], lo + step);
    }
    for (int v : nodes) _local[v] = -1;
  }

  const Graph& _g;
  std::vector<int>& _order;
  std::vector<int> _part;   // part id of each unplaced node; -1 once placed
  std::vector<int> _seen;   // visit stamps
  std::vector<int> _level;  // breadth-first level of the last level structure
  std::vector<int> _local;  // index inside the current leaf
  std::vector<std::uint64_t> _rows;  // leaf adjacency bitsets
  std::vector<int> _outside;         // leaf nodes' neighbours in separators
  std::vector<int> _degree;          // leaf nodes' current degrees
  std::vector<char> _where; // side of each node of the part being split: 0, 1, or 2 (separator)
  int _stamp;
  int _nextId;
};

}  // namespace

void NestedDissectionOrdering(int n, const int* colPointers, const int* rowIndices, int* perm_c) {
  if (n <= 0) return;
  const Graph g = BuildGraph(n, colPointers, rowIndices);
  std::vector<int> order(static_cast<std::size_t>(n), -1);
  Dissector(g, order).Run();
  std::vector<char> used(static_cast<std::size_t>(n), 0);
  for (int pos = 0; pos < n; ++pos) {
    const int v = order[pos];
    CheckOrDie(v >= 0 && v < n && !used[v], "the ordering is not a permutation");
    used[v] = 1;
    perm_c[v] = pos;
  }
}
