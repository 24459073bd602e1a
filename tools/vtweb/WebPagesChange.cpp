// Changes to the site's documents: rename, move, copy and remove, each
// previewed first (a dry run that lists every move and every link that
// will be rewritten, and the pages that still link to a removed
// document), then done on confirmation with the links fixed; validation
// with the configured checkers; recording what changed on disk.
//
// Locked documents are neither moved, removed nor rewritten: the preview
// names the holders and the change is refused (409) until they unlock.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "VT.h"
#include "VTcheckers.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTspawn.h"
#include "WebApp.h"
#include "WebLock.h"
#include "WebPath.h"
#include "WebSite.h"

namespace {

struct Plan {
  std::string op, path, to;
  std::vector<std::pair<std::string, std::string>> moves;  // old, new
  // Documents whose links will be rewritten, with the links old -> new.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> rewrites;
  std::vector<std::string> linkedFrom;  // for a removal: who still links here
  std::vector<std::string> problems;    // reasons the change cannot be made
  std::vector<std::string> locked;      // "path (holder)"
};

const char *verb(const std::string &op) {
  return op == "rename" ? "Rename" : op == "move" ? "Move" : op == "copy" ? "Copy" : "Remove";
}

// Works out what the change would do, without doing anything.
bool plan(WebCtx &c, const WebSite &site, Plan *pl) {
  const std::string &path = pl->path;
  bool folder = path.back() == '/';
  std::vector<std::string> sources;
  if (folder) {
    for (const AdmDoc &d : site.docs)
      if (d.path.compare(0, path.size(), path) == 0) sources.push_back(d.path);
  } else if (site.isDoc(path)) {
    sources.push_back(path);
  }
  if (sources.empty()) {
    pl->problems.push_back(path + " holds no recorded document.");
    return false;
  }
  if (pl->op != "remove") {
    std::string why;
    std::string target = pl->to;
    if (pl->op == "move") {
      if (folder) {
        pl->problems.push_back("Move takes a document; rename a folder to move all it holds.");
        return false;
      }
      if (!webCheckPath(target, true, &why)) {
        pl->problems.push_back("The destination folder: " + why);
        return false;
      }
    } else if (!webCheckPath(target, folder, &why)) {
      pl->problems.push_back("The new name: " + why);
      return false;
    }
    for (const std::string &s : sources) {
      std::string n = pl->op == "move" ? target + s.substr(s.rfind('/') + 1)
                      : folder         ? target + s.substr(path.size())
                                       : target;
      if (n == s) {
        pl->problems.push_back(s + " would stay where it is.");
        continue;
      }
      if (site.isDoc(n)) pl->problems.push_back(n + " exists already; it is not replaced.");
      pl->moves.push_back({s, n});
    }
    if (folder && target.compare(0, path.size(), path) == 0)
      pl->problems.push_back("A folder cannot be put inside itself.");
  }
  // Links that name a moved or removed document, by the document that
  // holds them (under the name it will have).
  std::map<std::string, std::string> newName;
  for (const auto &m : pl->moves) newName[m.first] = m.second;
  std::set<std::string> gone(sources.begin(), sources.end());
  for (const auto &l : site.links) {
    for (const std::string &t : l.second.local) {
      if (!gone.count(t)) continue;
      if (pl->op == "remove") {
        if (!gone.count(l.first)) pl->linkedFrom.push_back(l.first);
      } else if (pl->op != "copy") {
        auto holder = newName.find(l.first);
        std::string at = holder == newName.end() ? l.first : holder->second;
        pl->rewrites[at].push_back({t, newName[t]});
      }
    }
  }
  std::sort(pl->linkedFrom.begin(), pl->linkedFrom.end());
  pl->linkedFrom.erase(std::unique(pl->linkedFrom.begin(), pl->linkedFrom.end()),
                       pl->linkedFrom.end());
  // Locks: of the documents that move or go, and of those to be rewritten.
  std::set<std::string> touched(sources.begin(), sources.end());
  for (const auto &r : pl->rewrites) {
    std::string orig = r.first;
    for (const auto &m : pl->moves)
      if (m.second == r.first) orig = m.first;
    touched.insert(orig);
  }
  if (pl->op == "copy") touched.clear();
  for (const std::string &t : touched) {
    const AdmDoc *d = site.doc(t);
    if (!d) continue;
    WebLockInfo lock = webLockOf(c.vt.get(), t, *d);
    if (!lock.holder.empty()) pl->locked.push_back(t + " (locked by " + lock.holder + ")");
  }
  if (!pl->locked.empty())
    pl->problems.push_back(
        "Locked documents are neither moved nor rewritten; they must be "
        "unlocked first.");
  return pl->problems.empty();
}

std::string planHtml(WebCtx &c, const Plan &pl) {
  std::string h;
  if (!pl.moves.empty()) {
    h += "<h2>" + std::string(pl.op == "copy" ? "Copies" : "Moves") +
         "</h2><table id=\"moves\"><tr><th>From</th><th>To</th></tr>";
    for (const auto &m : pl.moves)
      h += "<tr><td>" + webEsc(m.first) + "</td><td>" + webEsc(m.second) + "</td></tr>";
    h += "</table>";
  }
  if (pl.op == "remove") {
    h += "<h2>Removed</h2><p>" + webEsc(pl.path) + "</p>";
    if (!pl.linkedFrom.empty()) {
      h += "<p class=\"warning\" id=\"linked-from\">" + std::to_string(pl.linkedFrom.size()) +
           " document" + (pl.linkedFrom.size() == 1 ? " still links" : "s still link") + " here; " +
           (pl.linkedFrom.size() == 1 ? "its link" : "their links") + " will be broken:</p><ul>";
      for (const std::string &f : pl.linkedFrom) h += "<li>" + webDocLink(c, f) + "</li>";
      h += "</ul>";
    } else {
      h += "<p id=\"linked-from\">No other document links here.</p>";
    }
  }
  if (!pl.rewrites.empty()) {
    h += "<h2>Links that will be rewritten</h2><table id=\"rewrites\"><tr><th>In</th><th>Link "
         "to</th><th>Becomes</th></tr>";
    for (const auto &r : pl.rewrites)
      for (const auto &l : r.second)
        h += "<tr><td>" + webEsc(r.first) + "</td><td>" + webEsc(l.first) + "</td><td>" +
             webEsc(l.second) + "</td></tr>";
    h += "</table>";
  } else if (pl.op == "rename" || pl.op == "move") {
    h += "<p id=\"rewrites\">No document links to what moves: no link needs rewriting.</p>";
  }
  if (!pl.problems.empty()) {
    h += "<div class=\"error\" id=\"problems\"><p>This change cannot be made:</p><ul>";
    for (const std::string &p : pl.problems) h += "<li>" + webEsc(p) + "</li>";
    for (const std::string &l : pl.locked) h += "<li>" + webEsc(l) + "</li>";
    h += "</ul></div>";
  }
  return h;
}

bool readPlan(WebCtx &c, WebSite *site, Plan *pl) {
  pl->op = c.req.get("op");
  if (pl->op != "rename" && pl->op != "move" && pl->op != "copy" && pl->op != "remove") {
    webFail(c, 400, "Unknown change \"" + pl->op + "\": rename, move, copy or remove.");
    return false;
  }
  std::string why;
  pl->path = c.req.get("path");
  bool folder = !pl->path.empty() && pl->path.back() == '/';
  if (!webCheckPath(pl->path, folder, &why)) {
    webFail(c, 400, why);
    return false;
  }
  if (folder && (pl->op == "remove" || pl->op == "move")) {
    webFail(c, 400, "Folders are renamed or copied; documents are moved and removed one by one.");
    return false;
  }
  pl->to = c.req.get("to");
  return webLoadSite(c, site, true);
}

// Hidden fields that carry the change from the preview to the confirmation.
std::string planFields(const Plan &pl) {
  return "<input type=\"hidden\" name=\"op\" value=\"" + webAttr(pl.op) +
         "\"><input type=\"hidden\" name=\"path\" value=\"" + webAttr(pl.path) +
         "\"><input type=\"hidden\" name=\"to\" value=\"" + webAttr(pl.to) + "\">";
}

}  // namespace

void webPageChange(WebCtx &c) {
  WebSite site;
  Plan pl;
  if (!readPlan(c, &site, &pl)) return;
  WebPage p;
  p.title = std::string(verb(pl.op)) + " " + pl.path;
  p.section = "browse";
  p << "<p>" + webDocLink(c, pl.path.back() == '/' ? pl.path : pl.path) + "</p>";
  if (pl.op != "remove" && pl.to.empty()) {
    std::string label = pl.op == "move"   ? "Into the folder"
                        : pl.op == "copy" ? "Copy to"
                                          : "New name";
    std::string initial = pl.op == "move" ? webFolderOf(pl.path) : pl.path;
    p << "<form method=\"get\" action=\"" + webAttr(webHref(c.frame, "change", "")) +
             "\"><input type=\"hidden\" name=\"op\" value=\"" + webAttr(pl.op) +
             "\"><input type=\"hidden\" name=\"path\" value=\"" + webAttr(pl.path) + "\"><label>" +
             label + " <input type=\"text\" name=\"to\" id=\"to\" size=\"50\" value=\"" +
             webAttr(initial) + "\"></label> <button type=\"submit\">Preview</button></form>";
    webAnswer(c, p);
    return;
  }
  bool ok = plan(c, site, &pl);
  p << "<p class=\"muted\">A preview: nothing has changed yet.</p>" + planHtml(c, pl);
  if (ok && !c.req.user.empty()) {
    std::string fields = planFields(pl);
    if (pl.op == "rename" || pl.op == "move")
      fields +=
          "<p><label><input type=\"checkbox\" name=\"fix\" value=\"1\" checked> Rewrite the "
          "links listed above</label></p>";
    p << webForm(c, "apply", fields, std::string(verb(pl.op)) + " now",
                 pl.op == "remove" ? "danger" : "");
  } else if (c.req.user.empty()) {
    p << "<p class=\"warning\">Sign in to make changes.</p>";
  }
  webAnswer(c, p, ok ? 200 : 409);
}

void webDoChange(WebCtx &c) {
  WebSite site;
  Plan pl;
  if (!readPlan(c, &site, &pl)) return;
  if (pl.op != "remove" && pl.to.empty()) {
    webFail(c, 400, "The change names no target.");
    return;
  }
  if (!plan(c, site, &pl)) {
    WebPage p;
    p.title = std::string(verb(pl.op)) + " " + pl.path;
    p << planHtml(c, pl);
    webAnswer(c, p, 409);
    return;
  }
  VT *vt = c.vt.get();
  webReadDone(vt);
  size_t mark = vt->moves.length();
  webReset(vt);
  int r = 0;
  std::string doc = pl.path;
  bool folder = pl.path.back() == '/';
  if (pl.op == "rename") {
    r = vt->rename(pl.path.c_str(), pl.to.c_str());
  } else if (pl.op == "move") {
    int depth = static_cast<int>(std::count(pl.path.begin(), pl.path.end(), '/'));
    r = vt->mv(pl.path.c_str(), pl.to.c_str(), depth);
  } else if (pl.op == "copy") {
    if (folder) {
      r = vt->copyDir(pl.path.c_str(), pl.to.c_str(), 0);
    } else {
      std::string src = std::string(vt->conf->docRoot.data) + pl.path;
      r = vt->putFile(pl.to.c_str(), src.c_str(), nullptr, c.req.user.c_str());
    }
  } else {
    r = vt->remove(pl.path.c_str());
  }
  if (r != 0) {
    int status = vt->status;
    std::string cause = webLibraryCause(vt, vt->urlPath[0] ? std::string(vt->urlPath) : doc,
                                        std::string("cannot be changed (") + verb(pl.op) + ")");
    webFail(c, webHttpStatus(status), cause);
    return;
  }
  std::string moves(vt->moves.data + mark, vt->moves.length() - mark);
  std::vector<std::string> rewritten;
  std::string failure;
  if (c.req.get("fix") == "1" && !moves.empty() && !pl.rewrites.empty()) {
    std::string docs;
    for (const auto &rw : pl.rewrites) docs += rw.first + ";";
    webReset(vt);
    if (vt->sed(docs.c_str(), moves.c_str(), 0) != 0)
      failure = webLibraryCause(vt, vt->urlPath, "its links cannot be rewritten");
    for (const auto &rw : pl.rewrites) rewritten.push_back(rw.first);
  }
  webReset(vt);
  vt->updateState(nullptr);
  WebPage p;
  p.title = std::string(verb(pl.op)) + " " + pl.path + ": done";
  p.section = "browse";
  if (!failure.empty()) p << "<p class=\"error\">" + webEsc(failure) + "</p>";
  if (!pl.moves.empty()) {
    p << "<h2>" + std::string(pl.op == "copy" ? "Copied" : "Moved") + "</h2><ul id=\"done\">";
    for (const auto &m : pl.moves)
      p << "<li>" + webEsc(m.first) + " → " + webDocLink(c, m.second) + "</li>";
    p << "</ul>";
  } else {
    p << "<p id=\"done\">" + webEsc(pl.path) + " was removed.</p>";
  }
  if (!rewritten.empty()) {
    p << "<h2>Links rewritten in</h2><ul id=\"rewritten\">";
    for (const std::string &d : rewritten) p << "<li>" + webDocLink(c, d) + "</li>";
    p << "</ul>";
  }
  webAnswer(c, p);
}

void webPageValidate(WebCtx &c) {
  std::string path = c.req.get("path");
  bool folder = !path.empty() && path.back() == '/';
  std::string why;
  if (!webCheckPath(path, folder, &why)) {
    webFail(c, 400, why);
    return;
  }
  WebSite site;
  if (!webLoadSite(c, &site, false)) return;
  std::vector<const AdmDoc *> docs;
  for (const AdmDoc &d : site.docs)
    if (folder ? d.path.compare(0, path.size(), path) == 0 : d.path == path)
      if (webIsHyper(d.type)) docs.push_back(&d);
  if (docs.empty()) {
    webFail(c, 404, path + " holds no recorded HTML or VRML document to validate.");
    return;
  }
  const size_t kLimit = 200;
  VT *vt = c.vt.get();
  WebPage p;
  p.title = "Validate " + path;
  p.section = "reports";
  if (docs.size() > kLimit)
    p << "<p class=\"warning\">The first " + std::to_string(kLimit) + " of " +
             std::to_string(docs.size()) + " documents are validated.</p>";
  std::string checkerNote;
  p << "<div id=\"reports\">";
  for (size_t i = 0; i < docs.size() && i < kLimit; i++) {
    const std::string &d = docs[i]->path;
    p << "<h2>" + webLink(c.frame, "doc", "path=" + webUrlEnc(d), d) + "</h2>";
    webReset(vt);
    char *report = nullptr;
    if (vt->validate(d.c_str(), &report, 0) != 0 && vt->status == VT_EBROKENLINKS) {
      char *m = nullptr;
      vt->VTerrno(&m);
      p << "<p class=\"broken\">Broken links:";
      for (const std::string &t : admSplitList(m ? m : "")) p << " " + webEsc(t);
      p << "</p>";
      free(m);
    } else {
      p << "<p class=\"ok\">Every local link leads to a document.</p>";
    }
    free(report);
    report = nullptr;
    // The checkers take file names relative to the document root.
    std::string rel = d.substr(1);
    if (rel.find_first_of(" \t") != std::string::npos) {
      p << "<p class=\"muted\">Not given to the checkers: the name holds a blank.</p>";
      continue;
    }
    webReset(vt);
    VTuseHostWeblint();  // Debian's weblint, where the library does not look by itself
    if (vt->validate(rel.c_str(), &report, 2) != 0) {
      checkerNote = webLibraryCause(vt, d, "cannot be checked");
    } else if (report && *report) {
      p << "<pre class=\"report\">" + webEsc(report) + "</pre>";
    } else {
      p << "<p class=\"ok\">The checker reports nothing.</p>";
    }
    free(report);
  }
  p << "</div>";
  if (!checkerNote.empty())
    p << "<p class=\"warning\" id=\"checker\">The HTML checker did not run: " +
             webEsc(checkerNote) + ". Install weblint to have documents checked.</p>";
  webAnswer(c, p);
}

// vtadmin, installed beside this program (VTWEB_VTADMIN names another).
static std::string vtadminPath() {
  const char *env = getenv("VTWEB_VTADMIN");
  if (env && *env) return env;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "vtadmin";
  self[n] = '\0';
  std::string dir(self);
  dir.erase(dir.rfind('/'));
  for (const char *rel : {"/vtadmin", "/../vtadmin", "/../bin/vtadmin", "/../../bin/vtadmin"}) {
    std::string p = dir + rel;
    if (VTspawnIsExecutable(p)) return p;
  }
  return "vtadmin";
}

void webDoRecord(WebCtx &c) {
  // vtadmin record --changed walks the document tree; it opens the site
  // itself, so this request lets go of the database first.
  c.vt.reset();
  std::string out;
  VTspawnOptions opts;
  opts.errToOut = true;
  int rc = VTspawnCapture({vtadminPath(), "record", c.siteDir, "--changed"}, &out, 1 << 20, opts);
  c.vt.reset(new VT(c.siteDir.c_str()));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  if (rc < 0 || rc > 1) {
    webFail(c, 500,
            "Recording failed: " + (out.empty() ? std::string("vtadmin cannot be run") : out));
    return;
  }
  size_t last = out.rfind('\n');
  webGo(c, "overview",
        "recorded=" + webUrlEnc(last == std::string::npos ? out : out.substr(last + 1)));
}
