// Whole-file reads and complete writes (see VTfileIO.h).
#include "VTfileIO.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool VTwriteAll(int fd, const char *data, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a refusal too; going on after it could loop forever without progress.
    if (n <= 0) return false;
    // A write may take only a part: of 10 bytes with 4 accepted, the next round offers the
    // remaining 6.
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool VTcopyAll(int to, int from) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!VTwriteAll(to, buf, static_cast<size_t>(n))) return false;
  }
}

size_t VTreadUpTo(int fd, char *buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both stop here, so a short count alone does not tell the caller
    // which it was.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

int VTopenRegular(const char *name, int flags) {
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | flags);
  if (fd < 0) return -1;
  struct stat st;
  // The check is made on the open descriptor, not on the name, so it holds for the very file that
  // will be read even if the name is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    // Set after close(), which may change errno itself.
    errno = EINVAL;
    return -1;
  }
  // Reads of a regular file never wait anyway; the flag goes so that the
  // descriptor behaves as an ordinary one wherever it is handed on.
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

bool VTisRegularFile(const char *name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

bool VTreadFile(const char *name, std::string *out) {
  out->clear();
  int fd = VTopenRegular(name, O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // The size is only a hint to save reallocations; the loop below reads to the end, whatever size
  // was reported.
  if (fstat(fd, &st) == 0 && st.st_size > 0) out->reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

std::string VTtempDir() {
  const char *dir = getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}
