// Benchmark of the Tovik program: labelled balls and tori at 64^3, 128^3 and 256^3 (or any
// Analyze volumes given), run with typical settings; reports the time of every stage and
// the peak memory of each run.
//
// Usage:
//   tovik_bench [--sizes 64,128,256] [--numev 100] [--threshold 3] [--iter 2]
//               [--scratch DIR] [VOLUME LABEL]...
// Each run happens in a child process (so that its peak resident memory is its own) with
// the program's progress output sent to /dev/null; the report counts its eigen solves.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "MtxGenEigen.h"
#include "TovikDriver.h"
#include "analyze.h"

namespace {

struct Settings {
  std::vector<int> sizes = {64, 128, 256};
  int numEV = 100;
  // Stays text because it is passed to Tovik unchanged, while the two integers are parsed here and
  // turned back into text by Report.
  std::string threshold = "3";
  int iterations = 2;
  std::string scratch = "/tmp/tovik_bench";
};

// Writes an N^3 unsigned 8-bit volume with label 1 on a ball or a solid torus.
bool WriteShape(const std::string& name, int n, bool torus) {
  AnalyzeImage image;
  // One time point of n x n x n voxels; type 2 with 8 bits means unsigned bytes in the Analyze
  // format. n must fit a short.
  image.header.dim[0] = 4;
  image.header.dim[1] = static_cast<short>(n);
  image.header.dim[2] = static_cast<short>(n);
  image.header.dim[3] = static_cast<short>(n);
  image.header.dim[4] = 1;
  image.header.datatype = 2;
  image.header.bitpix = 8;
  image.header.pixdim[1] = image.header.pixdim[2] = image.header.pixdim[3] = 1.0f;
  image.count = static_cast<size_t>(n) * n * n;
  image.data.reset(new float[image.count]);
  // For even n the centre lies between voxels, such as 31.5 for 64, which keeps the shapes
  // symmetric in the grid.
  const double c = 0.5 * (n - 1);
  size_t i = 0;
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x, ++i) {
        const double dx = x - c, dy = y - c, dz = z - c;
        bool in;
        if (torus) {
          // Offset from the ring of radius 0.28 n around the z axis. With the tube radius 0.12 n
          // the torus reaches 0.4 n from the centre, as far as the ball: 25.6 voxels for n = 64.
          const double rho = std::sqrt(dx * dx + dy * dy) - 0.28 * n;
          in = rho * rho + dz * dz <= (0.12 * n) * (0.12 * n);
        } else {
          in = dx * dx + dy * dy + dz * dz <= (0.4 * n) * (0.4 * n);
        }
        image.data[i] = in ? 1.0f : 0.0f;
      }
  AnalyzeIOClass io;
  return io.writeImage(name.c_str(), &image, true, true) == 0;
}

// The -1 values mark what was never obtained: status keeps it when no pipe could be made,
// eigenSolves when the child ended before sending its report.
struct Result {
  int status = -1;
  long peakKiB = 0;
  long eigenSolves = -1;
  std::vector<TovikStageTime> stages;
};

// Runs Tovik in a child process and collects its stage times through a pipe.
Result RunChild(const std::vector<std::string>& args) {
  Result res;
  int fds[2];
  if (pipe(fds) != 0) return res;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // Only descriptor 1 is redirected, so error messages still reach the standard error of the
    // benchmark.
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 1);
    std::vector<TovikStageTime> times;
    const int status = RunTovik(args, std::cout, std::cerr, &times);
    std::ostringstream out;
    // Sent from the child because the solves happen in its memory, out of the parent's sight. On
    // the stage lines the seconds come first, so the name after them may contain spaces.
    out << "solves " << MtxGenEigen::SolveCount() << "\n";
    for (const auto& t : times) out << t.seconds << " " << t.stage << "\n";
    const std::string text = out.str();
    ssize_t written = write(fds[1], text.data(), text.size());
    (void)written;
    close(fds[1]);
    // Leaves without flushing the stdio buffers that fork copied from the parent, so report text
    // still pending there cannot come out twice.
    _exit(status);
  }
  // The parent's copy of the write end must be closed, or read would never see end of file and the
  // loop below would hang.
  close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t got;
  while ((got = read(fds[0], buf, sizeof(buf))) > 0) text.append(buf, static_cast<size_t>(got));
  close(fds[0]);
  int wstatus = 0;
  struct rusage usage;
  std::memset(&usage, 0, sizeof(usage));
  // The child is reaped only after the pipe is drained, since one blocked on a full pipe would
  // never exit. wait4 gives the usage of this child alone, whereas RUSAGE_CHILDREN would give the
  // maximum over the runs so far.
  wait4(pid, &wstatus, 0, &usage);
  // Death by a signal is shown as a shell does it: SIGKILL, number 9, gives 137.
  res.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  res.peakKiB = usage.ru_maxrss;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("solves ", 0) == 0) {
      res.eigenSolves = std::atol(line.c_str() + 7);
      continue;
    }
    std::istringstream ls(line);
    TovikStageTime t;
    ls >> t.seconds;
    std::getline(ls >> std::ws, t.stage);
    res.stages.push_back(t);
  }
  return res;
}

// Counts of the written surface (from its header and face-count lines).
void SurfaceCounts(const std::string& path, long& nV, long& nF) {
  // Both counts stay -1 when the file cannot be opened.
  nV = nF = -1;
  std::ifstream in(path);
  std::string p;
  double a, b, c;
  long d, e;
  if (!(in >> p >> a >> b >> c >> d >> e >> nV)) return;
  double skip;
  // Six numbers per vertex lie between the header and the face count, so 1000 vertices mean 6000
  // values to pass over.
  for (long i = 0; i < 6 * nV && in >> skip; ++i) {
  }
  in >> nF;
}

void Report(const std::string& name, const Settings& s, const std::string& volume,
            const std::string& label) {
  const std::string out = s.scratch + "/" + name + ".obj";
  const std::vector<std::string> args = {"Tovik",
                                         volume,
                                         label,
                                         "0",
                                         std::to_string(s.numEV),
                                         s.threshold,
                                         std::to_string(s.iterations),
                                         "0",
                                         "1",
                                         out};
  const Result r = RunChild(args);
  long nV, nF;
  SurfaceCounts(out, nV, nF);
  // Sums the reported stages, so time the child spends outside them is not in the total.
  double total = 0.0;
  for (const auto& t : r.stages) total += t.seconds;
  std::printf("%s: status %d, surface V %ld F %ld, eigen solves %ld, total %.2f s, peak memory %.1f MiB\n",
              name.c_str(), r.status, nV, nF, r.eigenSolves, total, r.peakKiB / 1024.0);
  for (const auto& t : r.stages) std::printf("    %-22s %9.3f s\n", t.stage.c_str(), t.seconds);
  std::fflush(stdout);
}

std::vector<int> ParseSizes(const char* text) {
  std::vector<int> sizes;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) sizes.push_back(std::atoi(item.c_str()));
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  std::vector<std::pair<std::string, std::string>> volumes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Each option needs a value after it; one in last place falls through to the usage text.
    if (a == "--sizes" && i + 1 < argc) {
      s.sizes = ParseSizes(argv[++i]);
    } else if (a == "--numev" && i + 1 < argc) {
      s.numEV = std::atoi(argv[++i]);
    } else if (a == "--threshold" && i + 1 < argc) {
      s.threshold = argv[++i];
    } else if (a == "--iter" && i + 1 < argc) {
      s.iterations = std::atoi(argv[++i]);
    } else if (a == "--scratch" && i + 1 < argc) {
      s.scratch = argv[++i];
    } else if (i + 1 < argc) {
      volumes.emplace_back(a, argv[++i]);
    } else {
      std::printf(
          "usage: tovik_bench [--sizes 64,128,256] [--numev N] [--threshold T] [--iter N] "
          "[--scratch DIR] [VOLUME LABEL]...\n");
      return 1;
    }
  }
  const std::string mk = "mkdir -p '" + s.scratch + "'";
  if (std::system(mk.c_str()) != 0) return 1;
  std::printf(
      "Tovik benchmark: NumEV %d, threshold %s, MaximumSmoothingIter %d, inside start, genus "
      "zero\n",
      s.numEV, s.threshold.c_str(), s.iterations);
  // The generated shapes run only when no volume was named, so --sizes has no effect beside VOLUME
  // LABEL pairs.
  if (volumes.empty()) {
    for (int n : s.sizes) {
      for (bool torus : {false, true}) {
        const std::string name = std::string(torus ? "torus" : "ball") + std::to_string(n);
        const std::string volume = s.scratch + "/" + name;
        if (!WriteShape(volume, n, torus)) {
          std::printf("%s: could not write the volume\n", name.c_str());
          continue;
        }
        Report(name, s, volume, "1");
      }
    }
  }
  for (const auto& v : volumes) {
    // Without a slash find_last_of returns npos, and adding 1 wraps to 0, which keeps the whole
    // name. "/data/head" with label 3 becomes "head_label3".
    std::string name = v.first.substr(v.first.find_last_of('/') + 1) + "_label" + v.second;
    Report(name, s, v.first, v.second);
  }
  return 0;
}
