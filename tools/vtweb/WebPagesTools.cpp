// Work the pages start on the site as a whole or on a document, besides
// changing documents: validation with the configured checkers, recording
// what changed on disk, and the check of links to other servers.
#include <limits.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "../AdmRecords.h"
#include "VT.h"
#include "VTcheckers.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTexternal.h"
#include "VTrecord.h"
#include "VTspawn.h"
#include "WebApp.h"
#include "WebExternal.h"
#include "WebPath.h"
#include "WebSite.h"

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
    } else if (report && strspn(report, " \t\r\n") < strlen(report)) {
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

// The check of one document's links to other servers, made while the
// editor waits.  A request must end in seconds, so the check has a bound
// on its whole time (VTWEB_EXTERNAL_SECONDS, 1 to 120, default 20): what
// is still under way then is dropped and shows as not checked.  Every
// address is asked afresh; the results go to the site's cache, where the
// document's page and the report of links to other servers read them.
// Whole sites are checked by vtadmin check --external, which has no such
// bound.
namespace {

volatile std::sig_atomic_t checkTimeUp = 0;

void onCheckAlarm(int) { checkTimeUp = 1; }

int checkSeconds() {
  const char *env = getenv("VTWEB_EXTERNAL_SECONDS");
  int s = env && *env ? atoi(env) : 20;
  return s < 1 ? 1 : s > 120 ? 120 : s;
}

}  // namespace

void webDoCheckExternal(WebCtx &c) {
  std::string path;
  if (!webPathParam(c, "path", &path)) return;
  VT *vt = c.vt.get();
  webReset(vt);
  if (vt->db->VTsearchField(path.c_str(), VT_F_DOCPATH) != 0) {
    webFail(c, 404, path + " is not a recorded document of the site.");
    return;
  }
  std::vector<VTexternalLink> links;
  if (VTexternalCollect(vt->db, {path}, &links) != 0) {
    webFail(c, 500,
            std::string("The link records cannot be read: ") + VTstatusText(vt->db->status) + ".");
    return;
  }
  WebIgnore ignore = webIgnoreOf(vt);
  // The stores are let go: the check takes seconds, and other requests
  // must not wait for it.
  webReadDone(vt);
  VTexternalOptions opts = webExternalOptions(vt, ignore);
  int seconds = checkSeconds();
  // One request may take 10 seconds, as long as the bound allows: under a
  // shorter bound the bound ends it first, and it shows as not checked
  // rather than as a server too slow to answer.
  opts.timeout = seconds < 10 ? seconds + 1 : 10;
  opts.useCache = false;
  opts.cancel = &checkTimeUp;
  struct sigaction sa = {}, old = {};
  sa.sa_handler = onCheckAlarm;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, &old);
  checkTimeUp = 0;
  alarm(static_cast<unsigned>(seconds));
  VTexternalReport report;
  int r = VTexternalCheck(links, opts, &report);
  alarm(0);
  sigaction(SIGALRM, &old, nullptr);
  if (r != VT_OK) {
    webFail(c, 500, std::string("The links cannot be checked: ") + VTstatusText(r) + ".");
    return;
  }
  size_t broken = 0, moved = 0, unchecked = 0;
  for (const VTexternalResult &x : report.results) {
    broken += VTexternalIsBroken(x.outcome) ? 1 : 0;
    moved += x.outcome == VT_EXT_MOVED ? 1 : 0;
    unchecked += x.outcome == VT_EXT_UNCHECKED ? 1 : 0;
  }
  size_t n = report.results.size();
  std::string note = n == 0 ? std::string("No link to another server to check.")
                            : "Checked " + std::to_string(n - unchecked) + " of " +
                                  std::to_string(n) + " link" + (n == 1 ? "" : "s") +
                                  " to other servers: " + std::to_string(broken) + " broken, " +
                                  std::to_string(moved) + " moved.";
  if (unchecked)
    note += " " + std::to_string(unchecked) + " did not answer within " + std::to_string(seconds) +
            " seconds and are not checked.";
  if (!report.cacheError.empty()) note += " The results cannot be kept: " + report.cacheError + ".";
  webGo(c, "doc", "path=" + webUrlEnc(path) + "&saved=" + webUrlEnc(note));
}
