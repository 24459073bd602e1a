// The database update: a fresh database for a site (initDB) and the three
// records of one document (updateDB), from its file or from a text just
// saved.
//
// The records are built by VTrecordFormat.h (their layouts are written
// down there): a document record, a state record without a lock holder,
// and the link record that parseLinks() leaves in `parsed`.
// The document record apart from its title holds at most 1,023 bytes: a
// path, media type or author that would not fit is refused and nothing is
// written.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Nub.h"
#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTfileIO.h"
#include "VTimpl.h"
#include "VTrecordFormat.h"
#include "VTvcs.h"

namespace {

std::string lowerCopy(const char *s) {
  std::string r(s);
  for (char &c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

// The part after the last "." (all of `s` when it has none), lower-cased.
std::string extensionOf(const char *s) {
  const char *dot = std::strrchr(s, '.');
  return lowerCopy(dot ? dot + 1 : s);
}

}  // namespace

int VT::initDB() {
  if (conf == nullptr || fname == nullptr) {
    status = VT_ENOSITE;
    return -1;
  }
  initHomePgs();
  delete db;
  db = new VTdb(conf->cfgDir, 1);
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
  unsigned int len = 0;

  // The site path is the part after the document root; a file elsewhere
  // has none.
  const char *root = conf->docRoot.data;
  size_t rootLen = std::strlen(root);
  if (std::strncmp(file, root, rootLen) != 0 || file[rootLen] != '/') {
    status = VT_EFAILED;
    return -1;
  }
  const char *sitePath = file + rootLen;

  std::string ext = extensionOf(file);
  if (!ext.empty() && (ext.find("htm") != std::string::npos || ext == "vrml" || ext == "wrl")) {
    if (static_cast<unsigned long long>(attributes->st_size) >= 0xffffffffULL) return -1;
    int fd = open(file, O_RDONLY);
    if (fd < 0) return -1;
    unsigned int size = static_cast<unsigned int>(attributes->st_size);
    docText.resize(size);
    // Read what the attributes announce; a file that shrank meanwhile
    // gives only what it still holds.
    size_t got = VTreadUpTo(fd, docText.data, size);
    close(fd);
    if (got < 1) {
      docText = "";
      return -1;
    }
    if (got < size) docText.resize(static_cast<unsigned int>(got));
    len = docText.length();
    if (std::strstr(docText.data, "<!--#exec ") != nullptr) execCmds();
    len = docText.length();
  }
  return updateDB(sitePath, docText.data, len, attributes);
}

int VT::updateDB(const char *url, const char *text, unsigned int len, struct stat *attributes) {
  if (requireOpen() != 0) return -1;
  if (url == nullptr || *url == '\0') {
    status = VT_EBADARG;
    return -1;
  }
  if (attributes != nullptr && attributes->st_size < 1) return -1;

  const char *mime = "text/plain";
  std::string ext = extensionOf(url);
  if (!ext.empty() && nubObj() != nullptr) {
    const char *t = NubGetMimeType(ext.c_str(), NubMimeTypeField);
    if (t != nullptr) mime = t;
  }
  long size =
      attributes != nullptr ? static_cast<long>(attributes->st_size) : static_cast<long>(len);

  VTrecDoc fields;
  fields.path = url;
  fields.mimeType = mime;
  fields.size = size;

  long when = attributes != nullptr ? static_cast<long>(attributes->st_mtime)
                                    : static_cast<long>(time(nullptr));
  // The author by default: the login name of the file's owner, or its
  // number.
  std::string author;
  if (attributes != nullptr) {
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
  auto fits = [&]() {
    VTrecDoc f = fields;
    f.author = author;
    return VTrecDocument(f).size() < VT_PATH_BUFSIZE;
  };
  auto refuse = [&]() {
    docText = "";
    parsed = "";
    markers.removeMarkers();
    status = VT_EBADARG;
    return -1;
  };
  auto store = [&](const std::string &d, const std::string &state, const char *links) {
    int r = db->VTadd(url, d.c_str(), state.c_str(), links, nullptr);
    if (r != 0) status = db->status;
    return r;
  };

  bool hyper = std::strstr(mime, "html") != nullptr || std::strstr(mime, "vrml") != nullptr;
  if (text == nullptr || *text == '\0' || len < 2 || !hyper) {
    if (!fits()) return refuse();
    fields.author = author;
    std::string state = VTrecState(1, 0, std::to_string(when), "");
    docText = "";
    return store(VTrecDocument(fields), state, nullptr);
  }

  std::string dir(url);
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "/" : dir.substr(0, slash + 1);

  // The text is analysed as a NUL-terminated copy of exactly `len` bytes in
  // docText (unless it is docText already): a caller's buffer need not be
  // terminated.
  if (text != docText.data) docText = RyStr(text, len);
  // A directive begins with "<!--": one search finds whether there are
  // comments and where a directive could begin at the earliest.
  size_t textLen = std::strlen(docText.data);
  const char *open = static_cast<const char *>(memmem(docText.data, textLen, "<!--", 4));
  if (open != nullptr) {
    size_t rest = textLen - static_cast<size_t>(open - docText.data);
    if (memmem(open, rest, "<!--#exec ", 10) != nullptr) execCmds();
    rmComments();
  }
  const char *t = docText.data;

  std::string title;
  parseTitle(t);
  if (parsed.length() > 0) title.assign(parsed.data, parsed.length() - 1);  // without its newline
  parseMeta(t, "author");
  if (parsed.length() > 0) {
    author = VTrecOneLine(std::string_view(parsed.data, parsed.length() - 1));
  }
  if (!fits()) return refuse();
  fields.title = title;
  fields.author = author;

  int linksOk = parseLinks(db, t, url, dir.c_str(), conf->serverName.data, conf->docRoot.data,
                           std::strstr(mime, "vrml") != nullptr ? 1 : 0);
  std::string state = VTrecState(linksOk == 0 ? 0 : 1, 0, std::to_string(when), "");
  docText = "";
  markers.removeMarkers();
  std::string links(parsed.data, parsed.length());
  parsed = "";
  return store(VTrecDocument(fields), state, links.c_str());
}
