// Opening the site and fetching listings (see AdmSite.h, AdmCommand.h).
#include "AdmSite.h"

#include <cstdlib>
#include <cstring>

#include "AdmReport.h"
#include "VT.h"
#include "VTconf.h"

int admOpenSite(AdmContext &ctx) {
  ctx.vt.reset(new VT(ctx.siteDir.c_str()));
  VT *vt = ctx.vt.get();
  int status = vt->status;
  if (status == VT_ENODB && ctx.cmd->init) return ADM_EXIT_OK;
  if (status != VT_OK) return admLibraryError(vt, ctx.siteArg);
  if (!vt->conf || vt->conf->docRoot.length() == 0) {
    admError("%s: the site has no document root: its server name holds a path, so "
             "VT_DOC_ROOT must name the document root", ctx.siteArg.c_str());
    return ADM_EXIT_FAILURE;
  }
  return ADM_EXIT_OK;
}

std::string admDocRoot(const AdmContext &ctx) {
  return ctx.vt && ctx.vt->conf ? std::string(ctx.vt->conf->docRoot.data) : std::string();
}

std::string admTake(char *text) {
  std::string s = text ? text : "";
  free(text);
  return s;
}

int admFetchList(AdmContext &ctx, const std::string &prefix, std::vector<std::string> *paths) {
  VT *vt = ctx.vt.get();
  char *text = nullptr;
  admResetStatus(vt);
  if (vt->getList(&text, prefix.empty() ? nullptr : prefix.c_str()) != 0)
    return admLibraryError(vt, ctx.siteArg, "the document list cannot be read");
  *paths = admSplitLines(text);
  free(text);
  admSortPaths(paths);
  return ADM_EXIT_OK;
}

int admFetchDocs(AdmContext &ctx, std::vector<AdmDoc> *docs) {
  VT *vt = ctx.vt.get();
  char *text = nullptr;
  admResetStatus(vt);
  if (vt->getTree(&text, nullptr) != 0)
    return admLibraryError(vt, ctx.siteArg, "the document records cannot be read");
  *docs = admParseTree(text);
  free(text);
  admSortDocs(docs);
  return ADM_EXIT_OK;
}

int admFetchState(AdmContext &ctx, std::vector<AdmDoc> *docs) {
  VT *vt = ctx.vt.get();
  char *text = nullptr;
  admResetStatus(vt);
  if (vt->getState(&text) != 0)
    return admLibraryError(vt, ctx.siteArg, "the state records cannot be read");
  *docs = admParseState(text);
  free(text);
  admSortDocs(docs);
  return ADM_EXIT_OK;
}

AdmText::~AdmText() { free(text); }

int admFetchLinkView(AdmContext &ctx, const std::string &url, AdmText *text,
                     AdmLinkViewReader *view) {
  VT *vt = ctx.vt.get();
  admResetStatus(vt);
  free(text->text);
  text->text = nullptr;
  // The text form: the stream form paces itself for slow readers.
  if (vt->getHyperTree(&text->text, url.empty() ? nullptr : url.c_str()) != 0)
    return admLibraryError(vt, url.empty() ? ctx.siteArg : url, "the link view cannot be built");
  if (!view->open(text->text)) {
    admError("%s: the link view the library gave cannot be read", ctx.siteArg.c_str());
    return ADM_EXIT_FAILURE;
  }
  return ADM_EXIT_OK;
}

bool admResolve(AdmContext &ctx, const std::string &url, std::string *path) {
  VT *vt = ctx.vt.get();
  admResetStatus(vt);
  if (vt->fnameFromURL(url.c_str()) != 0) return false;
  *path = vt->urlPath;
  return true;
}

bool admIsHyperType(const std::string &type) {
  return type.find("html") != std::string::npos || type.find("vrml") != std::string::npos;
}
