// The site object's file operations: removing, renaming and moving
// documents, and copying or moving whole folders.  Copies are made with
// putFile(), so they pass the same checks and updates as a client's save;
// every move is recorded as a line "old;new\n" in `moves`, the input of
// link rewriting (sed).
//
// Every operation first plans: it resolves and checks each source and
// target (names, real paths, locks, existing targets) before the first
// file changes, so that a refusal leaves the site as it was and a dry run
// can answer exactly as the real run would.  Histories follow their
// documents (VTvcsRename), and so do the locks of the users who move them.
// The moved and copied documents' own relative links are planned while
// the documents still stand at their old places, where they were written,
// and edited once the documents stand at the new ones: the edits that a
// dry run lists (VTplanChangeOwnLinks) are the edits made.
//
// Names: targets are limited to VT_PATH_BUFSIZE - 1 bytes; a longer one is
// refused with 206 before anything is touched.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTimpl.h"
#include "VTlinkRewrite.h"
#include "VTlinkRewritePlan.h"
#include "VTsiteOps.h"
#include "VTvcs.h"

namespace {

bool fitsBuffer(const std::string &s) { return s.size() < VT_PATH_BUFSIZE; }

void recordMove(VT &vt, const char *from, const char *to) {
  vt.moves.append(from);
  vt.moves.append(";");
  vt.moves.append(to);
  vt.moves.append("\n");
}

// One document to copy or move, as the plan found it.
struct Step {
  std::string url;         // the source as the caller named it
  std::string file, path;  // its file name and site path
  std::string holder;      // the site user holding its lock, when `locked`
  bool locked = false;
  std::string target;                  // the target URL
  std::string targetFile, targetPath;  // its file name and site path
  bool same = false;                   // the target is the source itself
  bool replaces = false;               // an existing document is replaced
  bool targetHistory = false;          // the target has an RCS file already
};

bool hasHistory(const std::string &file) {
  char *rcs = nullptr;
  if (!VTvcsFname(file.c_str(), &rcs)) return false;
  bool found = access(rcs, F_OK) == 0;
  free(rcs);
  return found;
}

// Resolves and checks a source document that is about to be moved or
// copied.  `needWrite`: it must be writable (moves remove it).
int planSource(VT &vt, const std::string &url, const char *user, bool needWrite, Step *step) {
  if (VTsiteResolve(vt, url.c_str()) != 0) return -1;
  if (VTsiteCheckTarget(vt) != 0) return -1;
  if (access(vt.fname, needWrite ? W_OK : R_OK) != 0) {
    vt.status = VT_EFAILED;
    return -1;
  }
  step->url = url;
  step->file = vt.fname;
  step->path = vt.urlPath;
  if (needWrite) {
    if (VTsiteRefuseLocked(vt, user) != 0) return -1;
    step->locked = VTsiteLockHolder(vt, &step->holder);
  }
  return 0;
}

// Resolves and checks the target of `step`.  `vacated`: site paths whose
// documents the run has moved away before this step, so that a target
// among them is free.
int planTarget(VT &vt, const std::string &target, const char *user, int flags,
               const std::set<std::string> &vacated, Step *step) {
  if (!fitsBuffer(target)) {
    vt.status = VT_EBADARG;
    return -1;
  }
  if (VTsiteResolve(vt, target.c_str()) != 0) return -1;
  if (VTsiteCheckTarget(vt) != 0) return -1;
  if (!vt.conf->bOkToProcess(vt.fname)) {
    vt.status = VT_EEXCLUDED;
    return -1;
  }
  step->target = target;
  step->targetFile = vt.fname;
  step->targetPath = vt.urlPath;
  step->same = VTsameFile(step->file.c_str(), vt.fname);
  if (step->same) return 0;
  struct stat st;
  if (lstat(vt.fname, &st) == 0 && !vacated.count(step->targetPath)) {
    // A folder is never replaced by a document.
    if (S_ISDIR(st.st_mode) || !(flags & VT_CHANGE_FORCE)) {
      vt.status = VT_EEXISTS;
      VTsetStatusMsg(vt, step->targetPath.c_str());
      return -1;
    }
    if (VTsiteRefuseLocked(vt, user) != 0) return -1;
    step->replaces = true;
  }
  step->targetHistory = hasHistory(step->targetFile);
  return 0;
}

// Removes the file and the records of the document the last fnameFromURL()
// resolved: the body of remove() once every check has passed.
int removeResolved(VT &vt) {
  // The stores first: a store that cannot take the change (damaged, say)
  // must stop the removal before the file goes, not after.
  for (int i = 0; i < 3; ++i)
    if (vt.db->VTdbOpen(i, O_RDWR) != 0) {
      vt.status = vt.db->status;
      return -1;
    }
  if (access(vt.fname, W_OK) == 0) {
    if (!VTsiteUsesVCS(vt)) {
      if (::unlink(vt.fname) != 0) {
        vt.status = VT_EFAILED;
        return -1;
      }
    } else {
      vt.status = VTvcsRemove(vt.fname);
      if (vt.status != 0) return -1;
    }
  } else if (errno != ENOENT) {
    vt.status = VT_EFAILED;
    return -1;
  }
  // The file is gone (or was already): its records go too.
  if (vt.db->VTremove(vt.urlPath, 3) != 0) {
    vt.status = vt.db->status;
    return -1;
  }
  return 0;
}

// Carries out one planned copy (and, with `move`, the move): the copy with
// putFile(), the history, the removal of the source, the lock.  Returns
// the copy's result; for a move, also -1 when the source cannot be removed
// and `strictRemove` is set.
int carryOut(VT &vt, const Step &s, bool move, const char *user, bool strictRemove) {
  if (vt.putFile(s.target.c_str(), s.file.c_str(), nullptr, user) != 0) return -1;
  if (!move || s.same) return 0;
  if (VTsiteUsesVCS(vt) && vt.conf->bOkMimeVCS(VTsiteKind(vt, s.path.c_str()))) {
    int rc = VTvcsRename(s.file.c_str(), s.targetFile.c_str(), s.replaces && s.targetHistory);
    if (rc != VT_OK && rc != VT_ENOTFOUND) {
      vt.status = rc;
      return -1;
    }
  }
  if (vt.fnameFromURL(s.url.c_str()) != 0 || removeResolved(vt) != 0) {
    if (strictRemove) return -1;
  }
  if (s.locked) vt.db->VTupdateLock(s.targetPath.c_str(), 1, s.holder.c_str());
  recordMove(vt, s.url.c_str(), s.target.c_str());
  return 0;
}

// The edits of the planned `steps` (copies: the sources stay), planned
// before any of them is carried out: the own-link edits, and with
// VT_CHANGE_FIXLINKS in `flags` (moves only) the rewriting of the links
// that name the old places, in every document, checked against the locks
// of others than `user`.  `*moves` becomes the moves as site paths.
int planEdits(VT &vt, const std::vector<Step> &steps, bool copies, int flags, const char *user,
              std::vector<VTownLinkDoc> *own, std::string *moves) {
  VTpendingChange change;
  change.copies = copies;
  moves->clear();
  for (const Step &s : steps)
    if (!s.same) {
      change.docs.emplace_back(s.path, s.targetPath);
      if (!copies && (flags & VT_CHANGE_FIXLINKS)) *moves += s.path + ";" + s.targetPath + "\n";
    }
  if (VTplanChangeEdits(vt, change, *moves, own) != 0) return -1;
  if (!moves->empty() && VTrefuseLockedEdits(vt, *own, user) != 0) return -1;
  return 0;
}

// Plans the edits of the checked `steps` (`move`: the sources go), then in
// a dry run records the moves it would make, else carries the steps out
// and edits the links as planned.  `strictRemove` as for carryOut().
int runSteps(VT &vt, const std::vector<Step> &steps, bool move, int flags, const char *user,
             bool strictRemove) {
  std::vector<VTownLinkDoc> own;
  std::string moved;
  bool plan = !(flags & VT_CHANGE_DRYRUN) || (move && (flags & VT_CHANGE_FIXLINKS));
  if (plan && planEdits(vt, steps, !move, flags, user, &own, &moved) != 0) return -1;
  if (flags & VT_CHANGE_DRYRUN) {
    for (const Step &s : steps)
      if (move && !s.same) recordMove(vt, s.url.c_str(), s.target.c_str());
    return 0;
  }
  for (size_t i = 0; i < steps.size(); i++) {
    if (carryOut(vt, steps[i], move, user, strictRemove) != 0) return -1;
    VTimpl::report(vt, move ? "move" : "copy", i + 1, steps.size());
  }
  return VTmakeOwnLinkEdits(vt, own, user, moved);
}

}  // namespace

int VT::remove(const char *url) { return remove(url, nullptr, VT_CHANGE_FORCE); }

int VT::remove(const char *url, const char *user, int flags) {
  if (requireOpen() != 0) return -1;
  if (VTsiteCheckUser(*this, user) != 0) return -1;
  if (VTsiteResolve(*this, url) != 0) {
    if (status != VT_EBADNAME && status != VT_EFOREIGN) status = VT_EFAILED;
    return -1;
  }
  if (VTsiteCheckTarget(*this) != 0) return -1;
  struct stat st;
  bool exists = lstat(fname, &st) == 0;
  if (!exists && errno != ENOENT) {
    status = VT_EFAILED;
    return -1;
  }
  if (!exists && db->VTsearchField(urlPath, VT_F_DOCPATH) != 0) {
    status = VT_ENOTFOUND;
    return -1;
  }
  if (exists && VTsiteRefuseLocked(*this, user) != 0) return -1;
  if (!(flags & VT_CHANGE_FORCE)) {
    char *from = nullptr;
    if (db->VTget(urlPath, &from, VT_F_LINKEDFROM, 0) != 0) {
      status = db->status;  // who links here is not known: nothing is removed
      return -1;
    }
    std::string list = from ? from : "";
    free(from);
    if (list.compare(0, 5, "f330:") == 0) list.erase(0, 5);
    // A document's links to itself do not keep it.
    std::string self = std::string(urlPath) + ";";
    for (size_t at = 0; (at = list.find(self, at)) != std::string::npos;) {
      if (at == 0 || list[at - 1] == ';')
        list.erase(at, self.size());
      else
        at += self.size();
    }
    if (!list.empty()) {
      status = VT_ELINKED;
      VTsetStatusMsg(*this, list.c_str());
      return -1;
    }
  }
  if (flags & VT_CHANGE_DRYRUN) return 0;
  if (exists && VTsiteUsesVCS(*this) && user) {
    // The holder's own lock goes with the document: a history left locked
    // would keep the name from everyone else.
    std::string holder;
    if (VTsiteLockHolder(*this, &holder) && holder == user) VTvcsLock(fname, 0, user);
  }
  return removeResolved(*this);
}

int VT::rename(const char *url, const char *newUrl) { return rename(url, newUrl, nullptr, 0); }

int VT::rename(const char *url, const char *newUrl, const char *user, int flags) {
  if (requireOpen() != 0) return -1;
  if (!url || strlen(url) < 2 || !newUrl || !*newUrl) {
    status = VT_EBADARG;
    return -1;
  }
  if (VTsiteCheckUser(*this, user) != 0) return -1;
  if (url[strlen(url) - 1] == '/') return copyDir(url, newUrl, 1, user, flags);
  Step s;
  if (planSource(*this, url, user, true, &s) != 0) return -1;
  if (planTarget(*this, newUrl, user, flags, {}, &s) != 0) return -1;
  if (s.same) return 0;  // the old file under another spelling
  return runSteps(*this, {s}, true, flags, user, true);
}

int VT::mv(const char *url, const char *dest, int depth) {
  return mv(url, dest, depth, nullptr, 0);
}

int VT::mv(const char *url, const char *dest, int depth, const char *user, int flags) {
  if (requireOpen() != 0) return -1;
  if (VTsiteCheckUser(*this, user) != 0) return -1;
  Step s;
  if (!dest || !url || planSource(*this, url, user, true, &s) != 0) {
    if (status != VT_EBADNAME && status != VT_EOUTSIDE && status != VT_ELOCKED &&
        status != VT_EFOREIGN)
      status = VT_EFAILED;
    return -1;
  }
  if (depth < 0 || depth > 1024 || !*dest) {
    status = VT_EBADARG;
    return -1;
  }
  std::string target(dest);
  if (target.back() != '/') target += '/';

  // The document's path below the document root, without its first `depth`
  // "/"-separated steps.
  size_t rootLen = conf->docRoot.length();
  std::string path = s.file.size() > rootLen ? s.file.substr(rootLen) : std::string();
  size_t pos = 0;
  for (int slashes = 0; slashes < depth && pos < path.size(); ++pos)
    if (path[pos] == '/') ++slashes;
  if (pos >= path.size()) {
    status = VT_EBADARG;
    return -1;
  }
  // Depth 0 keeps the path's own leading "/"; one "/" between the folder
  // and the path is enough, and a site path with "//" would be a second key
  // for the same file.
  if (path[pos] == '/') ++pos;
  target += path.substr(pos);
  if (planTarget(*this, target, user, flags, {}, &s) != 0) return -1;
  if (s.same) return 0;  // moved onto itself
  return runSteps(*this, {s}, true, flags, user, false);
}

int VT::copyDir(const char *url, const char *dest, short move) {
  return copyDir(url, dest, move, nullptr, 0);
}

int VT::copyDir(const char *url, const char *dest, short move, const char *user, int flags) {
  if (requireOpen() != 0) return -1;
  if (!url || !*url || !dest || !*dest) {
    status = VT_EBADARG;
    return -1;
  }
  if (VTsiteCheckUser(*this, user) != 0) return -1;
  // The list is a snapshot: documents made by the copy are not in it, so a
  // copy into the folder's own subfolder ends, each document copied once.
  std::vector<std::string> list;
  if (!VTsiteDocList(*this, url, &list)) {
    status = VT_EFAILED;
    return -1;
  }

  // When one folder lies inside the other, a target can be another
  // document of the list.  Taking the longer paths first when the targets
  // are longer (and the shorter first when they are shorter) moves every
  // such document away before anything is put in its place.
  size_t urlLen = strlen(url), destLen = strlen(dest);
  if (destLen > urlLen && strncmp(dest, url, urlLen) == 0) {
    std::stable_sort(list.begin(), list.end(), [](const std::string &a, const std::string &b) {
      return a.size() > b.size();
    });
  } else if (destLen < urlLen && strncmp(url, dest, destLen) == 0) {
    std::stable_sort(list.begin(), list.end(), [](const std::string &a, const std::string &b) {
      return a.size() < b.size();
    });
  }

  // The plan: every document is checked before the first one is copied.
  std::vector<Step> steps;
  std::set<std::string> vacated;
  for (const std::string &line : list) {
    if (fnameFromURL(line.c_str()) != 0 || access(fname, R_OK) != 0) continue;
    Step s;
    if (planSource(*this, line, user, move != 0, &s) != 0) return -1;
    std::string target = std::string(dest) + line.substr(std::min(urlLen, line.size()));
    if (planTarget(*this, target, user, flags, vacated, &s) != 0) return -1;
    if (move && !s.same) vacated.insert(s.path);
    steps.push_back(s);
  }
  // The copies' relative links are to name what the originals' named.
  return runSteps(*this, steps, move != 0, flags, user, false);
}
