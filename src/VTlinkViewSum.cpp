// The BSD checksum of a file, the number that "sum -r" prints first, and the
// checksum text of a site's document store, which dates the link-view cache.
//
// No process-wide state.
#include "VTlinkView.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "VTdb.h"
#include "VTdbPriv.h"
#include "VTfileIO.h"

bool VTlvBsdSum(const char *path, unsigned int &sum, unsigned long long &bytes) {
  sum = 0;
  bytes = 0;
  int fd = VTopenRegular(path, O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char buf[65536];
  unsigned int s = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      // Rotate the 16-bit sum right by one bit, then add the byte.
      s = (s >> 1) + ((s & 1) << 15);
      s = (s + buf[i]) & 0xffff;
    }
    bytes += static_cast<unsigned long long>(n);
  }
  ::close(fd);
  sum = s;
  return true;
}

bool VTlvStoreChecksum(VTdb &db, std::string &text) {
  text.clear();
  if (db.dir == nullptr) return false;
  // Records written by this process may still sit in the store's cache:
  // the file on disk must be current before it is summed.
  db.VTsync(0);
  unsigned int sum;
  unsigned long long bytes;
  if (!VTlvBsdSum(VTdbFileName(db.dir, 0).c_str(), sum, bytes)) return false;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05u", sum);
  text = buf;
  return true;
}
