// Locks and lock breaks (see WebLock.h).
#include "WebLock.h"

#include <cstdlib>
#include <fstream>

#include "../AdmRecords.h"
#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTrecord.h"
#include "VTvcs.h"

// Answers who holds a document's lock and how its last lock was broken. Both lock lookups ask
// version control first through rcsHolder() and turn to the state record only when it reports no
// definite answer through `known`. webLastBreak() likewise prefers the library's note to the old
// log. Strings the library hands out are copied, then freed here.
static std::string rcsHolder(VT *vt, const std::string &path, bool *known) {
  *known = false;
  if (!vt->conf->siteUseVCS || vt->fnameFromURL(path.c_str()) != 0) return std::string();
  char *holder = nullptr;
  int r = VTvcsGetLock(vt->fname, &holder, nullptr);
  std::string h = holder ? holder : "";
  free(holder);
  // Either result counts as an answer, so an empty holder then means not locked and the state
  // record is not asked.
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
  // The second flag character is the lock: "01" is locked, "10" is not. Testing the first one
  // before it avoids reading past an empty string.
  if (vt->db->VTget(path.c_str(), &flags, VT_F_STATEFLAGS, 1) == 0 && flags && flags[0] &&
      flags[1] == '1') {
    char *user = nullptr;
    vt->db->VTget(path.c_str(), &user, VT_F_LOCKUSER, 1);
    info.holder = user && *user ? user : "another user";
    free(user);
  }
  free(flags);
  // A lookup that found nothing must not leave its status behind for later calls.
  vt->status = 0;
  return info;
}

// The last line of the old log of breaks that names `path`, as a note.
static std::string oldLogNote(VT *vt, const std::string &path) {
  std::ifstream in(std::string(vt->conf->cfgDir.data) + "/lock-breaks");
  std::string line, note;
  while (std::getline(in, line)) {
    std::string parts[5];
    size_t pos = 0;
    // The fifth field takes the rest of the line, so tabs within a reason survive; a line with
    // fewer tabs leaves the later fields empty.
    for (int i = 0; i < 5; i++) {
      size_t tab = i < 4 ? line.find('\t', pos) : std::string::npos;
      parts[i] = line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos);
      if (tab == std::string::npos) break;
      pos = tab + 1;
    }
    if (parts[1] != path) continue;
    // Each match replaces the one before, so the last line wins.
    note = "lock of " + parts[2] + " broken by " + parts[3] + " at " +
           admFormatTime(atoll(parts[0].c_str())) + ": " + parts[4];
  }
  return note;
}

std::string webLastBreak(VT *vt, const std::string &path) {
  char *note = nullptr;
  vt->status = 0;
  std::string out;
  if (vt->db->VTget(path.c_str(), &note, VT_F_LOCKBROKEN, 1) == 0 && note) out = note;
  free(note);
  vt->status = 0;
  return out.empty() ? oldLogNote(vt, path) : out;
}
