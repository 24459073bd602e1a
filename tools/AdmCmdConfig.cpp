// vtadmin config: the site's settings, read and changed one at a time,
// without emptying the site database.
//
// A setting changes what recording does for some documents; after a
// change, exactly what it affects is brought up to date:
//   home-pages        the cached link view is dropped (it is keyed to the
//                     document records only, not to the home pages);
//   exclude           the records of documents the new list excludes are
//                     removed, then record --changed takes in those it no
//                     longer excludes;
//   server-name, link-scan
//                     every document is recorded again, since links that
//                     name the site's own server, or the way links are
//                     read, resolve differently;
//   site-server-name, log-dir
//                     nothing: they are only reported.
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AdmCommand.h"
#include "AdmJson.h"
#include "AdmReport.h"
#include "AdmSite.h"
#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTdocAnalysis.h"
#include "VTrecord.h"

namespace {

enum Redo { kNothing, kDropView, kExclude, kRecordAll };

struct Setting {
  const char *key;
  const char *what;
  Redo redo;
};

const Setting kSettings[] = {
    {"server-name", "the web server's host name, optionally with /~user", kRecordAll},
    {"site-server-name", "the address of the site server (reported only)", kNothing},
    {"log-dir", "the log directory (reported only)", kNothing},
    {"home-pages", "the home pages, separated by ';' or ','", kDropView},
    {"exclude", "exclusion patterns: /prefix, or *text* anywhere", kExclude},
    {"link-scan", "how links are read: classic or modern", kRecordAll},
};

const Setting *findSetting(const std::string &key) {
  for (const Setting &s : kSettings)
    if (key == s.key) return &s;
  return nullptr;
}

std::string valueOf(VTconf *conf, const std::string &key) {
  if (key == "server-name") return conf->serverName.data;
  if (key == "site-server-name") return conf->siteServerName.data;
  if (key == "log-dir") return conf->logDir.data;
  if (key == "home-pages") return conf->homePgs();
  if (key == "exclude") return conf->excludeDirs();
  if (key == "link-scan") return conf->linkScan == VT_LINKSCAN_MODERN ? "modern" : "classic";
  return "";
}

// Sets `key` in `conf`; false with `*why` for a value it cannot take.
bool setValue(VTconf *conf, const std::string &key, const std::string &value, std::string *why) {
  for (char c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      *why = "a setting cannot hold a control character";
      return false;
    }
  std::vector<char> v(value.begin(), value.end());
  v.push_back('\0');
  if (key == "server-name") {
    if (value.empty()) {
      *why = "the server name cannot be empty";
      return false;
    }
    conf->serverName = value.c_str();
  } else if (key == "site-server-name") {
    conf->siteServerName = value.c_str();
  } else if (key == "log-dir") {
    conf->logDir = value.c_str();
  } else if (key == "home-pages") {
    conf->setHomePgs(v.data());
  } else if (key == "exclude") {
    conf->setExcludeDirs(v.data());
  } else if (key == "link-scan") {
    if (value != "classic" && value != "modern") {
      *why = "link-scan takes classic or modern";
      return false;
    }
    conf->linkScan = value == "modern" ? VT_LINKSCAN_MODERN : VT_LINKSCAN_CLASSIC;
  }
  return true;
}

// Runs record on the site of `ctx` (every document, or --changed), as the
// command would, and returns its exit status.
int recordAgain(AdmContext &ctx, bool changedOnly) {
  AdmContext sub;
  sub.cmd = admFindCommand("record");
  sub.siteArg = ctx.siteArg;
  sub.siteDir = ctx.siteDir;
  sub.quiet = true;
  if (changedOnly) sub.args.values["changed"].push_back("");
  return admCmdRecord(sub);
}

// Warns about each home page the database does not hold (a folder stands
// for its home page): the setting is kept, since the page may be recorded
// next, but the link view and orphans refuse the site until it is.
void warnUnrecordedHomes(AdmContext &ctx) {
  if (admOpenSite(ctx) != ADM_EXIT_OK) return;
  VT *vt = ctx.vt.get();
  for (char **h = vt->homePgs; h && *h; h++) {
    std::string page = admFolderHome(ctx, *h);
    admResetStatus(vt);
    if (vt->db->VTsearchField(page.c_str(), VT_F_DOCPATH) != 0)
      admError(
          "warning: the home page %s is not a recorded document: links and orphans refuse "
          "the site until it is",
          page.c_str());
  }
  vt->db->VTclose(3);
  ctx.vt.reset();
}

}  // namespace

int admCmdConfig(AdmContext &ctx) {
  const std::vector<std::string> &ops = ctx.operands();
  const Setting *setting = nullptr;
  if (!ops.empty() && !(setting = findSetting(ops[0]))) {
    std::string keys;
    for (const Setting &s : kSettings) keys += std::string(keys.empty() ? "" : ", ") + s.key;
    return admUsage(ctx, "unknown setting '%s' (settings: %s)", ops[0].c_str(), keys.c_str());
  }
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  VTconf *conf = vt->conf;

  if (ops.size() < 2) {
    // Show one setting or all of them.
    if (ctx.json) {
      AdmJson j(stdout);
      j.beginObject();
      for (const Setting &s : kSettings)
        if (!setting || setting == &s) j.member(s.key, valueOf(conf, s.key));
      j.endObject();
      j.finish();
    } else if (setting) {
      printf("%s\n", valueOf(conf, setting->key).c_str());
    } else {
      for (const Setting &s : kSettings) printf("%-17s %s\n", s.key, valueOf(conf, s.key).c_str());
    }
    return ADM_EXIT_OK;
  }

  const std::string &value = ops[1];
  std::string old = valueOf(conf, setting->key), why;
  if (!setValue(conf, setting->key, value, &why)) return admUsage(ctx, "%s", why.c_str());
  std::string now = valueOf(conf, setting->key);
  if (now == old) {
    if (!ctx.quiet) printf("%s unchanged: %s\n", setting->key, now.c_str());
    return ADM_EXIT_OK;
  }
  if (conf->save() != 0) {
    admError("%s: the settings cannot be written to .vantora/vt.cfg", ctx.siteArg.c_str());
    return ADM_EXIT_FAILURE;
  }
  if (!ctx.quiet)
    printf("%s %s (was %s)\n", setting->key, now.c_str(), old.empty() ? "empty" : old.c_str());

  // Bring up to date what the setting affects, with the new settings.
  std::string cache = ctx.siteDir + "/.vantora/vtdb.lv";
  ctx.vt.reset();
  switch (setting->redo) {
    case kNothing: return ADM_EXIT_OK;
    case kDropView:
      if (unlink(cache.c_str()) != 0 && errno != ENOENT) {
        admError("%s: the cached link view cannot be removed: %s", cache.c_str(), strerror(errno));
        return ADM_EXIT_FAILURE;
      }
      if (std::string(setting->key) == "home-pages") warnUnrecordedHomes(ctx);
      return ADM_EXIT_OK;
    case kExclude: {
      if ((rc = admOpenSite(ctx))) return rc;
      std::vector<std::string> paths;
      if ((rc = admFetchList(ctx, "", &paths))) return rc;
      vt = ctx.vt.get();
      vt->db->VTclose(3);  // the list opened the store read-only
      size_t removed = 0;
      std::string root = admDocRoot(ctx);
      for (const std::string &p : paths) {
        if (vt->conf->bOkToProcess((root + p).c_str())) continue;
        // Only the records go: the file stays where it is.
        admResetStatus(vt);
        if (vt->db->VTremove(p.c_str(), 3) != 0) {
          vt->status = vt->db->status;
          return admLibraryError(vt, p, "its records cannot be removed");
        }
        removed++;
        if (ctx.verbose) printf("no longer recorded %s\n", p.c_str());
      }
      ctx.vt.reset();
      unlink(cache.c_str());
      rc = recordAgain(ctx, true);
      if (!ctx.quiet)
        printf("%zu document%s no longer recorded; newly allowed ones recorded\n", removed,
               removed == 1 ? "" : "s");
      return rc;
    }
    case kRecordAll:
      rc = recordAgain(ctx, false);
      if (!ctx.quiet) printf("every document recorded again\n");
      return rc;
  }
  return ADM_EXIT_OK;
}
