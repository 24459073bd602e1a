// The site commands of vtadmin: init and record.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "AdmCommand.h"
#include "AdmJson.h"
#include "AdmProgress.h"
#include "AdmReport.h"
#include "AdmSite.h"
#include "AdmWalk.h"
#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTdocAnalysis.h"
#include "VTrecordFiles.h"
#include "VTvcs.h"

// The format version written into new configuration files.
static const char kConfigVersion[] = "1.1";

int admCmdInit(AdmContext &ctx) {
  if (ctx.flag("vcs") && ctx.flag("no-vcs"))
    return admUsage(ctx, "--vcs and --no-vcs exclude each other");
  // A folder or FIFO in place of the configuration: --force clears the
  // place (a folder is kept under another name) and writes a new file.
  std::string cfgPlace = ctx.siteDir + "/.vantora/vt.cfg";
  struct stat cfgSt;
  if (lstat(cfgPlace.c_str(), &cfgSt) == 0 &&
      (stat(cfgPlace.c_str(), &cfgSt) != 0 || !S_ISREG(cfgSt.st_mode))) {
    if (!ctx.flag("force")) {
      admError(
          "%s: .vantora/vt.cfg is not a regular file (a folder, FIFO or device): vtadmin init "
          "--force puts it aside and writes a new configuration",
          ctx.siteArg.c_str());
      return ADM_EXIT_USAGE;
    }
    std::string what, aside;
    if (VTconf::clearIrregular(cfgPlace.c_str(), &what, &aside) < 0) {
      admError("%s: .vantora/vt.cfg (%s) cannot be put aside: %s", ctx.siteArg.c_str(),
               what.c_str(), strerror(errno));
      return ADM_EXIT_FAILURE;
    }
    if (!ctx.quiet)
      admError("note: %s: .vantora/vt.cfg was %s: %s", ctx.siteArg.c_str(), what.c_str(),
               aside.empty() ? "removed"
                             : ("kept as .vantora/" + aside.substr(aside.rfind('/') + 1)).c_str());
  }
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  if (vt->status == VT_OK && !ctx.flag("force")) {
    admError("%s already has a site database; give --force to replace it", ctx.siteArg.c_str());
    return ADM_EXIT_USAGE;
  }
  VTconf *conf = vt->conf;
  std::string cfgFile = ctx.siteDir + "/.vantora/vt.cfg";
  bool haveConfig = access(cfgFile.c_str(), R_OK) == 0;

  // Settings not given keep what an existing configuration says.
  std::string server = ctx.opt("server-name", haveConfig ? conf->serverName.data : "localhost");
  if (server.empty()) server = "localhost";
  auto nameOk = [&ctx](const char *which, const std::string &name) {
    if (VTconf::serverNameOk(name.c_str())) return true;
    admError(
        "%s: the %s must be a host name, optionally with http:// or https:// and :port, and "
        "nothing else: %s",
        ctx.siteArg.c_str(), which, name.c_str());
    return false;
  };
  if (!nameOk("server name", server)) return ADM_EXIT_USAGE;
  size_t scheme = server.find("://");
  std::string host = server.substr(scheme == std::string::npos ? 0 : scheme + 3);
  host = host.substr(0, host.find('/'));
  std::string siteServer = ctx.opt("site-server-name", haveConfig ? conf->siteServerName.data : "");
  if (siteServer.empty()) siteServer = host;
  if (!nameOk("site server name", siteServer)) return ADM_EXIT_USAGE;
  std::string logDir = ctx.opt("log-dir", conf->logDir.data);
  std::string homes = ctx.opt("home-pages", conf->homePgs());
  std::string excludes = ctx.opt("exclude", conf->excludeDirs());
  int useVCS = ctx.flag("vcs") ? 1 : ctx.flag("no-vcs") ? 0 : haveConfig ? conf->siteUseVCS : 0;
  if (useVCS && VTvcsOk() != 0)
    admError("warning: the RCS tools cannot be run: %s is set up without version control",
             ctx.siteArg.c_str());
  if (conf->version.length() == 0) conf->version = kConfigVersion;
  // New sites scan links the modern way; an existing site keeps its way
  // unless --classic-links asks for the classic one.
  conf->linkScan = ctx.flag("classic-links") ? VT_LINKSCAN_CLASSIC
                   : haveConfig              ? conf->linkScan
                                             : VT_LINKSCAN_MODERN;
  // New sites also keep their link records in 8,192-byte pages (the file
  // says so), whichever way they scan links; an existing site keeps the
  // pages its configuration gives (1,024 without the line).
  conf->linkPages = haveConfig ? conf->linkPages : 8192u;
  static const char *const kSettingOptions[] = {"server-name", "site-server-name", "log-dir",
                                                "home-pages", "exclude"};
  for (const char *name : kSettingOptions) {
    const char *v = ctx.opt(name);
    if (v && !VTconf::bOkSetting(v))
      return admUsage(ctx,
                      "--%s: a setting cannot hold a line feed, a carriage return or any "
                      "other control character",
                      name);
  }

  std::vector<char> a(server.begin(), server.end()), b(siteServer.begin(), siteServer.end()),
      c(logDir.begin(), logDir.end()), d(excludes.begin(), excludes.end()),
      e(homes.begin(), homes.end());
  for (std::vector<char> *v : {&a, &b, &c, &d, &e}) v->push_back('\0');
  admResetStatus(vt);
  if (vt->initDB(a.data(), b.data(), useVCS, c.data(), d.data(), e.data()) != 0)
    return admLibraryError(vt, ctx.siteArg, "the site database cannot be created");

  // The new settings take effect in a fresh site object.
  ctx.vt.reset();
  ctx.vt.reset(new VT(ctx.siteDir.c_str()));
  vt = ctx.vt.get();
  if (vt->status != VT_OK) return admLibraryError(vt, ctx.siteArg);
  if (!ctx.quiet || ctx.json) {
    if ((rc = admPrintInfo(ctx, vt))) return rc;
  }
  if (admDocRoot(ctx).empty())
    admError(
        "warning: %s: the server name holds a path, so VT_DOC_ROOT must name the "
        "document root before the site can be used",
        ctx.siteArg.c_str());
  return ADM_EXIT_OK;
}

namespace {

struct Problem {
  std::string path;
  std::string message;
};

// A starting point of the walk as a site path.
std::string startPath(const std::string &arg) {
  std::string p = arg;
  size_t s = p.find("://");
  if (s != std::string::npos) {
    size_t slash = p.find('/', s + 3);
    p = slash == std::string::npos ? "/" : p.substr(slash);
  }
  if (p.empty() || p[0] != '/') p = "/" + p;
  return p;
}

// Whether the recorded document `path` lies in the scope of `start`.
bool inScope(const std::string &path, const std::string &start) {
  if (start == "/") return true;
  std::string folder = start.back() == '/' ? start : start + "/";
  return path == start || path.compare(0, folder.size(), folder) == 0;
}

// What one run of record works on, from the walk to the summary.  The
// steps below fill it in order; each says what it reads and what it sets.
struct RecordRun {
  explicit RecordRun(AdmContext &c) : ctx(c), vt(c.vt.get()) {}

  AdmContext &ctx;
  VT *vt;
  std::string docRoot;
  bool changedOnly = false;
  int jobs = 0;  // threads for reading and analysis; 0: one per core
  const char *msg = nullptr;
  std::vector<std::string> starts;  // the starting points as site paths

  std::vector<AdmWalkItem> items;         // the documents walked, in path order, each once
  std::vector<std::string> known;         // the documents recorded before, in path order
  std::vector<const AdmWalkItem *> todo;  // the documents to record
  std::vector<std::string> notWalked;     // recorded but not walked
  std::vector<std::string> vanished;      // recorded, and their files are gone
  size_t unchanged = 0;
  bool bulk = false;  // the link states are set by one pass after recording

  std::vector<const std::string *> recorded;  // into `items`
  std::vector<std::string> removed;
  std::vector<std::string> comeAndGone;  // their referrers' link states change
  std::vector<Problem> problems;         // not walked or not readable
  std::vector<Problem> failed;           // refused by the library

  bool isKnown(const std::string &p) const {
    return std::binary_search(known.begin(), known.end(), p, admPathLess);
  }
};

// Reads the options and operands of record into `run`.  Returns 0, or the
// exit status of a usage error.
int readRecordOptions(RecordRun &run) {
  AdmContext &ctx = run.ctx;
  run.docRoot = admDocRoot(ctx);
  run.changedOnly = ctx.flag("changed");
  if (int rc = admJobsOption(ctx, &run.jobs)) return rc;
  run.msg = ctx.opt("message");
  for (const std::string &a : ctx.operands()) run.starts.push_back(startPath(a));
  if (run.starts.empty()) run.starts.push_back("/");
  return 0;
}

// Finds stamps by path.  The stamps come from the stores in hash order; a
// million of them are found by path faster than they are sorted (a sort
// compares paths all over memory at every level).  Open addressing over
// the stamps' places, with the upper half of each path's hash beside the
// place, so that most probes read no path.
class StampIndex {
 public:
  // Indexes `stamps` (each path once), which keep their places while the
  // index is used.
  void build(const std::vector<AdmStamp> &stamps) {
    size_t n = 16;
    while (n * 3 < stamps.size() * 4) n *= 2;  // at most three quarters full
    slots_.assign(n, 0);
    for (size_t i = 0; i < stamps.size(); i++) {
      uint64_t h = hash(stamps[i].path);
      size_t at = probe(stamps, stamps[i].path, h);
      slots_[at] = (h >> 32) << 32 | (static_cast<uint64_t>(i) + 1);
    }
  }

  // Sets places[k] to the place in `stamps` (those given to build()) of the
  // stamp of *paths[k], or -1 when none has that path.  The table, the
  // stamps and their paths lie all over memory: asked for a batch at a
  // time, the memory fetches them side by side instead of one by one.
  void findAll(const std::vector<AdmStamp> &stamps, const std::vector<const std::string *> &paths,
               std::vector<long> *places) const {
    places->assign(paths.size(), -1);
    if (slots_.empty()) return;
    const size_t kBatch = 32;
    size_t mask = slots_.size() - 1;
    uint64_t hashes[kBatch];
    for (size_t from = 0; from < paths.size(); from += kBatch) {
      size_t n = std::min(kBatch, paths.size() - from);
      for (size_t j = 0; j < n; j++) {
        hashes[j] = hash(*paths[from + j]);
        __builtin_prefetch(&slots_[hashes[j] & mask]);
      }
      for (size_t j = 0; j < n; j++) {
        uint64_t s = slots_[hashes[j] & mask];
        if (s != 0) __builtin_prefetch(&stamps[(s & 0xffffffffu) - 1]);
      }
      for (size_t j = 0; j < n; j++) {
        uint64_t s = slots_[hashes[j] & mask];
        if (s != 0) __builtin_prefetch(stamps[(s & 0xffffffffu) - 1].path.data());
      }
      for (size_t j = 0; j < n; j++) (*places)[from + j] = find(stamps, *paths[from + j], hashes[j]);
    }
  }

 private:
  // The place of the stamp of `path`, whose hash is `h`, or -1.
  long find(const std::vector<AdmStamp> &stamps, const std::string &path, uint64_t h) const {
    uint64_t s = slots_[probe(stamps, path, h)];
    return s == 0 ? -1 : static_cast<long>((s & 0xffffffffu) - 1);
  }

  static uint64_t hash(const std::string &path) { return std::hash<std::string>()(path); }

  // The slot of `path`, or the empty slot where it would go.
  size_t probe(const std::vector<AdmStamp> &stamps, const std::string &path, uint64_t h) const {
    size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
      uint64_t s = slots_[i];
      if (s == 0) return i;
      if ((s >> 32) == (h >> 32) && stamps[(s & 0xffffffffu) - 1].path == path) return i;
    }
  }

  std::vector<uint64_t> slots_;  // hash tag << 32 | place + 1; 0: empty
};

// For --changed: the time of each document's state record and the size in
// its document record.  The time is kept to the second, so the size also
// catches a file that grew or shrank within the second it was recorded in.
// They are read from the stores on threads of their own while the caller
// walks the document tree (the walk uses the configuration alone): the
// document store on one and the state store on another, then joined by
// path through an index of the document stamps, which the caller uses in
// turn to find the stamp of each file it walked.
class StampReader {
 public:
  ~StampReader() {
    if (thread_.joinable()) thread_.join();
  }

  // Starts reading the stamps of `vt`'s documents.
  void start(VT *vt) {
    thread_ = std::thread([this, vt] {
      admResetStatus(vt);
      std::vector<AdmStamp> states;
      status_ = VTwalkDocumentsAndStates(
          *vt, 2,
          [this](const char *path, const char *doc) {
            stamps_.push_back(admStampOf(path, doc, ""));
          },
          [&states](const char *path, const char *state) {
            states.push_back(admStampOf(path, "", state));
          });
      index_.build(stamps_);
      // Each document with its state record, when it has one.
      std::vector<const std::string *> paths;
      paths.reserve(states.size());
      for (const AdmStamp &st : states) paths.push_back(&st.path);
      std::vector<long> places;
      index_.findAll(stamps_, paths, &places);
      for (size_t k = 0; k < states.size(); k++) {
        if (places[k] < 0) continue;
        stamps_[static_cast<size_t>(places[k])].time = states[k].time;
        stamps_[static_cast<size_t>(places[k])].hasState = states[k].hasState;
      }
    });
  }

  // Waits for the reading; moves the stamps, in the stores' order, to
  // `*out` and their index to `*index`.  Returns the store walk's status
  // (0 when every record was read).
  int finish(std::vector<AdmStamp> *out, StampIndex *index) {
    thread_.join();
    *out = std::move(stamps_);
    *index = std::move(index_);
    return status_;
  }

 private:
  std::thread thread_;
  std::vector<AdmStamp> stamps_;
  StampIndex index_;
  int status_ = 0;
};

// Walks every starting point and sets `run.items`: each document once, in
// path order.  What cannot be walked goes to `run.problems`.
void walkDocuments(RecordRun &run) {
  AdmContext &ctx = run.ctx;
  VTconf *conf = run.vt->conf;
  AdmWalkHooks hooks;
  hooks.accept = [conf](const std::string &file) { return conf->bOkToProcess(file.c_str()) != 0; };
  hooks.problem = [&run](const std::string &path, const std::string &what) {
    admError("%s: %s", path.c_str(), what.c_str());
    run.problems.push_back({path, what});
  };
  hooks.skipped = [&ctx](const std::string &path, const std::string &why) {
    if (ctx.verbose && !ctx.json) printf("skipped %s: %s\n", path.c_str(), why.c_str());
  };
  std::vector<AdmWalkItem> &items = run.items;
  for (const std::string &s : run.starts) admWalk(run.docRoot, s, hooks, &items);
  // Starting points may overlap.  The walk of one starting point gives
  // path order already.
  auto itemLess = [](const AdmWalkItem &a, const AdmWalkItem &b) {
    return admPathLess(a.path, b.path);
  };
  if (!std::is_sorted(items.begin(), items.end(), itemLess))
    std::stable_sort(items.begin(), items.end(), itemLess);
  items.erase(
      std::unique(items.begin(), items.end(),
                  [](const AdmWalkItem &a, const AdmWalkItem &b) { return a.path == b.path; }),
      items.end());
  items.shrink_to_fit();
}

// Sets `*stamps` to what the database holds now, in no order, and
// `*index` to their index: for --changed the stamps `reader` read,
// otherwise the recorded paths alone (which `run.known` then holds too, in
// path order).  Returns 0, or the exit status of a failure.
int readRecorded(RecordRun &run, StampReader &reader, std::vector<AdmStamp> *stamps,
                 StampIndex *index) {
  if (run.changedOnly) {
    if (reader.finish(stamps, index) != 0) {
      run.vt->status = run.vt->db->status;
      return admLibraryError(run.vt, run.ctx.siteArg, "the document records cannot be read");
    }
    return 0;
  }
  if (int rc = admFetchList(run.ctx, "", &run.known)) return rc;
  stamps->reserve(run.known.size());
  for (const std::string &p : run.known) stamps->push_back(AdmStamp{p, 0, -1, false});
  index->build(*stamps);
  return 0;
}

// One pass over the walk, in path order, finding each file's stamp through
// `index`: a document walked and recorded with the same time and size is
// unchanged (for --changed); one recorded but not walked may have
// vanished.  Sets `run.todo`, `run.notWalked` (in path order),
// `run.unchanged` and, for --changed, `run.known`.  Consumes `stamps`.
void compareWithRecords(RecordRun &run, std::vector<AdmStamp> &stamps, const StampIndex &index) {
  bool changedOnly = run.changedOnly;
  std::vector<const std::string *> paths;
  paths.reserve(run.items.size());
  for (const AdmWalkItem &it : run.items) paths.push_back(&it.path);
  std::vector<long> places;
  index.findAll(stamps, paths, &places);
  std::vector<const std::string *>().swap(paths);
  if (changedOnly) run.known.reserve(stamps.size());
  for (size_t k = 0; k < run.items.size(); k++) {
    const AdmWalkItem &it = run.items[k];
    long i = places[k];
    if (i >= 0) {
      AdmStamp &t = stamps[static_cast<size_t>(i)];
      bool same = changedOnly && t.hasState && t.time == it.mtime && t.size == it.size;
      // Moved, not copied: a million paths would otherwise be held twice.
      // A stamp without its path is found no more, and each path is
      // walked once; what keeps its path below was not walked.
      if (changedOnly) run.known.push_back(std::move(t.path));
      t.path.clear();
      if (same) {
        run.unchanged++;
        continue;
      }
    }
    run.todo.push_back(&it);
  }
  for (AdmStamp &t : stamps)
    if (!t.path.empty()) run.notWalked.push_back(std::move(t.path));
  std::vector<AdmStamp>().swap(stamps);
  std::sort(run.notWalked.begin(), run.notWalked.end(), admPathLess);
  if (changedOnly) {
    std::vector<std::string> &known = run.known;
    size_t walkedKnown = known.size();
    known.insert(known.end(), run.notWalked.begin(), run.notWalked.end());
    std::inplace_merge(known.begin(), known.begin() + static_cast<long>(walkedKnown), known.end(),
                       admPathLess);
  }
}

// Sets `run.vanished`: the documents not walked, in the scope of a
// starting point, whose files are gone.  A document that exists but was
// left out of the walk (excluded, hidden, unreadable) keeps its records.
void findVanished(RecordRun &run) {
  for (const std::string &p : run.notWalked) {
    bool scoped = false;
    for (const std::string &s : run.starts) scoped = scoped || inScope(p, s);
    if (!scoped) continue;
    struct stat st;
    if (lstat((run.docRoot + p).c_str(), &st) != 0 && errno == ENOENT) run.vanished.push_back(p);
  }
}

// Link states.  Documents that come or go change the links digit of the
// documents that link to them; an edited document's own digit is set when
// it is recorded.  After a few arrivals and departures only their
// referrers are brought up to date.  Otherwise (a full record, or many
// changes) the per-link tests during recording are switched off, as the
// library does while recording a new database, and one pass over all link
// records sets every digit afterwards.  Sets `run.bulk`.
void planLinkStates(RecordRun &run) {
  size_t arrivals = run.vanished.size();
  for (const AdmWalkItem *it : run.todo) arrivals += run.isKnown(it->path) ? 0 : 1;
  const size_t kTargetedLimit = 8;
  run.bulk = !run.changedOnly || arrivals > kTargetedLimit;
  if (run.bulk) run.vt->db->updateStates = 0;
}

// Records `run.todo`, reading and analysing on `run.jobs` threads and
// writing the records on this one, in path order.  Sets `run.recorded`,
// `run.failed` and adds to `run.problems`, `run.vanished` and
// `run.comeAndGone`.  Returns 0, or the exit status when the database
// turns out damaged (the first such failure ends the recording).
int recordDocuments(RecordRun &run, AdmProgress &bar, size_t *done) {
  AdmContext &ctx = run.ctx;
  VT *vt = run.vt;
  const std::string &docRoot = run.docRoot;
  std::vector<const char *> paths;
  paths.reserve(run.todo.size());
  for (const AdmWalkItem *it : run.todo) paths.push_back(it->path.c_str());
  // A file that another process removed after the walk saw it (its own
  // temporary file, say) is gone, not unreadable: it is skipped, and its
  // records, when it had any, go with the other vanished documents.
  // `lstatError` is lstat()'s errno for the file, 0 when it exists.
  auto vanishedMeanwhile = [&](const AdmWalkItem *it, int lstatError) {
    if (lstatError != ENOENT) return false;
    if (run.isKnown(it->path)) run.vanished.push_back(it->path);
    if (ctx.verbose && !ctx.json) printf("skipped %s: removed during the walk\n", it->path.c_str());
    bar.update(++*done);
    return true;
  };
  // lstat()'s errno for the file as it is now, 0 when it exists.
  auto lstatErrorNow = [&](const AdmWalkItem *it) {
    struct stat st;
    return lstat((docRoot + it->path).c_str(), &st) == 0 ? 0 : errno;
  };
  // A damaged database fails every document alike: the first failure ends
  // the recording, and one line says why.
  int dbFailure = VT_OK;
  // What the file system says of each file was asked on the reading
  // threads, just before the file was read (VTfileSeen).
  auto readable = [&](size_t i, const VTfileSeen &seen) {
    const AdmWalkItem *it = run.todo[i];
    if (dbFailure != VT_OK) return false;
    admResetStatus(vt);
    if (vanishedMeanwhile(it, seen.lstatError)) return false;
    if (seen.accessError == 0) return true;
    // Gone between the look above and this one: skipped like the others.
    if (seen.accessError == ENOENT && vanishedMeanwhile(it, lstatErrorNow(it))) return false;
    std::string what = std::string("cannot read the file: ") + strerror(seen.accessError);
    admError("%s: %s", it->path.c_str(), what.c_str());
    run.problems.push_back({it->path, what});
    bar.update(++*done);
    return false;
  };
  auto outcome = [&](size_t i, int r) {
    const AdmWalkItem *it = run.todo[i];
    if (r != 0 && (vt->status == VT_EDBDAMAGED || vt->status == VT_EDBREPAIR)) {
      dbFailure = vt->status;
      return;
    }
    if (r != 0 && vanishedMeanwhile(it, lstatErrorNow(it))) return;
    if (r != 0) {
      char *m = nullptr;
      int status = vt->VTerrno(&m);
      std::string text = admStatusText(it->path, status, m, "not recorded");
      free(m);
      admError("%s", text.c_str());
      run.failed.push_back({it->path, text});
    } else {
      run.recorded.push_back(&it->path);
      // (A bulk record sets every link state in one pass: no list needed.)
      if (!run.bulk && !run.isKnown(it->path)) run.comeAndGone.push_back(it->path);
      if (ctx.verbose && !ctx.json) {
        admClearProgress();
        printf("recorded %s\n", it->path.c_str());
      }
    }
    bar.update(++*done);
  };
  VTrecordFiles(*vt, paths, run.msg, run.jobs, readable, outcome);
  if (dbFailure != VT_OK) {
    bar.finish();
    vt->status = dbFailure;
    return admLibraryError(vt, ctx.siteArg);
  }
  return 0;
}

// Removes the records of `run.vanished`.  Sets `run.removed` and adds to
// `run.failed` and `run.comeAndGone`.
void removeVanished(RecordRun &run, AdmProgress &bar, size_t *done) {
  VT *vt = run.vt;
  for (const std::string &p : run.vanished) {
    admResetStatus(vt);
    if (vt->remove(p.c_str()) != 0) {
      char *m = nullptr;
      int status = vt->VTerrno(&m);
      std::string text = admStatusText(p, status, m, "its records cannot be removed");
      free(m);
      admError("%s", text.c_str());
      run.failed.push_back({p, text});
    } else {
      run.removed.push_back(p);
      run.comeAndGone.push_back(p);
      if (run.ctx.verbose && !run.ctx.json) {
        admClearProgress();
        printf("removed %s\n", p.c_str());
      }
    }
    bar.update(++*done);
  }
}

// Brings the link states up to date as planLinkStates chose: one pass over
// every link record, or the referrers of `run.comeAndGone` alone.  Returns
// 0, or the exit status of a failure.
int updateLinkStates(RecordRun &run) {
  VT *vt = run.vt;
  vt->db->updateStates = 1;
  if (run.bulk) {
    admResetStatus(vt);
    if (vt->updateState(nullptr) != 0)
      return admLibraryError(vt, run.ctx.siteArg, "the link states cannot be updated");
    return 0;
  }
  std::set<std::string> referrers;
  for (const std::string &p : run.comeAndGone) {
    char *from = nullptr;
    admResetStatus(vt);
    if (vt->getMeta(p.c_str(), &from, ADM_F_LINKEDFROM) != 0) {
      free(from);
      return admLibraryError(vt, p, "the documents linking to it cannot be found");
    }
    std::string list = admLinkedFromList(admTake(from));
    for (const std::string &r : admSplitList(list)) referrers.insert(r);
  }
  for (const std::string &r : referrers) {
    admResetStatus(vt);
    if (vt->updateState(r.c_str()) != 0)
      return admLibraryError(vt, r, "its link state cannot be updated");
  }
  return 0;
}

// Prints the summary of the run: counts, and in JSON the documents and
// errors too.  Nothing for --quiet without --json.
void printRecordSummary(const RecordRun &run) {
  const AdmContext &ctx = run.ctx;
  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.member("recorded", static_cast<long long>(run.recorded.size()));
    j.member("unchanged", static_cast<long long>(run.unchanged));
    j.member("removed", static_cast<long long>(run.removed.size()));
    j.member("failed", static_cast<long long>(run.failed.size()));
    j.member("problems", static_cast<long long>(run.problems.size()));
    j.key("documents");
    j.beginArray();
    for (const std::string *p : run.recorded) j.string(*p);
    j.endArray();
    j.member("removedDocuments", run.removed);
    j.key("errors");
    j.beginArray();
    for (const std::vector<Problem> *list : {&run.failed, &run.problems})
      for (const Problem &p : *list) {
        j.beginObject();
        j.member("path", p.path);
        j.member("message", p.message);
        j.endObject();
      }
    j.endArray();
    j.endObject();
    j.finish();
  } else if (!ctx.quiet) {
    size_t n = run.recorded.size();
    printf("recorded %zu document%s", n, n == 1 ? "" : "s");
    if (run.changedOnly) printf(", %zu unchanged", run.unchanged);
    printf(", %zu removed", run.removed.size());
    if (!run.failed.empty()) printf(", %zu failed", run.failed.size());
    if (!run.problems.empty())
      printf(", %zu unreadable or skipped with an error", run.problems.size());
    putchar('\n');
  }
}

}  // namespace

int admCmdRecord(AdmContext &ctx) {
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  RecordRun run(ctx);
  if ((rc = readRecordOptions(run))) return rc;

  StampReader reader;
  if (run.changedOnly) reader.start(run.vt);
  walkDocuments(run);
  std::vector<AdmStamp> stamps;
  StampIndex index;
  if ((rc = readRecorded(run, reader, &stamps, &index))) return rc;
  compareWithRecords(run, stamps, index);
  findVanished(run);
  planLinkStates(run);

  AdmProgress bar(stderr, "record", admStderrIsTerminal() && !ctx.quiet);
  bar.start(run.todo.size() + run.vanished.size());
  size_t done = 0;
  if ((rc = recordDocuments(run, bar, &done))) return rc;
  removeVanished(run, bar, &done);
  bar.finish();
  if ((rc = updateLinkStates(run))) return rc;

  printRecordSummary(run);
  if (!run.failed.empty()) return ADM_EXIT_FAILURE;
  return run.problems.empty() ? ADM_EXIT_OK : ADM_EXIT_FINDING;
}
