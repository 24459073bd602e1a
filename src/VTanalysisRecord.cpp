// The database update: a fresh database for a site (initDB) and the three
// records of one document (updateDB), from its file or from a text just
// saved.
//
// Record layouts written here (stored in every site; they must not change):
//   document record  "f000:\n" "f110:" path "\n" "f150:" media type "\n"
//                    "f130:" size "\n" [ "f120:" title "\n" ] [ "f160:" author "\n" ]
//   state record     "f210:" links digit, lock digit "\n" "f220:" time "\n" "f230:\n"
//   link record      as parseLinks() leaves it in `parsed`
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
    siteOpen = true;
    return 0;
  }
  siteOpen = false;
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

  std::string doc;
  doc.reserve(128);
  doc += "f000:\nf110:";
  doc += url;
  doc += "\nf150:";
  doc += mime;
  doc += "\nf130:";
  doc += std::to_string(size);
  doc += "\n";

  long when = attributes != nullptr ? static_cast<long>(attributes->st_mtime)
                                    : static_cast<long>(time(nullptr));
  // The author by default: the login name of the file's owner, or its
  // number, followed by a line feed.
  std::string author;
  if (attributes != nullptr) {
    if (authorUid != static_cast<long>(attributes->st_uid) || authorText.length() == 0) {
      struct passwd *pw = getpwuid(attributes->st_uid);
      std::string name = pw != nullptr && pw->pw_name != nullptr && pw->pw_name[0] != '\0'
                             ? std::string(pw->pw_name)
                             : std::to_string(static_cast<int>(attributes->st_uid));
      authorText = (name + "\n").c_str();
      authorUid = static_cast<long>(attributes->st_uid);
    }
    author.assign(authorText.data, authorText.length());
  }

  auto fits = [&](const std::string &a) {
    return doc.size() + (a.empty() ? 0 : 5 + a.size()) < VT_PATH_BUFSIZE;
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
    if (!fits(author)) return refuse();
    if (!author.empty()) doc += "f160:" + author;
    std::string state = "f210:10\nf220:" + std::to_string(when) + "\nf230:\n";
    docText = "";
    return store(doc, state, nullptr);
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
  if (parsed.length() > 0) title.assign(parsed.data, parsed.length());
  parseMeta(t, "author");
  if (parsed.length() > 0) {
    // A field value is one line: a line feed inside the META content would
    // start a field of its own in the record.
    author.assign(parsed.data, parsed.length() - 1);
    for (char &c : author)
      if (c == '\n' || c == '\r') c = ' ';
    author.push_back('\n');
  }
  if (!fits(author)) return refuse();
  if (!title.empty()) doc += "f120:" + title;
  if (!author.empty()) doc += "f160:" + author;

  int linksOk = parseLinks(db, t, url, dir.c_str(), conf->serverName.data, conf->docRoot.data,
                           std::strstr(mime, "vrml") != nullptr ? 1 : 0);
  std::string state = std::string(linksOk == 0 ? "f210:00" : "f210:10") +
                      "\nf220:" + std::to_string(when) + "\nf230:\n";
  docText = "";
  markers.removeMarkers();
  std::string links(parsed.data, parsed.length());
  parsed = "";
  return store(doc, state, links.c_str());
}
