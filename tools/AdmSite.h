// Opening the site and fetching the library's listings for the commands.
//
// Each fetch resets the site object's status first, calls the library,
// takes the text it hands over (released with free()) and reports a
// failure as one line (AdmReport.h).  They return ADM_EXIT_OK or the exit
// status to end the command with.
#ifndef VTADMIN_ADMSITE_H
#define VTADMIN_ADMSITE_H

#include <string>
#include <vector>

#include "AdmCommand.h"
#include "AdmLinkView.h"
#include "AdmRecords.h"

class VT;

// The paths of the documents beginning with `prefix` (empty: all), sorted.
int admFetchList(AdmContext &ctx, const std::string &prefix, std::vector<std::string> *paths);
// Every document's records (tree listing), sorted by path.
int admFetchDocs(AdmContext &ctx, std::vector<AdmDoc> *docs);
// Every state record, sorted by path.
int admFetchState(AdmContext &ctx, std::vector<AdmDoc> *docs);
// Opens `*view` on the link view from `url` (empty: the whole site).  The
// whole-site view is read from the library's cache, which is brought up to
// date first; a view for one document, or one that cannot be cached, is
// built into an unnamed temporary file.  The view is never held in memory.
// `threads` as for VT::openHyperTree.
int admFetchLinkView(AdmContext &ctx, const std::string &url, int threads, AdmLinkViewReader *view);

// Resolves a URL the way the library does; `*path` becomes its site path.
// A folder URL ("/products/", "/") means the folder's home page
// (admFolderHome).  Returns false (nothing reported) when it does not
// resolve.
bool admResolve(AdmContext &ctx, const std::string &url, std::string *path);

// The home page of the folder `url` names when it ends in "/": the folder
// followed by the file name of each home page in turn (index.html for
// /index.html), then index.html, home.html and welcome.html, the first that
// is recorded.  Any other URL, or a folder without one, comes back as it is.
std::string admFolderHome(AdmContext &ctx, const std::string &url);

// A URL or prefix as a site path: a full URL loses its scheme and host.
std::string admSitePathOf(const std::string &url);

// Whether a media type is analysed for links (HTML or VRML).
bool admIsHyperType(const std::string &type);

// Prints the site description of `vt` (info, and init after it).
int admPrintInfo(AdmContext &ctx, VT *vt);

// Takes a text handed over by the library into a string and frees it.
std::string admTake(char *text);

#endif
