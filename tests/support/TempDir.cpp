// Temporary directories for tests (see TempDir.h).
#include "TempDir.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

std::string tempRoot() {
  const char *tmp = getenv("TMPDIR");
  return tmp != nullptr && *tmp ? tmp : "/tmp";
}

int tempFile(const std::string &prefix, std::string *name) {
  std::string tmpl = tempRoot() + "/" + prefix + "XXXXXX";
  int fd = mkstemp(&tmpl[0]);
  if (fd >= 0) *name = tmpl;
  return fd;
}

TempDir::TempDir(const std::string &prefix) {
  std::string tmpl = tempRoot() + "/" + prefix + "XXXXXX";
  if (mkdtemp(&tmpl[0]) == nullptr) throw std::runtime_error("mkdtemp failed for " + tmpl);
  // Resolved, so that names the library forms from it compare equal.
  path_ = std::filesystem::canonical(tmpl).string();
}

TempDir::~TempDir() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) && strncmp(cwd, path_.c_str(), path_.size()) == 0 &&
      (cwd[path_.size()] == '\0' || cwd[path_.size()] == '/')) {
    if (chdir("/") != 0) { /* nothing better to do */
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}
