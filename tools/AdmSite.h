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
// A text handed over by the library, released with free() at the end of
// its scope.
struct AdmText {
  char *text = nullptr;
  AdmText() = default;
  AdmText(const AdmText &) = delete;
  AdmText &operator=(const AdmText &) = delete;
  ~AdmText();
};

// The link view from `url` (empty: the whole site) into `*text`, with
// `*view` opened on it.
int admFetchLinkView(AdmContext &ctx, const std::string &url, AdmText *text,
                     AdmLinkViewReader *view);

// Resolves a URL the way the library does; `*path` becomes its site path.
// Returns false (nothing reported) when it does not resolve.
bool admResolve(AdmContext &ctx, const std::string &url, std::string *path);

// Whether a media type is analysed for links (HTML or VRML).
bool admIsHyperType(const std::string &type);

// Prints the site description of `vt` (info, and init after it).
int admPrintInfo(AdmContext &ctx, VT *vt);

// Takes a text handed over by the library into a string and frees it.
std::string admTake(char *text);

#endif
