// vtweb: the web front end of a site, a CGI program on the site library.
//
// The web server runs it once per request with the site directory in
// VTWEB_SITE and the signed-in user in REMOTE_USER (HTTP authentication
// is the server's job).  The page is PATH_INFO: "/doc?path=/index.html".
// Pages that only read answer GET; everything that changes the site is a
// POST with the user's form token (WebToken.h), and a GET to a change is
// refused.  Without a signed-in user the pages are read-only.
//
// The program runs no shell: the library and the spawn module start
// programs with argument vectors.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "VT.h"
#include "VTconf.h"
#include "WebApp.h"
#include "WebPath.h"
#include "WebSite.h"
#include "WebToken.h"

// Takes one CGI request from the environment to one answer. main sets up a WebCtx and calls run,
// which reads the request, looks up the page in the route table, checks the method, opens the
// site, checks the token for a change and calls the handler. The WebCtx carries the request, the
// page frame, the library handle, the secret once loaded and the answered flag. webAnswer, webFail
// and webGo send something and set that flag, so after a helper has returned false through webFail
// the caller just returns.
void webAnswer(WebCtx &c, const WebPage &page, int status) {
  webSendPage(c.out, c.frame, page, status);
  c.answered = true;
}

void webFail(WebCtx &c, int status, const std::string &cause) {
  webSendError(c.out, c.frame, status, cause);
  c.answered = true;
}

void webGo(WebCtx &c, const std::string &page, const std::string &query) {
  webRedirect(c.out, webHref(c.frame, page, query));
  c.answered = true;
}

int webHttpStatus(int status) {
  // A code not listed gives 500, so a new library status shows as a server error until it gets a
  // case here.
  switch (status) {
    case VT_ENOTFOUND:
    case VT_ENOREVISION:
    case VT_ENOHISTORY: return 404;
    case VT_ELOCKED:
    case VT_EEXISTS:
    case VT_ELINKED: return 409;
    case VT_EEXCLUDED:
    case VT_EOUTSIDE: return 403;
    case VT_EBADARG:
    case VT_EBADNAME:
    case VT_EBADUSER:
    case VT_EFOREIGN: return 400;
    default: return 500;
  }
}

void webReset(VT *vt) {
  char *m = nullptr;
  // The message is fetched only to be freed; then the status is cleared so that a later check does
  // not see an old failure.
  vt->VTerrno(&m);
  free(m);
  vt->status = 0;
}

std::string webLibraryCause(VT *vt, const std::string &what, const std::string &doing) {
  char *m = nullptr;
  int status = vt->VTerrno(&m);
  std::string msg = m ? m : "";
  free(m);
  std::string cause = what + ": " + doing + ": ";
  // For a lock the message is used as the holder's name and goes into the sentence, so it is left
  // out of the parentheses below; an empty one reads as "another user".
  if (status == VT_ELOCKED)
    cause += "it is locked by " + (msg.empty() ? std::string("another user") : msg);
  else
    cause += VTstatusText(status);
  if (!msg.empty() && status != VT_ELOCKED) cause += " (" + msg + ")";
  return cause + " [" + std::to_string(status) + "]";
}

static bool loadSecret(WebCtx &c) {
  // The secret stays in the WebCtx, so once loaded it is not read from the file again in this
  // request.
  if (!c.secret.empty()) return true;
  std::string why;
  if (!webLoadSecret(std::string(c.vt->conf->cfgDir.data), &c.secret, &why)) {
    webFail(c, 500, "The form token cannot be made: " + why + ".");
    return false;
  }
  return true;
}

bool webMayChange(WebCtx &c) {
  if (!c.req.isPost()) {
    webFail(c, 405, "Changes are made only through the buttons of the pages (POST requests).");
    return false;
  }
  if (c.req.user.empty()) {
    webFail(c, 403, "Nobody is signed in: changes need a signed-in user.");
    return false;
  }
  if (!loadSecret(c)) return false;
  if (!webTokenValid(c.secret, c.req.user, c.req.get("token"))) {
    webFail(
        c, 403,
        "The request carries no valid form token for " + c.req.user +
            ": it did not come from a page of this site's administration. Nothing was changed.");
    return false;
  }
  return true;
}

std::string webTokenField(WebCtx &c) {
  if (c.req.user.empty()) return std::string();
  std::string why;
  // A secret that cannot be loaded leaves the form without a token instead of ending the page;
  // webMayChange turns down what such a form posts.
  if (c.secret.empty() && !webLoadSecret(std::string(c.vt->conf->cfgDir.data), &c.secret, &why))
    return std::string();
  return "<input type=\"hidden\" name=\"token\" value=\"" + webToken(c.secret, c.req.user) + "\">";
}

std::string webForm(WebCtx &c, const std::string &action, const std::string &fields,
                    const std::string &button, const std::string &cls) {
  // fields and cls go into the page as they are, so the caller must have escaped the values in
  // them. The class "danger" also adds a data-confirm attribute with a question.
  return "<form method=\"post\" action=\"" + webAttr(webHref(c.frame, action, "")) + "\"" +
         (cls.empty() ? std::string() : " class=\"" + cls + "\"") + ">" + webTokenField(c) +
         fields + "<button type=\"submit\"" +
         (cls == "danger" ? " data-confirm=\"" + webAttr(button) + ": are you sure?\""
                          : std::string()) +
         ">" + webEsc(button) + "</button></form>";
}

bool webPathParam(WebCtx &c, const std::string &name, std::string *path, bool folder) {
  std::string why;
  *path = c.req.get(name);
  // A missing parameter arrives as an empty path and is refused here too. On false the error page
  // is already sent, and *path still holds the refused text.
  if (!webCheckPath(*path, folder, &why)) {
    webFail(c, 400, why);
    return false;
  }
  return true;
}

bool webLoadSite(WebCtx &c, WebSite *site, bool links) {
  // webLoadDocs must come first, since webLoadLinks takes the VT from site.
  int st = webLoadDocs(c.vt.get(), site);
  if (st == 0 && links) st = webLoadLinks(site);
  if (st) {
    webFail(c, 500, std::string("The site database cannot be read: ") + VTstatusText(st) + ".");
    return false;
  }
  return true;
}

std::string webDocLink(WebCtx &c, const std::string &path) {
  return webLink(c.frame, "doc", "path=" + webUrlEnc(path), path);
}

std::string webTempDir() {
  const char *t = getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

std::string webLiveUrl(WebCtx &c, const std::string &path) {
  const char *live = getenv("VTWEB_LIVE");
  if (live && *live) return std::string(live) + webUrlEnc(path);
  std::string server = c.vt->conf->serverName.data;
  size_t slash = server.find('/');
  // Only the part before the first slash is used: "host/dir" gives "host", and a name without a
  // slash is kept whole because substr takes npos as the end.
  return "http://" + server.substr(0, slash) + webUrlEnc(path);
}

namespace {

typedef void (*Handler)(WebCtx &);

struct Route {
  Handler handler;
  bool change;  // a POST-only change
};

// The change flag decides which methods a page takes and whether webMayChange runs before its
// handler, so a handler that alters the site must be listed with true.
const std::map<std::string, Route> &routes() {
  static const std::map<std::string, Route> r = {
      {"", {webPageOverview, false}},
      {"overview", {webPageOverview, false}},
      {"browse", {webPageBrowse, false}},
      {"doc", {webPageDoc, false}},
      {"revision", {webPageRevision, false}},
      {"diff", {webPageDiff, false}},
      {"edit", {webPageEdit, false}},
      {"reports", {webPageReports, false}},
      {"broken", {webPageBroken, false}},
      {"orphans", {webPageOrphans, false}},
      {"external", {webPageExternal, false}},
      {"tree", {webPageTree, false}},
      {"graph", {webPageGraph, false}},
      {"graph.svg", {webPageGraphSvg, false}},
      {"change", {webPageChange, false}},
      {"validate", {webPageValidate, false}},
      {"lock", {webDoLock, true}},
      {"unlock", {webDoUnlock, true}},
      {"breaklock", {webDoBreakLock, true}},
      {"save", {webDoSave, true}},
      {"apply", {webDoChange, true}},
      {"record", {webDoRecord, true}},
      {"checkext", {webDoCheckExternal, true}},
  };
  return r;
}

int run(WebCtx &c) {
  const char *site = getenv("VTWEB_SITE");
  c.siteDir = site ? site : "";
  c.frame.base = c.req.scriptName;
  c.frame.user = c.req.user;
  c.frame.siteName = "Site administration";

  std::string why;
  int bad = webReadRequest(stdin, &c.req, &why);
  // webReadRequest fills user, scriptName and page before it can fail, so the error page for a
  // malformed request has its frame too.
  c.frame.user = c.req.user;
  c.frame.base = c.req.scriptName;
  // Assets need no site, so they are answered even when VTWEB_SITE is not set or the database is
  // missing.
  if (c.req.page.compare(0, 6, "asset/") == 0) {
    webAsset(c, c.req.page.substr(6));
    return 0;
  }
  if (bad) {
    webFail(c, bad, why);
    return 0;
  }
  auto route = routes().find(c.req.page);
  if (route == routes().end()) {
    webFail(c, 404, "There is no page \"" + c.req.page + "\" here.");
    return 0;
  }
  // webMayChange tests this again; here the refusal comes before the site is opened.
  if (route->second.change && !c.req.isPost()) {
    webFail(c, 405, "Changes are made only through the buttons of the pages (POST requests).");
    return 0;
  }
  if (!route->second.change && c.req.method != "GET" && c.req.method != "HEAD") {
    webFail(c, 405, "This page only shows; it takes no " + c.req.method + " requests.");
    return 0;
  }
  if (c.siteDir.empty()) {
    webFail(c, 500, "The server names no site (VTWEB_SITE is not set).");
    return 0;
  }
  c.vt.reset(new VT(c.siteDir.c_str()));
  int status = c.vt->status;
  if (status == VT_EINITIALISING) {
    webFail(c, 409, "The site is being set up by another program; try again shortly.");
    return 0;
  }
  if (status == VT_ENODB) {
    webFail(c, 404, "The site has no database yet: run vtadmin init and vtadmin record first.");
    return 0;
  }
  // Past this point a handler may use c.vt and its conf without testing them for null.
  if (status != VT_OK || !c.vt->conf || c.vt->conf->docRoot.length() == 0) {
    webFail(c, 500, "The site cannot be opened: " + std::string(VTstatusText(status)) + ".");
    return 0;
  }
  std::string server = c.vt->conf->serverName.data;
  c.frame.siteName = server.empty() ? std::string("Site administration") : server;
  // This has to follow the opening, because the secret is looked up in the cfgDir of the opened
  // site.
  if (route->second.change && !webMayChange(c)) return 0;
  route->second.handler(c);
  // Without this a handler that returned without answering would leave the server with empty
  // output.
  if (!c.answered) webFail(c, 500, "The page gave no answer.");
  return 0;
}

}  // namespace

int main() {
  // The library and RCS report some failures on standard error, which the
  // server keeps in its log; the page says what happened in words.
  umask(022);
  WebCtx c;
  run(c);
  fflush(c.out);
  return 0;
}
