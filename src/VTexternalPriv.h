// Helpers shared by the sources of the external link check
// (VTexternal*.cpp): the result cache file and the URL pieces the
// scheduler needs.
//
// Private to the library.  No process-wide state.
#ifndef VT_EXTERNAL_PRIV_H
#define VT_EXTERNAL_PRIV_H

#include <string>
#include <unordered_map>

// What the cache keeps of one URL's last result.
struct VTexternalCacheEntry {
  int outcome = 0;
  int httpStatus = 0;
  long long checkedAt = 0;
  std::string finalUrl;
  std::string movedTo;
  std::string message;
};

// The cache in memory, by URL (as VTexternalCacheKey() gives it).
using VTexternalCache = std::unordered_map<std::string, VTexternalCacheEntry>;

// The cache file, one line a URL, fields separated by one tab (a stored
// format: readers of older files depend on it, it must not change):
//   "# vantora external link cache 1"             first line
//   URL TAB OUTCOME TAB HTTP TAB CHECKED TAB FINAL TAB MOVED TAB MESSAGE
// OUTCOME is a name of VTexternalOutcomeName(); HTTP the last status (0
// none); CHECKED seconds since the epoch; FINAL and MOVED URLs or empty;
// MESSAGE plain words.  In the URL fields a control byte or "%" is written
// as "%" and two upper-case hex digits ("%" itself as "%25") so that no
// field holds a tab or a newline; MESSAGE has control bytes replaced by
// blanks.  Lines that do not have the seven fields, or an unknown outcome,
// are skipped, so a damaged line costs only its URL's result.

// The key and the stored form of a URL field: control bytes and "%" escaped.
std::string VTexternalCacheKey(const std::string &url);

// Reads `file` into `*cache` (replaced).  A missing or unreadable file, or
// one with another first line, gives an empty cache; malformed lines are
// skipped.  Only a regular file is read.
void VTexternalCacheLoad(const std::string &file, VTexternalCache *cache);

// Writes `cache` to `file` through a temporary file in the same directory
// and one rename, so that a reader (or a crash) sees the old file or the
// new one, never a part.  Entries checked before `keepAfter` (seconds since
// the epoch) are left out.  Returns true, or false with `*error` saying
// why.
bool VTexternalCacheSave(const std::string &file, const VTexternalCache &cache, long long keepAfter,
                         std::string *error);

// The lower-cased host name of an http: or https: URL, or "" when `url` is
// not a well-formed URL of those schemes (no host, bad syntax, control
// bytes).
std::string VTexternalHostOf(const std::string &url);

// True when the scheme of `url` (the text before its first ":", in any
// letter case) is http or https.
bool VTexternalIsHttpScheme(const std::string &url);

#endif
