// Link rewriting: makes the links inside documents follow recorded moves.
//
// For each document the links (or, in the pattern mode, the matches of the
// old names taken as regular expressions) are collected as markers, sorted
// by position, and every marked span whose text is an old name is replaced
// by the new name in one pass over the document.  The table of moves is a
// hash from old name to the index of its first move, so the work per
// document is linear in its size plus the number of its markers, however
// many moves there are.  Edited documents are saved with put().
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTfileIO.h"

namespace {

// The moves: parallel lists of old and new names, and the index of the
// first move of each old name.
struct MoveTable {
  std::vector<std::string> olds, news;
  std::unordered_map<std::string, size_t> first;
};

// A line that is not empty and holds exactly one ";" is one move.
void buildMoves(const char *moves, MoveTable *t) {
  for (const char *p = moves; *p;) {
    const char *nl = strchr(p, '\n');
    size_t n = nl ? static_cast<size_t>(nl - p) : strlen(p);
    std::string line(p, n);
    p += n + (nl ? 1 : 0);
    size_t semi = line.find(';');
    if (line.empty() || semi == std::string::npos || line.find(';', semi + 1) != std::string::npos)
      continue;
    t->olds.push_back(line.substr(0, semi));
    t->news.push_back(line.substr(semi + 1));
    t->first.emplace(t->olds.back(), t->olds.size() - 1);
  }
}

// Puts uniqueMarkers back and empties the working buffers whichever way a
// document's turn ends.
struct MarkerScope {
  VT &vt;
  explicit MarkerScope(VT &v) : vt(v) { vt.uniqueMarkers = 0; }
  ~MarkerScope() {
    vt.uniqueMarkers = 1;
    vt.markers.removeMarkers();
    vt.docText = "";
    vt.parsed = "";
  }
};

}  // namespace

int VT::sed(const char *docs, const char *moveText, int byPattern) {
  if (requireOpen() != 0) return -1;
  if (!docs || !*docs || !moveText || !*moveText) {
    status = VT_EBADARG;
    return -1;
  }
  MoveTable table;
  buildMoves(moveText, &table);
  // Each distinct old name is searched once in the pattern mode; a second
  // move of the same old name could never win over the first.
  std::vector<const std::string *> patterns;
  if (byPattern) {
    std::unordered_set<std::string> seen;
    for (const std::string &o : table.olds)
      if (!o.empty() && seen.insert(o).second) patterns.push_back(&o);
  }
  markers.setIncrementSize(32);

  int result = 0;
  std::string content, edited;
  for (const char *p = docs; *p && result == 0;) {
    const char *semi = strchr(p, ';');
    size_t n = semi ? static_cast<size_t>(semi - p) : strlen(p);
    std::string path(p, n);
    p += n + (semi ? 1 : 0);
    if (path.empty() || path.find(".htm") == std::string::npos) continue;

    char *file = nullptr;
    int isTemp = 0;
    if (getVer(path.c_str(), &file, &isTemp, nullptr, nullptr, 0) != 0 || !file) continue;
    bool readOk = VTreadFile(file, &content);
    if (isTemp) ::unlink(file);
    free(file);
    if (!readOk || content.empty()) continue;

    edited.clear();
    bool replaced = false;
    {
      MarkerScope scope(*this);
      markers.removeMarkers();
      docText = RyStr(content.data(), static_cast<unsigned int>(content.size()));
      if (!byPattern) {
        size_t slash = path.rfind('/');
        std::string dir = slash == std::string::npos ? "/" : path.substr(0, slash + 1);
        parseLinks(db, docText, path.c_str(), dir.c_str(), conf->serverName, conf->docRoot, 0);
      } else {
        for (const std::string *pat : patterns) parsePattern(docText, pat->c_str());
      }
      uniqueMarkers = 1;
      markers.sortMarkers();

      size_t done = 0;  // end of the last replaced span
      for (unsigned int i = 0; i < markers.length(); ++i) {
        VTmarker *m = markers[i];
        if (!m || m->length == 0 || m->start < done) continue;
        if (static_cast<size_t>(m->start) + m->length > content.size()) continue;
        // An old name taken as a pattern names a place: a match that runs
        // over what no URL holds (a blank, a line end, a quote or a tag
        // bracket) is no link, and replacing it ("." followed by "*" over a
        // whole text) would cut the document.
        if (byPattern && content.find_first_of(" \t\r\n\"'<>", m->start) <
                             static_cast<size_t>(m->start) + m->length)
          continue;
        // (the member `length` is the span; the text's length is slength - 1)
        auto it = table.first.find(std::string(m->data, m->slength - 1));
        if (it == table.first.end()) continue;
        const std::string &to = table.news[it->second];
        if (to.empty()) continue;  // a move to nowhere would only delete the link
        edited.append(content, done, m->start - done);
        edited += to;
        done = static_cast<size_t>(m->start) + m->length;
        replaced = true;
      }
      if (replaced) edited.append(content, done, std::string::npos);
    }
    if (!replaced) continue;
    result =
        put(path.c_str(), &edited[0], static_cast<long>(edited.size()), nullptr, nullptr, 0644);
  }
  markers.removeMarkers();
  docText = "";
  return result;
}
