// vtadmin check: broken local links, one line each, editor style
// ("document:line: target"), grouped by target on request, as JSON or as
// JUnit XML for CI systems.
//
// The targets come from the link graph (one pass over the database, whose
// longer records are read on several threads after it); only the
// documents that have a broken link are read again, to place each link on
// its line, on those threads (-j).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "AdmColor.h"
#include "AdmCommand.h"
#include "AdmJson.h"
#include "AdmJunit.h"
#include "AdmProgress.h"
#include "AdmReport.h"
#include "AdmSite.h"
#include "AdmTree.h"
#include "VT.h"
#include "VTconf.h"
#include "VTdocAnalysis.h"
#include "VTfindings.h"
#include "VTignore.h"
#include "VTlinkGraph.h"

namespace {

// The documents the operands name: a folder URL ("/news/", "/") every
// document below it; a document URL that document.  Returns ADM_EXIT_OK or
// ADM_EXIT_USAGE after the message.
int selectDocuments(AdmContext &ctx, const VTlinkGraph &g, std::vector<char> *selected) {
  selected->assign(g.size(), 0);
  if (ctx.operands().empty()) {
    for (VTlinkGraph::Id d = 0; d < g.documentCount(); d++)
      (*selected)[d] = g.cls(d) == "html" || g.cls(d) == "vrml";
    return ADM_EXIT_OK;
  }
  for (const std::string &url : ctx.operands()) {
    std::string prefix = admSitePathOf(url);
    if (!prefix.empty() && prefix.back() == '/') {
      size_t n = 0;
      for (VTlinkGraph::Id d = 0; d < g.documentCount(); d++)
        if (g.path(d).compare(0, prefix.size(), prefix) == 0) {
          (*selected)[d] = 1;
          n++;
        }
      if (!n) {
        admError("%s: no recorded document there", url.c_str());
        return ADM_EXIT_USAGE;
      }
      continue;
    }
    std::string path;
    VTlinkGraph::Id id = VTlinkGraph::kNone;
    if (admResolve(ctx, url, &path)) id = g.find(path);
    if (id == VTlinkGraph::kNone || !g.isDocument(id)) {
      admError("%s: no such document in the site database", url.c_str());
      return ADM_EXIT_USAGE;
    }
    (*selected)[id] = 1;
  }
  return ADM_EXIT_OK;
}

// "(a "technical data")", "(img)", or "".
std::string where(const VTbrokenLink &f) {
  std::string anchor = f.kind == VT_FINDING_MISSING_ANCHOR ? " [missing anchor]" : "";
  if (f.element.empty()) return anchor;
  std::string s = " (" + f.element;
  if (!f.text.empty()) s += " \"" + f.text + "\"";
  return s + ")" + anchor;
}

std::string place(const VTbrokenLink &f) {
  return f.line ? f.document + ":" + std::to_string(f.line) : f.document;
}

// Puts `*findings` in the listings' order of their documents, keeping the
// order of the findings of one document.  They come in byte order of the
// documents, which is that order on most sites: then nothing moves.
void sortByDocument(std::vector<VTbrokenLink> *findings) {
  std::vector<VTbrokenLink> &f = *findings;
  auto before = [&f](size_t a, size_t b) { return admPathLess(f[a].document, f[b].document); };
  size_t i = 1;
  while (i < f.size() && !before(i, i - 1)) i++;
  if (i >= f.size()) return;
  // Four-byte indexes are sorted, then the findings moved once each.
  std::vector<uint32_t> order(f.size());
  for (size_t k = 0; k < order.size(); k++) order[k] = static_cast<uint32_t>(k);
  std::stable_sort(order.begin(), order.end(), before);
  std::vector<VTbrokenLink> sorted;
  sorted.reserve(f.size());
  for (uint32_t k : order) sorted.push_back(std::move(f[k]));
  f.swap(sorted);
}

}  // namespace

int admCmdCheck(AdmContext &ctx) {
  if (ctx.flag("external")) return admCmdCheckExternal(ctx);
  if (const char *o = admExternalOnlyOption(ctx)) return admUsage(ctx, "--%s needs --external", o);
  const char *format = ctx.opt("format", ctx.json ? "json" : "text");
  std::string fmt = format;
  if (fmt != "text" && fmt != "json" && fmt != "junit")
    return admUsage(ctx, "--format takes text, json or junit, not '%s'", format);
  if (ctx.json && fmt != "json")
    return admUsage(ctx, "--json and --format %s exclude each other", format);
  int jobs;  // threads for reading documents again; 0: one per core
  if (int rc = admJobsOption(ctx, &jobs)) return rc;
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  VTignoreList ignore;
  if ((rc = admLoadIgnore(ctx, &ignore))) return rc;
  // Sites with modern link scanning record anchors: the graph keeps them
  // with the fragment links, read in the same walk as the links.
  bool fragments = !ctx.flag("no-fragments") && vt->conf->linkScan == VT_LINKSCAN_MODERN;
  VTlinkGraph graph;
  graph.keepFragments(fragments);
  graph.readThreads(admThreadsOf(jobs));
  if ((rc = admLoadGraph(ctx, &graph))) return rc;
  std::vector<char> selected;
  if ((rc = selectDocuments(ctx, graph, &selected))) return rc;

  // The documents checked and the missing targets of each.
  std::vector<VTlinkGraph::Id> checked;
  std::vector<std::pair<VTlinkGraph::Id, std::vector<std::string>>> todo;
  size_t ignoredDocs = 0;
  for (VTlinkGraph::Id d = 0; d < graph.documentCount(); d++) {
    if (!selected[d]) continue;
    if (ignore.matches(graph.path(d))) {
      ignoredDocs++;
      continue;
    }
    checked.push_back(d);
    std::vector<std::string> missing;
    for (const VTlinkGraph::Id *t = graph.linksBegin(d); t != graph.linksEnd(d); t++)
      if (graph.isMissing(*t) && !ignore.matches(graph.path(*t))) missing.push_back(graph.path(*t));
    if (!missing.empty()) todo.push_back({d, std::move(missing)});
  }

  // Fragments that name no anchor of their target (sites with modern link
  // scanning record anchors), from the graph alone.
  std::vector<std::pair<size_t, std::vector<std::string>>> anchors;
  if (fragments) {
    admResetStatus(vt);
    VTgraphBrokenFragments(vt, graph, checked, &anchors);
  }

  // The documents with broken links or broken fragments are read again, on
  // `jobs` threads, to place each link on its line, each document once; the
  // findings come back in order, each document's missing documents first.
  // Both lists follow the ids.
  std::vector<VTlocateRequest> requests;
  requests.reserve(todo.size() + anchors.size());
  size_t a = 0;
  for (auto &t : todo) {
    for (; a < anchors.size() && checked[anchors[a].first] < t.first; a++)
      requests.push_back({graph.path(checked[anchors[a].first]), {}, std::move(anchors[a].second)});
    requests.push_back({graph.path(t.first), std::move(t.second), {}});
    if (a < anchors.size() && checked[anchors[a].first] == t.first)
      requests.back().anchors = std::move(anchors[a++].second);
  }
  for (; a < anchors.size(); a++)
    requests.push_back({graph.path(checked[anchors[a].first]), {}, std::move(anchors[a].second)});
  std::vector<std::pair<size_t, std::vector<std::string>>>().swap(anchors);
  std::vector<VTbrokenLink> findings;
  size_t docsWithFindings = requests.size();
  AdmProgress bar(stderr, "check", admStderrIsTerminal() && !ctx.quiet);
  bar.start(requests.size());
  std::function<void(size_t)> progress = [&bar](size_t n) { bar.update(n); };
  admResetStatus(vt);
  // A document that cannot be read keeps its findings, without lines.
  size_t unreadable =
      VTlocateLinksOfMany(vt, requests, VT_FINDING_MISSING_DOCUMENT, jobs, &progress, &findings);
  std::vector<VTlocateRequest>().swap(requests);
  bar.finish();
  // Documents sorted as listings are; findings keep their order inside one.
  sortByDocument(&findings);
  // An ignored target hides the links to its anchors as well: the pattern
  // may name the target with its fragment or the document alone.  Then a
  // document whose findings are all hidden no longer counts.
  size_t found = findings.size();
  findings.erase(std::remove_if(findings.begin(), findings.end(),
                                [&ignore](const VTbrokenLink &f) {
                                  std::string_view t = f.target;
                                  return ignore.matches(t) ||
                                         (t.find('#') != std::string_view::npos &&
                                          ignore.matches(t.substr(0, t.find('#'))));
                                }),
                 findings.end());
  if (findings.size() != found) {
    docsWithFindings = 0;
    for (size_t i = 0; i < findings.size(); i++)
      if (i == 0 || findings[i].document != findings[i - 1].document) docsWithFindings++;
  }
  // Ids follow byte order, which is mostly the listings' order already.
  auto listed = [&graph](VTlinkGraph::Id a, VTlinkGraph::Id b) {
    return admPathLess(graph.pathView(a), graph.pathView(b));
  };
  if (!std::is_sorted(checked.begin(), checked.end(), listed))
    std::stable_sort(checked.begin(), checked.end(), listed);
  // The groups serve the --by-target list and the counts of targets; the
  // quiet text list shows neither.
  bool countTargets = fmt == "json" || (fmt == "text" && !ctx.quiet);
  std::vector<VTbrokenTarget> groups;
  if (ctx.flag("by-target") || countTargets) groups = VTgroupByTarget(findings);

  if (fmt == "json") {
    AdmJson j(stdout);
    j.beginObject();
    j.member("checked", static_cast<long long>(checked.size()));
    j.member("brokenLinks", static_cast<long long>(findings.size()));
    j.member("targets", static_cast<long long>(groups.size()));
    j.member("documentsWithBrokenLinks", static_cast<long long>(docsWithFindings));
    j.member("ignoredDocuments", static_cast<long long>(ignoredDocs));
    j.key("broken");
    j.beginArray();
    for (const VTbrokenLink &f : findings) {
      j.beginObject();
      j.member("document", f.document);
      j.key("line");
      if (f.line)
        j.number(f.line);
      else
        j.null();
      j.member("target", f.target);
      j.key("element");
      j.string(f.element.empty() ? nullptr : f.element.c_str());
      j.key("text");
      j.string(f.text.empty() ? nullptr : f.text.c_str());
      j.member("kind", VTfindingKindText(f.kind));
      j.endObject();
    }
    j.endArray();
    j.endObject();
    j.finish();
  } else if (fmt == "junit") {
    std::vector<AdmJunitCase> cases;
    size_t next = 0;
    for (VTlinkGraph::Id d : checked) {
      const std::string &doc = graph.path(d);
      bool any = false;
      for (; next < findings.size() && findings[next].document == doc; next++) {
        const VTbrokenLink &f = findings[next];
        cases.push_back(
            {doc, "link to " + f.target + (f.line ? " on line " + std::to_string(f.line) : ""),
             true, VTfindingKindText(f.kind), place(f) + ": " + f.target + where(f)});
        any = true;
      }
      if (!any) cases.push_back({doc, "links of " + doc, false, "", ""});
    }
    admWriteJunit(stdout, "vtadmin check", cases);
  } else if (ctx.flag("by-target")) {
    for (const VTbrokenTarget &g : groups) {
      printf("%s  (%zu link%s)\n", admPaint(ADM_C_TARGET, g.target).c_str(), g.links.size(),
             g.links.size() == 1 ? "" : "s");
      for (size_t i : g.links)
        printf("  %s%s\n", admPaint(ADM_C_PLACE, place(findings[i])).c_str(),
               where(findings[i]).c_str());
    }
  } else {
    for (const VTbrokenLink &f : findings)
      printf("%s: %s%s\n", admPaint(ADM_C_PLACE, place(f)).c_str(),
             admPaint(ADM_C_TARGET, f.target).c_str(), where(f).c_str());
  }
  if (fmt == "text" && !ctx.quiet) {
    printf("%zu broken link%s to %zu target%s in %zu of %zu document%s\n", findings.size(),
           findings.size() == 1 ? "" : "s", groups.size(), groups.size() == 1 ? "" : "s",
           docsWithFindings, checked.size(), checked.size() == 1 ? "" : "s");
  }
  if (unreadable) {
    admError("%zu document%s could not be read again to place %s links", unreadable,
             unreadable == 1 ? "" : "s", unreadable == 1 ? "its" : "their");
  }
  return findings.empty() ? ADM_EXIT_OK : ADM_EXIT_FINDING;
}
