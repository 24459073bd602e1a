// The file commands of vtadmin: rm, mv, rename, cp, fix-links.
//
// mv, rename and cp --move print the moves the library recorded, one
// "old;new" line each: the form fix-links reads back.  --fix-links rewrites
// the links of every HTML document right away.  Every command ends by
// bringing the link states up to date, since documents have come and gone.
//
// The library checks every change before it makes one: nothing is replaced
// without --force, nothing locked by another user is moved or removed, and
// -n/--dry-run runs the same checks, prints what would be done and exits
// as the real run would, changing nothing.  On a terminal each command ends
// with one summary line on standard error.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "AdmCommand.h"
#include "AdmProgress.h"
#include "AdmJson.h"
#include "AdmReport.h"
#include "AdmSite.h"
#include "VT.h"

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
int changeFlags(const AdmContext &ctx) {
  return (ctx.flag("force") ? VT_CHANGE_FORCE : 0) | (dryRun(ctx) ? VT_CHANGE_DRYRUN : 0);
}

// The site user the change is made for (--user), or null.
const char *changeUser(const AdmContext &ctx) {
  const char *u = ctx.opt("user");
  return u && *u ? u : nullptr;
}

// The one summary line of a change command, on a terminal only (the
// output proper stays what scripts read).
void summary(const AdmContext &ctx, const std::string &line) {
  if (ctx.quiet || ctx.json || !admStderrIsTerminal()) return;
  fprintf(stderr, "%s%s\n", dryRun(ctx) ? "dry run: would have " : "", line.c_str());
}

std::string count(size_t n, const char *what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The documents whose stored links name `path`, sorted; `path` itself left
// out.
std::vector<std::string> linkingHere(VT *vt, const std::string &path) {
  char *from = nullptr;
  vt->getMeta(path.c_str(), &from, 330);
  std::string list = from ? from : "";
  free(from);
  if (list.compare(0, 5, "f330:") == 0) list.erase(0, 5);
  std::vector<std::string> docs;
  for (size_t pos = 0; pos < list.size();) {
    size_t end = list.find(';', pos);
    if (end == std::string::npos) end = list.size();
    std::string d = list.substr(pos, end - pos);
    if (!d.empty() && d != path) docs.push_back(d);
    pos = end + 1;
  }
  std::sort(docs.begin(), docs.end(), admPathLess);
  return docs;
}

// For a dry run of link rewriting: the documents whose stored links name
// an old place of `moves`, as the real run would edit them.
std::vector<std::string> wouldRewrite(VT *vt, const std::vector<Move> &moves) {
  std::vector<std::string> docs;
  for (const Move &m : moves)
    for (const std::string &d : linkingHere(vt, m.from))
      if (d.find(".htm") != std::string::npos) docs.push_back(d);
  std::sort(docs.begin(), docs.end(), admPathLess);
  docs.erase(std::unique(docs.begin(), docs.end()), docs.end());
  return docs;
}

// Refuses an empty operand (an empty destination once became "/").
bool emptyOperand(const AdmContext &ctx) {
  for (const std::string &o : ctx.operands())
    if (o.empty()) return true;
  return false;
}

typedef std::tuple<long long, long long, long long, long long> FileStamp;

FileStamp stampOf(const std::string &file) {
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return FileStamp(-1, -1, -1, -1);
  return FileStamp(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size,
                   static_cast<long long>(st.st_ino));
}

// Rewrites the links of every HTML document to follow `moves`, and lists
// in `*rewritten` the documents that were saved again.
int fixLinks(AdmContext &ctx, const std::string &moves, int byPattern,
             std::vector<std::string> *rewritten) {
  std::vector<std::string> paths;
  int rc = admFetchList(ctx, "", &paths);
  if (rc) return rc;
  std::string docs;
  std::map<std::string, FileStamp> before;
  std::string root = admDocRoot(ctx);
  for (const std::string &p : paths) {
    // The library edits only HTML documents; ";" separates the list.
    if (p.find(".htm") == std::string::npos || p.find(';') != std::string::npos) continue;
    docs += p + ";";
    before[p] = stampOf(root + p);
  }
  if (docs.empty() || moves.empty()) return ADM_EXIT_OK;
  VT *vt = ctx.vt.get();
  admResetStatus(vt);
  int r = vt->sed(docs.c_str(), moves.c_str(), byPattern);
  for (const auto &b : before)
    if (stampOf(root + b.first) != b.second) rewritten->push_back(b.first);
  if (r != 0)
    return admLibraryError(vt, vt->urlPath[0] ? vt->urlPath : ctx.siteArg.c_str(),
                           "the links cannot be rewritten");
  return ADM_EXIT_OK;
}

int updateStates(AdmContext &ctx) {
  VT *vt = ctx.vt.get();
  admResetStatus(vt);
  if (vt->updateState(nullptr) != 0)
    return admLibraryError(vt, ctx.siteArg, "the link states cannot be updated");
  return ADM_EXIT_OK;
}

// Prints the outcome of a moving command and returns its exit status.
int report(AdmContext &ctx, const std::vector<Move> &moves, const std::vector<std::string> &removed,
           const std::vector<std::string> &rewritten, int rc) {
  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.key("moves");
    j.beginArray();
    for (const Move &m : moves) {
      j.beginObject();
      j.member("from", m.from);
      j.member("to", m.to);
      j.endObject();
    }
    j.endArray();
    j.member("removed", removed);
    j.member("rewritten", rewritten);
    j.endObject();
    j.finish();
  } else {
    for (const Move &m : moves) printf("%s;%s\n", m.from.c_str(), m.to.c_str());
    for (const std::string &p : removed) printf("%s\n", p.c_str());
    const char *verb = dryRun(ctx) ? "would rewrite" : "rewrote";
    for (const std::string &p : rewritten) printf("%s %s\n", verb, p.c_str());
  }
  return rc;
}

// Finishes mv, rename and cp: rewrites links when asked, updates the link
// states, prints.  `rc` is the outcome of the move itself.
int finishMoves(AdmContext &ctx, size_t mark, int rc) {
  std::string moves = movesSince(ctx.vt.get(), mark);
  // Folder moves follow the database's hash order; print them by path.
  std::vector<Move> list = parseMoves(moves);
  std::stable_sort(list.begin(), list.end(),
                   [](const Move &a, const Move &b) { return admPathLess(a.from, b.from); });
  std::vector<std::string> rewritten;
  if (dryRun(ctx)) {
    if (ctx.flag("fix-links")) rewritten = wouldRewrite(ctx.vt.get(), list);
  } else {
    if (ctx.flag("fix-links") && !moves.empty()) {
      int r = fixLinks(ctx, moves, 0, &rewritten);
      if (!rc) rc = r;
    }
    if (!moves.empty()) {
      int r = updateStates(ctx);
      if (!rc) rc = r;
    }
  }
  std::string line = "moved " + count(list.size(), "document");
  if (ctx.flag("fix-links")) line += ", rewrote links in " + count(rewritten.size(), "document");
  summary(ctx, line);
  return report(ctx, list, {}, rewritten, rc);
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
    for (const std::string &t : targets) {
      std::string path;
      if (!admResolve(ctx, t, &path)) {
        result = admLibraryError(vt, t, "not a document of the site");
        if (vt->status == VT_OK) result = ADM_EXIT_USAGE;
        continue;
      }
      if (!force) {
        std::vector<std::string> from = linkingHere(vt, path);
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
  }
  if (!removed.empty() && !dryRun(ctx)) {
    int r = updateStates(ctx);
    if (!result) result = r;
  }
  summary(ctx, "removed " + count(removed.size(), "document"));
  return report(ctx, {}, removed, {}, result);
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
  admResetStatus(vt);
  int r = vt->mv(url.c_str(), dest.c_str(), depth, changeUser(ctx), changeFlags(ctx));
  if (r != 0) {
    if (vt->status == VT_EBADARG && ctx.opt("depth")) {
      admError("%s: --depth %d leaves nothing of the path to put below %s%s", url.c_str(), depth,
               dest.c_str(), admCode(VT_EBADARG).c_str());
      rc = ADM_EXIT_USAGE;
    } else {
      rc = admLibraryError(vt, url, "cannot be moved");
    }
  }
  return finishMoves(ctx, mark, rc);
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
  admResetStatus(vt);
  if (vt->rename(url.c_str(), newUrl.c_str(), changeUser(ctx), changeFlags(ctx)) != 0)
    rc = admLibraryError(vt, url, "cannot be renamed");
  return finishMoves(ctx, mark, rc);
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
  admResetStatus(vt);
  if (vt->copyDir(from.c_str(), dest.c_str(), move ? 1 : 0, changeUser(ctx), changeFlags(ctx)) != 0)
    rc = admLibraryError(vt, vt->urlPath[0] ? vt->urlPath : from.c_str(), "cannot be copied");
  if (move) return finishMoves(ctx, mark, rc);
  if (!rc && !dryRun(ctx)) {
    int r = updateStates(ctx);
    if (r) rc = r;
  }
  if ((ctx.verbose || dryRun(ctx)) && !ctx.json && !rc)
    for (const std::string &s : sources)
      printf("%s %s;%s\n", dryRun(ctx) ? "would copy" : "copied", s.c_str(),
             (dest + s.substr(std::min(from.size(), s.size()))).c_str());
  if (!rc) summary(ctx, "copied " + count(sources.size(), "document"));
  return report(ctx, {}, {}, {}, rc);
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
  std::vector<std::string> rewritten;
  if (dryRun(ctx)) {
    rewritten = wouldRewrite(vt, moves);
  } else {
    rc = fixLinks(ctx, list, ctx.flag("pattern") ? 1 : 0, &rewritten);
    if (!rewritten.empty()) {
      int r = updateStates(ctx);
      if (!rc) rc = r;
    }
  }
  summary(ctx, "rewrote links in " + count(rewritten.size(), "document"));
  return report(ctx, {}, {}, rewritten, rc);
}
