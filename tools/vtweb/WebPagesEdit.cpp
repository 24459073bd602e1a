// Editing: the edit page, and the changes that lock, unlock, break a
// lock and save a document (from the page's text or an uploaded file).
//
// The site user of every lock and check-in is the signed-in user.  A
// document locked by someone else is never saved: the page shows who
// holds it, and a save sent anyway is refused by the library (409, with
// the holder named), as are locking and unlocking it.  Breaking another
// user's lock takes a reason, which the library records with the
// document's state and in its history.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTfindings.h"
#include "WebApp.h"
#include "WebHistory.h"
#include "WebLock.h"
#include "WebPath.h"
#include "WebSite.h"

namespace {

std::string pathField(const std::string &path) {
  return "<input type=\"hidden\" name=\"path\" value=\"" + webAttr(path) + "\">";
}

std::string typeOf(VT *vt, const std::string &path) {
  vt->nubObj();
  const char *t = vt->db->VTgetMime(path.c_str());
  return t ? t : "";
}

// The recorded document `path`, or the page answered with 404.
bool requireDoc(WebCtx &c, const std::string &path) {
  VT *vt = c.vt.get();
  vt->status = 0;
  if (vt->db->VTsearchField(path.c_str(), VT_F_DOCPATH) == 0) return true;
  webFail(c, 404, path + " is not a recorded document of the site.");
  return false;
}

// What the saved document's links lead to, in words for the notice: its
// links to missing documents and to missing anchors, each with its line
// (the library's findings, as the broken-links report has them).
std::string brokenNote(VT *vt, const std::string &path) {
  std::vector<VTbrokenLink> found;
  webReset(vt);
  VTfindBrokenLinks(vt, path, &found);
  size_t documents = found.size();
  webReset(vt);
  VTfindBrokenFragments(vt, path, &found);
  webReset(vt);
  if (found.empty()) return "Every local link leads to a document.";
  auto list = [&](size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; i++)
      s += " " + found[i].target +
           (found[i].line ? " (line " + std::to_string(found[i].line) + ")" : std::string());
    return s;
  };
  std::string note;
  if (documents)
    note += std::to_string(documents) + " broken link" + (documents == 1 ? "" : "s") + ":" +
            list(0, documents) + ".";
  size_t anchors = found.size() - documents;
  if (anchors)
    note += std::string(documents ? " " : "") + std::to_string(anchors) + " link" +
            (anchors == 1 ? "" : "s") + " to a missing anchor:" + list(documents, found.size()) +
            ".";
  return note;
}

}  // namespace

void webPageEdit(WebCtx &c) {
  std::string path;
  if (!webPathParam(c, "path", &path)) return;
  if (!requireDoc(c, path)) return;
  VT *vt = c.vt.get();
  std::string type = typeOf(vt, path);
  if (!webIsEditable(type)) {
    webFail(c, 400, path + " is not a text document (" + type + "); upload a new file instead.");
    return;
  }
  WebLockInfo lock = webLockOfPath(vt, path);
  WebPage p;
  p.title = "Edit " + path;
  p.section = "browse";
  p << "<p>" + webLink(c.frame, "doc", "path=" + webUrlEnc(path), "Back to the document") + "</p>";
  if (c.req.user.empty()) {
    p << "<p class=\"warning\">Sign in to edit documents.</p>";
    webAnswer(c, p);
    return;
  }
  if (!lock.holder.empty() && lock.holder != c.req.user) {
    p << "<p class=\"warning\" id=\"held\">" + webEsc(lock.holder) +
             " holds the lock of this document; it cannot be saved until the lock is released "
             "or broken.</p>";
    webAnswer(c, p);
    return;
  }
  bool vcs = vt->conf->siteUseVCS != 0;
  if (vcs && lock.holder.empty()) {
    p << "<p class=\"warning\" id=\"unlocked\">Lock the document before editing it, so that "
         "nobody else saves over your changes.</p>" +
             webForm(c, "lock", pathField(path), "Lock for editing");
    webAnswer(c, p);
    return;
  }
  std::ifstream in(std::string(vt->conf->docRoot.data) + path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  p << webForm(c, "save",
               pathField(path) + "<textarea name=\"text\" id=\"text\" spellcheck=\"false\">" +
                   webEsc(ss.str()) +
                   "</textarea><p><label>Message <input type=\"text\" name=\"message\" "
                   "id=\"message\" size=\"60\"></label> ",
               "Save") +
           "<h2>Or upload a file in its place</h2>"
           "<form method=\"post\" enctype=\"multipart/form-data\" action=\"" +
           webAttr(webHref(c.frame, "save", "")) + "\">" + webTokenField(c) + pathField(path) +
           "<input type=\"file\" name=\"file\" required> <label>Message <input type=\"text\" "
           "name=\"message\" size=\"40\"></label> <button type=\"submit\">Upload</button></form>";
  if (vcs) p << webForm(c, "unlock", pathField(path), "Unlock without saving");
  webAnswer(c, p);
}

void webDoLock(WebCtx &c) {
  std::string path;
  if (!webPathParam(c, "path", &path) || !requireDoc(c, path)) return;
  VT *vt = c.vt.get();
  if (!vt->conf->siteUseVCS) {
    webFail(c, 400, "This site keeps no documents under version control, so there are no locks.");
    return;
  }
  webReadDone(vt);
  webReset(vt);
  if (vt->handleLock(path.c_str(), 1, c.req.user.c_str()) != 0) {
    int status = vt->status;
    webFail(c, webHttpStatus(status), webLibraryCause(vt, path, "cannot be locked"));
    return;
  }
  webGo(c, "edit", "path=" + webUrlEnc(path));
}

void webDoUnlock(WebCtx &c) {
  std::string path;
  if (!webPathParam(c, "path", &path) || !requireDoc(c, path)) return;
  VT *vt = c.vt.get();
  webReadDone(vt);
  webReset(vt);
  if (vt->handleLock(path.c_str(), 0, c.req.user.c_str()) != 0) {
    int status = vt->status;
    webFail(c, webHttpStatus(status), webLibraryCause(vt, path, "cannot be unlocked"));
    return;
  }
  webGo(c, "doc", "path=" + webUrlEnc(path) + "&saved=" + webUrlEnc("Unlocked."));
}

void webDoBreakLock(WebCtx &c) {
  std::string path;
  if (!webPathParam(c, "path", &path) || !requireDoc(c, path)) return;
  std::string reason = c.req.get("reason");
  // One line, as the library records it: the blanks of a pasted text are
  // kept, its line breaks become blanks.
  for (char &ch : reason)
    if (ch == '\r' || ch == '\n' || ch == '\t') ch = ' ';
  if (reason.find_first_not_of(' ') == std::string::npos) {
    webFail(c, 400, "Breaking a lock takes a reason, which is recorded.");
    return;
  }
  VT *vt = c.vt.get();
  std::string holder = webLockOfPath(vt, path).holder;
  webReadDone(vt);
  webReset(vt);
  if (vt->breakLock(path.c_str(), c.req.user.c_str(), reason.c_str()) != 0) {
    int status = vt->status;
    if (status == VT_ENOTFOUND) {
      webGo(c, "doc",
            "path=" + webUrlEnc(path) + "&saved=" + webUrlEnc("The lock was already released."));
      return;
    }
    webFail(c, webHttpStatus(status), webLibraryCause(vt, path, "its lock cannot be broken"));
    return;
  }
  webGo(c, "doc",
        "path=" + webUrlEnc(path) + "&saved=" +
            webUrlEnc("The lock" + (holder.empty() ? std::string() : " of " + holder) +
                      " was broken; the reason is recorded."));
}

void webDoSave(WebCtx &c) {
  std::string path;
  if (!webPathParam(c, "path", &path) || !requireDoc(c, path)) return;
  VT *vt = c.vt.get();
  // Whether the editor holds the lock, to keep it after the check-in; the
  // library refuses the save when another holds it.
  bool heldByMe = webLockOfPath(vt, path).holder == c.req.user;
  std::string data;
  auto up = c.req.uploads.find("file");
  if (up != c.req.uploads.end()) {
    data = up->second.data;
  } else if (c.req.form.count("text")) {
    data = c.req.get("text");
    // Browsers send text areas with CRLF line ends; the documents keep
    // the line feeds they had.
    std::string lf;
    lf.reserve(data.size());
    for (size_t i = 0; i < data.size(); i++)
      if (!(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')) lf += data[i];
    data.swap(lf);
  } else {
    webFail(c, 400, "The request holds neither a text nor a file to save.");
    return;
  }
  if (data.empty()) {
    webFail(c, 400, "An empty document is not saved; remove the document instead.");
    return;
  }
  std::string msg = webCheckInMessage(c.req.get("message"), c.req.user);
  webReadDone(vt);
  webReset(vt);
  if (vt->put(path.c_str(), &data[0], static_cast<long>(data.size()), msg.c_str(),
              c.req.user.c_str(), 0) != 0) {
    int status = vt->status;
    webFail(c, webHttpStatus(status), webLibraryCause(vt, path, "cannot be saved"));
    return;
  }
  // The check-in released the lock; the editor keeps it until unlocking.
  if (heldByMe && vt->conf->siteUseVCS) {
    webReset(vt);
    vt->handleLock(path.c_str(), 1, c.req.user.c_str());
  }
  std::string note = "Saved. " + brokenNote(vt, path);
  webGo(c, "doc", "path=" + webUrlEnc(path) + "&saved=" + webUrlEnc(note));
}
