// Running external programs.
//
// Every program that the library runs (the RCS tools, the checkers, the
// commands of exec directives, the file tools) goes through this module.
// Programs are started with an argument vector, never through a shell, so
// that every value reaches the program as one unchanged argument whatever
// characters it holds.  Redirections are done here, not by a shell.
//
// Private to the library.
#ifndef VT_SPAWN_H
#define VT_SPAWN_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Where a child's standard stream goes.
struct VTspawnStream {
  enum Kind {
    Null,       // /dev/null
    Inherit,    // the caller's own stream (stdout/stderr are flushed first)
    File,       // the file `path`: read for stdin; created/truncated for output
    Append,     // output only: the file `path`, created if needed, appended to
    Descriptor  // the caller's open descriptor `fd` (kept open and owned by the
                // caller); no name is opened, so a file made with mkstemp is
                // used without opening its name a second time
  };
  Kind kind = Null;
  std::string path;
  int fd = -1;

  static VTspawnStream null() { return VTspawnStream(); }
  static VTspawnStream inherit() {
    VTspawnStream s;
    s.kind = Inherit;
    return s;
  }
  static VTspawnStream file(const std::string &p) {
    VTspawnStream s;
    s.kind = File;
    s.path = p;
    return s;
  }
  static VTspawnStream append(const std::string &p) {
    VTspawnStream s;
    s.kind = Append;
    s.path = p;
    return s;
  }
  // Requires: d > 2 (a standard descriptor could be replaced by another
  // redirection before it is copied).
  static VTspawnStream descriptor(int d) {
    VTspawnStream s;
    s.kind = Descriptor;
    s.fd = d;
    return s;
  }
};

struct VTspawnOptions {
  VTspawnStream in;       // default: /dev/null
  VTspawnStream out;      // default: /dev/null (ignored by VTspawnCapture)
  VTspawnStream err;      // default: /dev/null
  bool errToOut = false;  // send stderr wherever stdout goes
  std::string dir;        // working directory of the child; empty: ours
  // Variables set (or replaced) in the child's environment, "NAME=value".
  std::vector<std::string> env;
};

// Runs argv[0] (an absolute path, or a name looked up in PATH when it holds
// no "/") with the arguments argv[1..], and waits for it.
// Returns the child's exit status (0..255), 128+N when it was killed by
// signal N, or -1 when it could not be started (no program, a redirection
// file could not be opened, no memory).  errno is kept from the failure.
int VTspawnRun(const std::vector<std::string> &argv, const VTspawnOptions &opts = VTspawnOptions());

// Like VTspawnRun, and collects the child's standard output in *out (which
// is cleared first).  At most `maxBytes` are kept; the rest of the output is
// read and discarded so that the child never blocks on a full pipe.
// *truncated, when not null, is set to whether anything was discarded.
int VTspawnCapture(const std::vector<std::string> &argv, std::string *out,
                   size_t maxBytes = static_cast<size_t>(-1),
                   const VTspawnOptions &opts = VTspawnOptions(), bool *truncated = nullptr);

// `name` as a program's file-name argument: a name that begins with "-"
// gets "./" in front, so that it names the same file and cannot be taken
// for an option.
std::string VTspawnFileArg(const char *name);

// True when `path` names an executable regular file.
bool VTspawnIsExecutable(const std::string &path);

#endif
