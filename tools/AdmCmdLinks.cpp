// The link commands of vtadmin: links, check, orphans.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <string>
#include <vector>

#include "AdmCommand.h"
#include "AdmDot.h"
#include "AdmJson.h"
#include "AdmReport.h"
#include "AdmSite.h"
#include "VT.h"
#include "VTdb.h"

// The link targets of `page` as node names of the view: its local links,
// and its external links reduced to their sites.
static void linksOf(AdmContext &ctx, const std::string &page, std::vector<std::string> *targets) {
  VT *vt = ctx.vt.get();
  for (int field : {ADM_F_LINKS, ADM_F_EXTERNAL}) {
    char *value = nullptr;
    admResetStatus(vt);
    if (vt->getMeta(page.c_str(), &value, field) != 0) {
      free(value);
      continue;
    }
    for (const std::string &t : admSplitList(admTake(value)))
      targets->push_back(field == ADM_F_EXTERNAL ? admExternalNode(t) : t);
  }
}

int admCmdLinks(AdmContext &ctx) {
  if (ctx.flag("dot") && ctx.flag("raw"))
    return admUsage(ctx, "--dot and --raw exclude each other");
  if (ctx.json && (ctx.flag("dot") || ctx.flag("raw")))
    return admUsage(ctx, "--json excludes --dot and --raw");
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  std::string url = ctx.operands().empty() ? "" : ctx.operands()[0];
  AdmLinkViewReader view;
  if ((rc = admFetchLinkView(ctx, url, &view))) return rc;
  AdmLinkNode n;

  if (ctx.flag("raw")) {
    fputs(view.headerText().c_str(), stdout);
    view.copyRest(stdout);
    return ADM_EXIT_OK;
  }
  if (ctx.flag("dot")) {
    std::vector<std::string> docs;
    if ((rc = admFetchList(ctx, "", &docs))) return rc;
    std::unordered_set<std::string> known(docs.begin(), docs.end());
    docs.clear();
    admWriteDot(
        stdout, view,
        [&ctx](const std::string &page, std::vector<std::string> *t) { linksOf(ctx, page, t); },
        [&known](const std::string &path) { return known.count(path) != 0; });
    return ADM_EXIT_OK;
  }
  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.member("site", view.site());
    j.key("nodes");
    j.beginArray();
    while (view.next(&n)) {
      j.beginObject();
      j.member("depth", n.depth);
      j.key("path");
      j.string(n.path.data(), n.path.size());
      j.key("address");
      j.string(n.address.data(), n.address.size());
      j.key("class");
      j.string(n.cls.data(), n.cls.size());
      j.key("kind");
      j.string(n.kind.data(), n.kind.size());
      j.member("section", n.orphanSection ? "orphans" : "main");
      j.endObject();
    }
    j.endArray();
    j.endObject();
    j.finish();
    return ADM_EXIT_OK;
  }
  printf("%s/\n", view.site().c_str());
  bool orphans = false;
  std::string out;
  while (view.next(&n)) {
    if (n.orphanSection && !orphans) {
      orphans = true;
      fputs("orphans:\n", stdout);
    }
    out.assign(2 * static_cast<size_t>(n.depth), ' ');
    out.append(n.path).append("  ").append(n.cls);
    if (n.kind == "external") out.append(" external");
    out.push_back('\n');
    fwrite(out.data(), 1, out.size(), stdout);
  }
  return ADM_EXIT_OK;
}

int admCmdCheck(AdmContext &ctx) {
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  std::vector<std::string> urls = ctx.operands();
  if (urls.empty()) {
    std::vector<AdmDoc> docs;
    if ((rc = admFetchDocs(ctx, &docs))) return rc;
    for (const AdmDoc &d : docs)
      if (admIsHyperType(d.type)) urls.push_back(d.path);
  }

  struct Result {
    std::string doc;
    std::vector<std::string> targets;
  };
  std::vector<Result> results;
  size_t checked = 0, broken = 0, failed = 0;
  for (const std::string &url : urls) {
    std::string path;
    if (!admResolve(ctx, url, &path)) path = url;
    admResetStatus(vt);
    char *report = nullptr;
    int r = vt->validate(url.c_str(), &report, 0);
    free(report);
    if (r == 0) {
      checked++;
      continue;
    }
    if (vt->status != VT_EBROKENLINKS) {
      admLibraryError(vt, url, "cannot be checked");
      failed++;
      continue;
    }
    checked++;
    char *msg = nullptr;
    vt->VTerrno(&msg);
    Result res{path, admSplitList(msg ? msg : "")};
    free(msg);
    broken += res.targets.size();
    results.push_back(res);
  }

  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.member("checked", static_cast<long long>(checked));
    j.member("brokenLinks", static_cast<long long>(broken));
    j.member("documentsWithBrokenLinks", static_cast<long long>(results.size()));
    j.member("failed", static_cast<long long>(failed));
    j.key("broken");
    j.beginArray();
    for (const Result &r : results)
      for (const std::string &t : r.targets) {
        j.beginObject();
        j.member("document", r.doc);
        j.member("target", t);
        j.endObject();
      }
    j.endArray();
    j.endObject();
    j.finish();
  } else {
    for (const Result &r : results)
      for (const std::string &t : r.targets) printf("%s: %s\n", r.doc.c_str(), t.c_str());
    if (!ctx.quiet)
      printf("%zu broken link%s in %zu of %zu document%s checked\n", broken, broken == 1 ? "" : "s",
             results.size(), checked, checked == 1 ? "" : "s");
  }
  if (failed) return ADM_EXIT_FAILURE;
  return broken ? ADM_EXIT_FINDING : ADM_EXIT_OK;
}

// The documents reached from the home page: the pages that the link view's
// main section holds, found by following the link records directly.  The
// link view of a big site is a text of hundreds of megabytes, while this
// needs only the set of paths reached.  As in the view, the home page is
// the first candidate that has a document record, and a page is followed
// when its media type is HTML or VRML.
static int reachable(AdmContext &ctx, const std::vector<std::string> &docs,
                     std::unordered_set<std::string> *reached) {
  VT *vt = ctx.vt.get();
  VTdb *db = vt->db;
  std::vector<std::string> candidates;
  for (char **h = vt->homePgs; h && *h; h++) candidates.push_back(*h);
  if (candidates.empty()) candidates = {"/index.html", "/home.html", "/welcome.html"};
  std::unordered_set<std::string> isDoc(docs.begin(), docs.end());
  std::string start;
  for (const std::string &c : candidates)
    if (isDoc.count(c)) {
      start = c;
      break;
    }
  if (start.empty()) return ADM_EXIT_OK;
  vt->nubObj();  // the media types come from the media-type service
  std::vector<std::string> queue{start};
  reached->insert(start);
  while (!queue.empty()) {
    std::string page = std::move(queue.back());
    queue.pop_back();
    char *value = nullptr;
    admResetStatus(vt);
    if (db->VTget(page.c_str(), &value, ADM_F_LINKS, 2) != 0) {
      free(value);
      continue;  // no link record: nothing to follow
    }
    for (const std::string &t : admSplitList(admTake(value))) {
      if (!reached->insert(t).second) continue;
      const char *type = db->VTgetMime(t.c_str());
      if (type && (strstr(type, "html") || strstr(type, "vrml"))) queue.push_back(t);
    }
  }
  return ADM_EXIT_OK;
}

int admCmdOrphans(AdmContext &ctx) {
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  std::vector<std::string> docs;
  if ((rc = admFetchList(ctx, "", &docs))) return rc;
  std::unordered_set<std::string> reached;
  if ((rc = reachable(ctx, docs, &reached))) return rc;
  std::vector<std::string> orphans;
  for (const std::string &d : docs)
    if (!reached.count(d)) orphans.push_back(d);

  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.member("orphans", orphans);
    j.endObject();
    j.finish();
  } else {
    for (const std::string &o : orphans) printf("%s\n", o.c_str());
  }
  return orphans.empty() ? ADM_EXIT_OK : ADM_EXIT_FINDING;
}
