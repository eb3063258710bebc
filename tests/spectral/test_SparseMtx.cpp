// SparseMtx: triplet loading (arrays and files), products, LU solves on the real SuperLU.
#include "SparseMtx.h"
#include "SpectralBuild.h"
#include "SpectralTestUtil.h"

#include <gtest/gtest.h>

#include <orv_run.h>

#include "Orv_StackReserve.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <sstream>

using solvertest::CaptureOut;

namespace {

const double k2x2[] = {0, 0, 2, 0, 1, 1, 1, 0, 1, 1, 1, 3};  // rows (2, 1) and (1, 3)

std::string AsBytes(const std::vector<double>& t) {
  return std::string(reinterpret_cast<const char*>(t.data()), t.size() * sizeof(double));
}

// A random sparse, diagonally dominant but unsymmetric n x n matrix with a vertex-order that
// scatters the entries (so the orderings have something to do).
solvertest::Dense RandomSparse(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  std::uniform_int_distribution<int> idx(0, n - 1);
  solvertest::Dense d = solvertest::MakeDense(n);
  for (int r = 0; r < n; ++r) {
    for (int k = 0; k < 4; ++k) d.at(r, idx(rng)) += val(rng);
    d.at(r, r) += 6.0;
  }
  return d;
}

}  // namespace

TEST(SparseMtx, TwoByTwoLoadProductAndSolve) {
  SparseMtx a;
  ASSERT_TRUE(a.LoadFEMtx(k2x2, 4));
  EXPECT_EQ(a.MtxSize(), 2);
  ASSERT_EQ(a.Nnz(), 4);
  EXPECT_EQ(std::vector<int>(a.ColPointers(), a.ColPointers() + 3), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(std::vector<int>(a.RowIndices(), a.RowIndices() + 4), (std::vector<int>{0, 1, 0, 1}));

  double x[2] = {1, 1}, y[2] = {-7, -7};
  a.MtxTimesVec(x, y);
  EXPECT_DOUBLE_EQ(y[0], 3.0);
  EXPECT_DOUBLE_EQ(y[1], 4.0);
  a.MtxTimesVec(x, x);  // in place is allowed
  EXPECT_DOUBLE_EQ(x[0], 3.0);
  EXPECT_DOUBLE_EQ(x[1], 4.0);

  // First solve factors, the later ones reuse the factors and give the same answer, also in place.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    double b[2] = {3, 4}, s[2] = {0, 0};
    ASSERT_TRUE(a.LUSolver(b, s));
    EXPECT_TRUE(a.IsFactored());
    EXPECT_NEAR(s[0], 1.0, 1e-14);
    EXPECT_NEAR(s[1], 1.0, 1e-14);
    ASSERT_TRUE(a.LUSolver(b, b));
    EXPECT_NEAR(b[0], 1.0, 1e-14);
    EXPECT_NEAR(b[1], 1.0, 1e-14);
  }
  EXPECT_EQ(a.FactorNonZeros(), 4);
  EXPECT_EQ(a.FactorizationCount(), 1);
}

TEST(SparseMtx, LayoutRules) {
  // n comes from the last triplet: columns 0..4 make a 5 x 5 matrix.
  {
    std::vector<double> t;
    for (int c = 0; c < 5; ++c) t.insert(t.end(), {double(c), double(c), 1.0 + c});
    SparseMtx a;
    ASSERT_TRUE(a.LoadFEMtx(t.data(), 5));
    EXPECT_EQ(a.MtxSize(), 5);
  }
  // Indices are truncated: row 2.9 is row 2, column 1.7 is column 1.
  {
    const double t[] = {0, 0, 1, 1, 1, 1, 1.7, 2.9, 5, 2, 2, 1};
    SparseMtx a;
    ASSERT_TRUE(a.LoadFEMtx(t, 4));
    double x[3] = {0, 1, 0}, y[3];
    a.MtxTimesVec(x, y);
    EXPECT_EQ(y[0], 0.0);
    EXPECT_EQ(y[1], 1.0);
    EXPECT_EQ(y[2], 5.0);
  }
}

// A duplicate position is stored twice and counts twice, in products and in solves (SuperLU
// itself keeps one value per position, so the factorisation must be handed the sum).
TEST(SparseMtx, DuplicatePositionCountsInSolves) {
  const double t[] = {0, 0, 2, 0, 1, 0.5, 0, 1, 0.5, 1, 0, 1, 1, 1, 3};
  SparseMtx a;
  ASSERT_TRUE(a.LoadFEMtx(t, 5));
  EXPECT_EQ(a.Nnz(), 5);
  double x[2] = {1, 1}, y[2];
  a.MtxTimesVec(x, y);
  EXPECT_DOUBLE_EQ(y[0], 3.0);
  EXPECT_DOUBLE_EQ(y[1], 4.0);
  double b[2] = {3, 4};
  ASSERT_TRUE(a.LUSolver(b, b));
  EXPECT_NEAR(b[0], 1.0, 1e-14);
  EXPECT_NEAR(b[1], 1.0, 1e-14);
  a.ReleaseMemory();  // the merged copy and the stored arrays are both freed, once
}

// Products add the terms of every row in the order of a column-by-column sweep (columns
// ascending, a column's entries in storage order), so results do not depend on how the product
// is organised: compared bit for bit with that sweep on matrices whose terms span many orders of
// magnitude (where another order rounds differently), with duplicates, empty rows, in place, and
// after the same object is loaded with another matrix.
TEST(SparseMtx, ProductSumsInColumnSweepOrderToTheBit) {
  auto sweep = [](const std::vector<double>& t, int n, const std::vector<double>& x) {
    std::vector<double> y(n, 0.0);
    for (std::size_t e = 0; e + 2 < t.size(); e += 3)
      y[static_cast<int>(t[e + 1])] += x[static_cast<int>(t[e])] * t[e + 2];
    return y;
  };
  std::mt19937 rng(20261219);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  SparseMtx a;
  for (int n : {1, 7, 64, 500}) {
    SCOPED_TRACE(n);
    std::uniform_int_distribution<int> row(0, n - 1);
    std::vector<double> t;  // grouped by column, rows in random order, some positions repeated
    for (int c = 0; c < n; ++c) {
      const int entries = 1 + static_cast<int>(rng() % 6);
      for (int k = 0; k < entries; ++k) {
        const int r = (k > 0 && rng() % 4 == 0) ? static_cast<int>(t[t.size() - 2]) : row(rng);
        t.insert(t.end(), {double(c), double(r), std::ldexp(mantissa(rng), exponent(rng))});
      }
    }
    ASSERT_TRUE(a.LoadFEMtx(t.data(), static_cast<int>(t.size() / 3)));
    std::vector<double> x(n);
    for (double& v : x) v = std::ldexp(mantissa(rng), exponent(rng));
    const std::vector<double> want = sweep(t, n, x);
    std::vector<double> y(n, -1.0);
    a.MtxTimesVec(x.data(), y.data());
    EXPECT_EQ(0, std::memcmp(want.data(), y.data(), n * sizeof(double)));
    a.MtxTimesVec(x.data(), x.data());
    EXPECT_EQ(0, std::memcmp(want.data(), x.data(), n * sizeof(double)));
  }
}

TEST(SparseMtx, MalformedTripletsAreRejected) {
  struct Case {
    const char* name;
    std::vector<double> t;
    const char* message;
  };
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      {"empty", {}, "holds no entries"},
      {"missing column", {0, 0, 1, 2, 2, 1}, "column 1 is missing"},
      {"columns descend", {0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1}, "columns must ascend"},
      {"row too large", {0, 0, 1, 1, 2, 1}, "row index 2"},
      {"negative row", {0, -1, 1, 1, 1, 1}, "row index -1"},
      {"negative column", {-1, 0, 1, 0, 0, 1}, "column index -1"},
      {"nan column", {nan, 0, 1, 0, 0, 1}, "column index"},
      {"huge last column", {0, 0, 1, 1e12, 0, 1}, "not a valid index"},
      {"nan value", {0, 0, nan, 1, 1, 1}, "not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SparseMtx a;
    ASSERT_TRUE(a.LoadFEMtx(k2x2, 4));  // a failed load also drops what was there
    bool ok = true;
    std::string out = CaptureOut([&] { ok = a.LoadFEMtx(c.t.data(), int(c.t.size() / 3)); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(a.MtxSize(), 0);
    EXPECT_FALSE(a.IsLoaded());
    double b[2] = {1, 1};
    out = CaptureOut([&] { EXPECT_FALSE(a.LUSolver(b, b)); });
    EXPECT_NE(out.find("empty matrix"), std::string::npos) << out;
  }
}

TEST(SparseMtx, TripletFile) {
  const std::string dir = orvtest::ScratchDir("sparse_file");
  // 50 bytes: two whole entries, the last 2 bytes are ignored.
  std::vector<double> t = {0, 0, 4, 1, 1, 8};
  orvtest::WriteFile(dir + "/two.bin", AsBytes(t) + "xy");
  SparseMtx a;
  ASSERT_TRUE(a.LoadFEMtx((dir + "/two.bin").c_str()));
  EXPECT_EQ(a.Nnz(), 2);
  EXPECT_EQ(a.MtxSize(), 2);
  double b[2] = {4, 8};
  ASSERT_TRUE(a.LUSolver(b, b));
  EXPECT_DOUBLE_EQ(b[0], 1.0);
  EXPECT_DOUBLE_EQ(b[1], 1.0);

  // Too short for one record, and a malformed record: rejected with the file named.
  orvtest::WriteFile(dir + "/short.bin", std::string(23, '\0'));
  std::string out = CaptureOut([&] { EXPECT_FALSE(a.LoadFEMtx((dir + "/short.bin").c_str())); });
  EXPECT_NE(out.find("short.bin: holds no entries"), std::string::npos) << out;
  std::istringstream bad(AsBytes({0, 0, 1, 3, 0, 1}));
  out = CaptureOut([&] { EXPECT_FALSE(a.LoadFEMtx(bad, "bad.bin")); });
  EXPECT_NE(out.find("bad.bin: entry 1: column 1 is missing"), std::string::npos) << out;
}

TEST(SparseMtxDeathTest, MissingFileExitsWithStatus1) {
  SparseMtx a;
  EXPECT_EXIT(
      {
        solvertest::StdoutToStderr();
        a.LoadFEMtx("/nonexistent/dir/K.bin");
      },
      testing::ExitedWithCode(1), "^fail to open file\n$");
}

TEST(SparseMtx, SolvesMatchDenseReferenceForEveryOrdering) {
  const int n = 60;
  const solvertest::Dense d = RandomSparse(n, 7);
  const std::vector<double> t = solvertest::ToTriplets(d);
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) b[i] = std::sin(1.0 + i);
  const std::vector<double> ref = solvertest::DenseSolve(d, b);
  struct Opt {
    const char* name;
    SparseMtx::SolverOptions o;
  };
  const std::vector<Opt> opts = {{"natural", {NATURAL, 1.0, NO}},
                                 {"mmd_at_plus_a", {MMD_AT_PLUS_A, 1.0, NO}},
                                 {"colamd", {COLAMD, 1.0, NO}},
                                 {"mmd_at_plus_a symmetric", {MMD_AT_PLUS_A, 0.0, YES}},
                                 {"colamd symmetric", {COLAMD, 0.0, YES}},
                                 {"shuffled mmd_at_plus_a", {MMD_AT_PLUS_A, 0.0, YES, true}},
                                 {"shuffled mmd_ata", {MMD_ATA, 1.0, NO, true}},
                                 {"nested dissection", {MY_PERMC, 0.0, YES}},
                                 {"nested dissection partial pivoting", {MY_PERMC, 1.0, NO}},
                                 {"build default", DefaultSolverOptions()}};
  for (const Opt& o : opts) {
    SCOPED_TRACE(o.name);
    SparseMtx a;
    a.SetSolverOptions(o.o);
    ASSERT_TRUE(a.LoadFEMtx(t.data(), int(t.size() / 3)));
    std::vector<double> x(n, 0.0);
    ASSERT_TRUE(a.LUSolver(b.data(), x.data()));
    EXPECT_LT(solvertest::MaxAbsDiff(x, ref), 1e-12);
    // The same factors serve a block of right-hand sides, in place.
    std::vector<double> block(3 * n);
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < n; ++i) block[c * n + i] = b[i] * (c + 1);
    ASSERT_TRUE(a.LUSolveMany(block.data(), block.data(), 3));
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < n; ++i) EXPECT_NEAR(block[c * n + i], ref[i] * (c + 1), 1e-11);
    // And a single solve after the block still works.
    ASSERT_TRUE(a.LUSolver(b.data(), x.data()));
    EXPECT_LT(solvertest::MaxAbsDiff(x, ref), 1e-12);
    EXPECT_EQ(a.FactorizationCount(), 1);
  }
}

TEST(SparseMtx, SingularMatrixIsReportedNotUsed) {
  // Column 1 is zero: exactly singular whatever the ordering.
  const double t[] = {0, 0, 1, 1, 0, 0, 2, 2, 1};
  SparseMtx a;
  ASSERT_TRUE(a.LoadFEMtx(t, 3));
  double x[3] = {-5, -5, -5};
  const double b[3] = {1, 1, 1};
  bool ok = true;
  std::string out = CaptureOut([&] { ok = a.LUSolver(b, x); });
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("matrix is singular"), std::string::npos) << out;
  EXPECT_EQ(x[0], -5.0);
  EXPECT_TRUE(a.FactorizationFailed());
  out = CaptureOut([&] { ok = a.LUSolver(b, x); });
  EXPECT_FALSE(ok);
  EXPECT_TRUE(out.empty()) << out;  // reported once
}

namespace {

// The 7-point Laplacian of a k x k x k grid plus the identity, as sparse triplets: symmetric
// positive definite, and in its natural order its factors fill the whole band of k^2 columns,
// about k^5 entries, far more than the matrix itself.
std::vector<double> GridTriplets(int k) {
  std::vector<double> t;
  const int n = k * k * k;
  const int step[3] = {1, k, k * k};
  for (int j = 0; j < n; ++j) {
    const int c[3] = {j % k, (j / k) % k, j / (k * k)};
    t.insert(t.end(), {double(j), double(j), 7.0});
    for (int d = 0; d < 3; ++d) {
      if (c[d] > 0) t.insert(t.end(), {double(j), double(j - step[d]), -1.0});
      if (c[d] < k - 1) t.insert(t.end(), {double(j), double(j + step[d]), -1.0});
    }
  }
  return t;
}

// What a factorisation that runs out of memory did, as the exit code of the child process.
enum ShortageCode { kShortage = 3, kSolved = 10, kReturnedFalse = 11, kNotMarked = 12, kPrinted = 13, kNoRethrow = 14 };

// Loads the grid matrix of GridTriplets(40), limits the address space to a few MiB above what
// the process then uses (enough for SuperLU's small arrays, far too little for the factors) and
// solves once, with standard output going into a file. kShortage when the solve threw
// std::bad_alloc, marked the matrix, printed nothing and threw again on a second solve.
int FactorUnderATightLimit() {
  const int k = 40;
  const int n = k * k * k;
  Orv::ReserveStack();
  SpectralReserveBlasWorkspace();  // its 128 MiB would not fit under the limit
  const std::vector<double> t = GridTriplets(k);
  SparseMtx a;
  const SparseMtx::SolverOptions natural = {NATURAL, 1.0, NO, false};
  a.SetSolverOptions(natural);
  if (!a.LoadFEMtx(t.data(), int(t.size() / 3))) return 20;
  std::vector<double> b(n, 1.0), x(n, 0.0);
  std::FILE* log = std::tmpfile();
  if (log == nullptr) return 21;
  std::fflush(stdout);
  dup2(fileno(log), 1);
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages <= 0) return 22;
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{6} << 20);
  rlimit as;
  as.rlim_cur = limit;
  as.rlim_max = limit;
  if (setrlimit(RLIMIT_AS, &as) != 0) return 23;
  int code = kSolved;
  try {
    if (!a.LUSolver(b.data(), x.data())) code = kReturnedFalse;
  } catch (const std::bad_alloc&) {
    code = a.RanOutOfMemory() && a.FactorizationFailed() ? kShortage : kNotMarked;
  }
  if (code == kShortage) {
    try {
      a.LUSolver(b.data(), x.data());
      code = kNoRethrow;
    } catch (const std::bad_alloc&) {
    }
  }
  std::fflush(stdout);
  struct stat info;
  if (code == kShortage && (fstat(1, &info) != 0 || info.st_size != 0)) code = kPrinted;
  return code;
}

}  // namespace

// Factors that do not fit in the memory left are a shortage, not a property of the matrix: the
// solve throws std::bad_alloc (it used to return false with the line "LU factorisation failed:
// out of memory", which callers then reported as a singular matrix), prints nothing on
// standard output (SuperLU's own "Not enough memory to perform factorization." included), and
// the matrix says why it failed; a later solve throws again.
TEST(SparseMtxDeathTest, FactorsThatDoNotFitThrowBadAllocAndPrintNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot hold the sanitizer's shadow memory";
#endif
  EXPECT_EXIT(_exit(FactorUnderATightLimit()), testing::ExitedWithCode(kShortage), "");
}

TEST(SparseMtx, SecondReleaseDoesNotDoubleFree) {
  SparseMtx a;
  a.ReleaseMemory();  // empty
  ASSERT_TRUE(a.LoadFEMtx(k2x2, 4));
  a.ReleaseMemory();  // loaded, never factored
  a.ReleaseMemory();
  ASSERT_TRUE(a.LoadFEMtx(k2x2, 4));
  double b[2] = {3, 4};
  ASSERT_TRUE(a.LUSolver(b, b));
  ASSERT_TRUE(a.LoadFEMtx(k2x2, 4));  // loading again drops the old factors
  EXPECT_FALSE(a.IsFactored());
  double c[2] = {3, 4};
  ASSERT_TRUE(a.LUSolver(c, c));
  EXPECT_NEAR(c[0], 1.0, 1e-14);
  a.ReleaseMemory();
  a.ReleaseMemory();  // no double free (the sanitizer build checks this)
  EXPECT_EQ(a.MtxSize(), 0);
}

TEST(SparseMtx, OversizedBlockIsRefused) {
  SparseMtx a;
  ASSERT_TRUE(a.LoadFEMtx(k2x2, 4));
  double b[2] = {3, 4};
  std::string out = CaptureOut([&] { EXPECT_FALSE(a.LUSolveMany(b, b, 1 << 30)); });
  EXPECT_NE(out.find("exceed"), std::string::npos) << out;
}
