// VTdb: the link view's text, its cache vtdb.lv and the two entry points.
//
// The cache holds the last whole-site view, dated by the checksum of the
// document store file vtdb.tr.  It is written to a fresh file beside
// vtdb.lv and renamed over it once the view is complete, so a process that
// reads the cache while another one rebuilds it, or after a build that
// failed half way, sees a whole view or none.  The cache has no lock of its
// own: it is rewritten only by a process that holds the link store's lock.
//
// No process-wide state; the umask is read (by setting it and putting it
// back at once) when a cache file is made.
#include "VTlinkView.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "VTdb.h"
#include "VTdbPriv.h"
#include "VTfileIO.h"
#include "VTstatus.h"

namespace {

const size_t kPiece = 65536;  // bytes of node lines written at a time

std::string cacheName(const char *dir) {
  return std::string(dir != nullptr ? dir : "") + "/" VT_LV_CACHE_NAME;
}

std::string cacheName(const VTdb &db) { return cacheName(db.dir); }

// vtdb.lv opened for reading at its start; null when it cannot be.
FILE *openCacheFile(const VTdb &db) {
  int fd = VTopenRegular(cacheName(db).c_str(), O_CLOEXEC);
  FILE *in = fd >= 0 ? fdopen(fd, "r") : nullptr;
  if (in == nullptr && fd >= 0) ::close(fd);
  return in;
}

}  // namespace

void VTlvRemoveCache(const char *dir) { unlink(cacheName(dir).c_str()); }

// ---- Cache file ----

void VTlinkViewCacheOpen(VTdb &db, VTlinkViewCacheWriter &w, const VTlvChecksum &known,
                         bool later) {
  w.tmpName.clear();
  w.sumLater = false;
  db.lvCache = nullptr;
  if (db.dir == nullptr) return;
  std::string name = cacheName(db) + ".XXXXXX";
  int fd = mkstemp(&name[0]);
  if (fd < 0) return;
  // The cache is read by every user of the site, as a file made by fopen
  // would be: 0666 less the umask.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  FILE *f = fdopen(fd, "w");
  if (f == nullptr) {
    ::close(fd);
    unlink(name.c_str());
    return;
  }
  w.tmpName = name;
  db.lvCache = f;
  std::string sum;
  if (later && !known.taken) {
    w.sumLater = true;
    std::fprintf(f, VT_LV_CHECKSUM_FMT, "00000");
  } else if (known.taken ? known.ok && !(sum = known.text).empty() : VTlvStoreChecksum(db, sum)) {
    std::fprintf(f, VT_LV_CHECKSUM_FMT, sum.c_str());
  }
}

namespace {

// Puts the sum `late` in the place of the stand-in that the checksum line
// of the cache `f` holds ("-99 " and five digits).
bool fillLateSum(FILE *f, const VTlvChecksum *late) {
  if (late == nullptr || !late->ok || late->text.size() != 5) return false;
  if (std::fflush(f) != 0) return false;
  const off_t at = 4;  // after "-99 "
  return pwrite(fileno(f), late->text.data(), 5, at) == 5;
}

}  // namespace

bool VTlinkViewCacheClose(VTdb &db, VTlinkViewCacheWriter &w, bool keep, const VTlvChecksum *late) {
  if (db.lvCache == nullptr) return false;
  bool ok = std::ferror(db.lvCache) == 0;
  if (keep && ok && w.sumLater) ok = fillLateSum(db.lvCache, late);
  ok = std::fclose(db.lvCache) == 0 && ok;
  db.lvCache = nullptr;
  const bool kept = keep && ok && std::rename(w.tmpName.c_str(), cacheName(db).c_str()) == 0;
  if (!kept) unlink(w.tmpName.c_str());
  w.tmpName.clear();
  return kept;
}

unsigned long long VTlvCopyPaced(FILE *in, FILE *out, bool pace) {
  char buf[8193];
  VTdbPacer pacer;
  unsigned long long total = 0;
  size_t n;
  while ((n = std::fread(buf, 1, 8192, in)) > 0) {
    std::fwrite(buf, 1, n, out);
    total += n;
    if (pace) pacer.wrote(n);
  }
  return total;
}

FILE *VTlvOpenCache(VTdb &db, VTlvChecksum *sum) {
  if (db.dir == nullptr || access(VTdbFileName(db.dir, 0).c_str(), F_OK) != 0) return nullptr;
  // The cache's own line is read before the document store is summed: the
  // sum reads the whole store, and a cache that is missing or carries no
  // checksum fails whatever the sum is.
  FILE *in = openCacheFile(db);
  if (in == nullptr) return nullptr;
  char line[1024];
  long long cached = 0;
  // strtoll saturates, so a checksum line with a huge number never matches.
  if (std::fgets(line, sizeof line, in) != nullptr && std::strlen(line) >= 4 &&
      std::strncmp(line, "-99", 3) == 0)
    cached = std::strtoll(line + 3, nullptr, 10);
  if (cached < 1) {
    std::fclose(in);
    return nullptr;
  }
  VTlvChecksum own;
  if (sum == nullptr) sum = &own;
  sum->taken = true;
  sum->ok = VTlvStoreChecksum(db, sum->text);
  long long current = sum->ok ? std::strtoll(sum->text.c_str(), nullptr, 10) : 0;
  if (current <= 0 || cached != current) {
    std::fclose(in);
    return nullptr;
  }
  return in;
}

FILE *VTlvOpenView(VTdb &db, const char *siteAddr, const char *homeText, int threads) {
  VTlvChecksum sum;
  if (FILE *in = VTlvOpenCache(db, &sum)) {
    db.status = VT_OK;
    return in;
  }
  if (VTlinkViewBuildView(db, nullptr, nullptr, siteAddr, homeText, false, &sum, threads) != 0)
    return nullptr;
  // The view just built, read back from the cache it became.  Its
  // checksum line is not tested: the sum was taken for this very view,
  // and summing the store again would cost as much as the first time.  A
  // view another process renamed over it since is a whole view too.
  FILE *in = openCacheFile(db);
  if (in == nullptr) {
    db.status = VT_ENOWRITE;
    return nullptr;
  }
  // The checksum line is missing when the store could not be summed.
  char line[1024];
  if (std::fgets(line, sizeof line, in) == nullptr || std::strncmp(line, "-99", 3) != 0)
    std::rewind(in);
  return in;
}

int VTlinkViewCheckCache(VTdb &db, FILE *fp, bool pace, VTlvChecksum *sum) {
  FILE *in = VTlvOpenCache(db, sum);
  if (in == nullptr) return -1;
  if (fp == nullptr) {
    std::fclose(in);
    return -1;
  }
  VTlvCopyPaced(in, fp, pace);
  std::fclose(in);
  return 0;
}

// ---- Node lines ----

const char *VTlvNodeClass(VTdb &db, const char *path, size_t len, const char *type) {
  if (std::memchr(path, ':', len) != nullptr) return "host";
  if (path[len - 1] == '/') return "html";
  return db.VTgetHyperMime(type != nullptr ? type : db.VTgetMime(path));
}

VTlvLineWriter::VTlvLineWriter(VTdb &db, FILE *fp, const char *siteAddr)
    : db_(db), fp_(fp), addr_(siteAddr != nullptr ? siteAddr : "") {
  buf_.reserve(kPiece + 4096);
}

void VTlvLineWriter::node(int depth, std::string_view path, const char *cls, int kind) {
  // VT_LV_NODE_FMT, put together by hand.
  const bool external = path.find(':') != std::string_view::npos;
  char num[16];
  buf_.append(num, static_cast<size_t>(std::to_chars(num, num + sizeof num, depth).ptr - num));
  buf_ += ' ';
  if (!external) buf_.append(addr_.data(), addr_.size());
  buf_.append(path.data(), path.size());
  buf_ += " 0 ";
  buf_ += cls;
  buf_ += ' ';
  buf_ += external ? "external" : kind != 0 ? "orphan" : "main";
  buf_ += " statsbase\n";
  if (buf_.size() >= kPiece) flush();
}

void VTlvLineWriter::flush() {
  if (buf_.empty()) return;
  if (fp_ != nullptr) std::fwrite(buf_.data(), 1, buf_.size(), fp_);
  if (db_.lvCache != nullptr) std::fwrite(buf_.data(), 1, buf_.size(), db_.lvCache);
  buf_.clear();
}

// ---- Members of VTdb ----

int VTdb::VTcheckHyperTreeCache(FILE *fp) { return VTlinkViewCheckCache(*this, fp, true); }

FILE *VTdb::VTopenHyperTreeCache() { return VTlvOpenCache(*this); }

FILE *VTdb::VTopenHyperTree(const char *siteAddr, const char *homeText, int threads) {
  return VTlvOpenView(*this, siteAddr, homeText, threads);
}

void VTdb::VToutputHyperTree(FILE *fp, const char *siteAddr) {
  const unsigned int n = lvPaths.length();
  const unsigned int depths = lvDepths.length(), kinds = lvKinds.length();
  VTlvLineWriter out(*this, fp, siteAddr);
  for (unsigned int i = 0; i < n; ++i) {
    const char *path = lvPaths[i];
    size_t len = std::strlen(path);
    if (len == 0) continue;
    out.node(i < depths ? lvDepths[i] : 0, std::string_view(path, len),
             VTlvNodeClass(*this, path, len), i < kinds ? lvKinds[i] : 0);
  }
}

int VTdb::VTgetHyperTree(char **text, const char *url, const char *siteAddr, const char *homeText) {
  if (text == nullptr) {
    status = VT_EBADARG;
    return -1;
  }
  *text = nullptr;
  // The view is built in memory; nobody reads this stream while it is
  // written, so a cached view is copied into it without pauses.
  char *buf = nullptr;
  size_t size = 0;
  FILE *mem = open_memstream(&buf, &size);
  if (mem == nullptr) {
    status = VT_ENOWRITE;
    return -1;
  }
  int r = VTlinkViewBuildView(*this, mem, url, siteAddr, homeText, false);
  bool complete = std::fclose(mem) == 0;
  if (r != 0) {
    std::free(buf);
    return r;
  }
  if (!complete || buf == nullptr) {
    std::free(buf);
    status = VT_ESHORTREAD;
    return -1;
  }
  *text = buf;
  return 0;
}

int VTdb::VTgetHyperTree(FILE *fp, const char *url, const char *siteAddr, const char *homeText) {
  return VTprivGetHyperTree(fp, url, siteAddr, homeText);
}
