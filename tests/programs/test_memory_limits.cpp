// Tovik and Selvar under a sweep of address-space limits (`ulimit -v`), from limits too small
// for the run to ones that are enough. Whatever the limit, a run ends in one of three ways:
//   - status 0, with the standard output and the output files of a run without a limit;
//   - status 1, with the progress of an unlimited run up to some line and then exactly one line
//     about the shortage ("Out of memory while ...", Selvar: "Selvar: out of memory while ..."),
//     never a line blaming the input (a singular system, a damaged surface, no eigenfunctions);
//   - status 255, SuperLU's abort: "... at line N in file F" on standard error.
// No run hangs (each is killed after a time bound, which fails it) and none dies of a signal.
// Outputs are either absent or complete, and no partial file stays behind.
//
// The limits at which each program runs out depend on the build and the libraries, so each
// sweep first steps up coarsely until a run passes, then walks finely from below that limit
// until several runs in a row pass. The fine walk crosses the limits where the sparse
// factorisation of the eigen solves (and Selvar's eigen-derivative solves) runs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ProgramRows.h"

namespace {

using programrows::Outcome;

struct SweepCase {
  std::string name;
  std::string program;
  std::vector<std::string> args;        // '@' and '%' as in the table of ProgramRows.h
  std::vector<std::string> sharedData;  // shared data files the case needs
  std::vector<std::string> outputs;     // files of the row folder a complete run writes
  std::string shortagePrefix;           // the start of the one line about the shortage
  long fineStepKb;   // smallest step of the fine walk
  int passesToStop;  // consecutive passing runs that end the fine walk
};

// Input-blaming words that must not appear in any run that merely ran out of memory.
const char* const kBlame[] = {"singular", "damaged", "no eigenfunctions", "could not be", "failed",
                              "Not enough memory"};

struct Tally {
  int passed = 0;
  int shortage = 0;
  int aborted = 0;
  int loaderRefused = 0;
  std::vector<std::string> lines;  // one summary line per limit, for the log
};

class MemorySweep {
 public:
  explicit MemorySweep(const SweepCase& c) : c_(c) {}

  // The unlimited run whose output every passing run must repeat.
  bool Reference() {
    const std::string dir = orvtest::ScratchDir("reference");
    const orvtest::RunResult r = Run(dir, 0);
    EXPECT_EQ(r.status, 0) << "the run without a limit failed:\n" << r.out << r.err;
    if (r.status != 0) return false;
    refOut_ = r.out;
    for (const std::string& f : c_.outputs) {
      EXPECT_TRUE(orvtest::FileExists(dir + "/" + f)) << f;
      refFiles_[f] = orvtest::ReadFile(dir + "/" + f);
    }
    return !::testing::Test::HasFailure();
  }

  // Runs at kb and checks the outcome.
  orvtest::RunResult RunAt(long kb, Tally& tally) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kb));
    const std::string dir = orvtest::ScratchDir("limit_" + std::to_string(kb));
    const orvtest::RunResult r = Run(dir, kb);
    const std::string context = "stdout:\n" + r.out + "stderr:\n" + r.err;
    std::string summary = std::to_string(kb) + " KB: status " + std::to_string(r.status);
    if (r.status == 0) {
      ++tally.passed;
      EXPECT_EQ(r.out, refOut_) << context;
      for (const auto& f : refFiles_) EXPECT_EQ(orvtest::ReadFile(dir + "/" + f.first), f.second) << f.first;
    } else if (r.status == 1) {
      ++tally.shortage;
      const std::size_t lastLine = LastLineStart(r.out);
      const std::string progress = r.out.substr(0, lastLine);
      const std::string last = r.out.substr(lastLine);
      summary += ", " + (last.empty() ? std::string("(no line)") : last.substr(0, last.size() - 1));
      EXPECT_EQ(refOut_.compare(0, progress.size(), progress), 0)
          << "the lines before the last are not the progress of a normal run\n" << context;
      EXPECT_EQ(last.rfind(c_.shortagePrefix, 0), 0u) << "the last line is not the shortage\n" << context;
      EXPECT_GT(last.size(), c_.shortagePrefix.size() + 1) << "the shortage line names no phase\n" << context;
      EXPECT_EQ(last.back(), '\n') << context;
      for (const char* word : kBlame) {
        EXPECT_EQ(r.out.find(word), std::string::npos) << "blames the input: " << word << "\n" << context;
        EXPECT_EQ(r.err.find(word), std::string::npos) << "blames the input: " << word << "\n" << context;
      }
      CheckOutputsWholeOrAbsent(dir);
    } else if (r.status == 255) {
      ++tally.aborted;
      static const std::regex abortLine(" at line [0-9]+ in file [^\n]+\n$");
      EXPECT_TRUE(std::regex_search(r.err, abortLine)) << "no abort message of the solver\n" << context;
      EXPECT_EQ(refOut_.compare(0, r.out.size(), r.out), 0)
          << "standard output is not the progress of a normal run\n" << context;
      std::string abortText = r.err.substr(LastLineStart(r.err));
      if (!abortText.empty() && abortText.back() == '\n') abortText.pop_back();
      summary += ", " + abortText;
      CheckOutputsWholeOrAbsent(dir);
    } else if (r.status == 127 && r.err.find("error while loading shared libraries") != std::string::npos) {
      // The dynamic loader could not map the libraries: the program itself never started.
      ++tally.loaderRefused;
      summary += ", the loader could not map the libraries";
    } else {
      ADD_FAILURE() << "status " << r.status << " (a signal, a kill at the time bound, or an unknown exit)\n"
                    << context;
    }
    EXPECT_EQ(orvtest::PartialFilesIn(dir), std::vector<std::string>());
    tally.lines.push_back(summary);
    return r;
  }

 private:
  orvtest::RunResult Run(const std::string& dir, long kb) const {
    Outcome row(c_.name, c_.program, c_.args, 0, "");
    row.Limits(kb, 60);
    return programrows::RunRow(row, dir);
  }

  // Start of the last line of text (text ends with a newline unless it is empty).
  static std::size_t LastLineStart(const std::string& text) {
    if (text.empty()) return 0;
    const std::size_t nl = text.rfind('\n', text.size() - 2);
    return nl == std::string::npos ? 0 : nl + 1;
  }

  void CheckOutputsWholeOrAbsent(const std::string& dir) const {
    for (const auto& f : refFiles_) {
      const std::string path = dir + "/" + f.first;
      if (orvtest::FileExists(path)) {
        EXPECT_EQ(orvtest::ReadFile(path), f.second) << f.first << " is incomplete";
      }
    }
  }

  const SweepCase& c_;
  std::string refOut_;
  std::map<std::string, std::string> refFiles_;
};

void Sweep(const SweepCase& c) {
  SCOPED_TRACE(c.name);
  for (const std::string& rel : c.sharedData) {
    if (orvtest::SharedData(rel).empty()) {
      std::printf("skipped (no shared data): %s\n", c.name.c_str());
      return;
    }
  }
  if (programrows::kSanitizerBuild) {
    std::printf("skipped (address-space limit in the sanitizer build): %s\n", c.name.c_str());
    return;
  }
  MemorySweep sweep(c);
  if (!sweep.Reference()) return;
  Tally tally;
  // Coarse: the first limit, in steps of 8 MiB, at which the run passes, and the last one
  // below it at which the solver could not even reserve the BLAS work space (the work itself
  // runs short between the two).
  const long coarseStep = 8192;
  long firstPass = 0;
  long lastStartupAbort = 0;
  for (long kb = 96 * 1024; kb <= 2048 * 1024 && firstPass == 0; kb += coarseStep) {
    const orvtest::RunResult r = sweep.RunAt(kb, tally);
    if (r.status == 0) firstPass = kb;
    if (r.status == 255 && r.err.find("BLAS work space") != std::string::npos) lastStartupAbort = kb;
  }
  ASSERT_GT(firstPass, 0) << "no limit up to 2 GiB was enough";
  // Fine: about 24 steps (none below fineStepKb) from there to the first passing limit, then
  // on until several runs in a row pass.
  const long start = lastStartupAbort > 0 ? lastStartupAbort : firstPass - 2 * coarseStep;
  const long step = std::max(c.fineStepKb, (firstPass - start) / 24);
  int passesInARow = 0;
  for (long kb = start; passesInARow < c.passesToStop && kb < firstPass + 64 * 1024; kb += step)
    passesInARow = sweep.RunAt(kb, tally).status == 0 ? passesInARow + 1 : 0;
  EXPECT_EQ(passesInARow, c.passesToStop) << "the fine walk found no run of passing limits";
  std::printf("%s: %d passed, %d out of memory (status 1), %d solver aborts (status 255), %d not loaded\n",
              c.name.c_str(), tally.passed, tally.shortage, tally.aborted, tally.loaderRefused);
  for (const std::string& line : tally.lines) std::printf("  %s\n", line.c_str());
  // The fine walk crosses the limits where the work itself runs short; without such a run the
  // sweep would not show how the program reports it.
  EXPECT_GT(tally.shortage, 0) << "no run ended with the shortage line";
}

const std::vector<std::string> kTovikOutputs = {"o.obj"};
const std::vector<std::string> kSelvarOutputs = {"sEF.raw", "tEF.raw", "sW.raw", "tW.raw",
                                                 "s2t.obj", "t2s.obj", "s2t.raw", "t2s.raw"};

std::vector<std::string> SelvarArgs(const std::string& source, const std::string& target,
                                    const std::vector<std::string>& orders) {
  std::vector<std::string> a = {source, target, "-1", "-1"};
  a.insert(a.end(), orders.begin(), orders.end());
  for (const std::string& f : kSelvarOutputs) a.push_back("@" + f);
  return a;
}

TEST(MemoryLimits, TovikSpectralSmoothingOfTheBundledExample) {
  Sweep({"Tovik on the bundled example", "Tovik",
         {ORV_EXAMPLES_DIR "/example_labels", "1", "0", "50", "3", "3", "0", "1", "@o.obj"},
         {},
         kTovikOutputs,
         "Out of memory while ",
         500,
         6});
}

TEST(MemoryLimits, TovikSpectralSmoothingOfAHippocampus) {
  Sweep({"Tovik on the left hippocampus", "Tovik",
         {"%volumes/aal_hippoL_u8", "37", "0", "50", "3", "3", "0", "1", "@o.obj"},
         {"volumes/aal_hippoL_u8.hdr", "volumes/aal_hippoL_u8.img"},
         kTovikOutputs,
         "Out of memory while ",
         500,
         6});
}

TEST(MemoryLimits, SelvarEigenAndDerivativeSolvesOfTwoSurfaces) {
  Sweep({"Selvar from a bunny to a hand", "Selvar",
         SelvarArgs("%meshes_polyobj/npm_bunny.obj", "%meshes_polyobj/cgal_hand.obj",
                    {"6", "5", "0.05", "1", "1"}),
         {"meshes_polyobj/npm_bunny.obj", "meshes_polyobj/cgal_hand.obj"},
         kSelvarOutputs,
         "Selvar: out of memory while ",
         1000,
         4});
}

}  // namespace
