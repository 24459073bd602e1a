// vtadmin check --external: trying the links that lead to other servers.
//
// The work is the library's (VTexternal.h); this file reads the options,
// picks the documents, draws the progress line, catches an interrupt so
// that the cache is saved, and prints the report as text, JSON or JUnit XML.
// Nothing here runs for the plain check, which stays offline.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "AdmCommand.h"
#include "AdmJson.h"
#include "AdmJunit.h"
#include "AdmProgress.h"
#include "AdmRecords.h"
#include "AdmReport.h"
#include "AdmSite.h"
#include "AdmTree.h"
#include "VT.h"
#include "VTdb.h"
#include "VTexternal.h"
#include "VTignore.h"

namespace {

// The options that only the external check takes.
const char *const kExternalOnly[] = {"max-concurrency", "per-host", "delay", "timeout",
                                     "max-age",         "no-cache", "moves"};

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

// Catches SIGINT and SIGTERM while alive, so that an interrupted check
// still saves its cache; the old handlers come back at the end.
class InterruptGuard {
 public:
  InterruptGuard() {
    interrupted = 0;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt_);
    sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~InterruptGuard() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  InterruptGuard(const InterruptGuard &) = delete;
  InterruptGuard &operator=(const InterruptGuard &) = delete;

 private:
  struct sigaction oldInt_, oldTerm_;
};

// A whole number in [lo, hi].
bool parseCount(const char *text, long lo, long hi, long *out) {
  if (text == nullptr || *text == '\0') return false;
  char *end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Seconds, possibly with a fraction, in [0, hi].
bool parseSeconds(const char *text, double hi, double *out) {
  if (text == nullptr || *text == '\0') return false;
  char *end = nullptr;
  errno = 0;
  double v = strtod(text, &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < 0 || v > hi) return false;
  *out = v;
  return true;
}

// An age: a whole number with an optional unit s, m, h or d ("1d", "12h",
// "3600").
bool parseAge(const char *text, long long *out) {
  if (text == nullptr || *text == '\0') return false;
  std::string t = text;
  long long unit = 1;
  switch (t.back()) {
    case 's':
      unit = 1;
      t.pop_back();
      break;
    case 'm':
      unit = 60;
      t.pop_back();
      break;
    case 'h':
      unit = 3600;
      t.pop_back();
      break;
    case 'd':
      unit = 86400;
      t.pop_back();
      break;
    default: break;
  }
  long v;
  if (!parseCount(t.c_str(), 0, 100L * 365 * 86400, &v)) return false;
  *out = v * unit;
  return true;
}

// The words for a result: "HTTP 404", "moved permanently to URL", ...
std::string describe(const VTexternalResult &r, double timeout) {
  std::string m = r.message;
  switch (r.outcome) {
    case VT_EXT_OK: return r.finalUrl.empty() ? "ok" : "ok, redirected to " + r.finalUrl;
    case VT_EXT_MOVED: return "moved permanently to " + r.movedTo;
    case VT_EXT_HTTP:
      return "HTTP " + std::to_string(r.httpStatus) + (m.empty() ? "" : " (" + m + ")");
    case VT_EXT_DNS: return "host not found" + (m.empty() ? "" : ": " + m);
    case VT_EXT_REFUSED: return "connection refused" + (m.empty() ? "" : ": " + m);
    case VT_EXT_TLS: return "TLS failure" + (m.empty() ? "" : ": " + m);
    case VT_EXT_TIMEOUT: {
      char buf[64];
      snprintf(buf, sizeof buf, "no answer within %g s", timeout);
      return buf;
    }
    case VT_EXT_REDIRECTS:
      return (m.empty() ? "too many redirects" : m) + " (at " + r.finalUrl + ")";
    case VT_EXT_NETWORK: return "transfer failed" + (m.empty() ? "" : ": " + m);
    case VT_EXT_INVALID: return "not a valid URL";
    case VT_EXT_UNCHECKED: return "not checked (interrupted)";
  }
  return VTexternalOutcomeName(r.outcome);
}

std::string joinDocs(const std::vector<std::string> &docs) {
  std::string s;
  for (const std::string &d : docs) s += (s.empty() ? "" : ", ") + d;
  return s;
}

// One test case per URL that was checked; a broken one fails, with the
// documents that name it in its message.
void writeJunit(FILE *fp, const VTexternalReport &rep, double timeout) {
  std::vector<AdmJunitCase> cases;
  for (const VTexternalResult &r : rep.results) {
    if (r.outcome == VT_EXT_UNCHECKED) continue;
    bool broken = VTexternalIsBroken(r.outcome);
    cases.push_back({"external", r.url, broken, broken ? VTexternalOutcomeName(r.outcome) : "",
                     broken ? describe(r, timeout) + "; named by " + joinDocs(r.documents) : ""});
  }
  admWriteJunit(fp, "vtadmin check --external", cases);
}

void writeJson(FILE *fp, const VTexternalReport &rep, size_t broken, size_t moved, size_t unchecked,
               double timeout) {
  AdmJson j(fp);
  j.beginObject();
  j.member("checked", static_cast<long long>(rep.results.size() - unchecked));
  j.member("notChecked", static_cast<long long>(unchecked));
  j.member("fromCache", static_cast<long long>(rep.fromCache));
  j.member("broken", static_cast<long long>(broken));
  j.member("moved", static_cast<long long>(moved));
  j.member("ignored", static_cast<long long>(rep.ignored));
  j.member("otherSchemes", static_cast<long long>(rep.otherScheme));
  j.member("requests", static_cast<long long>(rep.requests));
  j.member("interrupted", rep.cancelled);
  j.key("results");
  j.beginArray();
  for (const VTexternalResult &r : rep.results) {
    j.beginObject();
    j.member("url", r.url);
    j.member("outcome", VTexternalOutcomeName(r.outcome));
    j.member("broken", VTexternalIsBroken(r.outcome));
    j.member("status", r.httpStatus);
    j.member("description", describe(r, timeout));
    if (!r.finalUrl.empty()) j.member("finalUrl", r.finalUrl);
    if (!r.movedTo.empty()) j.member("movedTo", r.movedTo);
    if (!r.message.empty()) j.member("message", r.message);
    if (r.checkedAt > 0) j.member("checked", admFormatTime(r.checkedAt));
    j.member("fromCache", r.fromCache);
    j.member("documents", r.documents);
    j.endObject();
  }
  j.endArray();
  j.endObject();
  j.finish();
}

// The progress line on standard error: URLs done of all, requests in
// flight, broken so far.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled) { start_ = now(); }
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine &) = delete;
  ProgressLine &operator=(const ProgressLine &) = delete;

  void draw(const VTexternalProgress &p) {
    if (!enabled_) return;
    int width = 80;
    struct winsize ws;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
    std::string label = "external: " + std::to_string(p.inFlight) + " in flight, " +
                        std::to_string(p.broken) + " broken";
    std::string line = AdmProgress::render(label.c_str(), p.done, p.total, now() - start_, width);
    fprintf(stderr, "\r%s\033[K", line.c_str());
    fflush(stderr);
    shown_ = true;
  }
  void clear() {
    if (!shown_) return;
    fputs("\r\033[K", stderr);
    fflush(stderr);
    shown_ = false;
  }

 private:
  static double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
  }
  bool enabled_;
  bool shown_ = false;
  double start_;
};

// The site paths of the documents named on the command line (a folder URL
// ending in "/" names every document below it); empty for the whole site.
int namedDocuments(AdmContext &ctx, std::vector<std::string> *docs) {
  for (const std::string &url : ctx.operands()) {
    if (!url.empty() && url.back() == '/') {
      std::string prefix;
      if (!admResolve(ctx, url + "index.html", &prefix)) prefix = url;
      prefix = prefix.substr(0, prefix.rfind('/') + 1);
      std::vector<std::string> below;
      int rc = admFetchList(ctx, prefix, &below);
      if (rc) return rc;
      if (below.empty()) return admUsage(ctx, "%s: no documents below this folder", url.c_str());
      docs->insert(docs->end(), below.begin(), below.end());
      continue;
    }
    std::string path;
    if (!admResolve(ctx, url, &path) || ctx.vt->db->VTsearchField(path.c_str(), ADM_F_PATH) != 0)
      return admUsage(ctx, "%s: no such document in the site database", url.c_str());
    docs->push_back(path);
  }
  return ADM_EXIT_OK;
}

// Leaves out the documents that match `ignore`, and the links that only
// such documents name.
void dropIgnoredDocuments(const VTignoreList &ignore, std::vector<VTexternalLink> *links) {
  size_t kept = 0;
  for (size_t i = 0; i < links->size(); i++) {
    auto &docs = (*links)[i].documents;
    docs.erase(std::remove_if(docs.begin(), docs.end(),
                              [&](const std::string &d) { return ignore.matches(d); }),
               docs.end());
    if (docs.empty()) continue;
    if (kept != i) (*links)[kept] = std::move((*links)[i]);
    kept++;
  }
  links->resize(kept);
}

// The figures of a report.
struct Counts {
  size_t broken = 0, moved = 0, unchecked = 0;
  explicit Counts(const VTexternalReport &rep) {
    for (const VTexternalResult &r : rep.results) {
      if (VTexternalIsBroken(r.outcome)) broken++;
      if (r.outcome == VT_EXT_MOVED) moved++;
      if (r.outcome == VT_EXT_UNCHECKED) unchecked++;
    }
  }
  size_t checked(const VTexternalReport &rep) const { return rep.results.size() - unchecked; }
};

void writeText(const AdmContext &ctx, const VTexternalReport &rep, double timeout) {
  Counts n(rep);
  for (const VTexternalResult &r : rep.results) {
    bool show = VTexternalIsBroken(r.outcome) || r.outcome == VT_EXT_MOVED || ctx.verbose;
    if (!show) continue;
    printf("%s: %s%s\n", r.url.c_str(), r.outcome == VT_EXT_MOVED ? "warning: " : "",
           describe(r, timeout).c_str());
    for (const std::string &d : r.documents) printf("  %s\n", d.c_str());
  }
  if (ctx.quiet) return;
  size_t checked = n.checked(rep);
  printf("%zu external link%s checked (%zu from the cache): %zu broken, %zu moved", checked,
         checked == 1 ? "" : "s", rep.fromCache, n.broken, n.moved);
  if (rep.ignored) printf(", %zu ignored", rep.ignored);
  if (n.unchecked) printf(", %zu not checked", n.unchecked);
  printf("\n");
}

// Writes the permanent redirects as old;new lines to `fp`.
void writeMoves(FILE *fp, const VTexternalReport &rep) {
  for (const VTexternalResult &r : rep.results)
    if (r.outcome == VT_EXT_MOVED) fprintf(fp, "%s;%s\n", r.url.c_str(), r.movedTo.c_str());
}

// The options of the command line in `*opts`; ADM_EXIT_OK or the usage
// error's status.
int parseOptions(const AdmContext &ctx, VTexternalOptions *opts, std::string *format) {
  long n;
  double secs;
  if (const char *v = ctx.opt("max-concurrency")) {
    if (!parseCount(v, 1, 1000, &n))
      return admUsage(ctx, "--max-concurrency takes a number from 1 to 1000");
    opts->maxConcurrency = static_cast<int>(n);
  }
  if (const char *v = ctx.opt("per-host")) {
    if (!parseCount(v, 1, 100, &n)) return admUsage(ctx, "--per-host takes a number from 1 to 100");
    opts->perHost = static_cast<int>(n);
  }
  if (const char *v = ctx.opt("delay")) {
    if (!parseSeconds(v, 3600, &secs)) return admUsage(ctx, "--delay takes seconds (0 to 3600)");
    opts->delay = secs;
  }
  if (const char *v = ctx.opt("timeout")) {
    if (!parseSeconds(v, 3600, &secs) || secs <= 0)
      return admUsage(ctx, "--timeout takes seconds (more than 0, at most 3600)");
    opts->timeout = secs;
  }
  if (const char *v = ctx.opt("max-age")) {
    if (!parseAge(v, &opts->maxAge))
      return admUsage(ctx, "--max-age takes an age such as 3600, 90m, 12h or 7d");
  }
  opts->useCache = !ctx.flag("no-cache");
  *format = ctx.opt("format", ctx.json ? "json" : "text");
  if (*format != "text" && *format != "json" && *format != "junit")
    return admUsage(ctx, "--format takes text, json or junit");
  if (ctx.json && *format != "json")
    return admUsage(ctx, "--json and --format %s exclude each other", format->c_str());
  const char *moves = ctx.opt("moves");
  if (moves && strcmp(moves, "-") == 0 && (ctx.json || ctx.flag("format")))
    return admUsage(ctx, "--moves - prints the moves instead of the report: no --json or --format");
  return ADM_EXIT_OK;
}

}  // namespace

const char *admExternalOnlyOption(const AdmContext &ctx) {
  for (const char *o : kExternalOnly)
    if (ctx.flag(o)) return o;
  return nullptr;
}

int admCmdCheckExternal(AdmContext &ctx) {
  VTexternalOptions opts;
  std::string format;
  int rc = parseOptions(ctx, &opts, &format);
  if (rc) return rc;
  // The moves file is opened first: a name that cannot be written must not
  // cost a whole check.
  const char *movesName = ctx.opt("moves");
  const bool movesOnly = movesName && strcmp(movesName, "-") == 0;
  FILE *movesFile = nullptr;
  if (movesName && !movesOnly && (movesFile = fopen(movesName, "w")) == nullptr)
    return admUsage(ctx, "%s: cannot be written: %s", movesName, strerror(errno));
  std::unique_ptr<FILE, int (*)(FILE *)> movesGuard(movesFile, fclose);

  if ((rc = admOpenSite(ctx))) return rc;
  std::vector<std::string> docs;
  if ((rc = namedDocuments(ctx, &docs))) return rc;
  auto ignore = std::make_shared<VTignoreList>();
  if ((rc = admLoadIgnore(ctx, ignore.get()))) return rc;
  std::vector<VTexternalLink> links;
  admResetStatus(ctx.vt.get());
  if (VTexternalCollect(ctx.vt->db, docs, &links) != 0) {
    ctx.vt->status = ctx.vt->db->status;
    return admLibraryError(ctx.vt.get(), ctx.siteArg, "the link records cannot be read");
  }
  if (!ignore->empty()) {
    // As in the local check, an ignored document is not checked: its links
    // count only where other documents name them too.
    dropIgnoredDocuments(*ignore, &links);
    opts.ignore = [ignore](const std::string &url) { return ignore->matches(url); };
  }
  // The network part may take minutes: the stores' locks go now, so that
  // other commands and the web front end can use the site meanwhile.
  ctx.vt->db->VTclose(-1);

  opts.cacheFile = VTexternalCacheFile(ctx.siteDir + "/.vantora");
  opts.userAgent = std::string("vtadmin/") + VTADMIN_VERSION + " (link check)";
  ProgressLine line(!ctx.quiet && admStderrIsTerminal());
  opts.progress = [&line](const VTexternalProgress &p) { line.draw(p); };
  opts.cancel = &interrupted;
  VTexternalReport rep;
  {
    InterruptGuard guard;
    rc = VTexternalCheck(links, opts, &rep);
  }
  line.clear();
  if (rc != VT_OK) {
    admError("%s: the external links cannot be checked: %s (%d)", ctx.siteArg.c_str(),
             VTstatusText(rc), rc);
    return ADM_EXIT_FAILURE;
  }
  if (!rep.cacheError.empty()) admError("%s", rep.cacheError.c_str());

  if (movesOnly) writeMoves(stdout, rep);
  if (movesFile) {
    writeMoves(movesFile, rep);
    if (fclose(movesGuard.release()) != 0) {
      admError("%s: cannot be written: %s", movesName, strerror(errno));
      return ADM_EXIT_FAILURE;
    }
  }
  Counts n(rep);
  if (format == "json")
    writeJson(stdout, rep, n.broken, n.moved, n.unchecked, opts.timeout);
  else if (format == "junit")
    writeJunit(stdout, rep, opts.timeout);
  else if (!movesOnly)
    writeText(ctx, rep, opts.timeout);
  if (rep.cancelled) {
    admError("%s: interrupted: %zu of %zu external links checked; the results so far are kept",
             ctx.siteArg.c_str(), n.checked(rep), rep.results.size());
    return ADM_EXIT_FAILURE;
  }
  return n.broken ? ADM_EXIT_FINDING : ADM_EXIT_OK;
}
