// The reports: broken links grouped by target with the lines that name
// them, orphans (less the site's ignore list), the readable link tree and
// the picture of a folder's links (Graphviz).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "../AdmDot.h"
#include "VT.h"
#include "VTconf.h"
#include "VTdocAnalysis.h"
#include "VTfindings.h"
#include "VTspawn.h"
#include "WebApp.h"
#include "WebExternal.h"
#include "WebPath.h"
#include "WebSite.h"

namespace {

// Pictures beyond this many documents are not drawn: Graphviz needs
// minutes for them and nobody reads them.
const size_t kGraphLimit = 200;
// Compared with the edges left after merging, not with the links read: ten links from one page
// into the same outside folder count as one edge.
const size_t kGraphEdges = 1000;
// Lines of the link tree shown at most.
const size_t kTreeLimit = 5000;

// Gives one of three results: a warning when the list could not be read, nothing when it holds no
// patterns, or a note with their number. The error is tested first, so the list is looked at only
// when there was none. The callers append the result to their summary unconditionally, which is
// why an empty string has to be a valid answer.
std::string ignoreNote(const WebIgnore &ignore) {
  if (!ignore.error.empty())
    return "<p class=\"warning\" id=\"ignore\">The ignore list is not used: " +
           webEsc(ignore.error) + "</p>";
  if (ignore.list->empty()) return std::string();
  size_t n = ignore.list->size();
  return "<p class=\"muted\" id=\"ignore\">What the " + std::to_string(n) + " pattern" +
         (n == 1 ? "" : "s") +
         " of the site's ignore list (.vantora/ignore) match is left out.</p>";
}

}  // namespace

void webPageReports(WebCtx &c) {
  WebPage p;
  p.title = "Reports";
  p.section = "reports";
  // The picture needs a folder to start from, so its link passes dir=/, the whole site; the other
  // reports are opened without parameters.
  p << "<ul><li>" + webLink(c.frame, "broken", "", "Broken links") +
           ", grouped by missing target, with the documents and lines that name them</li><li>" +
           webLink(c.frame, "orphans", "", "Orphans") +
           ": documents no link from a home page reaches</li><li>" +
           webLink(c.frame, "external", "", "Links to other servers") +
           ": the results of the last check</li><li>" + webLink(c.frame, "tree", "", "Link tree") +
           ": the site as its links lead, each page once</li><li>" +
           webLink(c.frame, "graph", "dir=/", "Picture of the links") +
           " of a folder or of a small site</li></ul>";
  webAnswer(c, p);
}

// The findings grouped by target: a heading per target, the documents
// and lines that name it below.
static std::string findingsHtml(WebCtx &c, const std::vector<VTbrokenLink> &found,
                                const std::string &cls) {
  // VTgroupByTarget hands back groups of indices into `found`, not copies, so `found` must keep
  // its order while the groups are in use. With no findings the result is an empty string, and the
  // caller prints its own sentence for that case.
  std::string h;
  for (const VTbrokenTarget &g : VTgroupByTarget(found)) {
    h += "<h3 class=\"broken target " + cls + "\">" + webEsc(g.target) + "</h3><ul class=\"" + cls +
         "\">";
    for (size_t i : g.links) {
      const VTbrokenLink &b = found[i];
      std::string where = b.line ? " line " + std::to_string(b.line) : std::string();
      // Built as plain text and escaped as a whole below, so the angle brackets around the element
      // show up as characters. Element "a" with text "Home" gives <a> “Home”.
      std::string what = b.element.empty() ? std::string() : " <" + b.element + ">";
      if (!b.text.empty()) what += " \u201c" + b.text + "\u201d";
      // The edit link appears only when the request carries a user; other readers see the place
      // without it.
      h += "<li>" + webDocLink(c, b.document) + webEsc(where) +
           (what.empty() ? std::string() : " <span class=\"muted\">" + webEsc(what) + "</span>") +
           (c.req.user.empty()
                ? std::string()
                : " · " + webLink(c.frame, "edit", "path=" + webUrlEnc(b.document), "edit")) +
           "</li>";
    }
    h += "</ul>";
  }
  return h;
}

// Adds a bare "s" for every number but 1, so 0 gives "0 broken links"; only nouns with a regular
// plural fit.
static std::string plural(size_t n, const std::string &what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Missing documents and missing anchors take separate paths: webBrokenLinks gives targets with
// their documents, which VTlocateLinks then turns into single places, while webBrokenFragments
// gives findings in the same form straight away. Both lists end in findingsHtml.
void webPageBroken(WebCtx &c) {
  WebSite site;
  // Has to be set before webLoadSite fills the site, as webBrokenFragments later works on this
  // same object.
  site.keepFragments = true;
  // On failure the request has already been answered, so returning without webAnswer is right here
  // and in the other reports.
  if (!webLoadSite(c, &site, true)) return;
  WebIgnore ignore = webIgnoreOf(c.vt.get());
  std::vector<WebBroken> broken = webBrokenLinks(site, ignore);
  // Placed in the documents (line, element, text), each document read once.
  std::map<std::string, std::vector<std::string>> wanted;
  // Turns the result round from target to documents into document to targets. If /a.html and
  // /b.html both name /x.html, the map gets two keys, each listing /x.html; its size is therefore
  // the number of documents with a broken link.
  for (const WebBroken &b : broken)
    for (const std::string &d : b.docs) wanted[d].push_back(b.target);
  std::vector<VTbrokenLink> found;
  for (const auto &w : wanted)
    VTlocateLinks(c.vt.get(), w.first, w.second, VT_FINDING_MISSING_DOCUMENT, &found);
  std::vector<VTbrokenLink> fragments = webBrokenFragments(site, ignore);
  // A set, because one document may hold several links to missing anchors and the summary counts
  // it once.
  std::set<std::string> fragmentDocs;
  for (const VTbrokenLink &f : fragments) fragmentDocs.insert(f.document);
  bool modern = c.vt->conf->linkScan == VT_LINKSCAN_MODERN;
  WebPage p;
  p.title = "Broken links";
  p.section = "reports";
  p << "<p id=\"summary\">" + plural(found.size(), "broken link") + " to " +
           plural(VTgroupByTarget(found).size(), "missing target") + " in " +
           std::to_string(wanted.size()) + " of " + std::to_string(site.docs.size()) +
           " documents" +
           (modern ? "; " + plural(fragments.size(), "link") + " to missing anchors in " +
                         plural(fragmentDocs.size(), "document")
                   : std::string()) +
           ".</p>" + ignoreNote(ignore);
  p << "<h2 id=\"documents\">Missing documents</h2>";
  if (found.empty()) p << "<p class=\"ok\">Every local link leads to a document.</p>";
  p << findingsHtml(c, found, "missing-document");
  p << "<h2 id=\"fragments\">Missing anchors</h2>";
  // Without the modern scan an empty list proves nothing about anchors, so this case comes before
  // the test for an empty list and avoids a false all-clear.
  if (!modern)
    p << "<p class=\"muted\">This site scans links the classic way, which records no anchors: "
         "links to parts of pages are not checked.</p>";
  else if (fragments.empty())
    p << "<p class=\"ok\">Every link to a part of a page names an anchor that is there.</p>";
  p << findingsHtml(c, fragments, "missing-anchor");
  webAnswer(c, p);
}

void webPageOrphans(WebCtx &c) {
  WebSite site;
  if (!webLoadSite(c, &site, true)) return;
  WebIgnore ignore = webIgnoreOf(c.vt.get());
  std::vector<std::string> orphans = webOrphans(site, ignore);
  std::vector<std::string> homes = webHomePages(site);
  WebPage p;
  p.title = "Orphans";
  p.section = "reports";
  std::string from;
  // The names are joined unescaped; the whole string is escaped once where it is printed.
  for (const std::string &h : homes) from += (from.empty() ? "" : ", ") + h;
  p << "<p id=\"summary\">" + std::to_string(orphans.size()) + " of " +
           std::to_string(site.docs.size()) +
           " documents are reached by no link from the home page" +
           (homes.size() == 1 ? " " : "s ") + webEsc(from.empty() ? "(none recorded)" : from) +
           ".</p>" + ignoreNote(ignore);
  p << "<ul id=\"orphans\">";
  for (const std::string &o : orphans) {
    // The pointer is tested before the title is read, so an orphan without a record or a title is
    // still listed by its path.
    const AdmDoc *d = site.doc(o);
    p << "<li>" + webDocLink(c, o) +
             (d && !d->title.empty() ? " " + webEsc(d->title) : std::string()) + "</li>";
  }
  p << "</ul>";
  webAnswer(c, p);
}

void webPageExternal(WebCtx &c) {
  WebIgnore ignore = webIgnoreOf(c.vt.get());
  std::vector<VTexternalResult> results;
  std::string why;
  if (!webExternalResults(c.vt.get(), {}, ignore, &results, &why)) {
    webFail(c, 500, "The links to other servers cannot be listed: " + why + ".");
    return;
  }
  // Broken first, then moved, then the rest; by address within each.
  auto rank = [](const VTexternalResult &r) {
    return VTexternalIsBroken(r.outcome)   ? 0
           : r.outcome == VT_EXT_MOVED     ? 1
           : r.outcome == VT_EXT_UNCHECKED ? 2
                                           : 3;
  };
  // Sorting comes before the cut at kRows, so broken and moved addresses are the last to drop out
  // of a long table. The stable sort keeps the order webExternalResults gave within each rank.
  std::stable_sort(
      results.begin(), results.end(),
      [&](const VTexternalResult &a, const VTexternalResult &b) { return rank(a) < rank(b); });
  size_t broken = 0, moved = 0, unchecked = 0;
  // Stays 0 when no result carries a check time, and the summary then leaves out "last checked".
  long long last = 0;
  for (const VTexternalResult &r : results) {
    broken += VTexternalIsBroken(r.outcome) ? 1 : 0;
    moved += r.outcome == VT_EXT_MOVED ? 1 : 0;
    unchecked += r.outcome == VT_EXT_UNCHECKED ? 1 : 0;
    last = std::max(last, r.checkedAt);
  }
  WebPage p;
  p.title = "Links to other servers";
  p.section = "reports";
  p << "<p id=\"summary\">" + std::to_string(results.size()) +
           " addresses: " + std::to_string(broken) + " broken, " + std::to_string(moved) +
           " moved, " + std::to_string(unchecked) + " not checked yet" +
           (last ? "; last checked " + webTime(last) : std::string()) +
           ".</p><p class=\"muted\">A document's page checks its links on request; <code>vtadmin "
           "check --external</code> checks the whole site. Both keep the results shown here.</p>" +
           ignoreNote(ignore);
  // Limits the table only; the counts above cover all results. With 2500 addresses the summary
  // says 2500, the table holds 2000 rows and a note follows it.
  const size_t kRows = 2000;
  p << "<table id=\"external\"><tr><th>Address</th><th>Result</th><th>Named by</th></tr>";
  for (size_t i = 0; i < results.size() && i < kRows; i++) {
    const VTexternalResult &r = results[i];
    std::string by;
    for (size_t k = 0; k < r.documents.size() && k < 5; k++)
      by += (k ? ", " : "") + webDocLink(c, r.documents[k]);
    // Seven documents give five links and "and 2 more".
    if (r.documents.size() > 5) by += " and " + std::to_string(r.documents.size() - 5) + " more";
    const char *cls = VTexternalIsBroken(r.outcome) ? "broken"
                      : r.outcome == VT_EXT_MOVED   ? "locked"
                                                    : "muted";
    p << "<tr><td>" + webEsc(r.url) + "</td><td class=\"" + cls + "\">" +
             webEsc(webExternalWords(r)) + "</td><td>" + by + "</td></tr>";
  }
  p << "</table>";
  if (results.size() > kRows)
    p << "<p class=\"muted\">The first " + std::to_string(kRows) + " addresses are shown.</p>";
  webAnswer(c, p);
}

void webPageTree(WebCtx &c) {
  WebSite site;
  if (!webLoadSite(c, &site, true)) return;
  std::vector<std::string> homes = webHomePages(site);
  // Without a start in the request the first home page is taken; a site with none leaves this
  // empty, which is answered just below.
  std::string from = c.req.get("from", homes.empty() ? std::string() : homes[0]);
  if (from.empty()) {
    webFail(c, 404, "The site has no recorded home page to start the link tree from.");
    return;
  }
  std::string why;
  // The form of the path is checked before the site is asked for it: a malformed path gets 400, a
  // well-formed one that is not recorded gets 404.
  if (!webCheckPath(from, false, &why)) {
    webFail(c, 400, why);
    return;
  }
  if (!site.isDoc(from)) {
    webFail(c, 404, from + " is not a recorded document of the site.");
    return;
  }
  int depth = atoi(c.req.get("depth", "3").c_str());
  // atoi gives 0 for text that is no number, so "abc" becomes depth 1 and "50" becomes 10. The
  // select below offers the same range, so exactly one option is preselected.
  depth = std::max(1, std::min(depth, 10));
  std::vector<WebTreeNode> nodes = webLinkTree(site, from, depth, kTreeLimit);
  WebPage p;
  p.title = "Link tree from " + from;
  p.section = "reports";
  p << "<form method=\"get\" action=\"" + webAttr(webHref(c.frame, "tree", "")) +
           "\"><label>From <input type=\"text\" name=\"from\" value=\"" + webAttr(from) +
           "\"></label> <label>Depth <select name=\"depth\">";
  for (int d = 1; d <= 10; d++)
    p << "<option" + std::string(d == depth ? " selected" : "") + ">" + std::to_string(d) +
             "</option>";
  p << "</select></label> <button type=\"submit\">Show</button></form>"
       "<p class=\"muted\">Each page is shown once, under the first page that links to it; later "
       "mentions name the page it is placed under. Pages with more links below the depth "
       "limit are marked &hellip;</p><ul class=\"tree\" id=\"tree\">";
  for (const WebTreeNode &n : nodes) {
    std::string item = n.external ? "<span class=\"muted\">" + webEsc(n.path) + "</span>"
                       : n.missing
                           ? "<span class=\"broken\">" + webEsc(n.path) + " (missing)</span>"
                           : webDocLink(c, n.path);
    // A repeated page with no parent to name can only be the root of the tree, hence "(the
    // start)".
    if (n.seen)
      item += n.placedUnder.empty()
                  ? std::string(" <span class=\"muted\">(the start)</span>")
                  : " <span class=\"muted\">(placed under " + webEsc(n.placedUnder) + ")</span>";
    // The link opens a new tree rooted at this page with the same depth, so a deep site can be
    // followed in steps.
    if (n.cut)
      item += " " + webLink(c.frame, "tree",
                            "from=" + webUrlEnc(n.path) + "&depth=" + std::to_string(depth), "…");
    p << "<li class=\"d" + std::to_string(std::min(n.depth, 10)) + "\">" + item + "</li>";
  }
  p << "</ul>";
  if (nodes.size() >= kTreeLimit)
    p << "<p class=\"warning\">The tree is cut at " + std::to_string(kTreeLimit) +
             " lines; choose a smaller depth or start lower.</p>";
  webAnswer(c, p);
}

// The DOT text of the links of the documents below `dir`.  Links that
// leave the folder are drawn to one node per folder they lead into, so the
// picture stays the size of the folder; missing targets are drawn red.
// False when the folder holds more than kGraphLimit documents, or the
// picture would need more than kGraphEdges edges: Graphviz's layout time
// grows much faster than the graph, and a page must answer in seconds.
static bool folderDot(const WebSite &site, const std::string &dir, std::string *dot,
                      size_t *count) {
  // A plain prefix match, so subfolders are included: for /a/ both /a/x.html and /a/b/y.html are
  // taken.
  std::vector<const AdmDoc *> docs;
  for (const AdmDoc &d : site.docs)
    if (d.path.compare(0, dir.size(), dir) == 0) docs.push_back(&d);
  *count = docs.size();
  if (docs.size() > kGraphLimit) return false;
  // Sets merge repeated links and give the output a fixed order, so the same links always yield
  // the same DOT text.
  std::set<std::pair<std::string, std::string>> edges;
  std::set<std::string> folders, missing;
  for (const AdmDoc *d : docs) {
    auto l = site.links.find(d->path);
    if (l == site.links.end()) continue;
    for (const std::string &t : l->second.local) {
      // A missing target keeps its own path even outside the folder; a recorded one outside is
      // replaced by its folder; one inside stays itself. For /a/, links from /a/x.html to two
      // documents directly in /b/ thus become a single edge to that folder.
      std::string node = t;
      if (!site.isDoc(t)) {
        missing.insert(t);
      } else if (t.compare(0, dir.size(), dir) != 0) {
        node = webFolderOf(t);
        folders.insert(node);
      }
      // Links of a page to itself are not drawn.
      if (node != d->path) edges.insert({d->path, node});
    }
  }
  // The count is already set at this point, but `dot` is untouched.
  if (edges.size() > kGraphEdges) return false;
  // mclimit and nslimit curb Graphviz's crossing reduction and network simplex rounds, and
  // remincross=false skips the second crossing pass: a less tidy layout in less time.
  std::string out =
      "digraph links {\n  graph [rankdir=LR, fontname=\"sans-serif\", mclimit=0.3, "
      "nslimit=2, remincross=false];\n"
      "  node [shape=box, style=\"rounded,filled\", fillcolor=\"#eef3fb\", "
      "fontname=\"sans-serif\", fontsize=10];\n  edge [color=\"#7a869a\"];\n";
  // Each document is declared even if no edge touches it, so unlinked ones appear too. Those that
  // are not hypertext override the default blue with grey.
  for (const AdmDoc *d : docs)
    out += "  " + admDotQuote(d->path) +
           (webIsHyper(d->type) ? std::string(";\n") : std::string(" [fillcolor=\"#f4f4f4\"];\n"));
  for (const std::string &f : folders)
    out += "  " + admDotQuote(f) + " [label=" + admDotQuote(f + " \u2026") +
           ", fillcolor=\"#ffffff\", style=\"rounded,dashed\"];\n";
  for (const std::string &m : missing)
    out += "  " + admDotQuote(m) +
           " [fillcolor=\"#fdecea\", color=\"#b42318\", fontcolor=\"#b42318\"];\n";
  for (const auto &e : edges)
    out += "  " + admDotQuote(e.first) + " -> " + admDotQuote(e.second) + ";\n";
  *dot = out + "}\n";
  return true;
}

// The folder of the request and the DOT text of its links; false when
// the request is answered (a bad folder, an unreadable database).
static bool graphOf(WebCtx &c, std::string *dir, std::string *dot, size_t *count, bool *fits) {
  if (!webPathParam(c, "dir", dir, true)) return false;
  WebSite site;
  if (!webLoadSite(c, &site, true)) return false;
  *fits = folderDot(site, *dir, dot, count);
  // True means only that the request is still open; callers must look at `fits` before using
  // `dot`.
  return true;
}

void webPageGraph(WebCtx &c) {
  std::string dir, dot;
  size_t count = 0;
  bool fits = false;
  if (!graphOf(c, &dir, &dot, &count, &fits)) return;
  WebPage p;
  p.title = "Links of " + dir;
  p.section = "reports";
  // The count alone does not tell why: 150 documents with 1200 edges fail as well, so the message
  // names both limits.
  if (!fits) {
    p << "<p class=\"warning\">" + webEsc(dir) + " holds " + std::to_string(count) +
             " documents: too many, or too many links, for a readable picture (at most " +
             std::to_string(kGraphLimit) + " documents and " + std::to_string(kGraphEdges) +
             " links). Pick a folder below it, or read the " +
             webLink(c.frame, "tree", "", "link tree") + ".</p>";
    webAnswer(c, p);
    return;
  }
  if (count == 0) {
    webFail(c, 404, "No recorded document lies in " + dir + ".");
    return;
  }
  // The DOT text built here served only to test the limits. The browser fetches graph.svg in a
  // second request, which builds it again.
  p << "<p>Documents of the folder in blue, the folders its links lead out to dashed, missing "
       "targets in red. " +
           webLink(c.frame, "browse", "dir=" + webUrlEnc(dir), "Browse the folder") + ".</p>"
    << "<div class=\"graph\"><img id=\"graph\" alt=\"The links of the documents in " +
           webAttr(dir) + "\" src=\"" +
           webAttr(webHref(c.frame, "graph.svg", "dir=" + webUrlEnc(dir))) + "\"></div>";
  webAnswer(c, p);
}

void webPageGraphSvg(WebCtx &c) {
  std::string dir, dot;
  size_t count = 0;
  bool fits = false;
  if (!graphOf(c, &dir, &dot, &count, &fits)) return;
  // Tested again because this address can be requested without the page around it.
  if (!fits) {
    webFail(c, 400, "Too many documents for a picture.");
    return;
  }
  std::string file = webTempDir() + "/vtweb-dot.XXXXXX";
  // mkstemp writes the real name over the X's, so it needs the string's own buffer; from here on
  // `file` names the created file.
  int fd = mkstemp(&file[0]);
  if (fd < 0) {
    webFail(c, 500, "No temporary file for the picture.");
    return;
  }
  // A short write counts as failure, and dot is then not started on half a graph.
  bool ok = write(fd, dot.data(), dot.size()) == static_cast<ssize_t>(dot.size());
  close(fd);
  std::string svg;
  int rc = ok ? VTspawnCapture({"dot", "-Tsvg", file}, &svg, 64 << 20) : -1;
  // Removed before the result is judged, so the error path leaves no file behind either.
  unlink(file.c_str());
  if (rc != 0 || svg.empty()) {
    webFail(c, 500, "Graphviz (dot) cannot draw the picture; is it installed?");
    return;
  }
  // Sent only once the picture is complete, since an error page could no longer follow these
  // headers.
  webHeaders(c.out, 200, "image/svg+xml");
  fwrite(svg.data(), 1, svg.size(), c.out);
  // Set by hand because the picture is written straight to c.out instead of going through
  // webAnswer.
  c.answered = true;
}
