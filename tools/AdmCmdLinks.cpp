// The link view commands of vtadmin: links and orphans.  All are computed
// from the site's link graph (VTlinkGraph.h), loaded in one pass.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AdmCommand.h"
#include "AdmDot.h"
#include "AdmJson.h"
#include "AdmReport.h"
#include "AdmSite.h"
#include "AdmTree.h"
#include "VT.h"
#include "VTconf.h"
#include "VTlinkGraph.h"

namespace {

// --depth N, or -1 without it; false after a usage message.
bool depthOption(const AdmContext &ctx, int *depth) {
  *depth = -1;
  // A missing option returns true with -1 still in *depth, so callers test for "no limit" with
  // maxDepth < 0.
  const char *d = ctx.opt("depth");
  if (!d) return true;
  char *end = nullptr;
  long v = strtol(d, &end, 10);
  // An empty value fails on *d, and trailing text such as the "x" of "12x" fails on *end. The
  // range keeps the cast to int lossless. It also refuses the clamped value strtol returns on
  // overflow, and with negative numbers barred, -1 can only mean that the option was not given.
  if (!*d || *end || v < 0 || v > 1000000) {
    admUsage(ctx, "--depth takes a number from 0 on, not '%s'", d);
    return false;
  }
  *depth = static_cast<int>(v);
  return true;
}

// The site address the views put in their header: "http://" and the
// host of the server name.
std::string siteAddress(const AdmContext &ctx) {
  std::string server = ctx.vt->conf ? ctx.vt->conf->serverName.data : "";
  return "http://" + server.substr(0, server.find('/'));
}

// The raw view: the library's link-view lines, byte for byte.
int rawView(AdmContext &ctx, const std::string &url, int threads) {
  AdmLinkViewReader view;
  // Any nonzero status goes back before a byte is printed, so a failed fetch leaves the standard
  // output empty.
  int rc = admFetchLinkView(ctx, url, threads, &view);
  if (rc) return rc;
  fputs(view.headerText().c_str(), stdout);
  view.copyRest(stdout);
  return ADM_EXIT_OK;
}

void jsonView(const std::string &site, const VTlinkGraph &g, const VTlinkTree &tree,
              const std::vector<VTlinkGraph::Id> &roots, int maxDepth, bool orphans) {
  // The walk only collects; the writing starts after it ends. An edge can be judged only when the
  // full set of shown nodes is known. The vectors beside `order` are indexed by node id.
  std::vector<VTlinkGraph::Id> order;
  std::vector<int> depth(g.size(), -1);
  std::vector<char> shown(g.size(), 0), orphan(g.size(), 0), expanded(g.size(), 0);
  tree.walk(maxDepth, orphans, [&](const VTtreeLine &l) {
    // This stands before the test on `shown` because a node can come up first on a line with
    // another mark and be expanded on a later one. Below the return, that later mark would be lost
    // and the node's edges would be missing.
    if (l.mark == VTtreeLine::kExpanded) expanded[l.node] = 1;
    if (shown[l.node]) return;
    shown[l.node] = 1;
    // A node's depth is its place in the tree, not that of its first
    // mention (a [seen] line may come first, deeper down).
    orphan[l.node] = tree.depth(l.node) < 0;
    // The negative depth from tree.depth() is what marks an orphan, and orphanDepth() then
    // supplies its place in the orphan section.
    depth[l.node] = orphan[l.node] ? tree.orphanDepth(l.node) : tree.depth(l.node);
    order.push_back(l.node);
  });
  AdmJson j(stdout);
  j.beginObject();
  j.member("site", site);
  j.key("roots");
  j.beginArray();
  for (VTlinkGraph::Id r : roots) j.string(g.path(r));
  j.endArray();
  j.key("nodes");
  j.beginArray();
  for (VTlinkGraph::Id id : order) {
    j.beginObject();
    j.member("path", g.path(id));
    j.member("class", g.cls(id));
    j.member("depth", depth[id]);
    j.member("missing", g.isMissing(id));
    j.member("external", g.isExternal(id));
    j.member("orphan", orphan[id] != 0);
    j.endObject();
  }
  j.endArray();
  j.key("edges");
  j.beginArray();
  for (VTlinkGraph::Id id : order) {
    // A node that no line marked as expanded stays in "nodes" but gives no edges, even when the
    // targets of its links are listed.
    if (!expanded[id]) continue;
    for (const VTlinkGraph::Id *t = g.linksBegin(id); t != g.linksEnd(id); t++) {
      // Links to nodes outside the walk are dropped, so both ends of each edge are also found in
      // "nodes".
      if (!shown[*t]) continue;
      j.beginObject();
      j.member("from", g.path(id));
      j.member("to", g.path(*t));
      j.endObject();
    }
  }
  j.endArray();
  j.endObject();
  j.finish();
}

}  // namespace

// Option conflicts are settled before the site is opened. The raw view then takes its own path
// without a graph; the other forms share one graph, root list and tree, and differ only in how
// they write them.
int admCmdLinks(AdmContext &ctx) {
  bool dot = ctx.flag("dot"), raw = ctx.flag("raw"), folders = ctx.flag("folders");
  if (dot && raw) return admUsage(ctx, "--dot and --raw exclude each other");
  if (ctx.json && (dot || raw)) return admUsage(ctx, "--json excludes --dot and --raw");
  if (folders && !dot) return admUsage(ctx, "--folders needs --dot");
  int maxDepth;
  if (!depthOption(ctx, &maxDepth)) return ADM_EXIT_USAGE;
  // --depth 0 is refused here too, since only -1 stands for an option not given.
  if (raw && maxDepth >= 0) return admUsage(ctx, "--raw prints the whole view: no --depth");
  int threads;  // 0: one per core
  if (int rc = admJobsOption(ctx, &threads)) return rc;
  // This must look at the value as the user gave it, so it comes before admThreadsOf puts the
  // thread count to use in its place.
  if (threads != 0 && !raw) return admUsage(ctx, "-j goes with --raw");
  threads = admThreadsOf(threads);
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  std::string url = ctx.operands().empty() ? "" : ctx.operands()[0];
  if (raw) return rawView(ctx, url, threads);

  VTlinkGraph graph;
  graph.readThreads(threads);
  if ((rc = admLoadGraph(ctx, &graph))) return rc;
  std::vector<VTlinkGraph::Id> roots;
  // Without an operand the home pages are the roots and orphans are part of the view. With one,
  // the document is the only root and orphans are left out, as pages it does not reach need not be
  // orphans of the site.
  bool whole = url.empty();
  if (whole) {
    if ((rc = admHomeRoots(ctx, graph, &roots))) return rc;
  } else {
    std::string path;
    // The id stays kNone when the address does not resolve, so that case, an unknown path and a
    // node that is no document all end in the one message below.
    VTlinkGraph::Id id = VTlinkGraph::kNone;
    if (admResolve(ctx, url, &path)) id = graph.find(path);
    if (id == VTlinkGraph::kNone || !graph.isDocument(id)) {
      admError("%s: no such document in the site database", url.c_str());
      return ADM_EXIT_USAGE;
    }
    roots.push_back(id);
  }
  VTlinkTree tree(graph, roots);
  std::string site = siteAddress(ctx);

  if (dot) {
    size_t nodes = admWriteDot(stdout, site, graph, tree, maxDepth, folders, whole);
    // The warning comes after the graph has been written and leaves the exit status at
    // ADM_EXIT_OK. Its advice depends on what was given: --folders is not suggested again when it
    // is already on.
    if (nodes > kDotSlowNodes && !ctx.quiet)
      admError(
          "warning: the graph has %zu nodes: dot will be slow on it; draw it with sfdp "
          "(vtadmin links --dot%s | sfdp -Tsvg), or give %s",
          nodes, folders ? " --folders" : "", folders ? "--depth N" : "--folders or --depth N");
    return ADM_EXIT_OK;
  }
  if (ctx.json) {
    jsonView(site, graph, tree, roots, maxDepth, whole);
    return ADM_EXIT_OK;
  }
  printf("%s/\n", site.c_str());
  // The heading is printed at the first line of the orphan section, so a walk without orphans
  // shows no empty heading.
  bool orphanHeading = false;
  std::string out;
  tree.walk(maxDepth, whole, [&](const VTtreeLine &l) {
    if (l.orphanSection && !orphanHeading) {
      orphanHeading = true;
      fputs("orphans:\n", stdout);
    }
    // One buffer serves all lines, so it is emptied before each is rendered.
    out.clear();
    admRenderTreeLine(graph, l, &out);
    fwrite(out.data(), 1, out.size(), stdout);
  });
  return ADM_EXIT_OK;
}

// Builds the tree from the home pages, takes the documents the tree reports as orphans and sets
// aside those the ignore list matches. The exit status tells scripts whether any are left.
int admCmdOrphans(AdmContext &ctx) {
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VTignoreList ignore;
  if ((rc = admLoadIgnore(ctx, &ignore))) return rc;
  VTlinkGraph graph;
  graph.keepClasses(false);  // the list shows none
  if ((rc = admLoadGraph(ctx, &graph))) return rc;
  std::vector<VTlinkGraph::Id> roots;
  if ((rc = admHomeRoots(ctx, graph, &roots))) return rc;
  VTlinkTree tree(graph, roots);
  std::vector<std::string> orphans;
  size_t ignored = 0;
  for (VTlinkGraph::Id o : tree.orphans()) {
    if (ignore.matches(graph.path(o)))
      ignored++;
    else
      orphans.push_back(graph.path(o));
  }
  admSortPaths(&orphans);

  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.member("orphans", orphans);
    j.member("ignored", static_cast<long long>(ignored));
    j.endObject();
    j.finish();
  } else {
    for (const std::string &o : orphans) printf("%s\n", o.c_str());
    // Without options the note appears only when something was ignored. --verbose prints it even
    // with nothing ignored, and wins over --quiet.
    if (ctx.verbose || (ignored && !ctx.quiet))
      admNote("%zu orphan%s, %zu ignored", orphans.size(), orphans.size() == 1 ? "" : "s", ignored);
  }
  // Ignored orphans do not count as a finding: three orphans, all ignored, still give ADM_EXIT_OK.
  return orphans.empty() ? ADM_EXIT_OK : ADM_EXIT_FINDING;
}
