// The pages that show the site: overview, browse and search, a document's
// page with its record, links, lock and history, a revision's text and
// the difference between two revisions.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "../AdmRecords.h"
#include "VT.h"
#include "VTconf.h"
#include "VTdocAnalysis.h"
#include "VTdb.h"
#include "VTfindings.h"
#include "VTrecord.h"
#include "VTspawn.h"
#include "VTvcs.h"
#include "WebApp.h"
#include "WebExternal.h"
#include "WebHistory.h"
#include "WebLock.h"
#include "WebPath.h"
#include "WebSite.h"

namespace {

// Works from the two flags in the record alone, so it costs no lookup per row. A document marked
// as locked whose record names no user is shown as "locked by ?" instead of with a blank name.
std::string stateCell(const AdmDoc &d) {
  std::string s = d.linksOk ? "<span class=\"ok\">links ok</span>"
                            : "<span class=\"broken\">broken links</span>";
  if (d.locked)
    s += " · <span class=\"locked\">locked by " + webEsc(d.lockUser.empty() ? "?" : d.lockUser) +
         "</span>";
  return s;
}

// An empty needle is answered with false up front, because std::search would report it as found at
// the start of any text that is not empty. The casts to unsigned char matter for UTF-8 titles:
// tolower is undefined for negative char values. Folding goes byte by byte, so outside ASCII the
// result depends on the locale.
bool containsNoCase(const std::string &hay, const std::string &needle) {
  if (needle.empty()) return false;
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), [](char a, char b) {
    return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
  });
  return it != hay.end();
}

// The rows keep the order of the vector. The pointers are borrowed: both callers point into the
// docs of their own WebSite, which has to stay alive and unchanged until the table is built.
std::string docTable(WebCtx &c, const std::vector<const AdmDoc *> &docs) {
  std::string h =
      "<table class=\"docs\"><tr><th>Document</th><th>Title</th><th>Type</th><th>Size</th>"
      "<th>State</th></tr>";
  for (const AdmDoc *d : docs)
    h += "<tr><td>" + webDocLink(c, d->path) + "</td><td>" + webEsc(d->title) + "</td><td>" +
         webEsc(d->type) + "</td><td class=\"num\">" + webSize(d->size) + "</td><td>" +
         stateCell(*d) + "</td></tr>";
  return h + "</table>";
}

}  // namespace

// The counts on the cards are worked out afresh from the loaded site for each request.
// keepFragments is set before webLoadSite because webBrokenFragments further down works on what
// that load leaves in the site.
void webPageOverview(WebCtx &c) {
  WebSite site;
  site.keepFragments = true;
  if (!webLoadSite(c, &site, true)) return;
  VTconf *conf = c.vt->conf;
  // The same ignore rules go to the broken links, the orphans and the fragments, so that the three
  // cards agree on what is left out.
  WebIgnore ignore = webIgnoreOf(c.vt.get());
  std::vector<WebBroken> broken = webBrokenLinks(site, ignore);
  size_t brokenLinks = 0;
  // Counts links, not missing targets: each target adds the number of documents that link to it.
  // Two missing targets, one linked from three documents and one from a single document, give 4.
  for (const WebBroken &b : broken) brokenLinks += b.docs.size();
  std::vector<std::string> orphans = webOrphans(site, ignore);
  // Without the modern link scan the fragment count says nothing about the site. The card then
  // shows a dash in place of a number, since a 0 would read as "checked and fine".
  bool fragmentsChecked = conf->linkScan == VT_LINKSCAN_MODERN;
  size_t fragments = webBrokenFragments(site, ignore).size();
  size_t locks = 0;
  for (const AdmDoc &d : site.docs) locks += d.locked ? 1 : 0;
  struct stat st;
  std::string recorded = "never";
  // The time of the last recording is the modification time of the database file. If stat fails
  // for whatever reason, the page says "never" and still comes up.
  if (stat((std::string(conf->cfgDir.data) + "/vtdb.tr").c_str(), &st) == 0)
    recorded = webTime(st.st_mtime);

  WebPage p;
  p.title = "Overview";
  p.section = "overview";
  if (c.req.has("recorded")) p << "<p class=\"notice\">" + webEsc(c.req.get("recorded")) + "</p>";
  p << "<dl class=\"record\"><dt>Server</dt><dd>" + webEsc(conf->serverName.data) +
           "</dd><dt>Site server</dt><dd>" + webEsc(conf->siteServerName.data) +
           "</dd><dt>Version control</dt><dd>" + (conf->siteUseVCS ? "on (RCS)" : "off") +
           "</dd><dt>Last recorded</dt><dd id=\"recorded\">" + webEsc(recorded) + "</dd></dl>";
  // A card is marked bad when its kind is a problem and the count is above zero, so "0 orphans"
  // stays neutral while "0 documents" or "12 documents" is never marked. The id and label go into
  // the page unescaped: pass literals, not text from the site or the request.
  auto card = [&](const std::string &id, size_t n, const std::string &label,
                  const std::string &page, bool bad) {
    std::string link = webHref(c.frame, page, "");
    return "<a class=\"card" + std::string(bad && n ? " bad" : "") + "\" id=\"" + id +
           "\" href=\"" + webAttr(link) + "\"><div class=\"n\">" + std::to_string(n) +
           "</div><div>" + label + "</div></a>";
  };
  p << "<h2>The site at a glance</h2><div class=\"cards\">" +
           card("count-docs", site.docs.size(), "documents", "browse", false) +
           card("count-broken", brokenLinks, "broken links", "broken", true) +
           (fragmentsChecked
                ? card("count-fragments", fragments, "broken fragments", "broken#fragments", true)
                : "<div class=\"card\" id=\"count-fragments\"><div class=\"n\">&ndash;</div><div>"
                  "broken fragments (not checked by this site's link scanning)</div></div>") +
           card("count-orphans", orphans.size(), "orphans", "orphans", true) +
           card("count-locks", locks, "locked documents", "browse", false) + "</div>";
  if (!c.req.user.empty())
    p << "<h2>Record</h2><p>Records the documents that are new or changed on disk and drops "
         "the records of those that are gone.</p>" +
             webForm(c, "record", "", "Record what changed");
  // A plain GET form needs no token field. It leads to webPageBrowse, which takes a q that is not
  // empty as a search.
  p << "<h2>Search</h2><form method=\"get\" action=\"" + webAttr(webHref(c.frame, "browse", "")) +
           "\"><input type=\"search\" name=\"q\" placeholder=\"title, author, link\"> "
           "<button type=\"submit\">Search</button></form>";
  webAnswer(c, p);
}

// Serves two pages. With q it searches the whole site and ignores dir; without q it lists one
// folder. An empty q counts as none, so submitting a blank search lands on the root folder.
void webPageBrowse(WebCtx &c) {
  WebSite site;
  std::string q = c.req.get("q");
  // The last argument follows q because the search below looks through site.links, while the
  // folder listing uses nothing but the paths and records.
  if (!webLoadSite(c, &site, !q.empty())) return;
  WebPage p;
  p.section = "browse";
  if (!q.empty()) {
    p.title = "Search: " + q;
    std::vector<const AdmDoc *> hits;
    for (const AdmDoc &d : site.docs) {
      bool hit =
          containsNoCase(d.path, q) || containsNoCase(d.title, q) || containsNoCase(d.author, q);
      auto l = site.links.find(d.path);
      // The links are looked at when path, title and author have not matched already. A document
      // need not have an entry in site.links, hence the test against end() before l is used.
      if (!hit && l != site.links.end()) {
        for (const std::string &t : l->second.local) hit = hit || containsNoCase(t, q);
        for (const std::string &t : l->second.external) hit = hit || containsNoCase(t, q);
      }
      if (hit) hits.push_back(&d);
    }
    p << "<p id=\"hits\">" + std::to_string(hits.size()) + " document" +
             (hits.size() == 1 ? "" : "s") + " mention &ldquo;" + webEsc(q) +
             "&rdquo; in the path, title, author or links.</p>";
    p << docTable(c, hits);
    webAnswer(c, p);
    return;
  }
  std::string dir = c.req.get("dir", "/");
  std::string why;
  // What follows relies on dir beginning and ending with '/'. The prefix test would otherwise let
  // "/a" match "/ab.html", and the crumb loop needs a slash after each name to move forward.
  if (!webCheckPath(dir, true, &why)) {
    webFail(c, 400, why);
    return;
  }
  p.title = "Browse " + dir;
  std::map<std::string, size_t> folders;
  std::vector<const AdmDoc *> here;
  // Sorts the documents below dir by whether another slash follows the prefix. For dir "/a/",
  // "/a/x.html" goes into here, while "/a/b/c/y.html" adds one to folders["/a/b/"]. A folder's
  // number therefore includes the documents in its deeper folders. The map keeps the folders
  // sorted by path.
  for (const AdmDoc &d : site.docs) {
    if (d.path.compare(0, dir.size(), dir) != 0) continue;
    size_t slash = d.path.find('/', dir.size());
    if (slash == std::string::npos)
      here.push_back(&d);
    else
      folders[d.path.substr(0, slash + 1)]++;
  }
  // Folders have no records of their own; one exists here as long as a recorded document lies
  // below it. A directory on disk without recorded documents gets the 404 too, and so does "/" on
  // a site with nothing recorded.
  if (here.empty() && folders.empty()) {
    webFail(c, 404, "No recorded document lies in " + dir + ".");
    return;
  }
  std::string crumbs = webLink(c.frame, "browse", "dir=/", "/");
  size_t pos = 1;
  // Adds one link per level. For "/a/b/", pos 1 finds the slash at 2 and links "/a/" as "a/"; pos
  // 3 finds the slash at 4 and links "/a/b/" as "b/"; pos 5 is the length and ends the loop. For
  // "/" it does not run at all.
  while (pos < dir.size()) {
    size_t slash = dir.find('/', pos);
    std::string sub = dir.substr(0, slash + 1);
    crumbs += " " + webLink(c.frame, "browse", "dir=" + webUrlEnc(sub),
                            dir.substr(pos, slash - pos) + "/");
    pos = slash + 1;
  }
  p << "<p class=\"crumbs\">" + crumbs + "</p>";
  if (!folders.empty()) {
    p << "<h2>Folders</h2><table><tr><th>Folder</th><th>Documents</th></tr>";
    for (const auto &f : folders)
      p << "<tr><td>" + webLink(c.frame, "browse", "dir=" + webUrlEnc(f.first), f.first) +
               "</td><td class=\"num\">" + std::to_string(f.second) + "</td></tr>";
    p << "</table>";
  }
  if (!here.empty()) p << "<h2>Documents</h2>" + docTable(c, here);
  std::string acts =
      webLink(c.frame, "graph", "dir=" + webUrlEnc(dir), "Picture of this folder's links");
  // The root is excluded because it cannot be renamed or copied within the site. The folder goes
  // to the same change page as a document does, with its path still ending in '/'.
  if (dir != "/" && !c.req.user.empty())
    acts += " · " +
            webLink(c.frame, "change", "op=rename&path=" + webUrlEnc(dir), "Rename this folder") +
            " · " +
            webLink(c.frame, "change", "op=copy&path=" + webUrlEnc(dir), "Copy this folder");
  p << "<p class=\"actions\" id=\"folder-actions\">" + acts + "</p>";
  webAnswer(c, p);
}

void webPageDoc(WebCtx &c) {
  std::string path;
  if (!webPathParam(c, "path", &path)) return;
  WebSite site;
  if (!webLoadSite(c, &site, true)) return;
  // d points into site.docs, so site must live, unchanged, for as long as d is used below.
  const AdmDoc *d = site.doc(path);
  if (!d) {
    webFail(c, 404, path + " is not a recorded document of the site.");
    return;
  }
  VT *vt = c.vt.get();
  WebLockInfo lock = webLockOf(vt, path, *d);
  WebPage p;
  p.title = path;
  p.section = "browse";
  // The notice that webDoSave, webDoUnlock and webDoBreakLock put into their redirect. It comes
  // back as a request parameter, so it is escaped like any other input.
  if (c.req.has("saved"))
    p << "<p class=\"notice\" id=\"notice\">" + webEsc(c.req.get("saved")) + "</p>";
  p << "<dl class=\"record\" id=\"record\"><dt>Title</dt><dd id=\"title\">" + webEsc(d->title) +
           "</dd><dt>Type</dt><dd>" + webEsc(d->type) + "</dd><dt>Size</dt><dd>" +
           webSize(d->size) + " (" + std::to_string(d->size) + " bytes)</dd><dt>Author</dt><dd>" +
           webEsc(d->author) + "</dd><dt>Time</dt><dd>" + webTime(d->time) +
           "</dd><dt>Links</dt><dd>" +
           (d->linksOk ? std::string("<span class=\"ok\">all local links lead to documents</span>")
                       : std::string("<span class=\"broken\">some links are broken</span>")) +
           "</dd><dt>Lock</dt><dd id=\"lock\">" +
           (lock.holder.empty()
                ? std::string("not locked")
                : "<span class=\"locked\">locked by " + webEsc(lock.holder) + "</span>") +
           "</dd></dl>";
  std::string brk = webLastBreak(vt, path);
  if (!brk.empty())
    p << "<p class=\"muted\" id=\"last-break\">Last lock break: " + webEsc(brk) + "</p>";

  // What the signed-in user can do.
  p << "<div class=\"actions\"><a href=\"" + webAttr(webLiveUrl(c, path)) +
           "\" target=\"_blank\" rel=\"noopener noreferrer\">View the live document</a> · " +
           webLink(c.frame, "validate", "path=" + webUrlEnc(path), "Validate") + "</div>";
  if (!c.req.user.empty()) {
    std::string f = "<input type=\"hidden\" name=\"path\" value=\"" + webAttr(path) + "\">";
    std::string acts = "<div class=\"actions\" id=\"doc-actions\">";
    // The buttons first, then the links to the pages that change it.
    std::vector<std::string> links;
    // The user is known not to be empty here, so an unlocked document, whose holder is empty, can
    // never count as the user's own.
    bool mine = lock.holder == c.req.user;
    // Four cases: unlocked under version control offers the lock, the user's own lock offers
    // unlocking, and another's lock offers breaking it with a reason. An unlocked document without
    // version control matches none of them and gets no button; the test in the last branch keeps
    // it from being shown as held by nobody.
    if (lock.holder.empty() && c.vt->conf->siteUseVCS)
      acts += webForm(c, "lock", f, "Lock for editing", "inline") + " ";
    else if (mine)
      acts += webForm(c, "unlock", f, "Unlock", "inline") + " ";
    else if (!lock.holder.empty())
      acts += "<p class=\"warning\" id=\"held\">" + webEsc(lock.holder) +
              " holds the lock: saving is not offered until it is released.</p>" +
              webForm(c, "breaklock",
                      f + "<label>Reason <input type=\"text\" name=\"reason\" required "
                          "size=\"40\"></label> ",
                      "Break the lock", "danger");
    // Offered for an unlocked document as well: under version control webPageEdit then asks for
    // the lock before it shows the text. A document held by someone else gets no edit link.
    if ((lock.holder.empty() || mine) && webIsEditable(d->type))
      links.push_back(webLink(c.frame, "edit", "path=" + webUrlEnc(path), "Edit"));
    // These links do not depend on the lock or the type of the document. The op sent to the change
    // page stays in lower case; the capital is for the label alone.
    for (const char *op : {"rename", "move", "copy", "remove"}) {
      std::string label = op;
      label[0] = static_cast<char>(toupper(label[0]));
      links.push_back(
          webLink(c.frame, "change", "op=" + std::string(op) + "&path=" + webUrlEnc(path), label));
    }
    for (size_t i = 0; i < links.size(); i++) acts += (i ? " · " : "") + links[i];
    p << acts + "</div>";
  }

  auto l = site.links.find(path);
  p << "<h2>Links</h2>";
  if (l == site.links.end()) {
    p << "<p class=\"muted\">No links.</p>";
  } else {
    p << "<ul id=\"links\">";
    // Whether a local link is broken is decided here by looking its target up among the recorded
    // documents, not by the linksOk flag shown above. Missing anchors in documents that do exist
    // come from the separate search below.
    for (const std::string &t : l->second.local)
      p << (site.isDoc(t) ? "<li>" + webDocLink(c, t) + "</li>"
                          : "<li class=\"broken\">" + webEsc(t) + " <b>(broken)</b></li>");
    // Links to a part of a page that is not there.
    std::vector<VTbrokenLink> anchors;
    VTfindBrokenFragments(vt, path, &anchors);
    webReset(vt);
    for (const VTbrokenLink &a : anchors)
      p << "<li class=\"broken\">" + webEsc(a.target) + " <b>(missing anchor" +
               (a.line ? ", line " + std::to_string(a.line) : std::string()) + ")</b></li>";
    // The full addresses come from the link record (the graph keeps the
    // sites); their last results from the external check's cache.
    std::vector<std::string> external;
    // ext starts as null so that the free below is right on each path, including a failed lookup.
    // VTrecordSplitList's result is held as strings of their own, so external outlives the buffer.
    char *ext = nullptr;
    if (vt->db->VTget(path.c_str(), &ext, VT_F_EXTERNALLINKS, 2) == 0 && ext)
      external = VTrecordSplitList(ext);
    free(ext);
    webReset(vt);
    std::map<std::string, std::string> checked;
    if (!external.empty()) {
      std::vector<VTexternalResult> results;
      std::string why;
      // A failure here is not reported: the links are then listed without a result. Addresses not
      // yet checked are left out of the map for the same effect, so a link with no note means "no
      // result", not "works".
      if (webExternalResults(vt, {path}, webIgnoreOf(vt), &results, &why))
        for (const VTexternalResult &r : results)
          if (r.outcome != VT_EXT_UNCHECKED)
            checked[r.url] =
                (VTexternalIsBroken(r.outcome) ? "broken: " : "") + webExternalWords(r);
    }
    for (const std::string &t : external) {
      // Results are looked up without the fragment, so "page#part" takes the result of "page".
      // Without a '#', find gives npos and substr returns the whole address.
      auto k = checked.find(t.substr(0, t.find('#')));
      p << "<li class=\"external\">" + webEsc(t) +
               (k == checked.end()
                    ? std::string()
                    : " <span class=\"" +
                          std::string(k->second.compare(0, 7, "broken:") == 0 ? "broken"
                                                                              : "muted") +
                          "\">(" + webEsc(k->second) + ")</span>") +
               "</li>";
    }
    p << "</ul>";
    if (!external.empty() && !c.req.user.empty())
      p << webForm(c, "checkext",
                   "<input type=\"hidden\" name=\"path\" value=\"" + webAttr(path) + "\">",
                   "Check the links to other servers now");
  }
  std::vector<std::string> from = webLinkedFrom(site, path);
  p << "<h2>Linked from</h2>";
  if (from.empty()) {
    p << "<p class=\"muted\">No document links here.</p>";
  } else {
    p << "<ul id=\"linked-from\">";
    for (const std::string &f : from) p << "<li>" + webDocLink(c, f) + "</li>";
    p << "</ul>";
  }

  if (c.vt->conf->siteUseVCS) {
    // The same order as in the handlers that lock and save: webReadDone, then webReset, then the
    // version control call. The record lookups of this page are done by now; d and site are used
    // from memory.
    webReadDone(vt);
    webReset(vt);
    char *text = nullptr;
    p << "<h2>History</h2>";
    // A document without a readable log does not fail the page; the section just says so. On
    // success text may still be null, which is parsed as an empty log.
    if (vt->getLog(path.c_str(), &text, nullptr) != 0) {
      p << "<p class=\"muted\">No history under version control.</p>";
    } else {
      std::vector<WebRevision> revs = webParseLog(text ? text : "");
      p << "<form method=\"get\" action=\"" + webAttr(webHref(c.frame, "diff", "")) +
               "\"><input type=\"hidden\" name=\"path\" value=\"" + webAttr(path) +
               "\"><table id=\"history\"><tr><th>From</th><th>To</th><th>Revision</th><th>Date</th>"
               "<th>Site user</th><th>Message</th></tr>";
      for (size_t i = 0; i < revs.size(); i++) {
        const WebRevision &r = revs[i];
        // Preselects the second row as "from" and the first as "to", so the button compares the
        // two topmost revisions at once. With a single revision both choices fall on row 0, and
        // webPageDiff reports no difference.
        p << "<tr><td><input type=\"radio\" name=\"from\" value=\"" + webAttr(r.rev) + "\"" +
                 (i == 1 || (revs.size() == 1 && i == 0) ? " checked" : "") +
                 "></td><td><input type=\"radio\" name=\"to\" value=\"" + webAttr(r.rev) + "\"" +
                 (i == 0 ? " checked" : "") + "></td><td>" +
                 webLink(c.frame, "revision",
                         "path=" + webUrlEnc(path) + "&rev=" + webUrlEnc(r.rev), r.rev) +
                 "</td><td class=\"date\">" + webEsc(r.date) + "</td><td>" + webEsc(r.user) +
                 "</td><td>" + webEscLines(r.message) + "</td></tr>";
      }
      p << "</table><button type=\"submit\">Show the difference</button></form>";
    }
    free(text);
  }
  webAnswer(c, p);
}

// The text of revision `rev` of `path` (the working file for an empty
// revision) in `*text`; false with the page answered on failure.
static bool revisionText(WebCtx &c, const std::string &path, const std::string &rev,
                         std::string *text) {
  VT *vt = c.vt.get();
  webReset(vt);
  char *file = nullptr;
  int isTemp = 0;
  // getVer names a file holding the text. The name is freed here on both paths, and isTemp tells
  // whether the file itself has to be removed. An empty rev is passed as null to ask for the
  // working file.
  if (vt->getVer(path.c_str(), &file, &isTemp, rev.empty() ? nullptr : rev.c_str(), nullptr, 0) !=
      0) {
    free(file);
    int status = vt->status;
    // A failure that would map to a general 500 is answered as 404, since the usual sense of it is
    // that the asked revision cannot be had. Other statuses pass through unchanged.
    webFail(c, webHttpStatus(status) == 500 ? 404 : webHttpStatus(status),
            webLibraryCause(
                vt, path, rev.empty() ? "cannot be read" : "revision " + rev + " cannot be read"));
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  *text = ss.str();
  // Remove the file only when isTemp says so: otherwise it is not a throwaway copy, and unlinking
  // it could delete the document itself. The text has been read by this point.
  if (isTemp) unlink(file);
  free(file);
  return true;
}

void webPageRevision(WebCtx &c) {
  std::string path;
  if (!webPathParam(c, "path", &path)) return;
  std::string rev = c.req.get("rev");
  // The revision is checked before it reaches the version control call. An empty one is let
  // through and means the working file, as in revisionText.
  if (!rev.empty() && !webIsRevision(rev)) {
    webFail(c, 400, "\"" + rev + "\" is not a revision number such as 1.2.");
    return;
  }
  std::string text;
  if (!revisionText(c, path, rev, &text)) return;
  WebPage p;
  p.title = path + (rev.empty() ? std::string(" (working file)") : " revision " + rev);
  p.section = "browse";
  p << "<p>" + webLink(c.frame, "doc", "path=" + webUrlEnc(path), "Back to the document") + "</p>"
    << "<pre id=\"text\">" + webEsc(text) + "</pre>";
  webAnswer(c, p);
}

// Either side may be left empty to stand for the working file, so a revision can be compared with
// what is on disk now.
void webPageDiff(WebCtx &c) {
  std::string path;
  if (!webPathParam(c, "path", &path)) return;
  std::string from = c.req.get("from"), to = c.req.get("to");
  for (const std::string *r : {&from, &to})
    if (!r->empty() && !webIsRevision(*r)) {
      webFail(c, 400, "\"" + *r + "\" is not a revision number such as 1.2.");
      return;
    }
  std::string a, b;
  // revisionText answers the page itself when it fails. The || stops at the first failure, so the
  // second text is not fetched and the request is not answered twice.
  if (!revisionText(c, path, from, &a) || !revisionText(c, path, to, &b)) return;
  // Both texts into private temporary files, compared by diff(1) through
  // the spawn module.
  std::string dir = webTempDir();
  std::string fa = dir + "/vtweb-a.XXXXXX", fb = dir + "/vtweb-b.XXXXXX";
  // mkstemp replaces the X's in place, so fa and fb hold the real names afterwards. If the first
  // file cannot be made the second is not tried, and db stays -1, which the closing and unlinking
  // below test for.
  int da = mkstemp(&fa[0]), db = da < 0 ? -1 : mkstemp(&fb[0]);
  // The descriptors are tested before the writes use them. A short write counts as failure,
  // because diff would otherwise report missing lines that both revisions have.
  bool ok = da >= 0 && db >= 0 && write(da, a.data(), a.size()) == static_cast<ssize_t>(a.size()) &&
            write(db, b.data(), b.size()) == static_cast<ssize_t>(b.size());
  if (da >= 0) close(da);
  if (db >= 0) close(db);
  std::string diff;
  // The labels put the revision numbers into the diff's header lines in place of the temporary
  // names. The arguments are passed as a list, with one entry for each.
  int rc = ok ? VTspawnCapture({"diff", "-u", "--label", from.empty() ? "working file" : from,
                                "--label", to.empty() ? "working file" : to, fa, fb},
                               &diff, 8 << 20)
              : -1;
  // Removed before the result is looked at, so the error return and the normal path both leave
  // nothing behind.
  if (da >= 0) unlink(fa.c_str());
  if (db >= 0) unlink(fb.c_str());
  // diff exits with 0 for equal texts, 1 for different ones and 2 or more for trouble, so 1 is a
  // normal result here. Temporary files that could not be made or written arrive as -1 and get the
  // same answer.
  if (rc < 0 || rc > 1) {
    webFail(c, 500, "The difference cannot be computed (diff is not available).");
    return;
  }
  WebPage p;
  p.title = path + ": " + (from.empty() ? "working file" : from) + " to " +
            (to.empty() ? "working file" : to);
  p.section = "browse";
  p << "<p>" + webLink(c.frame, "doc", "path=" + webUrlEnc(path), "Back to the document") + "</p>";
  if (diff.empty()) {
    p << "<p id=\"nodiff\">The two revisions are the same.</p>";
  } else {
    std::string html;
    std::istringstream in(diff);
    std::string line;
    while (std::getline(in, line)) {
      // The +++ and --- header lines are tested first, or they would be coloured as an added and a
      // removed line. An empty line is no problem: line[0] of an empty std::string is the null
      // character and matches neither sign.
      const char *cls = line.compare(0, 3, "+++") == 0 || line.compare(0, 3, "---") == 0 ? nullptr
                        : line[0] == '+'                                                 ? "add"
                        : line[0] == '-'                                                 ? "del"
                                                                                         : nullptr;
      // Each line is escaped by itself, inside its span, and gets back the line feed that getline
      // took off, which the pre element needs to keep the lines apart.
      html += cls ? "<span class=\"" + std::string(cls) + "\">" + webEsc(line) + "</span>\n"
                  : webEsc(line) + "\n";
    }
    p << "<pre id=\"diff\">" + html + "</pre>";
  }
  webAnswer(c, p);
}
