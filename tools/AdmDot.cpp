// The DOT writer of vtadmin (see AdmDot.h).
#include "AdmDot.h"

#include <map>
#include <unordered_map>
#include <vector>

// Turns one walk of the link tree into Graphviz text. The walk fills per-node tables of what is
// shown, orphaned or expanded, and the order of first showing; all later output is driven by them.
// A shared header is followed by either one node per document and site, or one per folder with
// counted edges. Both forms write nodes, close the orphan cluster, then write edges, and both
// quote names alike so that edges refer to the declared nodes.
std::string admDotQuote(const std::string &text) {
  std::string q = "\"";
  for (char c : text) {
    switch (c) {
      case '"': q += "\\\""; break;
      case '\\': q += "\\\\"; break;
      case '\n': q += "\\n"; break;
      case '\r': break;
      default: q += c; break;
    }
  }
  return q + "\"";
}

std::string admFolderOf(const std::string &path) {
  size_t s = path.rfind('/');
  // "/docs/a.html" gives "/docs/" and "/index.html" gives "/"; a path with no slash counts as
  // lying in the root, so the result always ends in a slash.
  return s == std::string::npos ? "/" : path.substr(0, s + 1);
}

namespace {

struct Style {
  const char *cls;
  const char *shape;
  const char *fill;
};

// The last row doubles as the fallback of styleOf, so new classes belong above it.
const Style styles[] = {{"html", "box", "#dbe9ff"},
                        {"image", "ellipse", "#dff5d8"},
                        {"vrml", "hexagon", "#ffe2b8"},
                        {"audio", "ellipse", "#f3dcf5"},
                        {"video", "ellipse", "#f8d7da"},
                        {"text", "note", "#f2f2f2"},
                        {"application", "component", "#fff3c4"},
                        {"host", "plaintext", "#ffffff"},
                        {"other", "ellipse", "#ffffff"}};

const Style &styleOf(const std::string &cls) {
  for (const Style &s : styles)
    if (cls == s.cls) return s;
  return styles[sizeof styles / sizeof styles[0] - 1];
}

void header(FILE *fp, const std::string &site) {
  fputs("digraph site {\n", fp);
  fprintf(fp, "  graph [label=%s, labelloc=t, rankdir=LR, fontname=\"Helvetica\"];\n",
          admDotQuote(site + "/").c_str());
  fputs("  node [fontname=\"Helvetica\", fontsize=10];\n", fp);
  fputs("  edge [color=\"#666666\"];\n", fp);
}

// Graphviz boxes a subgraph only when its name begins with "cluster". The brace stays open for the
// caller to close.
void openCluster(FILE *fp) {
  fputs("  subgraph cluster_orphans {\n", fp);
  fputs("    label=\"orphans\"; style=\"dashed\"; color=\"#cc4444\"; fontcolor=\"#cc4444\";\n", fp);
}

std::string nodeAttrs(const VTlinkGraph &g, VTlinkGraph::Id id, const std::string &label) {
  const Style &s = styleOf(g.cls(id));
  bool missing = g.isMissing(id);
  std::string a = "label=" + admDotQuote(label) + ", shape=" + s.shape;
  // Missing is tested first, so a missing node is red even if it is also external; the class
  // attribute still carries both words.
  if (missing)
    a += ", fillcolor=\"#ffd6d6\", color=\"#cc0000\", style=\"filled,dashed\"";
  else if (g.isExternal(id))
    a += ", style=\"dashed\", fontcolor=\"#555555\"";
  else
    a += std::string(", fillcolor=\"") + s.fill + "\", style=\"filled\"";
  a += ", class=" +
       admDotQuote(g.cls(id) + (missing ? " missing" : "") + (g.isExternal(id) ? " external" : ""));
  return a;
}

}  // namespace

size_t admWriteDot(FILE *fp, const std::string &site, const VTlinkGraph &graph,
                   const VTlinkTree &tree, int maxDepth, bool folders, bool withOrphans) {
  // The nodes in the order the tree shows them, with the section they are
  // first shown in, and the documents whose links the tree shows.
  std::vector<VTlinkGraph::Id> order;
  std::vector<char> shown(graph.size(), 0), orphan(graph.size(), 0), expanded(graph.size(), 0);
  tree.walk(maxDepth, withOrphans, [&](const VTtreeLine &l) {
    // A node can come up on several lines, and the expanded one need not be the first, so this is
    // noted before repeats are turned away.
    if (l.mark == VTtreeLine::kExpanded) expanded[l.node] = 1;
    if (shown[l.node]) return;
    shown[l.node] = 1;
    orphan[l.node] = l.orphanSection;
    order.push_back(l.node);
  });
  header(fp, site);

  if (!folders) {
    bool cluster = false;
    for (VTlinkGraph::Id id : order) {
      // The cluster stays open until the loop ends, so every node after the first orphan is
      // written inside it; this relies on the walk giving the orphan section last.
      if (orphan[id] && !cluster) {
        openCluster(fp);
        cluster = true;
      }
      fprintf(fp, "%s%s [%s];\n", cluster ? "    " : "  ", admDotQuote(graph.path(id)).c_str(),
              nodeAttrs(graph, id, graph.path(id)).c_str());
    }
    if (cluster) fputs("  }\n", fp);
    // Edges wait until the cluster is closed, because naming a node inside a subgraph makes it a
    // member. Targets not shown are left out, since dot would create a bare node for an undeclared
    // name.
    for (VTlinkGraph::Id id : order) {
      if (!expanded[id]) continue;
      for (const VTlinkGraph::Id *t = graph.linksBegin(id); t != graph.linksEnd(id); t++)
        if (shown[*t])
          fprintf(fp, "  %s -> %s;\n", admDotQuote(graph.path(id)).c_str(),
                  admDotQuote(graph.path(*t)).c_str());
    }
    fputs("}\n", fp);
    return order.size();
  }

  // One node per folder, in the order first shown, and one for all other
  // servers: a site that links to thousands of hosts would otherwise give
  // a node to each, and the folder graph is for the site's own shape.
  const std::string others = "other servers";
  // Folder names end in a slash and "other servers" does not, so the two kinds of group cannot
  // collide.
  auto groupOf = [&](VTlinkGraph::Id id) {
    return graph.isExternal(id) ? others : admFolderOf(graph.path(id));
  };
  std::vector<std::string> groups;
  std::unordered_map<std::string, size_t> index;
  std::vector<size_t> docs, missing, sites;
  std::vector<char> groupOrphan, groupExternal;
  for (VTlinkGraph::Id id : order) {
    std::string gname = groupOf(id);
    auto it = index.find(gname);
    size_t k;
    if (it == index.end()) {
      // The parallel vectors must all grow here together. The orphan flag comes from the group's
      // first node, so a folder already met in the main tree stays outside the cluster.
      k = groups.size();
      index.emplace(gname, k);
      groups.push_back(gname);
      docs.push_back(0);
      missing.push_back(0);
      sites.push_back(0);
      groupOrphan.push_back(orphan[id]);
      groupExternal.push_back(graph.isExternal(id));
    } else {
      k = it->second;
    }
    if (graph.isDocument(id)) docs[k]++;
    if (graph.isMissing(id)) missing[k]++;
    if (graph.isExternal(id)) sites[k]++;
  }
  bool cluster = false;
  for (size_t k = 0; k < groups.size(); k++) {
    if (groupOrphan[k] && !cluster) {
      openCluster(fp);
      cluster = true;
    }
    std::string label = groups[k];
    std::string attrs;
    if (groupExternal[k]) {
      label += "\\n" + std::to_string(sites[k]) + (sites[k] == 1 ? " site" : " sites");
      attrs = "shape=plaintext, style=\"dashed\", fontcolor=\"#555555\", class=\"host external\"";
    } else {
      label += "\\n" + std::to_string(docs[k]) + (docs[k] == 1 ? " document" : " documents");
      if (missing[k]) label += ", " + std::to_string(missing[k]) + " missing";
      attrs = std::string("shape=folder, style=\"filled\", fillcolor=\"") +
              (missing[k] ? "#ffd6d6" : "#dbe9ff") + "\", class=\"folder\"";
    }
    // The label holds "\n" for dot, so it is quoted without escaping it.
    std::string q = admDotQuote(label);
    for (size_t p; (p = q.find("\\\\n")) != std::string::npos;) q.replace(p, 3, "\\n");
    fprintf(fp, "%s%s [label=%s, %s];\n", cluster ? "    " : "  ", admDotQuote(groups[k]).c_str(),
            q.c_str(), attrs.c_str());
  }
  if (cluster) fputs("  }\n", fp);
  std::map<std::pair<size_t, size_t>, size_t> counts;
  std::vector<std::pair<size_t, size_t>> edgeOrder;
  for (VTlinkGraph::Id id : order) {
    if (!expanded[id]) continue;
    // An expanded node is also in order, so its group is already in index and the lookup adds
    // nothing; the same holds for shown targets.
    size_t from = index[groupOf(id)];
    for (const VTlinkGraph::Id *t = graph.linksBegin(id); t != graph.linksEnd(id); t++) {
      if (!shown[*t]) continue;
      size_t to = index[groupOf(*t)];
      if (to == from) continue;  // links within a folder are the folder's own affair
      auto key = std::make_pair(from, to);
      // The old count is zero only at the first link between two groups: three links from group 0
      // to group 2 give one entry here and a count of 3. The vector keeps the order of discovery,
      // which the sorted map would lose.
      if (counts[key]++ == 0) edgeOrder.push_back(key);
    }
  }
  for (const auto &e : edgeOrder) {
    size_t n = counts[e];
    fprintf(fp, "  %s -> %s [label=\"%zu\", penwidth=%.1f];\n",
            admDotQuote(groups[e.first]).c_str(), admDotQuote(groups[e.second]).c_str(), n,
            n >= 100  ? 3.0
            : n >= 10 ? 2.0
                      : 1.0);
  }
  fputs("}\n", fp);
  return groups.size();
}
