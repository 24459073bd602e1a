// The DOT writer of vtadmin (see AdmDot.h).
#include "AdmDot.h"

#include <strings.h>

#include <set>
#include <unordered_set>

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

std::string admExternalNode(const std::string &url) {
  if (url.size() < 8 || strncasecmp(url.c_str(), "http://", 7) != 0) return url;
  size_t slash = url.find('/', 8);
  std::string host = slash == std::string::npos ? url : url.substr(0, slash);
  if (host.empty() || host.back() != '/') host += '/';
  return host;
}

namespace {

struct Style {
  const char *cls;
  const char *shape;
  const char *fill;
};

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

bool isFolder(const AdmLinkNode &n) { return n.local && !n.path.empty() && n.path.back() == '/'; }

std::string str(std::string_view v) { return std::string(v.data(), v.size()); }

void writeNode(FILE *fp, const AdmLinkNode &n, bool missing, const char *indent) {
  const Style &s = styleOf(str(n.cls));
  std::string attrs = "label=" + admDotQuote(str(n.path));
  if (isFolder(n))
    attrs += ", shape=folder, fillcolor=\"#eeeeee\"";
  else if (missing)
    attrs += std::string(", shape=") + s.shape + ", fillcolor=\"#ffd6d6\", color=\"#cc0000\"";
  else
    attrs += std::string(", shape=") + s.shape + ", fillcolor=\"" + s.fill + "\"";
  attrs += ", class=" + admDotQuote(str(n.cls) + " " + str(n.kind) + (missing ? " missing" : ""));
  if (n.kind == "external")
    attrs += ", style=\"dashed\", fontcolor=\"#555555\"";
  else if (missing)
    attrs += ", style=\"filled,dashed\"";
  else
    attrs += ", style=\"filled\"";
  fprintf(fp, "%s%s [%s];\n", indent, admDotQuote(str(n.path)).c_str(), attrs.c_str());
}

// The folder of a site path: up to and including its last "/".
std::string folderOf(const std::string &path) {
  size_t s =
      path.size() > 1 && path.back() == '/' ? path.rfind('/', path.size() - 2) : path.rfind('/');
  return s == std::string::npos ? "/" : path.substr(0, s + 1);
}

}  // namespace

void admWriteDot(FILE *fp, AdmLinkViewReader &view, const AdmLinksOf &linksOf,
                 const AdmIsDocument &isDocument) {
  fputs("digraph site {\n", fp);
  fprintf(fp, "  graph [label=%s, labelloc=t, rankdir=LR, fontname=\"Helvetica\"];\n",
          admDotQuote(view.site() + "/").c_str());
  fputs("  node [fontname=\"Helvetica\", fontsize=10];\n", fp);
  fputs("  edge [color=\"#666666\"];\n", fp);

  // Nodes, each once, in the order of the view.  The orphan section comes
  // last, so its new nodes can go straight into the cluster.
  std::unordered_set<std::string> declared;
  std::unordered_set<std::string> reached;                    // local paths of the main section
  std::vector<std::string> pages;                             // pages whose links make edges
  std::vector<std::pair<std::string, std::string>> contains;  // folder, member
  bool cluster = false;
  AdmLinkNode n;
  while (view.next(&n)) {
    std::string path = str(n.path);
    if (!n.orphanSection && n.local) reached.insert(path);
    if (n.orphanSection && !cluster) {
      cluster = true;
      fputs("  subgraph cluster_orphans {\n", fp);
      fputs("    label=\"orphans\"; style=\"dashed\"; color=\"#cc4444\"; fontcolor=\"#cc4444\";\n",
            fp);
    }
    if (n.orphanSection && n.local && !reached.count(path) && path != "/") {
      // The orphan section hangs orphans and folders from their folders.
      contains.push_back({folderOf(path), path});
    }
    if (!declared.insert(path).second) continue;
    bool missing = n.local && !isFolder(n) && !isDocument(path);
    writeNode(fp, n, missing, cluster ? "    " : "  ");
    if (n.local && !missing && (n.cls == "html" || n.cls == "vrml") && !isFolder(n))
      pages.push_back(path);
  }
  if (cluster) fputs("  }\n", fp);

  std::set<std::pair<std::string, std::string>> drawn;
  for (const auto &c : contains) {
    if (!declared.count(c.first) || !drawn.insert(c).second) continue;
    fprintf(fp, "  %s -> %s [style=dotted, arrowhead=none];\n", admDotQuote(c.first).c_str(),
            admDotQuote(c.second).c_str());
  }
  std::vector<std::string> targets;
  for (const std::string &page : pages) {
    targets.clear();
    linksOf(page, &targets);
    std::unordered_set<std::string> seen;
    for (const std::string &t : targets) {
      if (!declared.count(t) || !seen.insert(t).second) continue;
      fprintf(fp, "  %s -> %s;\n", admDotQuote(page).c_str(), admDotQuote(t).c_str());
    }
  }
  fputs("}\n", fp);
}
