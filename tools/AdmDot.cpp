// The DOT writer of vtadmin (see AdmDot.h).
#include "AdmDot.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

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

namespace {

struct Style {
  const char *cls;
  const char *shape;
  const char *fill;
};

const Style styles[] = {
    {"html", "box", "#dbe9ff"},        {"image", "ellipse", "#dff5d8"},
    {"vrml", "hexagon", "#ffe2b8"},    {"audio", "ellipse", "#f3dcf5"},
    {"video", "ellipse", "#f8d7da"},   {"text", "note", "#f2f2f2"},
    {"application", "component", "#fff3c4"}, {"host", "plaintext", "#ffffff"},
    {"other", "ellipse", "#ffffff"}};

const Style &styleOf(const std::string &cls) {
  for (const Style &s : styles)
    if (cls == s.cls) return s;
  return styles[sizeof styles / sizeof styles[0] - 1];
}

// The node's identity: its path for a local node, its address otherwise.
std::string idOf(const AdmLinkNode &n) { return n.path; }

void writeNode(FILE *fp, const AdmLinkNode &n, const char *indent) {
  bool folder = n.local && !n.path.empty() && n.path.back() == '/';
  const Style &s = styleOf(n.cls);
  std::string attrs = "label=" + admDotQuote(n.path);
  if (folder) {
    attrs += ", shape=folder, fillcolor=\"#eeeeee\"";
  } else {
    attrs += std::string(", shape=") + s.shape + ", fillcolor=\"" + s.fill + "\"";
  }
  attrs += ", class=" + admDotQuote(n.cls);
  if (n.kind == "external") attrs += ", style=\"dashed\", fontcolor=\"#555555\"";
  else attrs += ", style=\"filled\"";
  fprintf(fp, "%s%s [%s];\n", indent, admDotQuote(idOf(n)).c_str(), attrs.c_str());
}

}  // namespace

void admWriteDot(FILE *fp, const AdmLinkView &view) {
  fputs("digraph site {\n", fp);
  fprintf(fp, "  graph [label=%s, labelloc=t, rankdir=LR, fontname=\"Helvetica\"];\n",
          admDotQuote(view.site + "/").c_str());
  fputs("  node [fontname=\"Helvetica\", fontsize=10];\n", fp);
  fputs("  edge [color=\"#666666\"];\n", fp);

  // Each node once, in the section where it first appears.
  std::set<std::string> declared;
  std::vector<const AdmLinkNode *> orphans;
  for (const AdmLinkNode &n : view.nodes) {
    if (!declared.insert(idOf(n)).second) continue;
    if (n.orphanSection) orphans.push_back(&n);
    else writeNode(fp, n, "  ");
  }
  if (!orphans.empty()) {
    fputs("  subgraph cluster_orphans {\n", fp);
    fputs("    label=\"orphans\"; style=\"dashed\"; color=\"#cc4444\"; fontcolor=\"#cc4444\";\n", fp);
    for (const AdmLinkNode *n : orphans) writeNode(fp, *n, "    ");
    fputs("  }\n", fp);
  }

  // Each edge once, in view order.
  std::set<std::pair<std::string, std::string>> edges;
  for (const AdmLinkNode &n : view.nodes) {
    if (n.parent < 0) continue;
    const AdmLinkNode &p = view.nodes[n.parent];
    if (!edges.insert({idOf(p), idOf(n)}).second) continue;
    bool contains = p.local && !p.path.empty() && p.path.back() == '/';
    fprintf(fp, "  %s -> %s%s;\n", admDotQuote(idOf(p)).c_str(), admDotQuote(idOf(n)).c_str(),
            contains ? " [style=dotted, arrowhead=none]" : "");
  }
  fputs("}\n", fp);
}
