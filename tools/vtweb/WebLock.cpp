// Locks and lock breaks (see WebLock.h).
#include "WebLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTvcs.h"

static std::string rcsHolder(VT *vt, const std::string &path, bool *known) {
  *known = false;
  if (!vt->conf->siteUseVCS || vt->fnameFromURL(path.c_str()) != 0) return std::string();
  char *holder = nullptr;
  int r = VTvcsGetLock(vt->fname, &holder, nullptr);
  std::string h = holder ? holder : "";
  free(holder);
  if (r == 0 || r == VT_EFAILED) {
    *known = true;
    return h;
  }
  return std::string();
}

WebLockInfo webLockOf(VT *vt, const std::string &path, const AdmDoc &doc) {
  WebLockInfo info;
  bool known = false;
  info.holder = rcsHolder(vt, path, &known);
  if (!known && doc.locked) info.holder = doc.lockUser.empty() ? "another user" : doc.lockUser;
  return info;
}

WebLockInfo webLockOfPath(VT *vt, const std::string &path) {
  WebLockInfo info;
  bool known = false;
  info.holder = rcsHolder(vt, path, &known);
  if (known) return info;
  char *flags = nullptr;
  vt->status = 0;
  if (vt->db->VTget(path.c_str(), &flags, VT_F_STATEFLAGS, 1) == 0 && flags && flags[0] &&
      flags[1] == '1') {
    char *user = nullptr;
    vt->db->VTget(path.c_str(), &user, VT_F_LOCKUSER, 1);
    info.holder = user && *user ? user : "another user";
    free(user);
  }
  free(flags);
  vt->status = 0;
  return info;
}

static std::string field(const std::string &s) {
  std::string out;
  for (char c : s) out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
  return out;
}

bool webRecordBreak(VT *vt, const std::string &path, const std::string &holder,
                    const std::string &user, const std::string &reason) {
  std::string file = std::string(vt->conf->cfgDir.data) + "/lock-breaks";
  std::string line = std::to_string(static_cast<long long>(time(nullptr))) + "\t" + field(path) +
                     "\t" + field(holder) + "\t" + field(user) + "\t" + field(reason) + "\n";
  // One write of the whole line in append mode: lines of two requests at
  // once never interleave.
  int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return close(fd) == 0 && ok;
}

WebLockBreak webLastBreak(VT *vt, const std::string &path) {
  WebLockBreak last;
  std::ifstream in(std::string(vt->conf->cfgDir.data) + "/lock-breaks");
  std::string line;
  while (std::getline(in, line)) {
    std::string parts[5];
    size_t pos = 0;
    for (int i = 0; i < 5; i++) {
      size_t tab = i < 4 ? line.find('\t', pos) : std::string::npos;
      parts[i] = line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos);
      if (tab == std::string::npos) break;
      pos = tab + 1;
    }
    if (parts[1] != path) continue;
    last.time = atoll(parts[0].c_str());
    last.holder = parts[2];
    last.user = parts[3];
    last.reason = parts[4];
  }
  return last;
}
