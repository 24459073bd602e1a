// Changes to the site's documents: rename, move, copy and remove, each
// previewed first, then done on confirmation with the links fixed.
//
// The preview is the library's own dry run (VT_CHANGE_DRYRUN): the same
// checks of names, targets and locks as the change itself, and the moves
// it would record.  The link edits come from the library's plans
// (VTplanChangeOwnLinks for the moved documents' own relative links,
// VTplanLinkRewrite for the links that name a moved document, both as the
// site will be once the change is made), so the preview lists exactly
// what the change then does.  A refusal of the library (a document locked
// by another user, a target that exists) is shown with its cause and the
// HTTP status that fits.
//
// The confirmation runs the same plan again, so that it shows what it did
// even when the site changed since the preview, then makes the change and
// rewrites the links for the signed-in user.  A change whose rewriting
// would meet another user's lock is refused before anything moves.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "../AdmRecords.h"
#include "VT.h"
#include "VTconf.h"
#include "VTlinkRewrite.h"
#include "WebApp.h"
#include "WebPath.h"
#include "WebSite.h"

namespace {

struct Plan {
  std::string op, path, to;
  bool folder = false;
  bool fix = true;                      // rewrite the links of other documents
  std::vector<VTmovedDoc> moves;        // as the library records them
  std::vector<VTlinkEdit> rewrites;     // links of other documents
  std::vector<VTlinkEdit> own;          // the moved or copied documents' own links
  std::vector<std::string> linkedFrom;  // remove: documents that still link here
  std::string refusal;                  // the library's refusal, or ""
  int status = 0;                       // its status
};

const char *verb(const std::string &op) {
  return op == "rename" ? "Rename" : op == "move" ? "Move" : op == "copy" ? "Copy" : "Remove";
}

// The number of "/" in `path`: mv() drops that many steps, which leaves
// the document's own name below the destination folder.
int depthOf(const std::string &path) {
  return static_cast<int>(std::count(path.begin(), path.end(), '/'));
}

// The moves recorded since `mark`, one "old;new" line each.
std::vector<VTmovedDoc> movesSince(VT *vt, size_t mark) {
  std::vector<VTmovedDoc> out;
  std::string all(vt->moves.data, vt->moves.length());
  for (const std::string &l : admSplitLines(all.substr(std::min(mark, all.size())).c_str())) {
    size_t s = l.find(';');
    if (s != std::string::npos) out.push_back({l.substr(0, s), l.substr(s + 1)});
  }
  std::stable_sort(out.begin(), out.end(), [](const VTmovedDoc &a, const VTmovedDoc &b) {
    return admPathLess(a.first, b.first);
  });
  return out;
}

std::string movesText(const std::vector<VTmovedDoc> &moves) {
  std::string text;
  for (const VTmovedDoc &m : moves) text += m.first + ";" + m.second + "\n";
  return text;
}

// Copies one document (the library copies folders): a new document with
// the text of `from`, its own links kept.  A target that exists is not
// replaced.  With `dryRun` only the check is made.
int copyDocument(VT *vt, const std::string &from, const std::string &to, const char *user,
                 bool dryRun) {
  std::string file = std::string(vt->conf->docRoot.data) + to;
  struct stat st;
  if (vt->search(to.c_str(), VT_F_DOCPATH) == 0 || lstat(file.c_str(), &st) == 0) {
    vt->status = VT_EEXISTS;
    return -1;
  }
  if (dryRun) return 0;
  std::string src = std::string(vt->conf->docRoot.data) + from;
  if (vt->putFile(to.c_str(), src.c_str(), nullptr, user) != 0) return -1;
  return VTkeepOwnLinks(*vt, {{from, to}}, user);
}

// Runs the change with `flags` (VT_CHANGE_DRYRUN for the preview); the
// moves it records go to pl->moves.  Returns the library's result.
int runChange(WebCtx &c, Plan *pl, int flags) {
  VT *vt = c.vt.get();
  const char *user = c.req.user.empty() ? nullptr : c.req.user.c_str();
  size_t mark = vt->moves.length();
  webReset(vt);
  int r;
  if (pl->op == "rename")
    r = vt->rename(pl->path.c_str(), pl->to.c_str(), user, flags);
  else if (pl->op == "move")
    r = vt->mv(pl->path.c_str(), pl->to.c_str(), depthOf(pl->path), user, flags);
  else if (pl->op == "copy" && pl->folder)
    r = vt->copyDir(pl->path.c_str(), pl->to.c_str(), 0, user, flags);
  else if (pl->op == "copy")
    r = copyDocument(vt, pl->path, pl->to, user, (flags & VT_CHANGE_DRYRUN) != 0);
  else
    r = vt->remove(pl->path.c_str(), user, flags);
  pl->moves = movesSince(vt, mark);
  if (pl->op == "copy" && !pl->folder && r == 0) pl->moves = {{pl->path, pl->to}};
  return r;
}

// The library's refusal in words, into the plan.
void refuse(WebCtx &c, Plan *pl, const std::string &doing) {
  VT *vt = c.vt.get();
  pl->status = vt->status ? vt->status : VT_EFAILED;
  std::string what = vt->urlPath[0] ? std::string(vt->urlPath) : pl->path;
  if (pl->status == VT_EEXISTS) {
    char *m = nullptr;
    vt->VTerrno(&m);
    free(m);
    pl->refusal = (pl->op == "copy" && !pl->folder ? pl->to : what) +
                  ": the destination exists already; it is not replaced.";
  } else {
    pl->refusal = webLibraryCause(vt, what, doing);
  }
}

// The documents whose recorded links name a moved document, by the names
// they will have once the change is made: the ones the rewriting reads.
std::string linkingDocs(const WebSite &site, const Plan &pl) {
  std::map<std::string, std::string> newName(pl.moves.begin(), pl.moves.end());
  std::set<std::string> docs;
  for (const VTmovedDoc &m : pl.moves) {
    VTlinkGraph::Id id = site.graph.find(m.first);
    if (id == VTlinkGraph::kNone) continue;
    for (VTlinkGraph::Id r : site.graph.referrers(id)) {
      auto moved = newName.find(site.graph.path(r));
      const std::string &p = moved == newName.end() ? site.graph.path(r) : moved->second;
      // ";" separates the list; webCheckPath keeps such names out of
      // requests, and the site's own are left as they are.
      if (p.find(';') == std::string::npos) docs.insert(p);
    }
  }
  std::string list;
  for (const std::string &d : docs) list += d + ";";
  return list;
}

// Works out what the change does, with the library's dry run and plans.
// False when it cannot be made (pl->refusal says why).
bool plan(WebCtx &c, const WebSite &site, Plan *pl) {
  VT *vt = c.vt.get();
  if (pl->op == "remove") {
    // The checks of the removal itself; then, without the force, whether
    // other documents still link here (the library lists them).
    if (runChange(c, pl, VT_CHANGE_DRYRUN | VT_CHANGE_FORCE) != 0) {
      refuse(c, pl, "cannot be removed");
      return false;
    }
    if (runChange(c, pl, VT_CHANGE_DRYRUN) != 0 && vt->status == VT_ELINKED) {
      char *m = nullptr;
      vt->VTerrno(&m);
      pl->linkedFrom = admSplitList(m ? m : "");
      free(m);
      admSortPaths(&pl->linkedFrom);
    }
    webReset(vt);
    return true;
  }
  if (runChange(c, pl, VT_CHANGE_DRYRUN) != 0) {
    refuse(c, pl, std::string("cannot be changed (") + verb(pl->op) + ")");
    return false;
  }
  // A copy that leaves the folder in place records no moves: its copies
  // are every document below it, at the same place below the target, as
  // copyDir() makes them.
  if (pl->op == "copy" && pl->folder && pl->moves.empty())
    for (const AdmDoc &d : site.docs)
      if (d.path.compare(0, pl->path.size(), pl->path) == 0)
        pl->moves.push_back({d.path, pl->to + d.path.substr(pl->path.size())});
  if (pl->moves.empty()) {
    pl->refusal = pl->path + " would stay where it is.";
    pl->status = VT_EBADARG;
    return false;
  }
  // The edits as the change will make them: each document read where it
  // is now, its links resolved against the site as the change leaves it.
  VTpendingChange pending;
  pending.docs = pl->moves;
  pending.copies = pl->op == "copy";
  webReset(vt);
  if (VTplanChangeOwnLinks(*vt, pending, &pl->own) != 0) {
    refuse(c, pl, "its links cannot be read");
    return false;
  }
  if (pl->op == "copy" || !pl->fix) return true;
  std::string docs = linkingDocs(site, *pl);
  if (docs.empty()) return true;
  webReset(vt);
  if (VTplanLinkRewrite(*vt, docs.c_str(), movesText(pl->moves).c_str(), 0, pending,
                        &pl->rewrites) != 0) {
    refuse(c, pl, "its links cannot be read");
    return false;
  }
  // The documents whose links follow must not be locked by another user:
  // the change is refused before anything moves.
  webReset(vt);
  if (VTcheckPlanLocks(*vt, pl->rewrites, pending,
                       c.req.user.empty() ? nullptr : c.req.user.c_str()) != 0) {
    pl->status = vt->status ? vt->status : VT_EFAILED;
    std::string doc = vt->urlPath[0] ? std::string(vt->urlPath) : std::string("A document");
    pl->refusal = pl->status == VT_ELOCKED
                      ? webLibraryCause(vt, doc, "its links would be rewritten") +
                            ". It must be unlocked first, or the change made without rewriting "
                            "the links."
                      : webLibraryCause(vt, doc, "its lock cannot be read");
    return false;
  }
  return true;
}

std::string editsHtml(const std::string &id, const std::vector<VTlinkEdit> &edits) {
  std::string h =
      "<table id=\"" + id + "\"><tr><th>In</th><th>Line</th><th>Link</th><th>Becomes</th></tr>";
  for (const VTlinkEdit &e : edits)
    h += "<tr><td>" + webEsc(e.document) + "</td><td class=\"num\">" + std::to_string(e.line) +
         "</td><td>" + webEsc(e.oldText) + "</td><td>" + webEsc(e.newText) + "</td></tr>";
  return h + "</table>";
}

// The plan as the preview and the confirmation show it; `done` words it
// as made.
std::string planHtml(WebCtx &c, const Plan &pl, bool done) {
  std::string h;
  if (!pl.moves.empty() && pl.op != "remove") {
    h += "<h2>" +
         std::string(pl.op == "copy" ? (done ? "Copied" : "Copies") : (done ? "Moved" : "Moves")) +
         "</h2><table id=\"moves\"><tr><th>From</th><th>To</th></tr>";
    for (const VTmovedDoc &m : pl.moves)
      h += "<tr><td>" + webEsc(m.first) + "</td><td>" +
           (done ? webDocLink(c, m.second) : webEsc(m.second)) + "</td></tr>";
    h += "</table>";
  }
  if (pl.op == "remove" && pl.refusal.empty()) {
    h += "<h2>" + std::string(done ? "Removed" : "Removes") + "</h2><p id=\"done\">" +
         webEsc(pl.path) + "</p>";
    if (!pl.linkedFrom.empty()) {
      h += "<p class=\"warning\" id=\"linked-from\">" + std::to_string(pl.linkedFrom.size()) +
           " document" + (pl.linkedFrom.size() == 1 ? " still links" : "s still link") + " here; " +
           (pl.linkedFrom.size() == 1 ? "its link" : "their links") +
           (done ? " is now broken:" : " will be broken:") + "</p><ul>";
      for (const std::string &f : pl.linkedFrom) h += "<li>" + webDocLink(c, f) + "</li>";
      h += "</ul>";
    } else {
      h += "<p id=\"linked-from\">No other document links here.</p>";
    }
  }
  if (!pl.rewrites.empty()) {
    h += std::string("<h2>Links ") + (done ? "rewritten" : "that will be rewritten") + "</h2>" +
         editsHtml("rewrites", pl.rewrites);
  } else if ((pl.op == "rename" || pl.op == "move") && pl.refusal.empty() && pl.fix) {
    h += "<p id=\"rewrites\">No other document links to what moves: no link needs "
         "rewriting.</p>";
  }
  if (!pl.own.empty())
    h += std::string("<h2>Relative links of the ") +
         (pl.op == "copy" ? "copies" : "moved documents") + ", " +
         (done ? "rewritten" : "to be rewritten") + " to lead where they did</h2>" +
         editsHtml("own", pl.own);
  if (!pl.refusal.empty()) {
    h += "<div class=\"error\" id=\"problems\"><p>This change cannot be made:</p><ul><li>" +
         webEsc(pl.refusal) + "</li>";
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
  pl->folder = !pl->path.empty() && pl->path.back() == '/';
  if (!webCheckPath(pl->path, pl->folder, &why)) {
    webFail(c, 400, why);
    return false;
  }
  if (pl->folder && (pl->op == "remove" || pl->op == "move")) {
    webFail(c, 400, "Folders are renamed or copied; documents are moved and removed one by one.");
    return false;
  }
  pl->to = c.req.get("to");
  if (!pl->to.empty()) {
    bool folderTarget = pl->op == "move" || pl->folder;
    if (folderTarget && pl->to.back() != '/') pl->to += '/';
    if (!webCheckPath(pl->to, folderTarget, &why)) {
      webFail(c, 400, (pl->op == "move" ? "The destination folder: " : "The new name: ") + why);
      return false;
    }
    if (pl->folder && pl->to.compare(0, pl->path.size(), pl->path) == 0) {
      webFail(c, 400, "A folder cannot be put inside itself.");
      return false;
    }
  }
  // Links are rewritten unless the editor asks to leave them.
  pl->fix = c.req.get("nofix") != "1";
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
  p << "<p>" +
           (pl.folder ? webLink(c.frame, "browse", "dir=" + webUrlEnc(pl.path), pl.path)
                      : webDocLink(c, pl.path)) +
           "</p>";
  if (pl.op != "remove" && pl.to.empty()) {
    std::string label = pl.op == "move"   ? "Into the folder"
                        : pl.op == "copy" ? "Copy to"
                                          : "New name";
    std::string initial = pl.op == "move" ? webFolderOf(pl.path) : pl.path;
    p << "<form method=\"get\" action=\"" + webAttr(webHref(c.frame, "change", "")) +
             "\"><input type=\"hidden\" name=\"op\" value=\"" + webAttr(pl.op) +
             "\"><input type=\"hidden\" name=\"path\" value=\"" + webAttr(pl.path) + "\"><label>" +
             label + " <input type=\"text\" name=\"to\" id=\"to\" size=\"50\" value=\"" +
             webAttr(initial) + "\"></label> " +
             (pl.op == "rename" || pl.op == "move"
                  ? "<label><input type=\"checkbox\" name=\"nofix\" value=\"1\"> Leave the "
                    "links that name it as they are</label> "
                  : std::string()) +
             "<button type=\"submit\">Preview</button></form>";
    webAnswer(c, p);
    return;
  }
  bool ok = plan(c, site, &pl);
  p << "<p class=\"muted\">A preview: nothing has changed yet.</p>" + planHtml(c, pl, false);
  if (ok && !c.req.user.empty()) {
    std::string fields = planFields(pl);
    if (!pl.fix) fields += "<input type=\"hidden\" name=\"nofix\" value=\"1\">";
    p << webForm(c, "apply", fields, std::string(verb(pl.op)) + " now",
                 pl.op == "remove" ? "danger" : "");
  } else if (c.req.user.empty()) {
    p << "<p class=\"warning\">Sign in to make changes.</p>";
  }
  webAnswer(c, p, ok ? 200 : webHttpStatus(pl.status));
}

void webDoChange(WebCtx &c) {
  WebSite site;
  Plan pl;
  if (!readPlan(c, &site, &pl)) return;
  if (pl.op != "remove" && pl.to.empty()) {
    webFail(c, 400, "The change names no target.");
    return;
  }
  WebPage p;
  p.title = std::string(verb(pl.op)) + " " + pl.path;
  p.section = "browse";
  if (!plan(c, site, &pl)) {
    p << planHtml(c, pl, false);
    webAnswer(c, p, webHttpStatus(pl.status));
    return;
  }
  VT *vt = c.vt.get();
  webReadDone(vt);
  Plan made = pl;
  // The removal was previewed with the documents that link here: it is
  // made although they do.
  if (runChange(c, &made, pl.op == "remove" ? VT_CHANGE_FORCE : 0) != 0) {
    refuse(c, &made, std::string("cannot be changed (") + verb(pl.op) + ")");
    p << planHtml(c, made, false);
    webAnswer(c, p, webHttpStatus(made.status));
    return;
  }
  if (pl.op == "copy" && pl.folder && made.moves.empty()) made.moves = pl.moves;
  std::string failure;
  if (!pl.rewrites.empty()) {
    std::set<std::string> edited;
    std::string docs;
    for (const VTlinkEdit &e : pl.rewrites)
      if (edited.insert(e.document).second) docs += e.document + ";";
    webReset(vt);
    if (VTrewriteLinks(*vt, docs.c_str(), movesText(made.moves).c_str(), 0,
                       c.req.user.empty() ? nullptr : c.req.user.c_str()) != 0)
      failure = webLibraryCause(vt, vt->urlPath, "its links cannot be rewritten");
  }
  webReset(vt);
  vt->updateState(nullptr);
  p.title += ": done";
  if (!failure.empty()) p << "<p class=\"error\" id=\"failure\">" + webEsc(failure) + "</p>";
  made.own = pl.own;
  made.rewrites = pl.rewrites;
  made.linkedFrom = pl.linkedFrom;
  p << planHtml(c, made, true);
  webAnswer(c, p, failure.empty() ? 200 : 500);
}
