// The link commands of vtadmin: links, check, orphans.
#include <unistd.h>

#include <algorithm>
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
// and its external links reduced to their sites.  A page without such a
// field, or whose file is gone, has no links of that kind; any other
// failure to read them is a failure of the command: false, with the site
// object's status left for the report.
static bool linksOf(AdmContext &ctx, const std::string &page, std::vector<std::string> *targets) {
  VT *vt = ctx.vt.get();
  for (int field : {ADM_F_LINKS, ADM_F_EXTERNAL}) {
    char *value = nullptr;
    admResetStatus(vt);
    if (vt->getMeta(page.c_str(), &value, field) != 0) {
      free(value);
      int status = vt->VTerrno(nullptr);
      if (status == VT_ENOFIELD || status == VT_ENOTFOUND) continue;
      return false;
    }
    for (const std::string &t : admSplitList(admTake(value)))
      targets->push_back(field == ADM_F_EXTERNAL ? admExternalNode(t) : t);
  }
  return true;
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
    std::string failedPage;  // the first page whose links could not be read
    admWriteDot(
        stdout, view,
        [&](const std::string &page, std::vector<std::string> *t) {
          if (failedPage.empty() && !linksOf(ctx, page, t)) failedPage = page;
        },
        [&known](const std::string &path) { return known.count(path) != 0; });
    if (!failedPage.empty()) return admLibraryError(ctx.vt.get(), failedPage);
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
  if (ctx.flag("external")) return admCmdCheckExternal(ctx);
  if (const char *o = admExternalOnlyOption(ctx)) return admUsage(ctx, "--%s needs --external", o);
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  std::vector<std::string> urls = ctx.operands();

  struct Result {
    std::string doc;
    std::vector<std::string> targets;
  };
  std::vector<Result> results;
  size_t checked = 0, broken = 0, failed = 0;
  if (urls.empty()) {
    // The whole site in one pass over the stores; a document whose file
    // cannot be read is not checked, as when it is named.
    std::string docRoot = admDocRoot(ctx), file;
    std::vector<std::string> unreadable;
    admResetStatus(vt);
    if (vt->db->VTbrokenLinks([&](const char *path, const std::vector<std::string> &targets) {
          file.assign(docRoot).append(path);
          if (access(file.c_str(), R_OK) != 0) {
            unreadable.push_back(path);
            return;
          }
          checked++;
          if (targets.empty()) return;
          broken += targets.size();
          results.push_back(Result{path, targets});
        }) != 0) {
      vt->status = vt->db->status;
      return admLibraryError(vt, ctx.siteArg, "the link records cannot be read");
    }
    admSortPaths(&unreadable);
    for (const std::string &p : unreadable) {
      vt->status = VT_ENOTFOUND;
      admLibraryError(vt, p, "cannot be checked");
      failed++;
    }
    std::sort(results.begin(), results.end(),
              [](const Result &a, const Result &b) { return admPathLess(a.doc, b.doc); });
  }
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

int admCmdOrphans(AdmContext &ctx) {
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  // The documents that the link view's main section does not hold, found
  // in one pass over each store: the view of a big site is a text of
  // hundreds of megabytes, while this needs only the set of paths reached.
  std::vector<std::string> homes;
  for (char **h = vt->homePgs; h && *h; h++) homes.push_back(*h);
  vt->nubObj();  // the media types come from the media-type service
  std::vector<std::string> orphans;
  admResetStatus(vt);
  if (vt->db->VTfindOrphans(homes, [&](const char *path) { orphans.push_back(path); }) != 0) {
    vt->status = vt->db->status;
    return admLibraryError(vt, ctx.siteArg, "the link records cannot be read");
  }
  admSortPaths(&orphans);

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
