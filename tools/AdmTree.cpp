// The readable link view of vtadmin (see AdmTree.h).
#include "AdmTree.h"

#include "AdmReport.h"
#include "AdmSite.h"
#include "VT.h"
#include "VTconf.h"

// Only a cut line carries a number: hidden 1 gives "+1 link", hidden 3 gives "+3 links". A mark
// not listed here yields the empty string, which admRenderTreeLine prints without brackets.
std::string admTreeMark(const VTtreeLine &line) {
  switch (line.mark) {
    case VTtreeLine::kSeen: return "seen";
    case VTtreeLine::kMissing: return "missing";
    case VTtreeLine::kExternal: return "external";
    case VTtreeLine::kCut:
      return "+" + std::to_string(line.hidden) + (line.hidden == 1 ? " link" : " links");
    default: return "";
  }
}

void admRenderTreeLine(const VTlinkGraph &graph, const VTtreeLine &line, std::string *out) {
  // Depth 40 gets 80 blanks and no prefix; depth 41 gets the same 80 blanks, then "(depth 41) ".
  int levels = line.depth < kMaxIndent ? line.depth : kMaxIndent;
  out->append(2 * static_cast<size_t>(levels), ' ');
  if (line.depth > kMaxIndent)
    out->append("(depth ").append(std::to_string(line.depth)).append(") ");
  out->append(graph.path(line.node)).append("  ").append(graph.cls(line.node));
  std::string mark = admTreeMark(line);
  if (!mark.empty()) out->append("  [").append(mark).append("]");
  out->push_back('\n');
}

int admLoadIgnore(const AdmContext &ctx, VTignoreList *list) {
  std::string error;
  std::string file = VTignoreList::siteFile(ctx.siteDir + "/.vantora");
  if (!list->load(file, &error)) {
    admError("%s", error.c_str());
    return ADM_EXIT_USAGE;
  }
  auto it = ctx.args.values.find("ignore");
  if (it == ctx.args.values.end()) return ADM_EXIT_OK;
  // These patterns join those already loaded from the site's file. The first one refused ends the
  // loop, so later ones are not tried.
  for (const std::string &p : it->second)
    if (!list->add(p, &error)) {
      admError("--ignore %s: %s", p.c_str(), error.c_str());
      return ADM_EXIT_USAGE;
    }
  return ADM_EXIT_OK;
}

int admLoadGraph(AdmContext &ctx, VTlinkGraph *graph) {
  VT *vt = ctx.vt.get();
  // Clears the status of earlier calls, so that a failure reported below belongs to this load.
  admResetStatus(vt);
  if (graph->load(vt) != 0)
    return admLibraryError(vt, ctx.siteArg, "the link records cannot be read");
  return ADM_EXIT_OK;
}

int admHomeRoots(AdmContext &ctx, const VTlinkGraph &graph, std::vector<VTlinkGraph::Id> *roots) {
  VT *vt = ctx.vt.get();
  // A missing conf and an empty list both count as not configured, which selects the search for a
  // single root below.
  bool configured = vt->conf && vt->conf->homePgs()[0] != '\0';
  std::vector<std::string> candidates;
  // A folder ("/", "/products/") stands for its home page.
  for (char **h = vt->homePgs; h && *h; h++) candidates.push_back(admFolderHome(ctx, *h));
  if (!configured) {
    for (const char *c : {"/home.html", "/welcome.html"}) candidates.push_back(c);
    for (const std::string &c : candidates) {
      VTlinkGraph::Id id = graph.find(c);
      // An id alone is not enough, since the graph can hold nodes that are not documents.
      if (id != VTlinkGraph::kNone && graph.isDocument(id)) {
        roots->push_back(id);
        return ADM_EXIT_OK;
      }
    }
    admError(
        "%s has no home page: none of %s, /home.html, /welcome.html is recorded (name "
        "yours with vtadmin config home-pages)",
        ctx.siteArg.c_str(), candidates[0].c_str());
    return ADM_EXIT_USAGE;
  }
  // Here every candidate must pass, and each becomes a root in configured order. On failure the
  // roots pushed before the bad page stay in the vector, so a caller must check the status before
  // using it.
  for (const std::string &c : candidates) {
    VTlinkGraph::Id id = graph.find(c);
    if (id == VTlinkGraph::kNone || !graph.isDocument(id)) {
      admError("the home page %s is not a recorded document (the site's home pages: %s)", c.c_str(),
               vt->conf->homePgs());
      return ADM_EXIT_USAGE;
    }
    roots->push_back(id);
  }
  return ADM_EXIT_OK;
}
