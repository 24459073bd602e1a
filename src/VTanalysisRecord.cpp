// The database update: a fresh database for a site (initDB) and the three
// records of one document (updateDB), from its file or from a text just
// saved.
//
// The records are built by VTrecordFormat.h (their layouts are written
// down there): a document record, a state record without a lock holder,
// and the link record of the document's analysis (VTlinkRecordOf).
// The document record apart from its title holds at most 1,023 bytes: a
// path, media type or author that would not fit is refused and nothing is
// written.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "VT.h"
#include "VTconf.h"
#include "VTanalysis.h"
#include "VTdb.h"
#include "VTimpl.h"
#include "VTrecordFormat.h"
#include "VTvcs.h"

int VT::initDB() {
  if (conf == nullptr || fname == nullptr) {
    status = VT_ENOSITE;
    return -1;
  }
  initHomePgs();
  delete db;
  db = new VTdb(conf->cfgDir, 1, conf->linkPages);
  if (db->status == VT_OK) {
    VTimpl::of(*this).siteOpen = true;
    return 0;
  }
  VTimpl::of(*this).siteOpen = false;
  status = VT_ENOSITE;
  return -1;
}

int VT::initDB(char *serverName, char *siteServerName, int useVCS, char *logDir, char *excludeDirs,
               char *homePages) {
  status = VT_OK;
  if (conf == nullptr || fname == nullptr) {
    status = VT_ENOSITE;
    return -1;
  }
  // A server name is a host, with a scheme and a port at most: anything else
  // would make every link of the site resolve wrongly.
  if (!VTconf::serverNameOk(serverName) || !VTconf::serverNameOk(siteServerName)) {
    status = VT_EBADARG;
    return -1;
  }
  // Refused before anything changes: a control character would end a line
  // of the configuration file and start a setting of its own.
  for (const char *v : {serverName, siteServerName, logDir, excludeDirs, homePages}) {
    if (!VTconf::bOkSetting(v)) {
      status = VT_EBADARG;
      return -1;
    }
  }
  if (useVCS != 0 && VTvcsOk() != 0) useVCS = 0;
  conf->serverName = serverName;
  conf->siteServerName = siteServerName;
  conf->siteUseVCS = useVCS;
  conf->logDir = logDir;
  conf->setExcludeDirs(excludeDirs);
  conf->setHomePgs(homePages);
  if (conf->save() != 0) {
    status = VT_EFAILED;
    return -1;
  }
  return initDB();
}

int VT::updateDB(const char *file, struct stat *attributes) {
  if (requireOpen() != 0) return -1;
  if (file == nullptr || attributes == nullptr) {
    status = VT_EBADARG;
    return -1;
  }
  if (attributes->st_size < 1) return -1;  // empty files are not recorded
  docText = "";

  // The site path is the part after the document root; a file elsewhere
  // has none.
  const char *root = conf->docRoot.data;
  size_t rootLen = std::strlen(root);
  if (std::strncmp(file, root, rootLen) != 0 || file[rootLen] != '/') {
    status = VT_EFAILED;
    return -1;
  }
  VTanalysisSettings s;
  analysisSettings(&s);
  VTdocAnalysis a;
  if (VTanalyseFile(file, static_cast<long long>(attributes->st_size), s, &a) != 0) return -1;
  return recordAnalysis(a, attributes);
}

int VT::updateDB(const char *url, const char *text, unsigned int len, struct stat *attributes) {
  if (requireOpen() != 0) return -1;
  if (url == nullptr || *url == '\0') {
    status = VT_EBADARG;
    return -1;
  }
  if (attributes != nullptr && attributes->st_size < 1) return -1;
  VTanalysisSettings s;
  analysisSettings(&s);
  VTdocAnalysis a;
  VTanalyseDocument(text, len, url, s, &a);
  docText = "";
  parsed = "";
  markers.removeMarkers();
  return recordAnalysis(a, attributes);
}

int VT::recordAnalysis(const VTdocAnalysis &analysis, struct stat *attributes) {
  if (requireOpen() != 0) return -1;
  const char *url = analysis.sitePath.c_str();
  if (*url == '\0') {
    status = VT_EBADARG;
    return -1;
  }
  if (attributes != nullptr && attributes->st_size < 1) return -1;
  long size = attributes != nullptr ? static_cast<long>(attributes->st_size)
                                    : static_cast<long>(analysis.length);

  VTrecDoc fields;
  fields.path = url;
  fields.mimeType = analysis.mimeType;
  fields.size = size;

  long when = attributes != nullptr ? static_cast<long>(attributes->st_mtime)
                                    : static_cast<long>(time(nullptr));
  // The author: the document's own field, else the login name of the
  // file's owner, or its number.
  std::string author = analysis.author;
  if (author.empty() && attributes != nullptr) {
    long &authorUid = VTimpl::of(*this).authorUid;
    std::string &authorText = VTimpl::of(*this).authorText;
    if (authorUid != static_cast<long>(attributes->st_uid) || authorText.empty()) {
      struct passwd *pw = getpwuid(attributes->st_uid);
      std::string name = pw != nullptr && pw->pw_name != nullptr && pw->pw_name[0] != '\0'
                             ? std::string(pw->pw_name)
                             : std::to_string(static_cast<int>(attributes->st_uid));
      authorText = name;
      authorUid = static_cast<long>(attributes->st_uid);
    }
    author = authorText;
  }
  // The record apart from its title must fit the record buffer.
  fields.author = author;
  if (VTrecDocument(fields).size() >= VT_PATH_BUFSIZE) {
    status = VT_EBADARG;
    return -1;
  }
  fields.title = analysis.title;

  // Links to folders: a home page that the database knows and that comes
  // before the one the files showed is the one URL resolution takes.
  const VTdocAnalysis *a = &analysis;
  VTdocAnalysis redone;
  bool changed = false;
  std::vector<std::string> homes;
  for (char **hp = homePgs; hp != nullptr && *hp != nullptr; hp++) homes.push_back(*hp);
  for (size_t i = 0; i < analysis.links.size() && !homes.empty(); i++) {
    const VTfoundLink &L = analysis.links[i];
    if (L.kind != VT_LINK_LOCAL || L.folder.empty()) continue;
    std::string base = L.folder.substr(0, L.folder.size() - 1);
    size_t upto = L.homeIndex < 0 ? homes.size() : static_cast<size_t>(L.homeIndex);
    for (size_t k = 0; k < upto; k++) {
      std::string cand = base + homes[k];
      if (cand.size() >= VT_PATH_BUFSIZE) continue;
      if (db->VTsearchField(cand.c_str(), VT_F_DOCPATH) != 0) continue;
      if (cand != L.target) {
        if (!changed) redone = analysis;
        changed = true;
        redone.links[i].target = cand;
        redone.links[i].homeIndex = static_cast<int>(k);
      }
      break;
    }
  }
  if (changed) {
    redone.locals.clear();
    std::unordered_set<std::string> seen;
    for (const VTfoundLink &L : redone.links)
      if (L.kind == VT_LINK_LOCAL && seen.insert(L.target).second)
        redone.locals.push_back(L.target);
    redone.linkRecord = VTlinkRecordOf(redone, conf->linkScan);
    a = &redone;
  }

  // The links digit: 0 when a local target has no document record (tested
  // only while states are kept up to date).
  bool linksOk = true;
  if (db->updateStates != 0)
    for (const std::string &l : a->locals)
      if (db->VTsearchField(l.c_str(), VT_F_DOCPATH) == -1) {
        linksOk = false;
        break;
      }
  std::string state = VTrecState(linksOk ? 1 : 0, 0, std::to_string(when), "");
  int r = db->VTadd(url, VTrecDocument(fields).c_str(), state.c_str(),
                    a->linkRecord.empty() ? nullptr : a->linkRecord.c_str(), nullptr);
  if (r != 0) status = db->status;
  return r;
}
