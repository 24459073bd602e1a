// Shared pieces of the version-control functions (VTvcs.h): where the RCS
// tools are, the process login they run under, how a tool is started, the
// name limits, temporary files and the RCS directory.
//
// Private to the library.  Process-wide state: the login buffer only (see
// processLogin); it is filled once and never changed, and is not guarded for
// threads, like the rest of the module.
#ifndef VT_VCS_TOOLS_H
#define VT_VCS_TOOLS_H

#include <string>
#include <vector>

#include "VTspawn.h"

namespace vtvcs {

// The buffers of the version-control module hold names of at most
// kNameMax - 1 bytes; longer names are refused, never cut.
constexpr size_t kNameMax = 1024;
// Size of the login and site-user name buffers; a name is 1 to
// kUserMax - 2 bytes long.
constexpr size_t kUserMax = 256;

// The full name of RCS tool `tool` ("rcs", "co", ...): in the directory named
// by VT_RCS_DIR when that is set and not empty, otherwise in the directory
// found when the library was configured.
std::string toolPath(const char *tool);

// The process login: empty until VTvcsOk has found it.  The pointer stays
// valid for the life of the process.
const char *processLogin();

// Looks the login of the effective user up in the user database and keeps
// it, unless one is kept already.  Leaves the login empty when there is
// none or it would not fit the buffer.
void fillLogin();

// Runs RCS tool `tool` with `args`, standard input from /dev/null, the given
// output and error streams, and LOGNAME set to the process login.
// Returns the tool's exit status, or -1 when it could not be started.
int runTool(const char *tool, const std::vector<std::string> &args, const VTspawnStream &out,
            const VTspawnStream &err);

// Runs the program `path` (a fixed system tool such as /bin/mv) like
// runTool, without changing the environment.
int runProgram(const std::string &path, const std::vector<std::string> &args,
               const VTspawnStream &out, const VTspawnStream &err);

// Creates a fresh file in directory `dir` exclusively (mkstemp), with the
// name prefix `prefix`, mode 0600, close-on-exec, on a descriptor above 2.
// Returns the descriptor and sets *name, or returns -1.
int makeTempFile(const std::string &dir, const char *prefix, std::string *name);

// The directory part of `name` as dirname gives it ("." for a bare name,
// "/" for a name directly below the root).
std::string dirName(const std::string &name);

// The last component of `name` as basename gives it.
std::string baseName(const std::string &name);

// Makes sure the directory `dir` is searchable, running "mkdir -p" when it
// is not.  Returns false when mkdir could not be started or the directory is
// still not searchable afterwards.
bool makeDirectory(const std::string &dir);

// While alive, holds an exclusive flock on the directory of the working
// file `fname`: the lock check and the RCS command that follows it (a
// lock, a check-in) happen as one step for every process that takes it,
// so that of two users racing for a lock exactly one gets it, and a save
// cannot release a lock taken after its check.  A process holding the
// lock of a directory may take it again (nothing more happens), so that a
// caller can hold it around a function that takes it too.  No database
// file is ever opened while it is held, so that it never waits on a
// process that holds the database and waits for it.  Held is false when
// the directory cannot be opened or locked; the caller goes on unlocked.
class DirLock {
 public:
  explicit DirLock(const char *fname);
  ~DirLock();
  DirLock(const DirLock &) = delete;
  DirLock &operator=(const DirLock &) = delete;
  bool held() const { return fd_ >= 0 || nested_; }

 private:
  std::string dir_;
  int fd_ = -1;
  bool nested_ = false;
};

// Cleans up after a check-in that died (kill -9, a crash) in the folder of
// the working file `fname`, under the folder's DirLock: gives back the RCS
// lock it had taken (not one held before it began) and removes its
// temporary files.  Cheap when there is nothing to clean: one open().
void cleanUpDeadCheckIn(const char *fname);

// Whether the RCS file of `fname` may be handed to the RCS tools: it is
// either absent or a regular file.  A FIFO or a device in its place would
// keep a tool waiting for ever.
bool rcsFileUsable(const char *fname);

// Reads the whole of the open file `fd` from its start into a new text,
// cut at its first NUL byte.  Returns null when it cannot be read.
char *readAll(int fd);

// Which stream of a tool captureTool() keeps; the other goes to /dev/null.
enum class Captured { output, errors };

// Runs RCS tool `tool` with `args` as runTool does and puts what it wrote on
// the stream `which` in *text (a new text the caller frees, cut at its
// first NUL byte; null when it cannot be read).  The text passes through a
// temporary file that is unlinked as soon as it is made, so a process that
// dies meanwhile leaves nothing behind.  *status receives the tool's exit
// status (-1: it could not be started).  Returns false, with *text null and
// the tool not run, when no temporary file can be made.
bool captureTool(const char *tool, const std::vector<std::string> &args, Captured which,
                 int *status, char **text);

}  // namespace vtvcs

#endif
