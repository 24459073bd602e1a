// Link rewriting: makes the links inside documents follow recorded moves
// (sed, VTplanLinkRewrite), and keeps the relative links of moved and
// copied documents naming what they named (VTkeepOwnLinks, VTplanOwnLinks).
//
// Each document is scanned once with the site's link scanning, on its text
// as it stands (comments are skipped by the scanner, nothing else is
// changed); the links to rewrite are taken in text order and every edit
// replaces exactly the characters that name the link's place, so the rest
// of the document, queries, fragments and quotes included, stays byte for
// byte.  The table of moves is a hash from old name to the index of its
// first move, so the work per document is linear in its size plus the
// number of its links, however many moves there are.  Edited documents are
// saved with put().
#include "VTlinkRewrite.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "VT.h"
#include "VTanalysis.h"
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

// One replacement in a document's text.
struct Edit {
  size_t start, length;
  std::string text;
  unsigned int line;
};

// The text of the document `path` as it stands now; false when it cannot
// be read or is empty.
bool readDocument(VT &vt, const std::string &path, std::string *content) {
  char *file = nullptr;
  int isTemp = 0;
  if (vt.getVer(path.c_str(), &file, &isTemp, nullptr, nullptr, 0) != 0 || !file) return false;
  bool ok = VTreadFile(file, content);
  if (isTemp) ::unlink(file);
  free(file);
  return ok && !content->empty();
}

// How a site path is written into a document of `kind` as a link: what a
// URL cannot hold percent-encoded, and in HTML "&" as a reference.
std::string writeAs(const std::string &name, int kind) {
  std::string s = VTpercentEncodePath(name);
  if (kind != VT_DOC_HTML || s.find('&') == std::string::npos) return s;
  std::string out;
  for (char c : s) out += c == '&' ? std::string("&amp;") : std::string(1, c);
  return out;
}

unsigned int lineAt(const std::string &text, size_t offset) {
  return 1 + static_cast<unsigned int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

std::string folderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "/" : path.substr(0, slash + 1);
}

// The links of `content` (the document at `path`), scanned as the site
// scans them; folders are resolved through the database too.
void scan(VT &vt, const std::string &content, const std::string &path, VTdocAnalysis *a) {
  VTanalysisSettings s;
  vt.analysisSettings(&s);
  VTdb *db = vt.db;
  VTknownFn known = [db](const std::string &p) {
    return db != nullptr && db->VTsearchField(p.c_str(), VT_F_DOCPATH) == 0;
  };
  VTscanDocumentLinks(content.data(), content.size(), path.c_str(), s, &known, a);
}

// The local links of `a` that rewriting may touch, in text order (with
// `withFolders`, also the links to a folder holding the document, which
// recording passes over).
std::vector<const VTfoundLink *> editable(const VTdocAnalysis &a, size_t size,
                                          bool withFolders = false) {
  std::vector<const VTfoundLink *> links;
  for (const VTfoundLink &L : a.links)
    if ((L.kind == VT_LINK_LOCAL || (withFolders && L.kind == VT_LINK_DROPPED)) && L.length > 0 &&
        static_cast<size_t>(L.start) + L.length <= size)
      links.push_back(&L);
  std::stable_sort(links.begin(), links.end(),
                   [](const VTfoundLink *x, const VTfoundLink *y) { return x->start < y->start; });
  return links;
}

// The edits that make the links of one document follow the moves.
std::vector<Edit> moveEdits(VT &vt, const std::string &path, const std::string &content,
                            const MoveTable &table,
                            const std::vector<const std::string *> &patterns) {
  std::vector<Edit> edits;
  size_t done = 0;  // end of the last replaced span
  if (patterns.empty()) {
    VTdocAnalysis a;
    scan(vt, content, path, &a);
    for (const VTfoundLink *L : editable(a, content.size())) {
      if (L->start < done) continue;
      auto it = table.first.find(L->target);
      if (it == table.first.end()) continue;
      const std::string &to = table.news[it->second];
      if (to.empty()) continue;  // a move to nowhere would only delete the link
      edits.push_back({L->start, L->length, writeAs(to, a.docKind), L->line});
      done = static_cast<size_t>(L->start) + L->length;
    }
    return edits;
  }
  // Pattern mode: every match of an old name, taken as a regular
  // expression, becomes the new name as the move gives it.
  vt.markers.removeMarkers();
  vt.uniqueMarkers = 0;
  for (const std::string *pat : patterns) vt.parsePattern(content.c_str(), pat->c_str());
  vt.uniqueMarkers = 1;
  vt.markers.sortMarkers();
  for (unsigned int i = 0; i < vt.markers.length(); ++i) {
    VTmarker *m = vt.markers[i];
    if (!m || m->length == 0 || m->start < done) continue;
    if (static_cast<size_t>(m->start) + m->length > content.size()) continue;
    // An old name taken as a pattern names a place: a match that runs over
    // what no URL holds (a blank, a line end, a quote or a tag bracket) is
    // no link, and replacing it ("." followed by "*" over a whole text)
    // would cut the document.
    if (content.find_first_of(" \t\r\n\"'<>", m->start) < static_cast<size_t>(m->start) + m->length)
      continue;
    auto it = table.first.find(std::string(m->data, m->slength - 1));
    if (it == table.first.end()) continue;
    const std::string &to = table.news[it->second];
    if (to.empty()) continue;
    edits.push_back({m->start, m->length, to, lineAt(content, m->start)});
    done = static_cast<size_t>(m->start) + m->length;
  }
  vt.markers.removeMarkers();
  return edits;
}

// The relative link from the folder `fromDir` (ending in "/") to `to` (a
// site path; a folder when it ends in "/").
std::string relativePath(const std::string &fromDir, const std::string &to) {
  auto split = [](const std::string &p) {
    std::vector<std::string> steps;
    size_t i = 1;
    while (i <= p.size()) {
      size_t j = p.find('/', i);
      if (j == std::string::npos) j = p.size();
      steps.push_back(p.substr(i, j - i));
      i = j + 1;
    }
    return steps;
  };
  std::vector<std::string> from = split(fromDir), dest = split(to);
  if (!from.empty() && from.back().empty()) from.pop_back();
  // dest's last step is the file name ("" for a folder).
  size_t k = 0;
  while (k < from.size() && k + 1 < dest.size() && from[k] == dest[k]) k++;
  std::string out;
  for (size_t i = k; i < from.size(); i++) out += "../";
  for (size_t i = k; i < dest.size(); i++) out += dest[i] + (i + 1 < dest.size() ? "/" : "");
  if (out.empty()) out = "./";
  return out;
}

// The edits that keep the relative links of a moved document naming the
// same documents from its new place.
std::vector<Edit> ownEdits(VT &vt, const VTmovedDoc &m, const std::string &content,
                           const std::unordered_map<std::string, std::string> &moved) {
  std::vector<Edit> edits;
  VTdocAnalysis a;
  scan(vt, content, m.first, &a);  // the links as they read at the old place
  if (a.docKind == VT_DOC_OTHER) return edits;
  VTanalysisSettings s;
  vt.analysisSettings(&s);
  VTdb *db = vt.db;
  VTknownFn known = [db](const std::string &p) {
    return db != nullptr && db->VTsearchField(p.c_str(), VT_F_DOCPATH) == 0;
  };
  std::string newDir = folderOf(m.second), oldDir = folderOf(m.first);
  VTanalysisSettings folders = s;
  folders.homePages.clear();  // a folder as itself, not its home page
  size_t done = 0;
  for (const VTfoundLink *L : editable(a, content.size(), true)) {
    if (L->start < done) continue;
    std::string written = content.substr(L->start, L->length);
    if (a.docKind == VT_DOC_HTML) written = VTdecodeEntities(written, true);
    // Only relative links depend on the document's place.
    if (written.empty() || written[0] == '/' || written.find(':') != std::string::npos) continue;
    if (L->kind == VT_LINK_DROPPED) {
      // A link to a folder that holds the document ("./", "../"): it names
      // that folder, or its new place when the folder moved as a whole.
      std::string f = VTresolveLinkPath(written.c_str(), "", oldDir.c_str(), folders, nullptr,
                                        nullptr, nullptr);
      if (f.empty() || f.back() != '/' || m.first.compare(0, f.size(), f) != 0) continue;
      std::string rest = m.first.substr(f.size());
      std::string place = f;
      if (m.second.size() > rest.size() &&
          m.second.compare(m.second.size() - rest.size(), rest.size(), rest) == 0)
        place = m.second.substr(0, m.second.size() - rest.size());
      // The folder moved as a whole when none of its documents is left.
      bool whole = place != f;
      if (whole) {
        char *left = nullptr;
        whole = vt.getList(&left, f.c_str()) == 0 && (left == nullptr || *left == '\0');
        free(left);
      }
      if (!whole) place = f;
      std::string again = VTresolveLinkPath(written.c_str(), "", newDir.c_str(), folders, nullptr,
                                            nullptr, nullptr);
      if (again == place) continue;
      edits.push_back(
          {L->start, L->length, writeAs(relativePath(newDir, place), a.docKind), L->line});
      done = static_cast<size_t>(L->start) + L->length;
      continue;
    }
    auto it = moved.find(L->target);
    std::string dest = it == moved.end() ? L->target : it->second;
    std::string again = VTresolveLinkPath(written.c_str(), m.second.c_str(), newDir.c_str(), s,
                                          &known, nullptr, nullptr);
    if (again == dest) continue;
    // A link to a folder stays a link to the folder.
    std::string place = dest;
    if (!L->folder.empty()) place = it == moved.end() ? L->folder : folderOf(dest);
    edits.push_back(
        {L->start, L->length, writeAs(relativePath(newDir, place), a.docKind), L->line});
    done = static_cast<size_t>(L->start) + L->length;
  }
  return edits;
}

std::string applied(const std::string &content, const std::vector<Edit> &edits) {
  std::string out;
  size_t done = 0;
  for (const Edit &e : edits) {
    out.append(content, done, e.start - done);
    out += e.text;
    done = e.start + e.length;
  }
  out.append(content, done, std::string::npos);
  return out;
}

void addPlan(const std::string &path, const std::string &content, const std::vector<Edit> &edits,
             std::vector<VTlinkEdit> *plan) {
  for (const Edit &e : edits) {
    VTlinkEdit p;
    p.document = path;
    p.line = e.line;
    p.oldText = content.substr(e.start, e.length);
    p.newText = e.text;
    plan->push_back(std::move(p));
  }
}

// Runs sed's walk: for each document of `docs` that can be read, its edits
// go to `plan` (when given) or are saved (when `plan` is null).
int rewriteMoves(VT &vt, const char *docs, const char *moveText, int byPattern,
                 std::vector<VTlinkEdit> *plan) {
  if (vt.requireOpen() != 0) return -1;
  if (!docs || !*docs || !moveText || !*moveText) {
    vt.status = VT_EBADARG;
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
    if (patterns.empty()) return 0;
  }
  VTanalysisSettings s;
  vt.analysisSettings(&s);
  int result = 0;
  std::string content;
  for (const char *p = docs; *p && result == 0;) {
    const char *semi = strchr(p, ';');
    size_t n = semi ? static_cast<size_t>(semi - p) : strlen(p);
    std::string path(p, n);
    p += n + (semi ? 1 : 0);
    if (path.empty()) continue;
    VTdocAnalysis kind;
    VTanalyseDocument(nullptr, 0, path.c_str(), s, &kind);
    if (kind.docKind == VT_DOC_OTHER) continue;
    if (!readDocument(vt, path, &content)) continue;
    std::vector<Edit> edits = moveEdits(vt, path, content, table, patterns);
    if (edits.empty()) continue;
    if (plan != nullptr) {
      addPlan(path, content, edits, plan);
      continue;
    }
    std::string edited = applied(content, edits);
    result =
        vt.put(path.c_str(), &edited[0], static_cast<long>(edited.size()), nullptr, nullptr, 0644);
  }
  vt.docText = "";
  vt.parsed = "";
  return result;
}

int ownLinks(VT &vt, const std::vector<VTmovedDoc> &moved, const char *user,
             std::vector<VTlinkEdit> *plan) {
  if (vt.requireOpen() != 0) return -1;
  std::unordered_map<std::string, std::string> table;
  for (const VTmovedDoc &m : moved) table.emplace(m.first, m.second);
  VTanalysisSettings s;
  vt.analysisSettings(&s);
  std::string content;
  for (const VTmovedDoc &m : moved) {
    if (m.first == m.second) continue;
    VTdocAnalysis kind;
    VTanalyseDocument(nullptr, 0, m.second.c_str(), s, &kind);
    if (kind.docKind == VT_DOC_OTHER) continue;
    if (!readDocument(vt, m.second, &content)) continue;
    std::vector<Edit> edits = ownEdits(vt, m, content, table);
    if (edits.empty()) continue;
    if (plan != nullptr) {
      addPlan(m.second, content, edits, plan);
      continue;
    }
    std::string edited = applied(content, edits);
    // Saving records the document afresh; a lock that moved with it stays.
    char *flags = nullptr, *holder = nullptr;
    vt.db->VTget(m.second.c_str(), &flags, VT_F_STATEFLAGS, 1);
    vt.db->VTget(m.second.c_str(), &holder, VT_F_LOCKUSER, 1);
    bool locked = flags != nullptr && std::strlen(flags) >= 2 && flags[1] == '1' && holder;
    std::string who = holder ? holder : "";
    free(flags);
    free(holder);
    if (vt.put(m.second.c_str(), &edited[0], static_cast<long>(edited.size()), nullptr, user,
               0644) != 0)
      return -1;
    if (locked) vt.db->VTupdateLock(m.second.c_str(), 1, who.c_str());
  }
  return 0;
}

}  // namespace

int VT::sed(const char *docs, const char *moveText, int byPattern) {
  return rewriteMoves(*this, docs, moveText, byPattern, nullptr);
}

int VTplanLinkRewrite(VT &vt, const char *docs, const char *moves, int byPattern,
                      std::vector<VTlinkEdit> *plan) {
  if (plan == nullptr) {
    vt.status = VT_EBADARG;
    return -1;
  }
  return rewriteMoves(vt, docs, moves, byPattern, plan);
}

int VTplanOwnLinks(VT &vt, const std::vector<VTmovedDoc> &moved, std::vector<VTlinkEdit> *plan) {
  if (plan == nullptr) {
    vt.status = VT_EBADARG;
    return -1;
  }
  return ownLinks(vt, moved, nullptr, plan);
}

int VTkeepOwnLinks(VT &vt, const std::vector<VTmovedDoc> &moved, const char *user) {
  return ownLinks(vt, moved, user, nullptr);
}
