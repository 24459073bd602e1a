// The file commands of vtadmin: rm, mv, rename, cp, fix-links.
//
// mv, rename and cp --move print the moves the library recorded, one
// "old;new" line each: the form fix-links reads back.  --fix-links rewrites
// the links of every document that links are read in (HTML, VRML worlds,
// and stylesheets with modern link scanning) right away.  Every command
// ends by bringing the link states up to date, since documents have come
// and gone.
//
// The library checks every change before it makes one: nothing is replaced
// without --force, nothing locked by another user is moved or removed, and
// -n/--dry-run runs the same checks, prints what would be done and exits
// as the real run would, changing nothing.  A dry run lists every edit the
// real run would make, one line each: the moved documents' own relative
// links and, with --fix-links, the links that name old places, each with
// its document, line, old and new text.  On a terminal the change commands
// draw a progress bar and end with one summary line on standard error.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "AdmCommand.h"
#include "AdmJson.h"
#include "AdmProgress.h"
#include "AdmRecords.h"
#include "AdmReport.h"
#include "AdmSite.h"
#include "VT.h"
#include "VTlinkRewrite.h"
#include "VTprogress.h"

namespace {

struct Move {
  std::string from;
  std::string to;
};

// The moves in `text`: lines with exactly one ";".
std::vector<Move> parseMoves(const std::string &text) {
  std::vector<Move> moves;
  for (const std::string &l : admSplitLines(text.c_str())) {
    size_t s = l.find(';');
    if (s == std::string::npos || l.find(';', s + 1) != std::string::npos) continue;
    moves.push_back({l.substr(0, s), l.substr(s + 1)});
  }
  return moves;
}

// The moves the site object recorded since `mark`.
std::string movesSince(VT *vt, size_t mark) {
  std::string all(vt->moves.data, vt->moves.length());
  return mark < all.size() ? all.substr(mark) : std::string();
}

bool dryRun(const AdmContext &ctx) { return ctx.flag("dry-run"); }

// The library's flags for the command's options.
// A dry run plans the rewriting of links itself, to list it, and checks its
// plan's locks as the library's real run does (finishChange).
int changeFlags(const AdmContext &ctx) {
  return (ctx.flag("force") ? VT_CHANGE_FORCE : 0) | (dryRun(ctx) ? VT_CHANGE_DRYRUN : 0) |
         (ctx.flag("fix-links") && !dryRun(ctx) ? VT_CHANGE_FIXLINKS : 0);
}

// The document a refused change names: the one locked, which may be a
// document whose links were to follow, or else `url`.
std::string refusedDoc(VT *vt, const std::string &url) {
  return vt->status == VT_ELOCKED && vt->urlPath[0] ? std::string(vt->urlPath) : url;
}

// The message and exit status of a move or rename the library refused.  A
// source that is no file of the site is a request that cannot be met
// (exit 2, as for rm), not a failure: the library gives the same status
// for it as for a file it may not change.
int refusedMove(AdmContext &ctx, const std::string &url, const char *what) {
  VT *vt = ctx.vt.get();
  std::string doc = refusedDoc(vt, url);
  if (vt->status == VT_EFAILED) {
    std::string path;
    struct stat st;
    if (admResolve(ctx, url, &path) && lstat(vt->fname, &st) != 0 && errno == ENOENT) {
      admError("%s: no such document%s", url.c_str(), admCode(VT_ENOTFOUND).c_str());
      return ADM_EXIT_USAGE;
    }
    vt->status = VT_EFAILED;
  }
  return admLibraryError(vt, doc, what);
}

// The site user the change is made for (--user), or null.
const char *changeUser(const AdmContext &ctx) {
  const char *u = ctx.opt("user");
  return u && *u ? u : nullptr;
}

// The one summary line of a change command, on a terminal only (the
// output proper stays what scripts read).
// A dry run says what it would do: "moved 3 documents, rewrote 4 links"
// becomes "dry run: would move 3 documents, rewrite 4 links".
void summary(const AdmContext &ctx, std::string line) {
  if (ctx.quiet || ctx.json || !admStderrIsTerminal()) return;
  if (dryRun(ctx)) {
    static const char *const kVerbs[][2] = {
        {"moved", "move"}, {"copied", "copy"}, {"removed", "remove"}, {"rewrote", "rewrite"}};
    for (const auto &v : kVerbs) {
      size_t n = strlen(v[0]);
      for (size_t at = 0; (at = line.find(v[0], at)) != std::string::npos;) {
        if (at == 0 || (at >= 2 && line.compare(at - 2, 2, ", ") == 0)) line.replace(at, n, v[1]);
        at += 1;
      }
    }
    line = "dry run: would " + line;
  }
  fprintf(stderr, "%s\n", line.c_str());
}

std::string count(size_t n, const char *what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The progress bars of one change command: the library's change calls say
// after each document where they stand (VTprogress.h), and each stage of
// the work gets a bar of its own.  The counts of rewritten links arrive
// the same way, so the function is set also where no bar is drawn.
class ChangeProgress {
 public:
  ChangeProgress(AdmContext &ctx) : vt_(ctx.vt.get()), draw_(admStderrIsTerminal() && !ctx.quiet) {
    VTsetChangeProgress(*vt_, [this](const VTchangeProgress &p) { step(p); });
  }
  ~ChangeProgress() { VTsetChangeProgress(*vt_, nullptr); }
  ChangeProgress(const ChangeProgress &) = delete;
  ChangeProgress &operator=(const ChangeProgress &) = delete;

  // Removes the bar before the command prints.
  void finish() {
    if (bar_) bar_->finish();
  }
  size_t links() const { return last_.links; }
  size_t documents() const { return last_.documents; }
  // The documents saved with rewritten links, sorted.
  std::vector<std::string> rewritten() const {
    std::vector<std::string> docs(saved_.begin(), saved_.end());
    std::sort(docs.begin(), docs.end(), admPathLess);
    return docs;
  }

 private:
  VT *vt_;
  bool draw_;
  std::unique_ptr<AdmProgress> bar_;
  std::string stage_;
  VTchangeProgress last_;
  std::set<std::string> saved_;

  static const char *labelOf(const std::string &stage) {
    if (stage == "move") return "moving";
    if (stage == "copy") return "copying";
    if (stage == "links") return "own links";
    if (stage == "save") return "saving";
    return "fixing links";
  }
  void step(const VTchangeProgress &p) {
    last_ = p;
    last_.saved = nullptr;
    if (p.saved) saved_.insert(p.saved);
    if (!draw_) return;
    if (!bar_ || stage_ != p.stage) {
      if (bar_) bar_->finish();
      stage_ = p.stage;
      bar_.reset(new AdmProgress(stderr, labelOf(stage_), true));
      bar_->start(p.total);
    }
    bar_->update(p.done);
  }
};

// What a dry run found the real run would edit, in the order the real run
// makes the edits: the moved documents' own links first, then the links
// that name old places.
struct PlannedEdits {
  std::vector<VTlinkEdit> edits;
  size_t documents() const {
    std::set<std::string> docs;
    for (const VTlinkEdit &e : edits) docs.insert(e.document);
    return docs.size();
  }
  std::vector<std::string> documentList() const {
    std::vector<std::string> docs;
    for (const VTlinkEdit &e : edits) docs.push_back(e.document);
    std::sort(docs.begin(), docs.end(), admPathLess);
    docs.erase(std::unique(docs.begin(), docs.end()), docs.end());
    return docs;
  }
};

// ", rewrote N links in M documents" for a summary line.
std::string rewroteText(size_t links, size_t docs) {
  return ", rewrote " + count(links, "link") + " in " + count(docs, "document");
}

// The documents whose stored links name `path`, sorted; `path` itself left
// out.
bool linkingHere(VT *vt, const std::string &path, std::vector<std::string> *out) {
  char *from = nullptr;
  if (vt->getMeta(path.c_str(), &from, 330) != 0) {
    free(from);
    return false;  // not known: a damaged link store must not read as "nobody"
  }
  std::string list = from ? from : "";
  free(from);
  if (list.compare(0, 5, "f330:") == 0) list.erase(0, 5);
  std::vector<std::string> &docs = *out;
  docs = admSplitList(list);
  docs.erase(std::remove(docs.begin(), docs.end(), path), docs.end());
  std::sort(docs.begin(), docs.end(), admPathLess);
  return true;
}

// Refuses an empty operand (an empty destination once became "/").
bool emptyOperand(const AdmContext &ctx) {
  for (const std::string &o : ctx.operands())
    if (o.empty()) return true;
  return false;
}

// The moves of `moves` ("old;new" lines as the caller named the places)
// with each side resolved to its site path, and the same as lines: the
// form link rewriting compares with the links' targets.
int resolveMoves(AdmContext &ctx, const std::string &moves, bool copies, VTpendingChange *change,
                 std::string *lines) {
  VT *vt = ctx.vt.get();
  admResetStatus(vt);
  if (VTpendingFromMoves(*vt, moves.c_str(), copies, change) != 0)
    return admLibraryError(vt, ctx.siteArg, "the moves cannot be read");
  lines->clear();
  for (const VTmovedDoc &m : change->docs) *lines += m.first + ";" + m.second + "\n";
  return ADM_EXIT_OK;
}

// The documents whose links are rewritten, as a list for sed(): every
// recorded document (the library passes over those no links are read in),
// or with `change` every document as the change will leave them.
int rewriteList(AdmContext &ctx, const VTpendingChange *change, std::vector<std::string> *paths,
                std::string *docs) {
  int rc = admFetchList(ctx, "", paths);
  if (rc) return rc;
  if (change) {
    std::set<std::string> after(paths->begin(), paths->end());
    if (!change->copies)
      for (const VTmovedDoc &m : change->docs) after.erase(m.first);
    for (const VTmovedDoc &m : change->docs) after.insert(m.second);
    paths->assign(after.begin(), after.end());
    admSortPaths(paths);
  }
  docs->clear();
  // ";" separates the list: a name that holds one cannot be in it.
  std::vector<std::string> kept;
  for (const std::string &p : *paths)
    if (p.find(';') == std::string::npos) {
      *docs += p + ";";
      kept.push_back(p);
    }
  paths->swap(kept);
  return ADM_EXIT_OK;
}

// Rewrites the links of every document to follow `moves` (site paths); the
// progress function learns which documents were saved again.
int fixLinks(AdmContext &ctx, const std::string &moves, int byPattern) {
  std::vector<std::string> paths;
  std::string docs;
  int rc = rewriteList(ctx, nullptr, &paths, &docs);
  if (rc) return rc;
  if (docs.empty() || moves.empty()) return ADM_EXIT_OK;
  VT *vt = ctx.vt.get();
  admResetStatus(vt);
  if (VTrewriteLinks(*vt, docs.c_str(), moves.c_str(), byPattern, changeUser(ctx)) != 0)
    return admLibraryError(vt, vt->urlPath[0] ? vt->urlPath : ctx.siteArg.c_str(),
                           "the links cannot be rewritten");
  return ADM_EXIT_OK;
}

// The edits that the real run of the pending `change` makes: the moved or
// copied documents' own links, and with `fixLinks` the links that name the
// old places of `moves` (site paths) in every document.
int planEdits(AdmContext &ctx, const VTpendingChange &change, const std::string &moves,
              bool fixLinks, PlannedEdits *out) {
  VT *vt = ctx.vt.get();
  admResetStatus(vt);
  if (VTplanChangeOwnLinks(*vt, change, &out->edits) != 0)
    return admLibraryError(vt, ctx.siteArg, "the edits cannot be planned");
  if (!fixLinks || moves.empty()) return ADM_EXIT_OK;
  std::vector<std::string> paths;
  std::string docs;
  int rc = rewriteList(ctx, &change, &paths, &docs);
  if (rc || docs.empty()) return rc;
  admResetStatus(vt);
  if (VTplanLinkRewrite(*vt, docs.c_str(), moves.c_str(), 0, change, &out->edits) != 0)
    return admLibraryError(vt, ctx.siteArg, "the edits cannot be planned");
  return ADM_EXIT_OK;
}

int updateStates(AdmContext &ctx) {
  VT *vt = ctx.vt.get();
  admResetStatus(vt);
  if (vt->updateState(nullptr) != 0)
    return admLibraryError(vt, ctx.siteArg, "the link states cannot be updated");
  return ADM_EXIT_OK;
}

// What a change command did (or, in a dry run, would do).
struct Outcome {
  std::vector<Move> moves;
  std::vector<std::string> removed;
  std::vector<std::string> rewritten;  // documents saved with rewritten links
  PlannedEdits planned;                // a dry run's edits
};

// Prints the outcome of a change command and returns its exit status.
int report(AdmContext &ctx, const Outcome &o, int rc) {
  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.key("moves");
    j.beginArray();
    for (const Move &m : o.moves) {
      j.beginObject();
      j.member("from", m.from);
      j.member("to", m.to);
      j.endObject();
    }
    j.endArray();
    j.member("removed", o.removed);
    j.member("rewritten", o.rewritten);
    if (dryRun(ctx)) {
      j.key("edits");
      j.beginArray();
      for (const VTlinkEdit &e : o.planned.edits) {
        j.beginObject();
        j.member("document", e.document);
        j.member("line", static_cast<long long>(e.line));
        j.member("old", e.oldText);
        j.member("new", e.newText);
        j.endObject();
      }
      j.endArray();
    }
    j.endObject();
    j.finish();
  } else {
    for (const Move &m : o.moves) printf("%s;%s\n", m.from.c_str(), m.to.c_str());
    for (const std::string &p : o.removed) printf("%s\n", p.c_str());
    if (dryRun(ctx)) {
      for (const VTlinkEdit &e : o.planned.edits)
        printf("would rewrite %s:%u: %s -> %s\n", e.document.c_str(), e.line, e.oldText.c_str(),
               e.newText.c_str());
    } else {
      for (const std::string &p : o.rewritten) printf("rewrote %s\n", p.c_str());
    }
  }
  return rc;
}

// Finishes mv, rename and cp --move (`copies` false) and cp (`copies`
// true): rewrites links when asked, updates the link states, prints.
// `moves` are the moves or copies made (or planned), `rc` the outcome of
// the change itself.
int finishChange(AdmContext &ctx, ChangeProgress &progress, const std::string &moves, bool copies,
                 const char *verb, int rc) {
  Outcome o;
  if (!copies) {
    // Folder moves follow the database's hash order; print them by path.
    o.moves = parseMoves(moves);
    std::stable_sort(o.moves.begin(), o.moves.end(),
                     [](const Move &a, const Move &b) { return admPathLess(a.from, b.from); });
  }
  size_t n = copies ? parseMoves(moves).size() : o.moves.size();
  bool fix = ctx.flag("fix-links") && !copies;
  VTpendingChange change;
  std::string lines;
  int r = moves.empty() ? ADM_EXIT_OK : resolveMoves(ctx, moves, copies, &change, &lines);
  if (!rc) rc = r;
  size_t links = 0, docs = 0;
  if (dryRun(ctx)) {
    if (!rc && !moves.empty()) {
      r = planEdits(ctx, change, lines, fix, &o.planned);
      if (!rc) rc = r;
      VT *vt = ctx.vt.get();
      if (!rc && fix && VTcheckPlanLocks(*vt, o.planned.edits, change, changeUser(ctx)) != 0) {
        // The real run refuses before it changes anything, and says only
        // that.
        rc = admLibraryError(vt, vt->urlPath, "cannot be moved");
        progress.finish();
        summary(ctx, std::string(verb) + " " + count(0, "document") + rewroteText(0, 0));
        return report(ctx, Outcome(), rc);
      }
    }
    o.rewritten = o.planned.documentList();
    links = o.planned.edits.size();
    docs = o.planned.documents();
  } else if (!moves.empty()) {
    // The change rewrote the links that named the old places itself.
    r = updateStates(ctx);
    if (!rc) rc = r;
    o.rewritten = progress.rewritten();
    links = progress.links();
    docs = progress.documents();
  }
  progress.finish();
  summary(ctx, std::string(verb) + " " + count(n, "document") + rewroteText(links, docs));
  return report(ctx, o, rc);
}

std::string asFolder(std::string url) {
  if (url.empty() || url.back() != '/') url += '/';
  return url;
}

}  // namespace

int admCmdRm(AdmContext &ctx) {
  if (emptyOperand(ctx)) return admUsage(ctx, "an empty URL names no document");
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  const char *user = changeUser(ctx);
  bool force = ctx.flag("force");
  std::vector<std::string> removed;
  int result = ADM_EXIT_OK;
  for (const std::string &url : ctx.operands()) {
    std::vector<std::string> targets;
    if (!url.empty() && url.back() == '/') {
      // A folder: every recorded document below it.
      std::string prefix = url;
      size_t s = prefix.find("://");
      if (s != std::string::npos) {
        size_t slash = prefix.find('/', s + 3);
        prefix = slash == std::string::npos ? "/" : prefix.substr(slash);
      }
      if ((rc = admFetchList(ctx, prefix, &targets))) return rc;
      if (targets.empty()) {
        admError("%s: no recorded document there", url.c_str());
        result = ADM_EXIT_USAGE;
        continue;
      }
      if (!force) {
        admError("%s: a folder of %s; removing it needs --force", url.c_str(),
                 count(targets.size(), "document").c_str());
        result = ADM_EXIT_USAGE;
        continue;
      }
    } else {
      targets.push_back(url);
    }
    // Links from the documents removed together do not keep a document.
    std::vector<std::string> sorted = targets;
    std::sort(sorted.begin(), sorted.end());
    // A folder's documents are removed one by one: a bar shows how far.
    AdmProgress bar(stderr, "removing", targets.size() > 1 && admStderrIsTerminal() && !ctx.quiet);
    bar.start(targets.size());
    size_t done = 0;
    for (const std::string &t : targets) {
      bar.update(done++);
      std::string path;
      if (!admResolve(ctx, t, &path)) {
        result = admLibraryError(vt, t, "not a document of the site");
        if (vt->status == VT_OK) result = ADM_EXIT_USAGE;
        continue;
      }
      if (!force) {
        std::vector<std::string> from;
        if (!linkingHere(vt, path, &from)) {
          result = admLibraryError(vt, path, "cannot tell which documents link to it");
          continue;
        }
        std::string list;
        for (const std::string &d : from) {
          if (std::binary_search(sorted.begin(), sorted.end(), d)) continue;
          list += (list.empty() ? "" : ", ") + d;
        }
        if (!list.empty()) {
          admError("%s: other documents link to it (%s); removing it needs --force%s", path.c_str(),
                   list.c_str(), admCode(VT_ELINKED).c_str());
          result = ADM_EXIT_USAGE;
          continue;
        }
      }
      admResetStatus(vt);
      // The check of links above is the tool's, with the whole list in view.
      if (vt->remove(t.c_str(), user, changeFlags(ctx) | VT_CHANGE_FORCE) != 0) {
        if (vt->status == VT_ENOTFOUND) {
          admError("%s: no such document: neither a file nor recorded%s", t.c_str(),
                   admCode(VT_ENOTFOUND).c_str());
          vt->status = VT_OK;
          result = ADM_EXIT_USAGE;
        } else {
          result = admLibraryError(vt, t, "cannot be removed");
        }
        continue;
      }
      removed.push_back(path);
    }
    bar.finish();
  }
  if (!removed.empty() && !dryRun(ctx)) {
    int r = updateStates(ctx);
    if (!result) result = r;
  }
  summary(ctx, "removed " + count(removed.size(), "document"));
  Outcome o;
  o.removed = removed;
  return report(ctx, o, result);
}

int admCmdMv(AdmContext &ctx) {
  if (emptyOperand(ctx)) return admUsage(ctx, "an empty URL or destination names nothing");
  const std::string &url = ctx.operands()[0];
  const std::string &dest = ctx.operands()[1];
  int depth = -1;
  if (const char *d = ctx.opt("depth")) {
    char *end = nullptr;
    errno = 0;
    long v = strtol(d, &end, 10);
    if (!*d || *end || errno || v < 0 || v > 1024)
      return admUsage(ctx, "--depth takes a number from 0 to 1024, not '%s'", d);
    depth = static_cast<int>(v);
  }
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  if (depth < 0) {
    // Into the folder under the document's own name, as mv(1) does: drop
    // every folder step of the path.
    std::string path;
    if (!admResolve(ctx, url, &path)) return admLibraryError(vt, url, "not a document of the site");
    depth = 0;
    for (char c : path) depth += c == '/';
  }
  size_t mark = vt->moves.length();
  ChangeProgress progress(ctx);
  admResetStatus(vt);
  int r = vt->mv(url.c_str(), dest.c_str(), depth, changeUser(ctx), changeFlags(ctx));
  if (r != 0) {
    if (vt->status == VT_EBADARG && ctx.opt("depth")) {
      admError("%s: --depth %d leaves nothing of the path to put below %s%s", url.c_str(), depth,
               dest.c_str(), admCode(VT_EBADARG).c_str());
      rc = ADM_EXIT_USAGE;
    } else {
      rc = refusedMove(ctx, url, "cannot be moved");
    }
  }
  return finishChange(ctx, progress, movesSince(vt, mark), false, "moved", rc);
}

int admCmdRename(AdmContext &ctx) {
  if (emptyOperand(ctx)) return admUsage(ctx, "an empty URL or new name names nothing");
  const std::string &url = ctx.operands()[0];
  std::string newUrl = ctx.operands()[1];
  if (!url.empty() && url.back() == '/') newUrl = asFolder(newUrl);
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  size_t mark = vt->moves.length();
  ChangeProgress progress(ctx);
  admResetStatus(vt);
  if (vt->rename(url.c_str(), newUrl.c_str(), changeUser(ctx), changeFlags(ctx)) != 0)
    rc = refusedMove(ctx, url, "cannot be renamed");
  return finishChange(ctx, progress, movesSince(vt, mark), false, "moved", rc);
}

int admCmdCp(AdmContext &ctx) {
  if (emptyOperand(ctx)) return admUsage(ctx, "an empty folder or destination names nothing");
  std::string from = asFolder(ctx.operands()[0]);
  std::string dest = asFolder(ctx.operands()[1]);
  bool move = ctx.flag("move");
  if (ctx.flag("fix-links") && !move) return admUsage(ctx, "--fix-links needs --move");
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  std::vector<std::string> sources;
  if ((rc = admFetchList(ctx, from, &sources))) return rc;
  if (sources.empty()) {
    admError("%s: no recorded document there", from.c_str());
    return ADM_EXIT_USAGE;
  }
  size_t mark = vt->moves.length();
  ChangeProgress progress(ctx);
  admResetStatus(vt);
  if (vt->copyDir(from.c_str(), dest.c_str(), move ? 1 : 0, changeUser(ctx), changeFlags(ctx)) != 0)
    rc = admLibraryError(vt, vt->urlPath[0] ? vt->urlPath : from.c_str(), "cannot be copied");
  if (move) return finishChange(ctx, progress, movesSince(vt, mark), false, "moved", rc);
  // A copy records no moves: its pairs are the sources and their targets.
  std::string copies;
  for (const std::string &s : sources)
    copies += s + ";" + dest + s.substr(std::min(from.size(), s.size())) + "\n";
  if (rc) copies.clear();
  if ((ctx.verbose || dryRun(ctx)) && !ctx.json && !rc)
    for (const Move &m : parseMoves(copies))
      printf("%s %s;%s\n", dryRun(ctx) ? "would copy" : "copied", m.from.c_str(), m.to.c_str());
  return finishChange(ctx, progress, copies, true, "copied", rc);
}

int admCmdFixLinks(AdmContext &ctx) {
  const std::string &file = ctx.operands()[0];
  std::string text;
  FILE *fp = file == "-" ? stdin : fopen(file.c_str(), "r");
  if (!fp) {
    admError("%s: cannot read: %s", file.c_str(), strerror(errno));
    return ADM_EXIT_USAGE;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0) text.append(buf, n);
  bool bad = ferror(fp);
  if (fp != stdin) fclose(fp);
  if (bad) {
    admError("%s: cannot read: %s", file.c_str(), strerror(errno));
    return ADM_EXIT_FAILURE;
  }
  std::vector<Move> moves = parseMoves(text);
  if (moves.empty()) {
    admError("%s: no moves in it (lines of old;new)", file.c_str());
    return ADM_EXIT_USAGE;
  }
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  std::string list;
  VT *vt = ctx.vt.get();
  for (const Move &m : moves) {
    list += m.from + ";" + m.to + "\n";
    // A new place that is no recorded document: the rewritten links would
    // be broken ones.
    std::string path;
    if (!ctx.flag("pattern") && !ctx.quiet &&
        (!admResolve(ctx, m.to, &path) || vt->search(path.c_str(), 110) != 0))
      admError("%s: warning: the new place is not a recorded document", m.to.c_str());
  }
  int byPattern = ctx.flag("pattern") ? 1 : 0;
  Outcome o;
  ChangeProgress progress(ctx);
  if (dryRun(ctx)) {
    std::vector<std::string> paths;
    std::string docs;
    rc = rewriteList(ctx, nullptr, &paths, &docs);
    admResetStatus(vt);
    if (!rc && !docs.empty() &&
        VTplanLinkRewrite(*vt, docs.c_str(), list.c_str(), byPattern, &o.planned.edits) != 0)
      rc = admLibraryError(vt, ctx.siteArg, "the edits cannot be planned");
    o.rewritten = o.planned.documentList();
  } else {
    rc = fixLinks(ctx, list, byPattern);
    o.rewritten = progress.rewritten();
    if (!o.rewritten.empty()) {
      int r = updateStates(ctx);
      if (!rc) rc = r;
    }
  }
  progress.finish();
  size_t links = dryRun(ctx) ? o.planned.edits.size() : progress.links();
  size_t docs = dryRun(ctx) ? o.planned.documents() : progress.documents();
  summary(ctx, "rewrote " + count(links, "link") + " in " + count(docs, "document"));
  return report(ctx, o, rc);
}
