// The site object's life: opening a site, its description, the home-page
// list, the status accessor and the media-type service it starts.
//
// The other operations live in files of their own: revisions and locks
// (VTrevision.cpp), saving (VTsave.cpp), file operations (VTfileOps.cpp),
// validation and queries (VTquery.cpp), link rewriting (VTlinkRewrite.cpp)
// and document analysis (VTanalysisHeader.cpp, VTanalysisURL.cpp,
// VTanalysisLinks.cpp, VTanalysisRecord.cpp).
//
// Process-wide state: nubObj() puts WDEFAULTS into the environment.
#include "VT.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Nub.h"
#include "VTconf.h"
#include "VTserverName.h"
#include "VTdb.h"
#include "VTimpl.h"
#include "VTfileIO.h"
#include "VTvcs.h"

VT::VT(const char *root)
    : db(nullptr),
      conf(nullptr),
      nub(nullptr),
      parsed(),
      docText(),
      moves(),
      markers(),
      uniqueMarkers(1),
      fname(nullptr),
      urlPath(nullptr),
      homePgs(nullptr),
      status(VT_OK),
      statusMsg(nullptr),
      impl_(new VTimpl()) {
  struct stat st;
  if (root == nullptr || *root == '\0' || stat(root, &st) != 0) {
    status = VT_ENOSITE;
    return;
  }
  fname = static_cast<char *>(calloc(VT_PATH_BUFSIZE, 1));
  urlPath = static_cast<char *>(calloc(VT_PATH_BUFSIZE, 1));

  std::string base(root);
  std::string marker = base + "/.vantora/vt.init";
  if (access(marker.c_str(), R_OK) == 0) {
    status = VT_EINITIALISING;
    // The first line, at most 254 characters with its newline when it fits.
    // A marker that is no regular file (a FIFO) still marks the site, but
    // is not read: reading it could wait for ever.
    char line[255] = "";
    int fd = VTopenRegular(marker.c_str(), O_CLOEXEC);
    if (fd >= 0) {
      size_t got = VTreadUpTo(fd, line, sizeof line - 1);
      close(fd);
      line[got] = '\0';
      if (char *nl = strchr(line, '\n')) nl[1] = '\0';
    }
    statusMsg = strdup(line);
    return;
  }

  std::string cfg = base + "/.vantora/vt.cfg";
  struct stat cfgSt;
  if (stat(cfg.c_str(), &cfgSt) == 0 && !S_ISREG(cfgSt.st_mode)) {
    // A folder, FIFO or device in place of the configuration: the settings
    // cannot be read, and a site with other settings than its own is not
    // to be opened.
    status = VT_ENOSITE;
    statusMsg = strdup((cfg + " is not a regular file").c_str());
    return;
  }
  conf = new VTconf(cfg.c_str());
  initHomePgs();
  db = new VTdb(conf->cfgDir, 0, conf->linkPages);
  if (db->status == VT_OK) {
    impl_->siteOpen = true;
  } else if (db->status == VT_EDBMISSING) {
    status = VT_ENODB;
  } else {
    status = VT_ENOSITE;
  }
}

VT::~VT() {
  free(fname);
  free(urlPath);
  free(statusMsg);
  fname = urlPath = statusMsg = nullptr;
  delete conf;
  conf = nullptr;
  delete nub;
  nub = nullptr;
  delete db;
  db = nullptr;
  freeHomePgs();
  moves = "";
  // Every operation empties the markers; this only guards against a caller
  // that left some behind after calling a scanner directly.
  markers.removeMarkers();
  delete impl_;
}

int VT::requireOpen() {
  if (impl_->siteOpen && conf != nullptr && db != nullptr && fname != nullptr) return 0;
  status = VT_ENOSITE;
  return -1;
}

int VT::init(char **info) {
  if (conf == nullptr || db == nullptr) {
    status = VT_ENOSITE;
    return -1;
  }
  if (db->status == VT_EDBMISSING) {
    status = VT_ENODB;
    return -1;
  }
  if (info == nullptr) {
    status = VT_EBADARG;
    return -1;
  }
  std::string text;
  text += VTwithScheme(conf->siteServerName.data);
  text += "\n";
  text += std::to_string(conf->siteUseVCS);
  text += "\n";
  text += conf->logDir.data;
  text += "\n";
  text += conf->excludeDirs();
  text += "\n";
  text += conf->homePgs();
  text += "\n";
  text += VTvcsOk() == 0 ? "1" : "0";
  text += "\n";
  text += conf->version.data;
  text += "\n";
  text += VTsiteAddress(conf->serverName.data);
  text += "\n";
  *info = strdup(text.c_str());
  return 0;
}

int VT::VTerrno(char **msg) {
  if (msg != nullptr && statusMsg != nullptr && *statusMsg != '\0') {
    *msg = statusMsg;  // handed over: the caller releases it
    statusMsg = nullptr;
  }
  return status;
}

Nub *VT::nubObj() {
  if (nub == nullptr) {
    setenv("WDEFAULTS", "/tmp/__vtsite", 1);
    NubVaInit(6, "VT", nullptr);
    nub = new Nub();
  }
  return nub;
}

void VT::freeHomePgs() {
  if (homePgs == nullptr) return;
  for (char **p = homePgs; *p != nullptr; p++) free(*p);
  free(homePgs);
  homePgs = nullptr;
}

void VT::initHomePgs() {
  freeHomePgs();
  if (conf == nullptr) return;
  std::string text(conf->homePgs());
  size_t slots = 4;
  for (char c : text)
    if (c == ';') slots++;
  homePgs = static_cast<char **>(calloc(slots, sizeof(char *)));

  // The path part of ServerName: a site kept in a user's directory
  // ("host/~joe") has its pages below that path.
  std::string server(VTwithoutScheme(conf->serverName.data));
  size_t slash = server.find('/');
  std::string pathPart = slash == std::string::npos ? "" : server.substr(slash);

  size_t n = 0;
  if (text.empty()) {
    homePgs[n++] = strdup((pathPart + "/index.html").c_str());
    return;
  }
  size_t pos = 0;
  while (pos <= text.size() && n + 1 < slots) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(pos, end - pos);
    pos = end + 1;
    if (piece.empty()) continue;
    if (!pathPart.empty() && piece.compare(0, pathPart.size(), pathPart) != 0)
      piece = pathPart + piece;
    homePgs[n++] = strdup(piece.c_str());
  }
}
