// Output files of the three programs: a check, before any work, that no output replaces an
// input or another output and that every output can be created and later renamed into
// place; and a writer that makes an output appear only once it is complete.
//
// This unit depends on nothing but the C++ standard library and POSIX, so that the
// decimation program, which otherwise shares no code with the others, can link it too.
#pragma once

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace Orv {

// A file that a program reads or writes, with the words that name it in messages
// ("input mesh", "decimation matrix").
struct NamedFile {
  std::string role;
  std::string path;
};

// True when `a` and `b` name one file: for files that exist, the same device and inode
// (whatever the spelling, hard link or symbolic link); for files that do not exist yet,
// the same name in the same folder once symbolic links and ".." are resolved.
bool SameFile(const std::string& a, const std::string& b);

// Empty when no output names an input or another output. Otherwise one message line
// without a line end, for the first collision found:
//   "The <output role> <path> would overwrite the <input role> <path>; nothing done."
//   "The <output role> <path> and the <output role> <path> name the same file; nothing done."
// Inputs that do not exist are skipped (nothing of theirs can be lost; their reader says
// what is wrong). A device, pipe or socket (/dev/null, a terminal) may be named any number of
// times: it is written in place and nothing in it is replaced.
std::string FindOutputCollision(const std::vector<NamedFile>& inputs,
                                const std::vector<NamedFile>& outputs);

// Empty when `path` can be written as an output; otherwise the reason, in the system's
// words where there are some ("No such file or directory", "File name too long", "Is a
// directory", "Permission denied"). To find out, the temporary file the writer will use
// ("<name>.partial-XXXXXX" in the same folder) is created and removed at once; the name
// itself is never created, truncated or removed, so a finished output of another run of the
// same name is safe. An existing file is refused, before any work, when it could only be
// rewritten in place or its replacement would fail after the work:
//   "its folder is not writable, so it cannot be replaced safely"
//   "it belongs to another user and its folder is sticky, so only that user may replace it"
//   "the name of its temporary file would be longer than the system allows" (also for a new name)
// Devices, pipes and the names of open descriptors are only checked for writing.
//
// The programs call this before any work, so it also starts the signal watch of the run
// (see OutputFile): from the first call on, a terminating signal at any point of the run
// removes the temporary files, writes one line to standard error and ends the process.
std::string OutputProblem(const std::string& path);

// The reason why the most recently opened OutputFile of this process failed ("" when it has
// not failed), for callers of writers that report only success or failure.
const std::string& LastOutputError();

// One output file. A regular file (or a name that does not exist yet) is written to a
// temporary file "<name>.partial-XXXXXX" in the same folder and renamed over the name by
// Commit, so the name holds either its old content or the complete new one. A symbolic
// link is followed: the file it points to is replaced and the link stays. Devices, pipes
// and other special files, and the names of open descriptors (/dev/stdout, /dev/fd/N,
// /proc/...), are written directly, as they cannot be renamed over.
//
// A replaced file keeps its permission bits, and its owner and group where the process may
// give them (as root; a normal user's file is theirs, in a group of theirs); a new one gets
// 0666 less the umask. An output whose temporary file cannot be created fails to open with
// the system's reason; nothing is ever rewritten in place but devices and the like.
//
// Signals: every signal whose default action ends the process and that may be caught (HUP,
// INT, QUIT, ILL, TRAP, ABRT, BUS, FPE, USR1, SEGV, USR2, PIPE, ALRM, TERM, STKFLT, XCPU,
// XFSZ, VTALRM, PROF, IO, PWR, SYS and the real-time signals) is taken over while its action
// is the default one (an ignored signal, or one handled elsewhere such as a sanitizer's
// SIGSEGV, is left so) from the first OutputProblem or temporary file on. It removes every
// temporary file, writes one line to standard error built without allocation,
//   "<program>: stopped by signal SIGXCPU; every output was left as it was."
// or, once some output of the run has been renamed into place,
//   "<program>: stopped by signal SIGXCPU; the outputs finished before it are complete,
//    every other one was left as it was."
// and ends the process by the same signal with its default action. A process killed
// outright (SIGKILL) leaves the temporary file, whose name says that it is partial.
// The data is not forced to the disk (no fsync): the aim is that an interrupted process
// never leaves a truncated file, not to survive a power cut.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an output that was not committed is discarded
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output `path`. False (with Error()) when it cannot be created.
  bool Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }

  // Appends bytes; false (with Error()) once any write has failed.
  bool Write(const void* data, std::size_t bytes);
  // A stream over Write, for writers that format into a std::ostream.
  std::ostream& Stream() { return stream_; }

  // Writes what is buffered, closes the file and renames the temporary file into place.
  // False (with Error()) when anything failed; the temporary file is then removed and the
  // name keeps what it held before.
  bool Commit();
  // Drops the output: the temporary file is removed, the name keeps what it held before.
  void Discard();

  // "<reason>" of the first failure, in the system's words; empty while all is well.
  const std::string& Error() const { return error_; }
  // The path as given to Open.
  const std::string& Path() const { return path_; }

  // Commits both outputs with the whole set of handled signals held back between the two
  // renames, so that a signal leaves both names as they were or both complete (an Analyze
  // pair).
  static bool CommitTogether(OutputFile& first, OutputFile& second);

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(OutputFile& owner) : owner_(owner) { setp(data_, data_ + sizeof data_); }
    bool Drain();
    void Reset() { setp(data_, data_ + sizeof data_); }

   protected:
    int overflow(int c) override;
    int sync() override { return Drain() ? 0 : -1; }
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    OutputFile& owner_;
    char data_[1 << 16];
  };

  bool WriteRaw(const char* data, std::size_t bytes);
  void Fail(int error);
  // Writes what is buffered and closes the file; on failure the output is discarded.
  bool Finish();
  bool CommitRename();

  std::string path_;     // as given
  std::string target_;   // the file that receives the data (symbolic links followed)
  std::string temp_;     // the temporary file; empty when writing directly
  int fd_ = -1;
  int slot_ = -1;        // entry in the table of temporary files that signals remove
  std::string error_;
  Buffer buffer_{*this};
  std::ostream stream_{&buffer_};
};

}  // namespace Orv
