// Timing, peak-memory and child-process helpers shared by the benchmarks.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace orvbench {

// Wall time in seconds from a fixed origin.
inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of this process: on a shared machine the wall time also counts waiting.
inline double CpuNow() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

// Peak resident memory of this process so far.
inline long PeakRssKb() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

inline long PeakRssMb() { return PeakRssKb() / 1024; }

// The cases of `all` named on the command line (every case when none is named), each run by
// `run` in a child process of its own so that each peak memory is that case's. Returns the
// exit status of the benchmark: 2 with `usage` on stderr when no name matches, 1 when a
// child fails.
template <class Case, size_t N, class Run>
int RunNamedCasesInChildren(int argc, char** argv, const Case (&all)[N], const char* usage, Run run) {
  std::vector<const Case*> cases;
  for (const Case& c : all) {
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted |= std::strcmp(argv[i], c.name) == 0;
    if (wanted) cases.push_back(&c);
  }
  if (cases.empty()) {
    std::fprintf(stderr, "%s\n", usage);
    return 2;
  }
  for (const Case* c : cases) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      run(*c);
      _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s failed\n", c->name);
      return 1;
    }
  }
  return 0;
}

}  // namespace orvbench
