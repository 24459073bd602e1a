// The result cache of the external link check: reading and writing the
// file ".vantora/external.cache" (format in VTexternalPriv.h), and the names
// of the outcomes that it stores.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "VTexternal.h"
#include "VTexternalPriv.h"
#include "VTfileIO.h"
#include "VTsafeWrite.h"
#include "VTstatus.h"

namespace {

// A file whose first line differs from this in any byte is ignored as a whole by
// VTexternalCacheLoad, so changing the text discards existing caches.
const char kCacheHeader[] = "# vantora external link cache 1";

// The outcome names, by number (stored in the cache: they must not change).
const char *const kOutcomeNames[] = {"ok",      "moved",   "http",     "dns",
                                     "refused", "tls",     "timeout",  "redirects",
                                     "network", "invalid", "unchecked"};
const int kOutcomeCount = sizeof kOutcomeNames / sizeof kOutcomeNames[0];

// Undoes VTexternalCacheKey(): "%XX" back to its byte.
std::string unescapeField(const std::string &text) {
  // An escape needs two hex digits after the percent sign: "%41" becomes "A", while a cut-off "%4"
  // is copied as it stands.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '%' && i + 2 < text.size() &&
        isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// A tab or line feed in a message would break the line format of the cache. Unlike the escapes in
// the URLs, this replacement is not undone on loading.
std::string plainMessage(const std::string &text) {
  std::string out = text;
  for (char &c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

// Splits one line at its tabs.
std::vector<std::string> splitTabs(const char *begin, const char *end) {
  // Empty fields are kept, so n tabs give n + 1 fields: a line whose two URL fields are empty
  // still splits into seven.
  std::vector<std::string> fields;
  const char *p = begin;
  for (;;) {
    const char *tab = static_cast<const char *>(memchr(p, '\t', static_cast<size_t>(end - p)));
    if (tab == nullptr) {
      fields.emplace_back(p, end);
      return fields;
    }
    fields.emplace_back(p, tab);
    p = tab + 1;
  }
}

// Takes digits only, so a sign or a space fails. Nineteen digits can exceed the range of long
// long; strtoll then returns the largest value.
bool parseNumber(const std::string &text, long long *value) {
  if (text.empty() || text.size() > 19) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

const char *VTexternalOutcomeName(int outcome) {
  if (outcome < 0 || outcome >= kOutcomeCount) return "unknown";
  return kOutcomeNames[outcome];
}

int VTexternalOutcomeFromName(const char *name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < kOutcomeCount; i++)
    if (std::strcmp(kOutcomeNames[i], name) == 0) return i;
  return -1;
}

// An outcome number outside the table counts as broken too, since only three outcomes are exempt.
bool VTexternalIsBroken(int outcome) {
  return outcome != VT_EXT_OK && outcome != VT_EXT_MOVED && outcome != VT_EXT_UNCHECKED;
}

// An HTTP failure is transient only for some statuses: 429 and 503 are, 404 is not. An unchecked
// link is transient although VTexternalIsBroken does not count it as broken.
bool VTexternalIsTransient(int outcome, int httpStatus) {
  switch (outcome) {
    case VT_EXT_TIMEOUT:
    case VT_EXT_REFUSED:
    case VT_EXT_NETWORK:
    case VT_EXT_UNCHECKED: return true;
    case VT_EXT_HTTP: return httpStatus == 429 || httpStatus >= 500;
    default: return false;
  }
}

std::string VTexternalCacheFile(const std::string &controlDir) {
  return controlDir + "/external.cache";
}

// The percent sign is escaped as well, so that unescapeField gives back the exact URL: "a%20b" is
// stored as "a%2520b". Without that it would come back with a space.
std::string VTexternalCacheKey(const std::string &url) {
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f || c == '%') {
      // Room for the percent sign, two hex digits and the closing null.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Reports no error: a file that is absent, unreadable or has another header leaves the cache
// empty, since it is cleared first.
void VTexternalCacheLoad(const std::string &file, VTexternalCache *cache) {
  cache->clear();
  // Non-blocking, and only a regular file: a FIFO put in its place must not
  // hang the check.
  int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  std::string text;
  // The type is checked on the open descriptor, so the file examined is the very one that is read.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[65536];
    size_t n;
    while ((n = VTreadUpTo(fd, buf, sizeof buf)) > 0) {
      text.append(buf, n);
      if (n < sizeof buf) break;
    }
  }
  close(fd);

  const char *p = text.data();
  const char *end = p + text.size();
  bool first = true;
  while (p < end) {
    const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
    // A last line without its newline is the part of a line that a full
    // disk cut off: not trusted.
    if (nl == nullptr) break;
    if (first) {
      if (std::string(p, nl) != kCacheHeader) return;
      first = false;
      p = nl + 1;
      continue;
    }
    std::vector<std::string> f = splitTabs(p, nl);
    p = nl + 1;
    // A malformed line is skipped by itself and the lines after it still count. The URL in f[0]
    // stays escaped, because the map is keyed by the escaped form.
    if (f.size() != 7 || f[0].empty()) continue;
    VTexternalCacheEntry e;
    long long status = 0;
    e.outcome = VTexternalOutcomeFromName(f[1].c_str());
    if (e.outcome < 0 || !parseNumber(f[2], &status) || status > 999 ||
        !parseNumber(f[3], &e.checkedAt))
      continue;
    e.httpStatus = static_cast<int>(status);
    e.finalUrl = unescapeField(f[4]);
    e.movedTo = unescapeField(f[5]);
    e.message = f[6];
    (*cache)[f[0]] = std::move(e);
  }
}

// Entries checked before keepAfter are left out of the file, but one checked exactly then is kept.
// The cache in memory is not changed, and error may be null.
bool VTexternalCacheSave(const std::string &file, const VTexternalCache &cache, long long keepAfter,
                         std::string *error) {
  std::string text = kCacheHeader;
  text.push_back('\n');
  // Sorted by URL, so that two saves of the same results are the same file.
  std::vector<const VTexternalCache::value_type *> sorted;
  // Only pointers to the entries are sorted, which avoids copying their strings.
  sorted.reserve(cache.size());
  for (const auto &kv : cache) sorted.push_back(&kv);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto *a, const auto *b) { return a->first < b->first; });
  for (const auto *kv : sorted) {
    const VTexternalCacheEntry &e = kv->second;
    if (e.checkedAt < keepAfter || e.outcome == VT_EXT_UNCHECKED) continue;
    // Written without escaping, so callers must fill the map with keys from VTexternalCacheKey; a
    // raw tab in a key would shift the fields and the line would be dropped on loading.
    text += kv->first;
    text += '\t';
    text += VTexternalOutcomeName(e.outcome);
    text += '\t';
    text += std::to_string(e.httpStatus);
    text += '\t';
    text += std::to_string(e.checkedAt);
    text += '\t';
    text += VTexternalCacheKey(e.finalUrl);
    text += '\t';
    text += VTexternalCacheKey(e.movedTo);
    text += '\t';
    text += plainMessage(e.message);
    text += '\n';
  }
  // The whole text is built first and handed over in one call, so a failure is reported once, with
  // the status text.
  int rc = VTsafeSaveBuffer(file.c_str(), text.data(), text.size(), 0644);
  if (rc == VT_OK) return true;
  if (error != nullptr) *error = "cannot write the cache file " + file + ": " + VTstatusText(rc);
  return false;
}
