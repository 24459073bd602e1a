// One request of the web front end: the context every page handler gets,
// the handlers, and the shared steps (opening the site, checking a change
// request, mapping library statuses to HTTP statuses).
//
// Each request is its own process (CGI): one site object, created for the
// request and destroyed at its end, which releases the database locks.
#ifndef VTWEB_WEBAPP_H
#define VTWEB_WEBAPP_H

#include <cstdio>
#include <memory>
#include <string>

#include "WebHtml.h"
#include "WebRequest.h"

class VT;
struct WebSite;

struct WebCtx {
  WebRequest req;
  WebFrame frame;
  FILE *out = stdout;
  std::string siteDir;  // the site directory (VTWEB_SITE)
  std::unique_ptr<VT> vt;
  std::string secret;  // the site's form secret, once loaded
  bool answered = false;
};

// Sends the page and marks the request answered.
void webAnswer(WebCtx &c, const WebPage &page, int status = 200);
// Sends an error page and marks the request answered.
void webFail(WebCtx &c, int status, const std::string &cause);
// Sends a redirect to `page` of the program with `query` ("" for none).
void webGo(WebCtx &c, const std::string &page, const std::string &query);

// The HTTP status that fits the library status `status`: 404 for a
// missing document or revision, 409 for a lock held by another, a target
// that exists or a document others link to, 403 for an excluded document or
// one outside the document root, 400 for a bad argument or name, 500
// otherwise.
int webHttpStatus(int status);
// The library's words for its last failure on `what` (drains the message).
std::string webLibraryCause(VT *vt, const std::string &what, const std::string &doing);
// Resets the site object's status and message before a library call.
void webReset(VT *vt);

// A change request may go on: it is a POST, a user is signed in, and its
// token is valid.  Otherwise answers with the refusal and returns false.
bool webMayChange(WebCtx &c);
// The hidden token field for a form of the signed-in user ("" when nobody
// is signed in).
std::string webTokenField(WebCtx &c);
// A form that posts to `action` with the token and `fields` (HTML) inside.
std::string webForm(WebCtx &c, const std::string &action, const std::string &fields,
                    const std::string &button, const std::string &cls = std::string());

// The document path of parameter `name`, checked (answers 400 and returns
// false when it is refused).
bool webPathParam(WebCtx &c, const std::string &name, std::string *path, bool folder = false);

// Reads the document records (and with `links` the link records) into
// `site`; answers 500 and returns false when the database cannot be read.
bool webLoadSite(WebCtx &c, WebSite *site, bool links);
// A link to the page of the document `path`, the path as its text.
std::string webDocLink(WebCtx &c, const std::string &path);
// The directory for temporary files (TMPDIR, else /tmp).
std::string webTempDir();

// The address of the live document (VTWEB_LIVE, else the site's server).
std::string webLiveUrl(WebCtx &c, const std::string &path);

// Page handlers.  Each answers the request.
void webPageOverview(WebCtx &c);
void webPageBrowse(WebCtx &c);
void webPageDoc(WebCtx &c);
void webPageRevision(WebCtx &c);
void webPageDiff(WebCtx &c);
void webPageEdit(WebCtx &c);
void webPageReports(WebCtx &c);
void webPageBroken(WebCtx &c);
void webPageOrphans(WebCtx &c);
void webPageExternal(WebCtx &c);
void webPageTree(WebCtx &c);
void webPageGraph(WebCtx &c);
void webPageGraphSvg(WebCtx &c);
void webPageChange(WebCtx &c);
void webPageValidate(WebCtx &c);
// Change handlers (POST).
void webDoLock(WebCtx &c);
void webDoUnlock(WebCtx &c);
void webDoBreakLock(WebCtx &c);
void webDoSave(WebCtx &c);
void webDoChange(WebCtx &c);
void webDoRecord(WebCtx &c);
void webDoCheckExternal(WebCtx &c);
// The style sheet and the script.
void webAsset(WebCtx &c, const std::string &name);

#endif
