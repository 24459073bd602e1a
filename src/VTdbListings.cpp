// VTdb: the tree listing (document and state records of every document)
// and the list listing (document paths), each as a new text or onto a
// stream.  Neither sorts anything: records come in the order of the hash
// store and the client builds its tree from the paths.
//
// The stream form of the tree is written record by record, never built in
// memory, and pauses a fifth of a second after every stretch of more than
// 8,192 bytes: a CGI client often pipes it to a slow reader, and the pause
// lets that reader keep up instead of the listing filling the pipe and
// holding the store locks while it waits.
//
// A stream that refuses a write (a full disk, a closed pipe) ends the
// listing at once with status VT_ENOWRITE: the client must not take a
// listing cut short for the whole site.
//
// Locking: the tree opens the document store, then the state store (both
// read-only); the list opens the document store read-write.
#include "VTdb.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>

#include "VTdbPriv.h"
#include "VTstatus.h"

namespace {

// Hands `s` over as a new text, or leaves *text null when `s` is empty.
void handOver(char **text, const std::string &s) {
  if (s.empty()) return;
  char *p = static_cast<char *>(malloc(s.size() + 1));
  if (p == nullptr) return;
  memcpy(p, s.c_str(), s.size() + 1);
  *text = p;
}

}  // namespace

int VTdb::VTgetTree(char **text, const char *key) {
  *text = nullptr;
  return VTprivGetTree(text, nullptr, key);
}

int VTdb::VTgetTree(FILE *fp, const char *key) { return VTprivGetTree(nullptr, fp, key); }

int VTdb::VTgetList(char **text, const char *prefix) {
  *text = nullptr;
  return VTprivGetList(text, nullptr, prefix);
}

int VTdb::VTgetList(FILE *fp, const char *prefix) { return VTprivGetList(nullptr, fp, prefix); }

int VTdb::VTprivGetTree(char **text, FILE *fp, const char *key) {
  if (text == nullptr && fp == nullptr) {
    status = VT_EBADARG;
    return -1;
  }
  if (VTdbOpen(0, 0) == -1 || VTdbOpen(1, 0) == -1) return -1;
  status = VT_OK;

  if (key != nullptr && *key != '\0') {
    const char *doc = dbs[0]->get(key, 0, 0);
    if (doc == nullptr) return -1;
    std::string out(doc);
    const char *state = dbs[1]->get(key, 0, 0);
    if (state != nullptr && *state != '\0') {
      out += state;
      out += '\n';
    }
    if (text != nullptr) {
      handOver(text, out);
    } else if (!VTdbWrite(fp, out.data(), out.size()) || !VTdbFlush(fp)) {
      status = VT_ENOWRITE;
      return -1;
    }
    return 0;
  }

  std::string out;
  VTdbPacer pacer;
  DBapi *states = dbs[1];
  bool written = true;
  bool walked = VTdbWalk(dbs[0], 0, [&](const char *k, const char *doc) {
    if (*doc == '\0') return true;
    const char *state = states->get(k, 0, 0);
    size_t docLen = strlen(doc);
    size_t stateLen = state != nullptr ? strlen(state) : 0;
    // Every record ends its last line; one that a damaged store gives
    // without the line feed would glue the next record to it.
    const char *docEnd = doc[docLen - 1] == '\n' ? "" : "\n";
    const char *stateEnd = stateLen == 0 || state[stateLen - 1] == '\n' ? "" : "\n";
    if (text != nullptr) {
      out.append(doc, docLen).append(docEnd);
      out.append(state != nullptr ? state : "", stateLen).append(stateEnd);
    } else {
      written = VTdbWrite(fp, doc, docLen) && VTdbWrite(fp, docEnd, strlen(docEnd)) &&
                VTdbWrite(fp, state, stateLen) && VTdbWrite(fp, stateEnd, strlen(stateEnd));
      if (!written) return false;
      pacer.wrote(docLen + stateLen);
    }
    return true;
  });
  if (!walked) return VTdbCutWalk(&status);
  if (fp != nullptr && written) written = VTdbFlush(fp);
  if (!written) {
    status = VT_ENOWRITE;
    return -1;
  }
  if (text != nullptr) handOver(text, out);
  return 0;
}

int VTdb::VTprivGetList(char **text, FILE *fp, const char *prefix) {
  if (text == nullptr && fp == nullptr) {
    status = VT_EBADARG;
    return -1;
  }
  if (VTdbOpen(0, O_RDWR) == -1) return -1;
  status = VT_OK;
  size_t prefixLen = prefix != nullptr ? strlen(prefix) : 0;
  std::string out;
  bool written = true;
  bool walked = VTdbWalk(dbs[0], 1, [&](const char *k, const char *) {
    if (prefixLen > 0 && strncmp(k, prefix, prefixLen) != 0) return true;
    if (text != nullptr) {
      out += k;
      out += '\n';
    } else {
      written = VTdbWrite(fp, k, strlen(k)) && VTdbWrite(fp, "\n", 1);
    }
    return written;
  });
  if (!walked) return VTdbCutWalk(&status);
  if (fp != nullptr && written) written = VTdbFlush(fp);
  if (!written) {
    status = VT_ENOWRITE;
    return -1;
  }
  if (text != nullptr) handOver(text, out);
  return 0;
}
