// Link rewriting: makes the links inside documents follow recorded moves
// (sed, VTplanLinkRewrite), and keeps the relative links of moved and
// copied documents naming what they named (VTkeepOwnLinks, VTplanOwnLinks,
// and for the file operations VTplanOwnLinkEdits, VTmakeOwnLinkEdits).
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
//
// A plan of a change not yet made (a dry run) must list what the real run
// will do, and the real run resolves links against the site as the change
// left it.  So links are resolved through a view of the site: as it
// stands, or as a pending change will leave it (its documents and folders
// where the change puts them, their old places gone unless copied).  The
// file operations plan their edits this way before their first change
// (VTplanChangeEdits), check them against others' locks, and save each
// document once with all its edits; dry runs list the same plan.
#include "VTlinkRewrite.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "VT.h"
#include "VTanalysis.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTfileIO.h"
#include "VTimpl.h"
#include "VTlinkRewritePlan.h"
#include "VTrecord.h"
#include "VTsiteOps.h"
#include "VTvcs.h"

namespace {

// The moves: parallel lists of old and new names, and the index of the
// first move of each old name.
struct MoveTable {
  std::vector<std::string> olds, news;
  std::unordered_map<std::string, size_t> first;
};

// The lines of `text` that are not empty and hold exactly one ";", split
// there.
std::vector<std::pair<std::string, std::string>> moveLines(const char *text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const char *p = text; *p;) {
    const char *nl = strchr(p, '\n');
    size_t n = nl ? static_cast<size_t>(nl - p) : strlen(p);
    std::string line(p, n);
    p += n + (nl ? 1 : 0);
    size_t semi = line.find(';');
    if (line.empty() || semi == std::string::npos || line.find(';', semi + 1) != std::string::npos)
      continue;
    out.emplace_back(line.substr(0, semi), line.substr(semi + 1));
  }
  return out;
}

void buildMoves(const char *moves, MoveTable *t) {
  for (auto &m : moveLines(moves)) {
    t->olds.push_back(m.first);
    t->news.push_back(m.second);
    t->first.emplace(t->olds.back(), t->olds.size() - 1);
  }
}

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

bool recorded(VT &vt, const std::string &p) {
  return vt.db != nullptr && vt.db->VTsearchField(p.c_str(), VT_F_DOCPATH) == 0;
}

// No recorded document below the folder `f` (ending in "/") as the site
// stands.
bool listEmpty(VT &vt, const std::string &f,
               const std::function<bool(const std::string &)> &gone = nullptr) {
  std::vector<std::string> left;
  if (!VTsiteDocList(vt, f.c_str(), &left)) return false;
  for (const std::string &d : left)
    if (!gone || !gone(d)) return false;
  return true;
}

// How links are resolved: which documents the database holds, and what
// stands on disk (empty: the disk itself).
struct SiteView {
  VTknownFn known;
  VTdiskFn disk;
};

// The site as it stands.
SiteView currentView(VT &vt) {
  SiteView v;
  v.known = [&vt](const std::string &p) { return recorded(vt, p); };
  return v;
}

// A pending change, in the form the view of the site after it needs.
struct Pending {
  std::unordered_map<std::string, std::string> moved;     // old place -> new place
  std::unordered_map<std::string, std::string> sourceOf;  // new place -> old place
  std::unordered_set<std::string> removed;                // old places that go
  std::unordered_set<std::string> folders;                // folders of new places ("/a/b")
  mutable std::unordered_map<std::string, bool> wentCache;

  explicit Pending(const VTpendingChange &c) {
    for (const VTmovedDoc &m : c.docs) {
      if (m.first == m.second) continue;
      moved.emplace(m.first, m.second);
      sourceOf.emplace(m.second, m.first);
      for (size_t s = m.second.find('/', 1); s != std::string::npos; s = m.second.find('/', s + 1))
        folders.insert(m.second.substr(0, s));
    }
    if (!c.copies)
      for (const auto &m : moved)
        if (!sourceOf.count(m.first)) removed.insert(m.first);
  }

  // Whether the folder `f` (ending in "/") goes as a whole: the change
  // takes every recorded document of it, moved or copied, so that its
  // documents' links to it follow it.  Before the change is made or after,
  // the same answer: the documents it puts in place do not count.
  bool folderWent(VT &vt, const std::string &f) const {
    auto it = wentCache.find(f);
    if (it != wentCache.end()) return it->second;
    bool went = listEmpty(vt, f, [this](const std::string &d) {
      return moved.count(d) > 0 || sourceOf.count(d) > 0;
    });
    wentCache.emplace(f, went);
    return went;
  }
};

// The site as `p` will leave it.  Refers to `vt` and `p`.
SiteView afterView(VT &vt, const Pending &p) {
  SiteView v;
  v.known = [&vt, &p](const std::string &path) {
    if (p.sourceOf.count(path)) return true;
    return !p.removed.count(path) && recorded(vt, path);
  };
  std::string root = vt.conf->docRoot.data;
  v.disk = [&p, root](const std::string &path) {
    if (p.sourceOf.count(path)) return static_cast<int>(VT_DISK_FILE);
    if (p.folders.count(path)) return static_cast<int>(VT_DISK_FOLDER);
    if (p.removed.count(path)) return static_cast<int>(VT_DISK_NONE);
    struct stat st;
    if (stat((root + path).c_str(), &st) != 0) return static_cast<int>(VT_DISK_NONE);
    return static_cast<int>(S_ISDIR(st.st_mode) ? VT_DISK_FOLDER : VT_DISK_FILE);
  };
  return v;
}

// The links of `content` (the document at `path`), scanned as the site
// scans them, resolved through `view`.
void scan(VT &vt, const std::string &content, const std::string &path, const SiteView &view,
          VTdocAnalysis *a) {
  VTanalysisSettings s;
  vt.analysisSettings(&s);
  VTscanDocumentLinks(content.data(), content.size(), path.c_str(), s, &view.known, a,
                      view.disk ? &view.disk : nullptr);
}

// The kind of document the site path names (VT_DOC_OTHER: not one that
// links are read in).
int kindOf(VT &vt, const std::string &path) {
  VTanalysisSettings s;
  vt.analysisSettings(&s);
  VTdocAnalysis kind;
  VTanalyseDocument(nullptr, 0, path.c_str(), s, &kind);
  return kind.docKind;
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
std::vector<VTtextEdit> moveEdits(VT &vt, const std::string &path, const std::string &content,
                                  const MoveTable &table,
                                  const std::vector<const std::string *> &patterns,
                                  const SiteView &view) {
  std::vector<VTtextEdit> edits;
  size_t done = 0;  // end of the last replaced span
  if (patterns.empty()) {
    VTdocAnalysis a;
    scan(vt, content, path, view, &a);
    VTanalysisSettings s;
    vt.analysisSettings(&s);
    for (const VTfoundLink *L : editable(a, content.size())) {
      if (L->start < done) continue;
      auto it = table.first.find(L->target);
      // A link to a folder names its home page.  Once the home page has
      // moved, the folder no longer shows which candidate it was, and the
      // link reads as the first; the candidate that moved is the one.
      bool gone = it == table.first.end() && !L->folder.empty() && !view.known(L->target);
      for (size_t k = 0; gone && it == table.first.end() && k < s.homePages.size(); k++)
        it = table.first.find(L->folder.substr(0, L->folder.size() - 1) + s.homePages[k]);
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
// same documents from its new place: its links read as at its old place
// through `before`, and again as at its new place through `after`.
std::vector<VTtextEdit> ownEdits(VT &vt, const VTmovedDoc &m, const std::string &content,
                                 const Pending &change, const SiteView &before,
                                 const SiteView &after) {
  const std::unordered_map<std::string, std::string> &moved = change.moved;
  std::vector<VTtextEdit> edits;
  VTdocAnalysis a;
  scan(vt, content, m.first, before, &a);  // the links as they read at the old place
  if (a.docKind == VT_DOC_OTHER) return edits;
  VTanalysisSettings s;
  vt.analysisSettings(&s);
  const VTdiskFn *beforeDisk = before.disk ? &before.disk : nullptr;
  const VTdiskFn *afterDisk = after.disk ? &after.disk : nullptr;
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
                                        nullptr, nullptr, beforeDisk);
      if (f.empty() || f.back() != '/' || m.first.compare(0, f.size(), f) != 0) continue;
      std::string rest = m.first.substr(f.size());
      std::string place = f;
      if (m.second.size() > rest.size() &&
          m.second.compare(m.second.size() - rest.size(), rest.size(), rest) == 0)
        place = m.second.substr(0, m.second.size() - rest.size());
      // Only a folder that went as a whole has a new place.
      if (place != f && !change.folderWent(vt, f)) place = f;
      std::string again = VTresolveLinkPath(written.c_str(), "", newDir.c_str(), folders, nullptr,
                                            nullptr, nullptr, afterDisk);
      if (again == place) continue;
      edits.push_back(
          {L->start, L->length, writeAs(relativePath(newDir, place), a.docKind), L->line});
      done = static_cast<size_t>(L->start) + L->length;
      continue;
    }
    auto it = moved.find(L->target);
    std::string dest = it == moved.end() ? L->target : it->second;
    std::string again = VTresolveLinkPath(written.c_str(), m.second.c_str(), newDir.c_str(), s,
                                          &after.known, nullptr, nullptr, afterDisk);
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

std::string applied(const std::string &content, const std::vector<VTtextEdit> &edits) {
  std::string out;
  size_t done = 0;
  for (const VTtextEdit &e : edits) {
    out.append(content, done, e.start - done);
    out += e.text;
    done = e.start + e.length;
  }
  out.append(content, done, std::string::npos);
  return out;
}

void addPlan(const std::string &path, const std::string &content,
             const std::vector<VTtextEdit> &edits, std::vector<VTlinkEdit> *plan) {
  for (const VTtextEdit &e : edits) {
    VTlinkEdit p;
    p.document = path;
    p.line = e.line;
    p.oldText = content.substr(e.start, e.length);
    p.newText = e.text;
    plan->push_back(std::move(p));
  }
}

// Saves `text` as the document `path` for `user`.  A lock stays as it
// was, although the check-in of the save releases it and saving records the
// document afresh: rewriting links is no end of the holder's work.
int saveKeepingLock(VT &vt, const std::string &path, std::string text, const char *user) {
  char *flags = nullptr, *holder = nullptr;
  vt.db->VTget(path.c_str(), &flags, VT_F_STATEFLAGS, 1);
  vt.db->VTget(path.c_str(), &holder, VT_F_LOCKUSER, 1);
  bool locked = flags != nullptr && std::strlen(flags) >= 2 && flags[1] == '1' && holder;
  std::string who = holder ? holder : "";
  free(flags);
  free(holder);
  if (vt.put(path.c_str(), &text[0], static_cast<long>(text.size()), nullptr, user, 0644) != 0)
    return -1;
  if (!locked) return 0;
  if (VTsiteUsesVCS(vt) && vt.fnameFromURL(path.c_str()) == 0) {
    std::string holderNow;
    if (!VTsiteLockHolder(vt, &holderNow)) VTvcsLock(vt.fname, 1, who.c_str());
  }
  vt.db->VTupdateLock(path.c_str(), 1, who.c_str());
  return 0;
}

size_t digestOf(const std::string &s) { return std::hash<std::string>()(s); }

// Runs sed's walk: for each document of `docs` that can be read, its edits
// go to `plan` (when given) or are saved (when `plan` is null).  With
// `pending`, the documents and links are those the pending change leaves.
// With `guarded`, every document to save is first checked against the
// locks of others than `user`, and the saves are made for `user`, once all
// edits are known.  With `collect` (and `pending`), nothing is saved:
// every document's edits, its own links' among them, go to `collect`.
int rewriteMoves(VT &vt, const char *docs, const char *moveText, int byPattern,
                 std::vector<VTlinkEdit> *plan, const Pending *pending, bool guarded = false,
                 const char *user = nullptr, std::vector<VTownLinkDoc> *collect = nullptr) {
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
  SiteView current = currentView(vt);
  SiteView after = pending ? afterView(vt, *pending) : current;
  std::vector<std::string> paths = VTrecordSplitList(docs);
  std::vector<VTownLinkDoc> toSave;  // guarded: the edits, made once all are checked
  int result = 0;
  std::string content;
  for (size_t i = 0; i < paths.size() && result == 0; i++) {
    const std::string &path = paths[i];
    size_t links = 0;
    if (kindOf(vt, path) != VT_DOC_OTHER) {
      bool read = false;
      auto from = pending ? pending->sourceOf.find(path)
                          : std::unordered_map<std::string, std::string>::const_iterator();
      VTownLinkDoc d;  // for `collect`
      d.from = d.to = path;
      if (pending && from != pending->sourceOf.end()) {
        // Put in place by the change: its text as the change leaves it.
        read = readDocument(vt, from->second, &content);
        if (read) {
          d.from = from->second;
          if (collect != nullptr) {
            d.size = content.size();
            d.digest = digestOf(content);
          }
          d.edits = ownEdits(vt, {from->second, path}, content, *pending, current, after);
          content = applied(content, d.edits);
        }
      } else if (!pending || !pending->removed.count(path)) {
        read = readDocument(vt, path, &content);
        if (collect != nullptr) {
          d.size = content.size();
          d.digest = digestOf(content);
        }
      }
      std::vector<VTtextEdit> edits;
      if (read) edits = moveEdits(vt, path, content, table, patterns, after);
      if (collect != nullptr) {
        d.links = std::move(edits);
        if (read && (!d.edits.empty() || !d.links.empty())) collect->push_back(std::move(d));
      } else if (!edits.empty() && plan != nullptr) {
        addPlan(path, content, edits, plan);
      } else if (!edits.empty() && guarded) {
        VTownLinkDoc d;
        d.to = path;
        d.size = content.size();
        d.digest = digestOf(content);
        d.edits = std::move(edits);
        toSave.push_back(std::move(d));
      } else if (!edits.empty()) {
        std::string edited = applied(content, edits);
        result = vt.put(path.c_str(), &edited[0], static_cast<long>(edited.size()), nullptr,
                        nullptr, 0644);
        if (result == 0) links = edits.size();
      }
    }
    VTimpl::report(vt, "rewrite", i + 1, paths.size(), links, path);
  }
  if (guarded && result == 0) {
    // Nothing is saved while one of them is locked by someone else.
    for (const VTownLinkDoc &d : toSave) {
      if (VTsiteResolve(vt, d.to.c_str()) != 0 || VTsiteRefuseLocked(vt, user) != 0) {
        result = -1;
        break;
      }
    }
    for (size_t i = 0; i < toSave.size() && result == 0; i++) {
      const VTownLinkDoc &d = toSave[i];
      size_t links = 0;
      if (readDocument(vt, d.to, &content)) {
        // A document changed since it was read is read afresh.
        std::vector<VTtextEdit> edits =
            content.size() == d.size && digestOf(content) == d.digest
                ? d.edits
                : moveEdits(vt, d.to, content, table, patterns, current);
        if (!edits.empty()) {
          result = saveKeepingLock(vt, d.to, applied(content, edits), user);
          if (result == 0) links = edits.size();
        }
      }
      VTimpl::report(vt, "save", i + 1, toSave.size(), links, d.to);
    }
  }
  vt.docText = "";
  vt.parsed = "";
  return result;
}

// The documents `moved`, now at their new places: their own links kept
// (plan null) or planned.
int ownLinks(VT &vt, const std::vector<VTmovedDoc> &moved, const char *user,
             std::vector<VTlinkEdit> *plan) {
  if (vt.requireOpen() != 0) return -1;
  VTpendingChange made;
  made.docs = moved;
  Pending change(made);
  SiteView current = currentView(vt);
  std::string content;
  for (size_t i = 0; i < moved.size(); i++) {
    const VTmovedDoc &m = moved[i];
    size_t links = 0;
    std::vector<VTtextEdit> edits;
    if (m.first != m.second && kindOf(vt, m.second) != VT_DOC_OTHER &&
        readDocument(vt, m.second, &content))
      edits = ownEdits(vt, m, content, change, current, current);
    if (!edits.empty() && plan != nullptr) {
      addPlan(m.second, content, edits, plan);
    } else if (!edits.empty()) {
      if (saveKeepingLock(vt, m.second, applied(content, edits), user) != 0) return -1;
      links = edits.size();
    }
    if (plan == nullptr) VTimpl::report(vt, "links", i + 1, moved.size(), links, m.second);
  }
  return 0;
}

// The own-link edits of the pending change, each document's given to `take`
// with the text they were planned on.
int planOwn(VT &vt, const VTpendingChange &change,
            const std::function<void(const VTmovedDoc &, const std::string &,
                                     std::vector<VTtextEdit> &&)> &take) {
  if (vt.requireOpen() != 0) return -1;
  Pending pending(change);
  SiteView current = currentView(vt);
  SiteView after = afterView(vt, pending);
  std::string content;
  for (const VTmovedDoc &m : change.docs) {
    if (m.first == m.second || kindOf(vt, m.second) == VT_DOC_OTHER) continue;
    if (!readDocument(vt, m.first, &content)) continue;
    std::vector<VTtextEdit> edits = ownEdits(vt, m, content, pending, current, after);
    if (!edits.empty()) take(m, content, std::move(edits));
  }
  return 0;
}

}  // namespace

void VTsetChangeProgress(VT &vt, VTchangeProgressFn fn) {
  VTimpl &i = VTimpl::of(vt);
  i.progress = std::move(fn);
  i.counts = VTchangeProgress();
  i.saved.clear();
}

int VT::sed(const char *docs, const char *moveText, int byPattern) {
  return rewriteMoves(*this, docs, moveText, byPattern, nullptr, nullptr);
}

int VTrewriteLinks(VT &vt, const char *docs, const char *moves, int byPattern, const char *user) {
  if (vt.requireOpen() != 0) return -1;
  if (VTsiteCheckUser(vt, user) != 0) return -1;
  return rewriteMoves(vt, docs, moves, byPattern, nullptr, nullptr, true, user);
}

int VTcheckPlanLocks(VT &vt, const std::vector<VTlinkEdit> &plan, const VTpendingChange &change,
                     const char *user) {
  if (vt.requireOpen() != 0) return -1;
  if (VTsiteCheckUser(vt, user) != 0) return -1;
  std::unordered_set<std::string> placed, seen;
  for (const VTmovedDoc &m : change.docs) placed.insert(m.second);
  for (const VTlinkEdit &e : plan) {
    // The change checks the documents it moves; the lock goes with them.
    if (placed.count(e.document) || !seen.insert(e.document).second) continue;
    if (VTsiteResolve(vt, e.document.c_str()) != 0) continue;
    if (VTsiteRefuseLocked(vt, user) != 0) return -1;
  }
  vt.status = VT_OK;
  return 0;
}

int VTpendingFromMoves(VT &vt, const char *moves, bool copies, VTpendingChange *change) {
  if (vt.requireOpen() != 0) return -1;
  if (moves == nullptr || change == nullptr) {
    vt.status = VT_EBADARG;
    return -1;
  }
  change->copies = copies;
  for (auto &m : moveLines(moves)) {
    if (vt.fnameFromURL(m.first.c_str()) != 0) continue;
    std::string from = vt.urlPath;
    if (vt.fnameFromURL(m.second.c_str()) != 0) continue;
    change->docs.emplace_back(from, vt.urlPath);
  }
  vt.status = VT_OK;
  return 0;
}

int VTplanLinkRewrite(VT &vt, const char *docs, const char *moves, int byPattern,
                      std::vector<VTlinkEdit> *plan) {
  if (plan == nullptr) {
    vt.status = VT_EBADARG;
    return -1;
  }
  return rewriteMoves(vt, docs, moves, byPattern, plan, nullptr);
}

int VTplanLinkRewrite(VT &vt, const char *docs, const char *moves, int byPattern,
                      const VTpendingChange &change, std::vector<VTlinkEdit> *plan) {
  if (plan == nullptr) {
    vt.status = VT_EBADARG;
    return -1;
  }
  Pending pending(change);
  return rewriteMoves(vt, docs, moves, byPattern, plan, &pending);
}

int VTplanOwnLinks(VT &vt, const std::vector<VTmovedDoc> &moved, std::vector<VTlinkEdit> *plan) {
  if (plan == nullptr) {
    vt.status = VT_EBADARG;
    return -1;
  }
  return ownLinks(vt, moved, nullptr, plan);
}

int VTplanChangeOwnLinks(VT &vt, const VTpendingChange &change, std::vector<VTlinkEdit> *plan) {
  if (plan == nullptr) {
    vt.status = VT_EBADARG;
    return -1;
  }
  return planOwn(
      vt, change,
      [plan](const VTmovedDoc &m, const std::string &content, std::vector<VTtextEdit> &&edits) {
        addPlan(m.second, content, edits, plan);
      });
}

int VTkeepOwnLinks(VT &vt, const std::vector<VTmovedDoc> &moved, const char *user) {
  return ownLinks(vt, moved, user, nullptr);
}

int VTplanOwnLinkEdits(VT &vt, const VTpendingChange &change, std::vector<VTownLinkDoc> *out) {
  return planOwn(
      vt, change,
      [out](const VTmovedDoc &m, const std::string &content, std::vector<VTtextEdit> &&edits) {
        VTownLinkDoc d;
        d.from = m.first;
        d.to = m.second;
        d.size = content.size();
        d.digest = digestOf(content);
        d.edits = std::move(edits);
        out->push_back(std::move(d));
      });
}

int VTplanChangeEdits(VT &vt, const VTpendingChange &change, const std::string &moves,
                      std::vector<VTownLinkDoc> *out) {
  if (moves.empty()) return VTplanOwnLinkEdits(vt, change, out);
  if (vt.requireOpen() != 0) return -1;
  // Every recorded document as the change leaves them.
  std::vector<std::string> before;
  if (!VTsiteDocList(vt, nullptr, &before)) {
    vt.status = VT_EFAILED;
    return -1;
  }
  Pending pending(change);
  std::set<std::string> after;
  for (std::string &d : before)
    if (!pending.removed.count(d)) after.insert(std::move(d));
  for (const VTmovedDoc &m : change.docs) after.insert(m.second);
  std::string docs;
  for (const std::string &d : after)
    if (d.find(';') == std::string::npos) docs += d + ";";
  if (docs.empty()) return 0;
  return rewriteMoves(vt, docs.c_str(), moves.c_str(), 0, nullptr, &pending, false, nullptr, out);
}

int VTrefuseLockedEdits(VT &vt, const std::vector<VTownLinkDoc> &planned, const char *user) {
  for (const VTownLinkDoc &d : planned) {
    // The change checks the documents it moves; the lock goes with them.
    if (d.from != d.to) continue;
    if (VTsiteResolve(vt, d.to.c_str()) != 0) continue;
    if (VTsiteRefuseLocked(vt, user) != 0) return -1;
  }
  vt.status = VT_OK;
  return 0;
}

int VTmakeOwnLinkEdits(VT &vt, const std::vector<VTownLinkDoc> &planned, const char *user,
                       const std::string &moves) {
  std::string content;
  for (size_t i = 0; i < planned.size(); i++) {
    const VTownLinkDoc &d = planned[i];
    size_t links = 0;
    if (readDocument(vt, d.to, &content)) {
      if (content.size() == d.size && digestOf(content) == d.digest) {
        if (saveKeepingLock(vt, d.to, applied(applied(content, d.edits), d.links), user) != 0)
          return -1;
        links = d.edits.size() + d.links.size();
      } else {
        // Saving changed the text (keywords that the check-in filled in,
        // say): its links are read where it now stands.
        if (d.from != d.to && ownLinks(vt, {{d.from, d.to}}, user, nullptr) != 0) return -1;
        if (!d.links.empty() && !moves.empty() &&
            rewriteMoves(vt, (d.to + ";").c_str(), moves.c_str(), 0, nullptr, nullptr, true,
                         user) != 0)
          return -1;
      }
    }
    VTimpl::report(vt, "links", i + 1, planned.size(), links, d.to);
  }
  return 0;
}
