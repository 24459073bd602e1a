// Temporary directories for tests: a fresh directory made with mkdtemp in
// $TMPDIR (or /tmp when that is unset or empty), removed with everything in
// it when the object is destroyed.
#ifndef VT_TEST_TEMP_DIR_H
#define VT_TEST_TEMP_DIR_H

#include <string>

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
