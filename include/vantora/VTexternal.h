// Checking the links that lead off the site: the external URLs that the
// link records hold (field 320), tried over HTTP with libcurl.
//
// Nothing here runs unless a client asks: recording and the local link
// check never touch the network.  A check goes in three steps, each usable
// on its own by the administration tool and the web front end:
//   1. VTexternalCollect() gathers the distinct external URLs of all
//      documents (or of the named ones) with the documents that name each;
//   2. VTexternalCheck() tries them, many at once but politely (a limit in
//      total and per host, an optional delay between requests to one host,
//      one retry for 429 and 5xx answers honouring Retry-After), reusing the
//      results of the cache file that are young enough;
//   3. the caller reports the results (VTexternalOutcomeName(),
//      VTexternalIsBroken()).
//
// Requests: HEAD first, GET when the server refuses or mishandles HEAD (an
// answer of 400 or above, or no proper answer at all); the body of a GET is
// never read past its first bytes.  Redirects are followed here, hop by hop,
// so that a permanent one (301, 308) can be reported with its new place.
// Only http: and https: URLs are tried; proxies come from the environment as
// libcurl reads them (http_proxy, https_proxy, no_proxy).  A host name below
// "invalid." (reserved never to exist, RFC 6761) fails at once as a name
// that cannot be resolved, without asking a name server.
//
// Threads: VTexternalCheck() runs on the calling thread (libcurl's multi
// interface does the waiting); calls on different threads do not share
// state.  The progress callback runs on the calling thread.
#ifndef VANTORA_VTEXTERNAL_H
#define VANTORA_VTEXTERNAL_H

#include <csignal>
#include <functional>
#include <string>
#include <vector>

class VTdb;

// One distinct external URL and the documents (site paths) that name it.
struct VTexternalLink {
  std::string url;                     // without a fragment ("#...")
  std::vector<std::string> documents;  // sorted, each once
};

// What became of one URL.  The names (VTexternalOutcomeName) are stored in
// the cache file and printed in JSON: they must not change.
enum VTexternalOutcome {
  VT_EXT_OK = 0,         // "ok": an answer below 400, after temporary redirects
  VT_EXT_MOVED = 1,      // "moved": a permanent redirect (301, 308); a warning
  VT_EXT_HTTP = 2,       // "http": an answer of 400 or above (after the retry)
  VT_EXT_DNS = 3,        // "dns": the host name cannot be resolved
  VT_EXT_REFUSED = 4,    // "refused": the connection was refused
  VT_EXT_TLS = 5,        // "tls": the TLS handshake or certificate failed
  VT_EXT_TIMEOUT = 6,    // "timeout": no complete answer within the timeout
  VT_EXT_REDIRECTS = 7,  // "redirects": too many redirects, or a loop
  VT_EXT_NETWORK = 8,    // "network": any other transfer failure
  VT_EXT_INVALID = 9,    // "invalid": not a well-formed http: or https: URL
  VT_EXT_UNCHECKED = 10  // "unchecked": the check was cancelled before it
};

// The constant name of `outcome` ("ok", "moved", ...), "unknown" for
// another number.  Static text: not released.
const char *VTexternalOutcomeName(int outcome);

// The outcome named `name`, or -1 when it names none.
int VTexternalOutcomeFromName(const char *name);

// True for the outcomes that count as a broken link: everything except ok,
// moved and unchecked.
bool VTexternalIsBroken(int outcome);

// True for failures that may pass by themselves (timeouts, refused or
// broken connections, 429 and 5xx answers): a cached result of that kind is
// never reused, so the next run tries again.
bool VTexternalIsTransient(int outcome, int httpStatus);

struct VTexternalResult {
  std::string url;
  int outcome = VT_EXT_UNCHECKED;
  int httpStatus = 0;                  // the last HTTP answer's status, 0 when none
  std::string finalUrl;                // where the redirects ended (empty: no redirect)
  std::string movedTo;                 // VT_EXT_MOVED: the new place (the last target of
                                       // the leading run of permanent redirects)
  std::string message;                 // libcurl's words for a failure, or ""
  long long checkedAt = 0;             // seconds since the epoch
  bool fromCache = false;              // taken from the cache, not tried in this run
  std::vector<std::string> documents;  // copied from the VTexternalLink
};

// Figures for a progress display.
struct VTexternalProgress {
  size_t total = 0;     // URLs to report (cached ones included)
  size_t done = 0;      // URLs with a result
  size_t inFlight = 0;  // requests under way
  size_t broken = 0;    // results so far that count as broken
};

struct VTexternalOptions {
  int maxConcurrency = 32;    // requests in flight at once, in all
  int perHost = 2;            // requests in flight at once to one host name
  double delay = 0;           // seconds from one request's start to the next
                              // one's to the same host
  double timeout = 15;        // seconds for one request, connection included
  long long maxAge = 86400;   // seconds: a cached result younger is reused
  bool useCache = true;       // false: try every URL (results still saved)
  bool cacheOnly = false;     // true: ask nothing; every cached result is
                              // taken whatever its age or kind, and URLs
                              // without one come back VT_EXT_UNCHECKED (a
                              // page that shows the last results at once)
  std::string cacheFile;      // the cache file; empty: no cache at all
  double saveInterval = 5;    // seconds between saves of the cache
  int maxRedirects = 10;      // hops followed before VT_EXT_REDIRECTS
  double retryBackoff = 2;    // seconds before the retry without Retry-After
  double maxRetryAfter = 60;  // a longer Retry-After is not waited for
  std::string userAgent;      // empty: "libvtsvr/VERSION"
  // URLs never to try (neither tried nor reported); may be empty.
  std::function<bool(const std::string &url)> ignore;
  // Called after every result and about ten times a second; may be empty.
  std::function<void(const VTexternalProgress &)> progress;
  // When not null and set non-zero (by a signal handler, say), the check
  // stops soon: requests under way are dropped, their URLs come back
  // VT_EXT_UNCHECKED, and the cache is saved with what is known.
  const volatile std::sig_atomic_t *cancel = nullptr;
};

struct VTexternalReport {
  std::vector<VTexternalResult> results;  // one per URL tried or cached, in
                                          // the order of the links given
  size_t ignored = 0;                     // URLs left out by the ignore predicate
  size_t otherScheme = 0;                 // URLs of schemes other than http: and https:
  size_t fromCache = 0;                   // results reused from the cache
  size_t requests = 0;                    // HTTP requests made (retries and hops included)
  bool cancelled = false;
  std::string cacheError;  // why the cache could not be saved, or ""
};

// The distinct external URLs of the documents `documents` (site paths), or
// of every document with a link record when `documents` is empty, with the
// documents that name each; fragments are cut off, and the links come
// sorted by URL.  A named document without a link record adds nothing.
// Returns 0, or -1 with db->status set when the link store cannot be read.
// `*links` is replaced.  The link store stays open, and locked against
// other processes, until the caller closes it (db->VTclose(-1)): do so
// before a long VTexternalCheck().
int VTexternalCollect(VTdb *db, const std::vector<std::string> &documents,
                      std::vector<VTexternalLink> *links);

// Tries every URL of `links` as `opts` says and fills `*report` (replaced).
// Returns VT_OK (also when links are broken: that is in the results, and
// also when only the cache could not be saved: see report->cacheError),
// VT_EBADARG for options out of range (concurrency or per-host below 1, a
// negative delay, a timeout not above 0), or VT_EFAILED when libcurl cannot
// be set up.
int VTexternalCheck(const std::vector<VTexternalLink> &links, const VTexternalOptions &opts,
                    VTexternalReport *report);

// The name of the cache file of the site whose control directory is
// `controlDir` (".../.vantora"): controlDir + "/external.cache".
std::string VTexternalCacheFile(const std::string &controlDir);

#endif
