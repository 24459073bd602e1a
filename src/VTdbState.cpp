// VTdb: the state records of the documents (store 1, vtdb.st): locks taken
// and released, the links digit recomputed from the link records, and the
// state listing.
//
// The state record's layout and the positions of its digits belong to
// VTrecordFormat.h; the digits are read and rewritten in place.
//
// Locking: these operations open the state store, and VTupdateState also
// the link and document stores, read-write; all stay open (VTdb.h).
#include "VTdb.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>

#include "VTdbPriv.h"
#include "VTrecordFormat.h"
#include "VTstatus.h"

namespace {

// An existing time of this length or more is replaced by the current time.
const size_t kMaxTimeText = 64;
// A listing line with the record attached stays below this length.
const size_t kMaxStateLine = 1024;

std::string nowText() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(std::time(nullptr)));
  return buf;
}

// The state record of `key`, or "" when it has none (or a short one).
std::string stateRecord(DBapi *store, const char *key) {
  const char *r = store->get(key, 0, 0);
  std::string s = r != nullptr ? r : "";
  return VTrecHasDigits(s) ? s : std::string();
}

}  // namespace

int VTdb::VTupdateLock(const char *key, short flag, const char *user) {
  if (key == nullptr || *key == '\0') {
    status = VT_EBADARG;
    return -1;
  }
  if (VTdbOpen(1, O_RDWR) == -1) return -1;
  int links = 1;
  std::string when;
  std::string old = stateRecord(dbs[1], key);
  if (!old.empty()) {
    if (!VTrecLinksOk(old)) links = 0;
    std::string t;
    if (VTrecField(old.c_str(), VT_F_STATETIME, &t) && t.size() < kMaxTimeText) when = t;
  }
  if (when.empty()) when = nowText();
  std::string record = VTrecState(links, flag, when, VTrecOneLine(user != nullptr ? user : ""));
  return VTadd(key, record.c_str(), 1);
}

int VTdb::VTprivUpdateState(const char *key, const char *links) {
  if (key == nullptr || *key == '\0') {
    status = VT_EBADARG;
    return -1;
  }
  status = VT_OK;
  // The caller has opened the stores; this only guards against one that
  // has not (an open store is not touched).
  if (VTdbOpen(0, O_RDWR) == -1 || VTdbOpen(1, O_RDWR) == -1) return -1;

  std::string text;
  if (links != nullptr && *links != '\0') {
    text = links;
  } else {
    const char *cls = VTgetHyperMime(VTgetMime(key));
    if (std::strstr(cls, "html") != nullptr || std::strstr(cls, "vrml") != nullptr) {
      char *v = nullptr;
      if (VTget(key, &v, VT_F_LOCALLINKS, 2) == 0 && v != nullptr) text = v;
      std::free(v);
      status = VT_OK;  // no field 310 means nothing to check
    }
  }

  int allFound = 1;
  VTrecForEachTarget(text, [&](const std::string &target) {
    if (dbs[0]->get(target.c_str(), 0, 1) != nullptr) return true;
    allFound = 0;
    return false;
  });

  std::string record = stateRecord(dbs[1], key);
  if (!record.empty()) {
    if (record[VTrecLinksDigitAt] == (allFound ? '1' : '0')) return 0;
    VTrecSetLinksDigit(&record, allFound);
    return VTadd(key, record.c_str(), 1);
  }
  record = VTrecStateNoHolder(allFound, 0, nowText());
  return VTadd(key, record.c_str(), 1);
}

int VTdb::VTupdateState(const char *key) {
  if (updateStates == 0) return 0;
  if (VTdbOpen(1, O_RDWR) == -1 || VTdbOpen(2, O_RDWR) == -1 || VTdbOpen(0, O_RDWR) == -1)
    return -1;
  if (key != nullptr && *key != '\0') return VTprivUpdateState(key, nullptr);
  // Every page: in sequential passes over the stores (VTdbPasses.cpp), with
  // the same outcome as checking one page after the other.
  return VTupdateAllStates();
}

int VTdb::VTgetState(char **text) {
  if (text != nullptr) *text = nullptr;
  return VTprivGetState(text, nullptr);
}

int VTdb::VTgetState(FILE *fp) { return VTprivGetState(nullptr, fp); }

int VTdb::VTprivGetState(char **text, FILE *fp) {
  if (text == nullptr && fp == nullptr) {
    status = VT_EBADARG;
    return -1;
  }
  if (VTdbOpen(1, O_RDWR) == -1) return -1;
  status = VT_OK;
  const std::string tag = VTrecTag(VT_F_DOCPATH);
  std::string result, line;
  bool written = true;
  bool walked = VTdbWalk(dbs[1], 0, [&](const char *key, const char *value) {
    if (*value == '\0') return true;
    line = tag + key + "\n";
    size_t n = std::strlen(value);
    if (line.size() + n < kMaxStateLine) line.append(value, n);
    // Every record ends its last line; one that a damaged store gives
    // without the line feed would glue the next document's path to it.
    if (line.back() != '\n') line += '\n';
    if (fp != nullptr)
      written = VTdbWrite(fp, line.data(), line.size());
    else
      result += line;
    return written;
  });
  if (!walked) return VTdbCutWalk(&status);
  if (fp != nullptr && written) written = VTdbFlush(fp);
  if (!written) {
    status = VT_ENOWRITE;  // a stream that refuses a write ends the listing
    return -1;
  }
  if (fp == nullptr && !result.empty()) {
    char *p = static_cast<char *>(std::malloc(result.size() + 1));
    if (p != nullptr) {
      std::memcpy(p, result.c_str(), result.size() + 1);
      *text = p;
    }
  }
  return 0;
}
