#include "Orv_OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Orv {

namespace {

std::string LastError;

std::string Reason(int error) { return std::strerror(error); }

// Splits at the last slash: "a/b/c" -> ("a/b", "c"), "c" -> (".", "c"), "/c" -> ("/", "c").
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder == "/") return "/" + name;
  return folder + "/" + name;
}

// The file that data written to `path` reaches: symbolic links on the last component are
// followed (also when they point to a file that does not exist yet).
std::string FollowLinks(const std::string& path) {
  std::string p = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    char buf[PATH_MAX];
    const ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
    if (n < 0) return p;
    const std::string link(buf, static_cast<std::size_t>(n));
    if (!link.empty() && link[0] == '/') {
      p = link;
    } else {
      std::string folder, name;
      SplitPath(p, folder, name);
      p = Join(folder, link);
    }
  }
  return p;
}

// Where a file that does not exist would be created: the real folder and the name.
std::string Location(const std::string& path) {
  std::string folder, name;
  SplitPath(FollowLinks(path), folder, name);
  char real[PATH_MAX];
  if (realpath(folder.c_str(), real) != nullptr) return Join(real, name);
  return Join(folder, name);
}

struct FileKey {
  bool exists = false;
  bool special = false;  // a device, pipe or socket: written in place, never replaced
  dev_t dev = 0;
  ino_t ino = 0;
  std::string location;
};

FileKey KeyOf(const std::string& path) {
  FileKey k;
  struct stat st;
  if (!path.empty() && stat(path.c_str(), &st) == 0) {
    k.exists = true;
    k.special = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    k.dev = st.st_dev;
    k.ino = st.st_ino;
  } else {
    k.location = Location(path);
  }
  return k;
}

bool SameKey(const FileKey& a, const FileKey& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return a.dev == b.dev && a.ino == b.ino;
  return a.location == b.location;
}

// Names that stand for an already open descriptor (/dev/stdout, /dev/fd/3, /proc/self/fd/1),
// whatever file they lead to: the data must go through that descriptor.
bool WrittenInPlace(const std::string& path) {
  return path == "/dev/stdout" || path == "/dev/stderr" || path.rfind("/dev/fd/", 0) == 0 ||
         path.rfind("/proc/", 0) == 0;
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// ---------------------------------------------------------------------------------------
// Temporary files that a terminating signal removes before the process ends.

const int kSlots = 16;
const int kSlotPath = PATH_MAX + 32;
char SlotPath[kSlots][kSlotPath];
volatile sig_atomic_t SlotUsed[kSlots];

// Outputs renamed into place since the run's outputs were checked: the line a signal writes
// says whether some of them are already complete.
volatile sig_atomic_t OutputsFinished = 0;
// Set by the first handled signal, so that a second one does not write a second line.
volatile sig_atomic_t Stopping = 0;

// The program's name for the line a signal writes, copied when the handlers are installed.
char ProgramName[64] = "";

// Every signal whose default action ends the process and that a program may catch, with the
// name the line uses. The real-time signals are added to the set by number.
struct NamedSignal {
  int sig;
  const char* name;
};
const NamedSignal kNamedSignals[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},     {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
    {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"},     {SIGUSR2, "SIGUSR2"}, {SIGPIPE, "SIGPIPE"},
    {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
    {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},     {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
#if defined(SIGIO)
    {SIGIO, "SIGIO"},
#elif defined(SIGPOLL)
    {SIGPOLL, "SIGPOLL"},
#endif
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
    {SIGSYS, "SIGSYS"},
};

// The range of real-time signals, read once (SIGRTMIN is a function call in the C library).
int RealTimeFirst = 0;
int RealTimeLast = -1;

// The whole set of signals that remove the temporary files (built on first use, before any
// handler can run).
const sigset_t& HandledSignals() {
  static const sigset_t set = [] {
    sigset_t s;
    sigemptyset(&s);
    for (const NamedSignal& n : kNamedSignals) sigaddset(&s, n.sig);
#ifdef SIGRTMIN
    RealTimeFirst = SIGRTMIN;
    RealTimeLast = SIGRTMAX;
    for (int sig = RealTimeFirst; sig <= RealTimeLast; ++sig) sigaddset(&s, sig);
#endif
    return s;
  }();
  return set;
}

// Appends `text` to the line being assembled in a signal handler (no allocation).
void Append(char* line, std::size_t size, std::size_t& used, const char* text) {
  while (*text != '\0' && used + 1 < size) line[used++] = *text++;
}

void AppendNumber(char* line, std::size_t size, std::size_t& used, int value) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 15);
  while (n > 0 && used + 1 < size) line[used++] = digits[--n];
}

// "<program>: stopped by signal SIGXCPU; every output was left as it was." on standard error,
// assembled on the stack and written with one write(2): safe inside a signal handler.
void WriteStopLine(int sig) {
  char line[256];
  const std::size_t size = sizeof line;
  std::size_t used = 0;
  Append(line, size, used, ProgramName[0] != '\0' ? ProgramName : "The program");
  Append(line, size, used, ": stopped by signal ");
  const char* name = nullptr;
  for (const NamedSignal& n : kNamedSignals)
    if (n.sig == sig) name = n.name;
  if (name != nullptr) {
    Append(line, size, used, name);
  } else if (sig >= RealTimeFirst && sig <= RealTimeLast) {
    Append(line, size, used, "SIGRTMIN");
    if (sig > RealTimeFirst) {
      Append(line, size, used, "+");
      AppendNumber(line, size, used, sig - RealTimeFirst);
    }
  } else {
    AppendNumber(line, size, used, sig);
  }
  Append(line, size, used,
         OutputsFinished > 0
             ? "; the outputs finished before it are complete, every other one was left as it was.\n"
             : "; every output was left as it was.\n");
  const ssize_t written = write(STDERR_FILENO, line, used);
  (void)written;  // nothing more can be done about a standard error that fails
}

void RemoveTemporariesAndStop(int sig) {
  for (int i = 0; i < kSlots; ++i)
    if (SlotUsed[i]) unlink(SlotPath[i]);
  if (!Stopping) {
    Stopping = 1;
    WriteStopLine(sig);
  }
  // The handler was installed with SA_RESETHAND and the signal is blocked while it runs:
  // raised again, it takes its default action as soon as the handler returns, so the parent
  // sees the process ended by that signal.
  raise(sig);
}

// Puts the handler on every handled signal whose action is the default one. Checked again at
// every new temporary file, since the program may have changed an action in between; a
// signal that is ignored or handled elsewhere (a sanitizer's SIGSEGV handler) is left so.
void InstallHandlers() {
  if (ProgramName[0] == '\0') {
#if defined(__GLIBC__)
    const char* name = program_invocation_short_name;
#else
    const char* name = "";
#endif
    std::size_t used = 0;
    Append(ProgramName, sizeof ProgramName, used, name);
    ProgramName[used] = '\0';
  }
  const sigset_t& set = HandledSignals();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&set, sig) != 1) continue;
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
        old.sa_handler != SIG_DFL)
      continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = RemoveTemporariesAndStop;
    sa.sa_mask = set;
    sa.sa_flags = SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
  }
}

// The start of a run, as the programs check their outputs before any work: from here on a
// handled signal writes its line, also while no temporary file exists.
void StartWatchingSignals() {
  OutputsFinished = 0;
  InstallHandlers();
}

int Remember(const std::string& temp) {
  if (temp.size() >= static_cast<std::size_t>(kSlotPath)) return -1;
  InstallHandlers();
  for (int i = 0; i < kSlots; ++i) {
    if (SlotUsed[i]) continue;
    std::memcpy(SlotPath[i], temp.c_str(), temp.size() + 1);
    SlotUsed[i] = 1;
    return i;
  }
  return -1;
}

void Release(int slot) {
  if (slot >= 0) SlotUsed[slot] = 0;
}

// Holds back the whole set of handled signals while it lives.
class SignalsHeld {
 public:
  SignalsHeld() { sigprocmask(SIG_BLOCK, &HandledSignals(), &old_); }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// ---------------------------------------------------------------------------------------
// Where an output goes, shared by the early check and the writer so that both agree.

// A regular file (or a name that does not exist yet) goes through a temporary file; anything
// else is written in place.
struct Destination {
  bool inPlace = false;
  bool exists = false;   // the file that receives the data exists
  struct stat st {};     // ... and its status then
  std::string target;    // that file (symbolic links followed)
  std::string folder;    // its folder and name
  std::string name;
};

Destination Resolve(const std::string& path) {
  Destination d;
  d.exists = stat(path.c_str(), &d.st) == 0;
  if ((d.exists && !S_ISREG(d.st.st_mode)) || WrittenInPlace(path)) {
    // A device, pipe or the like (also /dev/stdout and /proc/self/fd/N, whatever they lead
    // to): written in place, through the name as given.
    d.inPlace = true;
    d.target = path;
    return d;
  }
  // The existing file the links lead to, or the place where a link that leads nowhere yet
  // (or the name itself) creates it.
  char real[PATH_MAX];
  if (d.exists && realpath(path.c_str(), real) != nullptr) {
    d.target = real;
  } else {
    d.target = FollowLinks(path);
    d.exists = stat(d.target.c_str(), &d.st) == 0;
  }
  SplitPath(d.target, d.folder, d.name);
  return d;
}

std::size_t NameMax(const std::string& folder) {
  const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
  return nameMax > 0 ? static_cast<std::size_t>(nameMax) : 255;
}

// The pattern of the temporary file for mkostemp: "<name>.partial-XXXXXX" beside the target,
// the name shortened so that the whole still fits in a folder entry.
std::string TemporaryPattern(const Destination& d) {
  const std::string suffix = ".partial-XXXXXX";
  std::string name = d.name;
  const std::size_t nameMax = NameMax(d.folder);
  if (name.size() + suffix.size() > nameMax) name.resize(nameMax - suffix.size());
  return Join(d.folder, name + suffix);
}

// Creates a temporary file from `pattern` (which receives the name) and registers it for
// removal by a signal, with the signals held in between so that none can leave it behind.
// The descriptor, or -1 with errno set.
int CreateTemporary(std::string& pattern, int& slot) {
  SignalsHeld held;
  const int fd = mkostemp(&pattern[0], O_CLOEXEC);
  if (fd >= 0) slot = Remember(pattern);
  return fd;
}

// True when this process may replace files of other users in a sticky folder (the
// CAP_FOWNER capability, which root normally holds).
bool MayReplaceOthersFiles() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return geteuid() == 0;
  char line[256];
  bool found = false, has = false;
  while (!found && std::fgets(line, sizeof line, status) != nullptr) {
    unsigned long long caps = 0;
    if (std::sscanf(line, "CapEff: %llx", &caps) == 1) {
      found = true;
      has = (caps >> 3) & 1;  // CAP_FOWNER
    }
  }
  std::fclose(status);
  return found ? has : geteuid() == 0;
}

const char kFolderNotWritable[] = "its folder is not writable, so it cannot be replaced safely";
const char kOthersFileInStickyFolder[] =
    "it belongs to another user and its folder is sticky, so only that user may replace it";
const char kTemporaryNameTooLong[] =
    "the name of its temporary file would be longer than the system allows";

}  // namespace

bool SameFile(const std::string& a, const std::string& b) { return SameKey(KeyOf(a), KeyOf(b)); }

std::string FindOutputCollision(const std::vector<NamedFile>& inputs,
                                const std::vector<NamedFile>& outputs) {
  std::vector<FileKey> outKeys;
  for (const NamedFile& o : outputs) outKeys.push_back(KeyOf(o.path));
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outKeys[i].special) continue;
    for (const NamedFile& in : inputs) {
      const FileKey inKey = KeyOf(in.path);
      if (!inKey.exists || !SameKey(inKey, outKeys[i])) continue;
      return "The " + outputs[i].role + " " + outputs[i].path + " would overwrite the " + in.role +
             " " + in.path + "; nothing done.";
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (!SameKey(outKeys[j], outKeys[i])) continue;
      return "The " + outputs[i].role + " " + outputs[i].path + " and the " + outputs[j].role + " " +
             outputs[j].path + " name the same file; nothing done.";
    }
  }
  return std::string();
}

std::string OutputProblem(const std::string& path) {
  StartWatchingSignals();
  if (path.empty()) return Reason(ENOENT);
  const Destination d = Resolve(path);
  if (d.inPlace) {
    // Written through the name as given, nothing to replace: it must exist (the names of
    // open descriptors) or be a device, and be writable.
    if (!d.exists) return Reason(ENOENT);
    if (S_ISDIR(d.st.st_mode)) return Reason(EISDIR);
    if (access(path.c_str(), W_OK) != 0) return Reason(errno);
    return std::string();
  }
  if (d.name.empty()) return Reason(EISDIR);
  if (d.exists && access(d.target.c_str(), W_OK) != 0) return Reason(errno);
  if (d.target.size() >= PATH_MAX) return Reason(ENAMETOOLONG);
  std::string temp = TemporaryPattern(d);
  if (temp.size() >= PATH_MAX) return kTemporaryNameTooLong;
  // The writer's temporary file, created and removed at once: the folder takes it, and the
  // final name is never touched (a finished output of another run keeps it).
  int slot = -1;
  const int fd = CreateTemporary(temp, slot);
  if (fd < 0) {
    const int error = errno;
    if (d.exists && (error == EACCES || error == EPERM)) return kFolderNotWritable;
    return Reason(error);
  }
  close(fd);
  unlink(temp.c_str());
  Release(slot);
  // The name the rename will take must fit too (the temporary name is shortened to fit).
  if (!d.exists && d.name.size() > NameMax(d.folder)) return Reason(ENAMETOOLONG);
  // In a sticky folder (/tmp) only the owner of a file, the owner of the folder or a process
  // with CAP_FOWNER may rename over the file.
  struct stat folder;
  if (d.exists && stat(d.folder.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
      d.st.st_uid != geteuid() && folder.st_uid != geteuid() && !MayReplaceOthersFiles())
    return kOthersFileInStickyFolder;
  return std::string();
}

const std::string& LastOutputError() { return LastError; }

// ---------------------------------------------------------------------------------------

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path) {
  Discard();
  path_ = path;
  error_.clear();
  LastError.clear();
  stream_.clear();
  if (path.empty()) {
    Fail(ENOENT);
    return false;
  }
  const Destination d = Resolve(path);
  target_ = d.target;
  if (d.inPlace) {
    // A folder fails here.
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      Fail(errno);
      return false;
    }
    return true;
  }
  if (d.name.empty()) {
    Fail(EISDIR);
    return false;
  }
  // A folder where the temporary file cannot be created fails here, also for an existing
  // file that could be rewritten in place: that would lose its old content to any failure
  // or signal during the writing (OutputProblem refuses such outputs before the work).
  std::string temp = TemporaryPattern(d);
  fd_ = CreateTemporary(temp, slot_);
  if (fd_ < 0) {
    Fail(errno);
    return false;
  }
  temp_ = temp;
  if (d.exists) {
    // The replaced file's owner and group, where the process may give them (root may; a
    // normal user may only pick one of its own groups, and otherwise the file becomes
    // theirs, as any file they write). Before the mode: a change of owner clears set-id bits.
    const int chowned = fchown(fd_, d.st.st_uid, d.st.st_gid);
    (void)chowned;
  }
  const mode_t mode = d.exists ? (d.st.st_mode & 0777) : NewFileMode();
  if (fchmod(fd_, mode) != 0) {
    Fail(errno);
    Discard();
    return false;
  }
  return true;
}

bool OutputFile::Write(const void* data, std::size_t bytes) {
  if (fd_ < 0 || !error_.empty()) return false;
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const std::size_t part = bytes < (std::size_t(1) << 30) ? bytes : (std::size_t(1) << 30);
    if (buffer_.sputn(p, static_cast<std::streamsize>(part)) != static_cast<std::streamsize>(part))
      return false;
    p += part;
    bytes -= part;
  }
  return error_.empty();
}

bool OutputFile::WriteRaw(const char* data, std::size_t bytes) {
  if (fd_ < 0 || !error_.empty()) return false;
  while (bytes > 0) {
    const ssize_t n = ::write(fd_, data, bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return false;
    }
    if (n == 0) {
      Fail(EIO);
      return false;
    }
    data += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

void OutputFile::Fail(int error) {
  if (error_.empty()) error_ = Reason(error);
  LastError = error_;
}

bool OutputFile::Buffer::Drain() {
  const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
  setp(data_, data_ + sizeof data_);
  return n == 0 || owner_.WriteRaw(data_, n);
}

int OutputFile::Buffer::overflow(int c) {
  if (!Drain()) return traits_type::eof();
  if (c != traits_type::eof()) {
    *pptr() = static_cast<char>(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize OutputFile::Buffer::xsputn(const char* s, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    std::streamsize room = epptr() - pptr();
    if (room == 0) {
      if (!Drain()) return done;
      room = epptr() - pptr();
    }
    const std::streamsize part = (n - done) < room ? (n - done) : room;
    std::memcpy(pptr(), s + done, static_cast<std::size_t>(part));
    pbump(static_cast<int>(part));
    done += part;
  }
  return done;
}

bool OutputFile::Finish() {
  if (fd_ < 0) {
    if (error_.empty()) Fail(EBADF);
    Discard();
    return false;
  }
  if (!buffer_.Drain() || stream_.bad()) {
    if (error_.empty()) Fail(EIO);
  }
  if (close(fd_) != 0 && error_.empty()) Fail(errno);
  fd_ = -1;
  if (!error_.empty()) {
    Discard();
    return false;
  }
  return true;
}

bool OutputFile::Commit() { return Finish() && CommitRename(); }

bool OutputFile::CommitRename() {
  if (temp_.empty()) return true;
  if (rename(temp_.c_str(), target_.c_str()) != 0) {
    Fail(errno);
    Discard();
    return false;
  }
  Release(slot_);
  slot_ = -1;
  temp_.clear();
  OutputsFinished = OutputsFinished + 1;
  return true;
}

void OutputFile::Discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  buffer_.Reset();
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
  Release(slot_);
  slot_ = -1;
}

bool OutputFile::CommitTogether(OutputFile& first, OutputFile& second) {
  const bool a = first.Finish();
  const bool b = second.Finish();
  if (!a || !b) {
    first.Discard();
    second.Discard();
    return false;
  }
  SignalsHeld held;
  if (!first.CommitRename()) {
    second.Discard();
    return false;
  }
  return second.CommitRename();
}

}  // namespace Orv
