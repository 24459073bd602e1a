// VTconf: reading and writing the site configuration file ".vantora/vt.cfg",
// the directories derived from its place, and the two list settings.  The
// file format is described (and fixed) in VTconf.h; the processing filters
// are in VTconfFilters.cpp.
//
// No locking: the file is read once, when the object is built, and replaced
// in one rename by save().
#include "VTconf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>
#include <unistd.h>

#include "VTdbPriv.h"
#include "VTdocAnalysis.h"
#include "VTfileIO.h"
#include "VTsafeWrite.h"
#include "VTserverName.h"
#include "VTstatus.h"

namespace {

// The part of `s` before its last "/", or "" when it has none.
std::string beforeLastSlash(const char *s) {
  const char *slash = strrchr(s, '/');
  return slash == nullptr ? std::string() : std::string(s, static_cast<size_t>(slash - s));
}

// Replaces `list` with the entries of `text`: pieces between runs of ";",
// ",", ":" and blanks, empty ones skipped, duplicates dropped; with
// `slashFirst` an entry gets a leading "/" when it lacks one.
void setList(RyStrArray *list, const char *text, bool slashFirst) {
  list->resize(0);
  if (text == nullptr) return;
  static const char kSeparators[] = ";,: ";
  // Entries are gathered first so that a very long line costs neither n * n
  // comparisons nor an array growing four slots at a time.
  std::unordered_set<std::string> seen;
  std::vector<std::string> kept;
  const char *p = text;
  while (*p != '\0') {
    p += strspn(p, kSeparators);
    size_t len = strcspn(p, kSeparators);
    if (len == 0) break;
    std::string entry(p, len);
    p += len;
    if (slashFirst && entry[0] != '/') entry.insert(0, 1, '/');
    if (seen.insert(entry).second) kept.push_back(entry);
  }
  list->setMaxLength(static_cast<unsigned int>(kept.size()));
  for (const std::string &entry : kept) {
    RyStr s(entry.c_str(), static_cast<unsigned int>(entry.size()));
    list->append(&s);
  }
}

const char *joinList(const RyStrArray &list, RyStr *out) {
  std::string text;
  for (unsigned int i = 0; i < list.length(); ++i) {
    text.append(list[i].data, list[i].length());
    text += ';';
  }
  *out = text.c_str();
  return out->data;
}

}  // namespace

VTconf::VTconf(const char *path)
    : siteUseVCS(1), badVersion(0), linkScan(VT_LINKSCAN_CLASSIC), linkPages(VT_LINK_PAGES_USUAL) {
  initPriv();
  if (path != nullptr && *path != '\0') init(path);
}

VTconf::~VTconf() {
  homePgList.resize(0);
  excludeDirList.resize(0);
}

void VTconf::initPriv() {
  cfgPath = "";
  version = "";
  serverName = "";
  logDir = "";
  siteServerName = "";
  siteDir = "";
  cfgDir = "";
  const char *root = getenv("VT_DOC_ROOT");
  docRoot = root != nullptr ? root : "";
  siteUseVCS = 1;
  homePgList.resize(0);
  excludeDirList.resize(0);
  badVersion = 0;
  linkScan = VT_LINKSCAN_CLASSIC;
  linkPages = VT_LINK_PAGES_USUAL;
}

int VTconf::init(const char *path) {
  if (path == nullptr || *path == '\0') return -1;
  cfgPath = path;
  cfgDir = beforeLastSlash(path).c_str();
  siteDir = beforeLastSlash(cfgDir.data).c_str();

  if (access(path, R_OK) != 0) return -1;
  // Only a regular file is read: a FIFO or a device could keep the reader
  // waiting, or feed it without end.
  int fd = VTopenRegular(path, O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return -1;
  }
  // One read of the size the file has now.
  size_t size = static_cast<size_t>(st.st_size);
  char *buf = static_cast<char *>(calloc(size + 1, 1));
  ssize_t got = (buf != nullptr && size > 0) ? read(fd, buf, size) : 0;
  if (got > 0) {
    // Lines end at line feeds; a run of line feeds is one separator, so
    // blank lines vanish.  A line may hold NUL bytes: it is cut by length,
    // not by its first NUL.
    const char *p = buf;
    const char *end = buf + got;
    while (p < end) {
      const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
      const char *lineEnd = nl != nullptr ? nl : end;
      size_t len = static_cast<size_t>(lineEnd - p);
      if (len > 0 && p[0] != '#') determineParm(RyStr(p, static_cast<unsigned int>(len)));
      p = lineEnd + 1;
    }
  }
  free(buf);
  close(fd);
  checkVersion();

  if (docRoot.length() == 0) {
    if (VTwithoutScheme(serverName.data).find('/') != std::string_view::npos) return -1;
    docRoot = siteDir;
  }
  struct stat rootSt;
  if (stat(docRoot.data, &rootSt) == 0 && S_ISDIR(rootSt.st_mode)) return 0;
  return -1;
}

void VTconf::determineParm(RyStr line) {
  // The key runs to the first blank; a line that begins with a blank has no
  // key.  Values may hold NUL bytes: they are used up to the first.
  unsigned int len = line.length();
  unsigned int keyEnd = line.next(0, ' ');
  if (keyEnd == 0 || keyEnd >= len) return;
  unsigned int valueStart = line.skip(keyEnd, ' ');
  if (valueStart >= len) return;
  std::string key(line.data, keyEnd);
  const char *value = line.data + valueStart;
  // A value is taken as the file holds it, carriage returns and tabs
  // included, as files written elsewhere have always been read.  Control
  // characters are refused where settings are written (save(), initDB), so
  // that no value can add a line of its own.
  if (*value == '\0') return;
  if (key == "Version") {
    version = value;
  } else if (key == "ServerName") {
    serverName = value;
  } else if (key == "LogDir") {
    logDir = value;
  } else if (key == "HomePgs") {
    setHomePgs(value);
  } else if (key == "SiteServerName") {
    siteServerName = value;
  } else if (key == "SiteUseVCS") {
    siteUseVCS = atoi(value);
  } else if (key == "ExcludeDirs") {
    setExcludeDirs(value);
  } else if (key == "LinkScan") {
    // "modern" and "classic"; any other value leaves the classic scanning.
    linkScan = std::strcmp(value, "modern") == 0 ? VT_LINKSCAN_MODERN : VT_LINKSCAN_CLASSIC;
  } else if (key == "LinkPages") {
    // Anything but a page size Berkeley DB takes leaves the usual size.
    char *end = nullptr;
    unsigned long size = std::strtoul(value, &end, 10);
    linkPages = *end == '\0' && size <= 65536 && bOkLinkPages(static_cast<unsigned int>(size))
                    ? static_cast<unsigned int>(size)
                    : VT_LINK_PAGES_USUAL;
  }
}

int VTconf::bOkLinkPages(unsigned int size) {
  return size >= 512 && size <= 65536 && (size & (size - 1)) == 0 ? 1 : 0;
}

int VTconf::bOkSetting(const char *value) {
  if (value == nullptr) return 1;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value); *p != 0; ++p)
    if (*p < 0x20 || *p == 0x7f) return 0;
  return 1;
}

namespace {

bool listOk(const RyStrArray &list) {
  for (unsigned int i = 0; i < list.length(); ++i)
    if (!VTconf::bOkSetting(list[i].data)) return false;
  return true;
}

}  // namespace

void VTconf::checkVersion() { badVersion = (version.length() > 0 && version == "1.1") ? 0 : 1; }

int VTconf::save() {
  for (const RyStr *s : {&version, &serverName, &logDir, &siteServerName})
    if (!bOkSetting(s->data)) return -1;
  if (!listOk(homePgList) || !listOk(excludeDirList)) return -1;
  std::string text;
  text += "#\n# Vantora Configuration File\n#\n";
  text += "Version ";
  text += version.data;
  text += "\nServerName ";
  text += serverName.data;
  text += "\nLogDir ";
  text += logDir.data;
  text += "\nHomePgs ";
  text += homePgs();
  text += "\nExcludeDirs ";
  text += excludeDirs();
  text += "\nSiteServerName ";
  text += siteServerName.data;
  text += "\nSiteUseVCS ";
  text += std::to_string(siteUseVCS);
  text += "\n";
  if (linkScan == VT_LINKSCAN_MODERN) text += "LinkScan modern\n";
  if (linkPages != VT_LINK_PAGES_USUAL && bOkLinkPages(linkPages))
    text += "LinkPages " + std::to_string(linkPages) + "\n";

  int result = -1;
  if (cfgPath.length() > 0)
    result = VTsafeSaveBuffer(cfgPath.data, text.data(), text.size(), 0644) == VT_OK ? 0 : -1;
  cfgDir = beforeLastSlash(cfgPath.data).c_str();
  siteDir = beforeLastSlash(cfgDir.data).c_str();
  return result;
}

int VTconf::clearIrregular(const char *path, std::string *what, std::string *aside) {
  if (what) what->clear();
  if (aside) aside->clear();
  struct stat lst;
  struct stat st;
  if (path == nullptr || lstat(path, &lst) != 0) return 0;
  if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) return 0;
  std::string kind = S_ISLNK(lst.st_mode)    ? "a link to no regular file"
                     : S_ISDIR(lst.st_mode)  ? "a folder"
                     : S_ISFIFO(lst.st_mode) ? "a FIFO"
                     : S_ISSOCK(lst.st_mode) ? "a socket"
                                             : "a device";
  if (what) *what = kind;
  if (S_ISDIR(lst.st_mode)) {
    // What a folder holds may matter to someone: it is kept.
    std::string to = VTdbSetAside(path);
    if (to.empty()) return -1;
    if (aside) *aside = to;
    return 1;
  }
  return unlink(path) == 0 ? 1 : -1;
}

int VTconf::serverNameOk(const char *name) {
  return name == nullptr || VTserverNameValid(name) ? 1 : 0;
}

const char *VTconf::homePgs() { return joinList(homePgList, &homePgsText); }

const char *VTconf::excludeDirs() { return joinList(excludeDirList, &excludeDirsText); }

void VTconf::setHomePgs(const char *list) { setList(&homePgList, list, true); }

void VTconf::setExcludeDirs(const char *list) { setList(&excludeDirList, list, false); }
