// The repair marker and the seal of a store file (see DBapiMarks.h).
#include "DBapiMarks.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VTfileIO.h"

namespace {

const char kSealVersion[] = "seal 1";

std::string sealLine(const struct stat &st) {
  char buf[256];
  snprintf(buf, sizeof buf, "%s %llu %lld %lld %ld %lld %ld\n", kSealVersion,
           static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
           static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec),
           static_cast<long long>(st.st_ctim.tv_sec), static_cast<long>(st.st_ctim.tv_nsec));
  return buf;
}

// Forces the directory that holds `file` to the disk, so that a file just
// made in it (or removed from it) stays made after a power failure.
bool syncDirectoryOf(const std::string &file) {
  size_t slash = file.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync folders
  close(fd);
  return ok;
}

}  // namespace

std::string DBapiMarkerName(const std::string &store) { return store + ".dirty"; }

std::string DBapiSealName(const std::string &store) { return store + ".seal"; }

bool DBapiMarkerExists(const std::string &store) {
  struct stat st;
  return lstat(DBapiMarkerName(store).c_str(), &st) == 0 || errno != ENOENT;
}

bool DBapiWriteMarker(const std::string &store) {
  std::string name = DBapiMarkerName(store);
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  static const char kText[] = "a process is changing this store, or stopped while it did\n";
  bool ok = VTwriteAll(fd, kText, sizeof kText - 1) && fsync(fd) == 0;
  close(fd);
  return ok && syncDirectoryOf(name);
}

void DBapiRemoveMarker(const std::string &store) { unlink(DBapiMarkerName(store).c_str()); }

bool DBapiSealMatches(const std::string &store, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  int sfd = VTopenRegular(DBapiSealName(store).c_str(), O_CLOEXEC);
  if (sfd < 0) return false;
  char buf[256];
  size_t got = VTreadUpTo(sfd, buf, sizeof buf - 1);
  close(sfd);
  buf[got] = '\0';
  return sealLine(st) == buf;
}

void DBapiWriteSeal(const std::string &store, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  std::string name = DBapiSealName(store);
  // One fixed name will do: only the holder of the store's lock writes the
  // seal, and a file that a killed process left there is simply written
  // over by the next one.
  std::string tmp = name + ".new";
  int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                 0644);
  if (out < 0) return;
  fchmod(out, 0644);  // every user of the site may read it, as the store
  std::string line = sealLine(st);
  bool ok = VTwriteAll(out, line.data(), line.size());
  ok = close(out) == 0 && ok;
  if (!ok || rename(tmp.c_str(), name.c_str()) != 0) unlink(tmp.c_str());
}

void DBapiRemoveSeal(const std::string &store) { unlink(DBapiSealName(store).c_str()); }
