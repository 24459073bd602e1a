// Temporary directories and files for tests, in $TMPDIR (or /tmp when that
// is unset or empty): a fresh directory made with mkdtemp, removed with
// everything in it when the object is destroyed, and single scratch files.
// Tests of several checkouts run at the same time on one machine: every
// scratch name comes from here, never from a fixed place.
#ifndef VT_TEST_TEMP_DIR_H
#define VT_TEST_TEMP_DIR_H

#include <string>

// The directory for scratch files: $TMPDIR, or /tmp.
std::string tempRoot();

// Makes a fresh file "<tmp>/<prefix>XXXXXX" with mkstemp and returns its
// descriptor, open for reading and writing, with its name in *name; the
// caller closes and unlinks it.  -1 when it cannot.
int tempFile(const std::string &prefix, std::string *name);

class TempDir {
 public:
  // Makes "<tmp>/<prefix>XXXXXX" (mode 0700, as mkdtemp leaves it); path()
  // is its resolved name.  Throws std::runtime_error when it cannot.
  explicit TempDir(const std::string &prefix = "vttest.");
  // Removes the directory and all below it, leaving it first if it is (or
  // holds) the working directory.
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  // The name `name` inside the directory.
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

#endif
