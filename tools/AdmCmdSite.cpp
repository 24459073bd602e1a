// The site commands of vtadmin: init and record.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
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
  if (!VTconf::serverNameOk(server.c_str())) {
    admError(
        "%s: the server name must be a host name, optionally with http:// or https:// "
        "and :port, and nothing else: %s",
        ctx.siteArg.c_str(), server.c_str());
    return ADM_EXIT_USAGE;
  }
  std::string host =
      server.substr(server.find("://") == std::string::npos ? 0 : server.find("://") + 3);
  host = host.substr(0, host.find('/'));
  std::string siteServer = ctx.opt("site-server-name", haveConfig ? conf->siteServerName.data : "");
  if (siteServer.empty()) siteServer = host;
  if (!VTconf::serverNameOk(siteServer.c_str())) {
    admError(
        "%s: the site server name must be a host name, optionally with http:// or "
        "https:// and :port, and nothing else: %s",
        ctx.siteArg.c_str(), siteServer.c_str());
    return ADM_EXIT_USAGE;
  }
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

}  // namespace

int admCmdRecord(AdmContext &ctx) {
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  VTconf *conf = vt->conf;
  std::string docRoot = admDocRoot(ctx);
  bool changedOnly = ctx.flag("changed");
  int jobs = 0;  // one thread per core
  if (const char *j = ctx.opt("jobs")) {
    char *end = nullptr;
    long n = strtol(j, &end, 10);
    if (end == j || *end != '\0' || n < 1 || n > 1024)
      return admUsage(ctx, "-j takes a number of threads from 1 to 1024");
    jobs = static_cast<int>(n);
  }
  const char *msg = ctx.opt("message");

  std::vector<std::string> starts;
  for (const std::string &a : ctx.operands()) starts.push_back(startPath(a));
  if (starts.empty()) starts.push_back("/");

  std::vector<Problem> problems;
  AdmWalkHooks hooks;
  hooks.accept = [conf](const std::string &file) { return conf->bOkToProcess(file.c_str()) != 0; };
  hooks.problem = [&](const std::string &path, const std::string &what) {
    admError("%s: %s", path.c_str(), what.c_str());
    problems.push_back({path, what});
  };
  hooks.skipped = [&](const std::string &path, const std::string &why) {
    if (ctx.verbose && !ctx.json) printf("skipped %s: %s\n", path.c_str(), why.c_str());
  };
  // For --changed: the time of each document's state record and the size
  // in its document record.  The time is kept to the second, so the size
  // also catches a file that grew or shrank within the second it was
  // recorded in.  They are read from the stores on a thread of their own
  // while this one walks the document tree: the two take about as long,
  // and only the stores are touched there (the walk uses the
  // configuration alone).
  std::vector<AdmStamp> stamps;
  int stampStatus = 0;
  std::thread stampReader;
  if (changedOnly) {
    stampReader = std::thread([vt, &stamps, &stampStatus] {
      admResetStatus(vt);
      stampStatus =
          vt->db->VTeachDocument([&](const char *path, const char *doc, const char *state) {
            stamps.push_back(admStampOf(path, doc, state));
          });
      std::sort(stamps.begin(), stamps.end(),
                [](const AdmStamp &x, const AdmStamp &y) { return admPathLess(x.path, y.path); });
    });
  }
  std::vector<AdmWalkItem> items;
  for (const std::string &s : starts) admWalk(docRoot, s, hooks, &items);
  // In path order, each document once (starting points may overlap).  The
  // walk of one starting point gives that order already.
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

  // What the database holds now, sorted by path (for --changed, taken from
  // the stamps).
  std::vector<std::string> known;
  if (changedOnly) {
    stampReader.join();
    if (stampStatus != 0) {
      vt->status = vt->db->status;
      return admLibraryError(vt, ctx.siteArg, "the document records cannot be read");
    }
  } else {
    if ((rc = admFetchList(ctx, "", &known))) return rc;
    stamps.reserve(known.size());
    for (const std::string &p : known) stamps.push_back(AdmStamp{p, 0, -1, false});
  }

  // One pass over the walk and the records together, both in path order:
  // a document walked and recorded with the same time and size is
  // unchanged; one recorded but not walked may have vanished.
  std::vector<const AdmWalkItem *> todo;
  std::vector<std::string> notWalked;
  size_t unchanged = 0;
  size_t k = 0;
  for (const AdmWalkItem &it : items) {
    while (k < stamps.size() && admPathLess(stamps[k].path, it.path))
      notWalked.push_back(std::move(stamps[k++].path));
    if (k < stamps.size() && stamps[k].path == it.path) {
      const AdmStamp &t = stamps[k++];
      if (changedOnly) known.push_back(t.path);
      if (changedOnly && t.hasState && t.time == it.mtime && t.size == it.size) {
        unchanged++;
        continue;
      }
    }
    todo.push_back(&it);
  }
  for (; k < stamps.size(); ++k) notWalked.push_back(std::move(stamps[k].path));
  std::vector<AdmStamp>().swap(stamps);
  if (changedOnly) {
    size_t walkedKnown = known.size();
    known.insert(known.end(), notWalked.begin(), notWalked.end());
    std::inplace_merge(known.begin(), known.begin() + static_cast<long>(walkedKnown), known.end(),
                       admPathLess);
  }
  auto isKnown = [&known](const std::string &p) {
    return std::binary_search(known.begin(), known.end(), p, admPathLess);
  };
  // Records whose files are gone.  A document that exists but was left out
  // of the walk (excluded, hidden, unreadable) keeps its records.
  std::vector<std::string> vanished;
  for (const std::string &p : notWalked) {
    bool scoped = false;
    for (const std::string &s : starts) scoped = scoped || inScope(p, s);
    if (!scoped) continue;
    struct stat st;
    if (lstat((docRoot + p).c_str(), &st) != 0 && errno == ENOENT) vanished.push_back(p);
  }

  // Link states.  Documents that come or go change the links digit of the
  // documents that link to them; an edited document's own digit is set when
  // it is recorded.  After a few arrivals and departures only their
  // referrers are brought up to date.  Otherwise (a full record, or many
  // changes) the per-link tests during recording are switched off, as the
  // library does while recording a new database, and one pass over all
  // link records sets every digit afterwards.
  size_t arrivals = vanished.size();
  for (const AdmWalkItem *it : todo) arrivals += isKnown(it->path) ? 0 : 1;
  const size_t kTargetedLimit = 8;
  bool bulk = !changedOnly || arrivals > kTargetedLimit;
  std::vector<std::string> comeAndGone;
  if (bulk) vt->db->updateStates = 0;

  AdmProgress bar(stderr, "record", admStderrIsTerminal() && !ctx.quiet);
  bar.start(todo.size() + vanished.size());
  std::vector<const std::string *> recorded;
  std::vector<std::string> removed;
  std::vector<Problem> failed;
  size_t done = 0;
  std::string file;
  std::vector<const char *> paths;
  paths.reserve(todo.size());
  for (const AdmWalkItem *it : todo) paths.push_back(it->path.c_str());
  // A file that another process removed after the walk saw it (its own
  // temporary file, say) is gone, not unreadable: it is skipped, and its
  // records, when it had any, go with the other vanished documents.
  auto vanishedMeanwhile = [&](const AdmWalkItem *it) {
    struct stat st;
    if (lstat((docRoot + it->path).c_str(), &st) == 0 || errno != ENOENT) return false;
    if (isKnown(it->path)) vanished.push_back(it->path);
    if (ctx.verbose && !ctx.json) printf("skipped %s: removed during the walk\n", it->path.c_str());
    bar.update(++done);
    return true;
  };
  // A damaged database fails every document alike: the first failure ends
  // the recording, and one line says why.
  int dbFailure = VT_OK;
  auto readable = [&](size_t i) {
    const AdmWalkItem *it = todo[i];
    if (dbFailure != VT_OK) return false;
    admResetStatus(vt);
    file.assign(docRoot).append(it->path);
    if (vanishedMeanwhile(it)) return false;
    if (access(file.c_str(), R_OK) == 0) return true;
    std::string what = std::string("cannot read the file: ") + strerror(errno);
    admError("%s: %s", it->path.c_str(), what.c_str());
    problems.push_back({it->path, what});
    bar.update(++done);
    return false;
  };
  auto outcome = [&](size_t i, int r) {
    const AdmWalkItem *it = todo[i];
    if (r != 0 && (vt->status == VT_EDBDAMAGED || vt->status == VT_EDBREPAIR)) {
      dbFailure = vt->status;
      return;
    }
    if (r != 0 && vanishedMeanwhile(it)) return;
    if (r != 0) {
      char *m = nullptr;
      int status = vt->VTerrno(&m);
      std::string text = admStatusText(it->path, status, m, "not recorded");
      free(m);
      admError("%s", text.c_str());
      failed.push_back({it->path, text});
    } else {
      recorded.push_back(&it->path);
      if (!isKnown(it->path)) comeAndGone.push_back(it->path);
      if (ctx.verbose && !ctx.json) {
        admClearProgress();
        printf("recorded %s\n", it->path.c_str());
      }
    }
    bar.update(++done);
  };
  // Reading and analysing run on `jobs` threads; the records are written
  // here, in path order.
  VTrecordFiles(*vt, paths, msg, jobs, readable, outcome);
  std::vector<const char *>().swap(paths);
  if (dbFailure != VT_OK) {
    bar.finish();
    vt->status = dbFailure;
    return admLibraryError(vt, ctx.siteArg);
  }
  for (const std::string &p : vanished) {
    admResetStatus(vt);
    if (vt->remove(p.c_str()) != 0) {
      char *m = nullptr;
      int status = vt->VTerrno(&m);
      std::string text = admStatusText(p, status, m, "its records cannot be removed");
      free(m);
      admError("%s", text.c_str());
      failed.push_back({p, text});
    } else {
      removed.push_back(p);
      comeAndGone.push_back(p);
      if (ctx.verbose && !ctx.json) {
        admClearProgress();
        printf("removed %s\n", p.c_str());
      }
    }
    bar.update(++done);
  }
  bar.finish();

  vt->db->updateStates = 1;
  if (bulk) {
    admResetStatus(vt);
    if (vt->updateState(nullptr) != 0)
      return admLibraryError(vt, ctx.siteArg, "the link states cannot be updated");
  } else {
    std::set<std::string> referrers;
    for (const std::string &p : comeAndGone) {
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
  }

  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.member("recorded", static_cast<long long>(recorded.size()));
    j.member("unchanged", static_cast<long long>(unchanged));
    j.member("removed", static_cast<long long>(removed.size()));
    j.member("failed", static_cast<long long>(failed.size()));
    j.member("problems", static_cast<long long>(problems.size()));
    j.key("documents");
    j.beginArray();
    for (const std::string *p : recorded) j.string(*p);
    j.endArray();
    j.member("removedDocuments", removed);
    j.key("errors");
    j.beginArray();
    for (const std::vector<Problem> *list : {&failed, &problems})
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
    printf("recorded %zu document%s", recorded.size(), recorded.size() == 1 ? "" : "s");
    if (changedOnly) printf(", %zu unchanged", unchanged);
    printf(", %zu removed", removed.size());
    if (!failed.empty()) printf(", %zu failed", failed.size());
    if (!problems.empty()) printf(", %zu unreadable or skipped with an error", problems.size());
    putchar('\n');
  }
  if (!failed.empty()) return ADM_EXIT_FAILURE;
  return problems.empty() ? ADM_EXIT_OK : ADM_EXIT_FINDING;
}
