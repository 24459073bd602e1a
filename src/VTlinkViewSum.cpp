// The BSD checksum of a file, the number that "sum -r" prints first, and the
// checksum text of a site's document store, which dates the link-view cache.
//
// No process-wide state.
#include "VTlinkView.h"

#include <cerrno>
#include <cstdint>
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
  // Kept in 16 bits, so that the rotation is one instruction and the sum
  // needs no mask: the loop runs at the speed of its two-step chain, which
  // on a store of hundreds of megabytes is most of the time of a link view.
  uint16_t s = 0;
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
      s = static_cast<uint16_t>((s >> 1) | (s << 15));
      s = static_cast<uint16_t>(s + buf[i]);
    }
    bytes += static_cast<unsigned long long>(n);
  }
  ::close(fd);
  sum = s;
  return true;
}

bool VTlvFileChecksum(const char *path, std::string &text) {
  text.clear();
  unsigned int sum;
  unsigned long long bytes;
  if (!VTlvBsdSum(path, sum, bytes)) return false;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05u", sum);
  text = buf;
  return true;
}

bool VTlvStoreChecksum(VTdb &db, std::string &text) {
  text.clear();
  if (db.dir == nullptr) return false;
  // Records written by this process may still sit in the store's cache:
  // the file on disk must be current before it is summed.
  db.VTsync(0);
  return VTlvFileChecksum(VTdbFileName(db.dir, 0).c_str(), text);
}
