// Opening the site and fetching listings (see AdmSite.h, AdmCommand.h).
#include "AdmSite.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "AdmReport.h"
#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTrecord.h"

// Opens the site and fetches its listings for the commands. admOpenSite() places the site object
// in the context, and the fetching and resolving functions use it unchecked, so it has to run
// first. The list, record and state fetches share one course: reset the status, call the library,
// report a failure through admLibraryError(), else parse the text, free it and sort the result.
// The link view is handed over as a stream instead, and admResolve() turns a URL or folder into a
// site path.
int admOpenSite(AdmContext &ctx) {
  ctx.vt.reset(new VT(ctx.siteDir.c_str()));
  VT *vt = ctx.vt.get();
  // The stores' cache, for measuring: memory only, no result depends on it.
  if (const char *cache = getenv("VT_STORE_CACHE"))
    if (vt->db) vt->db->VTsetCacheSize(strtoul(cache, nullptr, 10));
  int status = vt->status;
  // init writes the configuration: it needs no document root yet (a site
  // whose configuration file went missing has none).
  if ((status == VT_ENODB || status == VT_OK) && ctx.cmd->init) return ADM_EXIT_OK;
  if (status != VT_OK) return admLibraryError(vt, ctx.siteArg);
  // An opened site can still lack a document root; this ends as a usage error, since the user can
  // mend it by setting VT_DOC_ROOT.
  if (!vt->conf || vt->conf->docRoot.length() == 0) {
    admError(
        "%s: the site has no document root: its server name holds a path, so "
        "VT_DOC_ROOT must name the document root",
        ctx.siteArg.c_str());
    return ADM_EXIT_USAGE;
  }
  return ADM_EXIT_OK;
}

std::string admDocRoot(const AdmContext &ctx) {
  return ctx.vt && ctx.vt->conf ? std::string(ctx.vt->conf->docRoot.data) : std::string();
}

// Takes ownership of a text allocated with malloc and returns it as a string; null gives "". The
// caller must not use or free the pointer afterwards.
std::string admTake(char *text) {
  std::string s = text ? text : "";
  free(text);
  return s;
}

int admFetchList(AdmContext &ctx, const std::string &prefix, std::vector<std::string> *paths) {
  VT *vt = ctx.vt.get();
  char *text = nullptr;
  admResetStatus(vt);
  // An empty prefix is passed as null.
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
  // The sort is stable, so records with equal paths keep the order of the listing.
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

// A fresh file in TMPDIR (or /tmp), unlinked at once, open for writing
// and reading; null when none can be made.
static FILE *admTempStream() {
  const char *dir = getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/vtadmin-lv.XXXXXX";
  // mkstemp() writes the chosen name over the X's, so it needs the string's own characters.
  int fd = mkstemp(&name[0]);
  if (fd < 0) return nullptr;
  // With its name gone, the file disappears when the stream is closed, even if the program is
  // killed.
  unlink(name.c_str());
  FILE *fp = fdopen(fd, "w+");
  // Only a successful fdopen() takes over the descriptor; otherwise it must be closed here.
  if (!fp) close(fd);
  return fp;
}

int admFetchLinkView(AdmContext &ctx, const std::string &url, int threads,
                     AdmLinkViewReader *view) {
  VT *vt = ctx.vt.get();
  admResetStatus(vt);
  const std::string &what = url.empty() ? ctx.siteArg : url;
  FILE *fp = nullptr;
  if (url.empty()) {
    // The stream form of the library copies a valid cache at the pace of a
    // slow reader; the cache, valid or built afresh, is read here instead.
    fp = vt->openHyperTree(threads);
    // Only VT_ENOWRITE goes on to the temporary file below; other failures end the fetch.
    if (!fp && vt->status != VT_ENOWRITE)
      return admLibraryError(vt, what, "the link view cannot be built");
  }
  if (!fp) {
    // One document's view, or a cache that cannot be written.
    fp = admTempStream();
    if (!fp) {
      admError("%s: no temporary file for the link view: %s", what.c_str(), strerror(errno));
      return ADM_EXIT_FAILURE;
    }
    // Clears the VT_ENOWRITE that openHyperTree() may have left, so a failure below is reported
    // with its own status.
    admResetStatus(vt);
    if (vt->getHyperTree(fp, url.empty() ? nullptr : url.c_str()) != 0) {
      fclose(fp);
      return admLibraryError(vt, what, "the link view cannot be built");
    }
    // The reader expects the header line at the stream's position, hence the return to the start.
    // A full disk may show only when the buffer is flushed.
    if (fflush(fp) != 0 || fseek(fp, 0, SEEK_SET) != 0) {
      admError("%s: the link view cannot be written to a temporary file: %s", what.c_str(),
               strerror(errno));
      // Closed after the message is printed, because fclose() may change errno.
      fclose(fp);
      return ADM_EXIT_FAILURE;
    }
  }
  // open() owns the stream from here on, also when it fails, so it is not closed here.
  if (!view->open(fp)) {
    admError("%s: the link view the library gave cannot be read", ctx.siteArg.c_str());
    return ADM_EXIT_FAILURE;
  }
  return ADM_EXIT_OK;
}

std::string admFolderHome(AdmContext &ctx, const std::string &url) {
  std::string folder = admSitePathOf(url);
  if (folder.empty() || folder.back() != '/') return url;
  VT *vt = ctx.vt.get();
  std::vector<std::string> names;
  for (char **h = vt->homePgs; h && *h; h++) {
    std::string n = *h;
    // Keeps the part after the last "/". Without a slash, npos + 1 wraps to 0 and the whole name
    // is kept.
    names.push_back(n.substr(n.rfind('/') + 1));
  }
  // The usual names come after the site's own, so the configured ones win.
  for (const char *n : {"index.html", "home.html", "welcome.html"}) names.push_back(n);
  for (const std::string &n : names) {
    // An empty name would make the folder itself the candidate.
    if (n.empty()) continue;
    std::string cand = folder + n;
    if (vt->db && vt->db->VTsearchField(cand.c_str(), VT_F_DOCPATH) == 0) return cand;
  }
  return url;
}

bool admResolve(AdmContext &ctx, const std::string &given, std::string *path) {
  VT *vt = ctx.vt.get();
  std::string url = admFolderHome(ctx, given);
  // Reset after the home page lookup, so that on false the caller can report the status of
  // fnameFromURL(). Nothing is printed here, and *path is then left untouched.
  admResetStatus(vt);
  if (vt->fnameFromURL(url.c_str()) != 0) return false;
  *path = vt->urlPath;
  return true;
}

std::string admSitePathOf(const std::string &url) {
  size_t s = url.find("://");
  if (s == std::string::npos) return url;
  size_t slash = url.find('/', s + 3);
  return slash == std::string::npos ? "/" : url.substr(slash);
}

bool admIsHyperType(const std::string &type) {
  // Matching a part of the type also takes in "application/xhtml+xml"; the comparison is
  // case-sensitive.
  return type.find("html") != std::string::npos || type.find("vrml") != std::string::npos;
}
