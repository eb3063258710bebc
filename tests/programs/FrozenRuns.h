// Runs of a program started in the background and frozen (SIGSTOP) at a chosen point of
// their work: once the temporary file of an output holds some bytes, or once standard output
// shows a progress line. The test then looks at the files, sends a signal and resumes the run.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "orv_run.h"

namespace frozenruns {

// The temporary file beside `name` in `dir` ("" while there is none).
inline std::string PartialOf(const std::string& dir, const std::string& name) {
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.rfind(name + ".partial-", 0) == 0) found = dir + "/" + n;
    }
    closedir(d);
  }
  return found;
}

inline long long SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

struct StartOptions {
  long long fileSizeLimit = 0;  // > 0: no file the run writes may grow past this many bytes
                                // (the write that would cross it raises SIGXFSZ)
  std::string outPath;          // standard output goes here ("" : /dev/null)
  std::string errPath;          // standard error goes here ("" : /dev/null)
};

// Starts `exe` with `args` as a shell in the foreground would: every signal with its default
// action and none blocked, no core files.
inline pid_t Start(const std::string& exe, const std::vector<std::string>& args, const StartOptions& options = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    const int out = options.outPath.empty() ? devnull
                                            : open(options.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = options.errPath.empty() ? devnull
                                            : open(options.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (options.fileSizeLimit > 0) {
      const rlimit size = {static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &size);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Polls until `reached()` holds, then freezes the run and asks `stillThere()` whether the
// point is still the one wanted (the run may have moved on just before the stop); if not,
// resumes it and polls on. False when the run ended first.
template <class Reached, class StillThere>
bool FreezeWhen(pid_t pid, Reached reached, StillThere stillThere) {
  for (;;) {
    if (reached()) {
      kill(pid, SIGSTOP);
      int stopped = 0;
      if (waitpid(pid, &stopped, WUNTRACED) != pid || !WIFSTOPPED(stopped)) return false;
      if (stillThere()) return true;
      kill(pid, SIGCONT);
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::yield();
  }
}

// Waits until the temporary file of `name` holds at least `bytes` bytes, then freezes the
// run. False when the run ended first.
inline bool FreezeWhenPartialReaches(pid_t pid, const std::string& dir, const std::string& name, long long bytes) {
  return FreezeWhen(
      pid,
      [&] {
        const std::string partial = PartialOf(dir, name);
        return !partial.empty() && SizeOf(partial) >= bytes;
      },
      [&] { return !PartialOf(dir, name).empty(); });
}

}  // namespace frozenruns
