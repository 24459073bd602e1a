// Form tokens (see WebToken.h).  HMAC-SHA256 comes from OpenSSL's
// libcrypto rather than our own hash code.
#include "WebToken.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace {

// Keeps one secret for a site on disk and derives a user's form token from it. webLoadSecret tries
// readSecret first, creates the file when that finds none it can open, and then reads it back
// through the same checks. webToken depends only on the secret and the user, so webTokenValid
// computes the token anew and compares; no list of issued tokens is kept.
std::string hex(const unsigned char *b, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  return s;
}

bool readSecret(const std::string &file, std::string *secret, std::string *why) {
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // The cause stays empty here, unlike in the failures below; webLoadSecret uses this to tell a
  // file that did not open from one that is unacceptable.
  if (fd < 0) return false;
  struct stat st;
  char buf[80];
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0)
    n = read(fd, buf, sizeof buf);
  else
    *why = "the site's form secret is readable by others than its owner: " + file;
  close(fd);
  // 64 digits and a line feed make 65 bytes. When the file checks failed n is still -1, and the
  // cause they set is kept.
  if (n < 65) {
    if (why->empty()) *why = "the site's form secret is unreadable: " + file;
    return false;
  }
  secret->assign(buf, 64);
  for (char c : *secret)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      *why = "the site's form secret is damaged: " + file;
      return false;
    }
  return true;
}

}  // namespace

bool webLoadSecret(const std::string &cfgDir, std::string *secret, std::string *why) {
  std::string file = cfgDir + "/web.secret";
  why->clear();
  if (readSecret(file, secret, why)) return true;
  // An existing file that was opened but found unacceptable is reported, not replaced.
  if (!why->empty() && access(file.c_str(), F_OK) == 0) return false;
  unsigned char raw[32];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    *why = "no random bytes for the site's form secret";
    return false;
  }
  std::string text = hex(raw, sizeof raw) + "\n";
  // Written under a temporary name and linked into place, so that two
  // first requests at once agree on one secret and nobody reads half of it.
  std::string tmp = file + ".XXXXXX";
  int fd = mkstemp(&tmp[0]);
  if (fd < 0) {
    *why = "the site's form secret cannot be created in " + cfgDir + ": " + strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, 0600) == 0 &&
            write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = fsync(fd) == 0 && ok;
  close(fd);
  // link fails with EEXIST where rename would replace the file, so the first writer wins. The
  // loser takes that as success, and readSecret below gives it the winner's secret.
  if (ok && link(tmp.c_str(), file.c_str()) != 0 && errno != EEXIST) ok = false;
  unlink(tmp.c_str());
  why->clear();
  if (!ok || !readSecret(file, secret, why)) {
    if (why->empty()) *why = "the site's form secret cannot be written: " + file;
    return false;
  }
  return true;
}

std::string webToken(const std::string &secret, const std::string &user) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  std::string msg = "vtweb form\n" + user;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char *>(msg.data()), msg.size(), mac, &len);
  return hex(mac, len);
}

bool webTokenValid(const std::string &secret, const std::string &user, const std::string &token) {
  if (user.empty() || secret.empty()) return false;
  std::string want = webToken(secret, user);
  // CRYPTO_memcmp compares a fixed number of bytes, so the lengths must agree first.
  if (token.size() != want.size()) return false;
  return CRYPTO_memcmp(want.data(), token.data(), want.size()) == 0;
}
