// The site object's file operations: removing, renaming and moving
// documents, and copying or moving whole folders.  Copies are made with
// putFile(), so they pass the same checks and updates as a client's save;
// every move is recorded as a line "old;new\n" in `moves`, the input of
// link rewriting (sed).
//
// Names: targets are limited to VT_PATH_BUFSIZE - 1 bytes; a longer one is
// refused with 206 before anything is touched.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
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

}  // namespace

int VT::remove(const char *url) {
  if (requireOpen() != 0) return -1;
  bool resolved = fnameFromURL(url) == 0;
  if (!resolved) {
    status = VT_EFAILED;
    return -1;
  }
  if (access(fname, W_OK) == 0) {
    if (!VTsiteUsesVCS(*this)) {
      if (::unlink(fname) != 0) {
        status = VT_EFAILED;
        return -1;
      }
    } else {
      status = VTvcsRemove(fname);
      if (status != 0) return -1;
    }
  } else if (errno != ENOENT) {
    status = VT_EFAILED;
    return -1;
  }
  // The file is gone (or was already): its records go too.
  if (db->VTremove(urlPath, 3) != 0) {
    status = db->status;
    return -1;
  }
  return 0;
}

int VT::rename(const char *url, const char *newUrl) {
  if (requireOpen() != 0) return -1;
  if (!url || strlen(url) < 2 || !newUrl || !*newUrl) {
    status = VT_EBADARG;
    return -1;
  }
  if (url[strlen(url) - 1] == '/') return copyDir(url, newUrl, 1);
  if (fnameFromURL(url) != 0 || access(fname, W_OK) != 0) {
    status = VT_EFAILED;
    return -1;
  }
  std::string oldFile(fname);
  if (putFile(newUrl, oldFile.c_str(), nullptr, nullptr) != 0) return -1;
  // A new name that is the old file under another spelling: the copy was
  // the document itself, and removing the "old" one would lose it.
  if (VTsameFile(oldFile.c_str(), fname)) return 0;
  if (remove(url) != 0) return -1;
  recordMove(*this, url, newUrl);
  return 0;
}

int VT::mv(const char *url, const char *dest, int depth) {
  if (requireOpen() != 0) return -1;
  if (!dest || fnameFromURL(url) != 0 || access(fname, W_OK) != 0) {
    status = VT_EFAILED;
    return -1;
  }
  if (depth < 0 || depth > 1024) {
    status = VT_EBADARG;
    return -1;
  }
  std::string oldFile(fname), oldPath(urlPath);
  std::string target(dest);
  if (target.empty() || target.back() != '/') target += '/';

  // The document's path below the document root, without its first `depth`
  // "/"-separated steps.
  size_t rootLen = conf->docRoot.length();
  std::string path = oldFile.size() > rootLen ? oldFile.substr(rootLen) : std::string();
  size_t pos = 0;
  for (int slashes = 0; slashes < depth && pos < path.size(); ++pos)
    if (path[pos] == '/') ++slashes;
  if (pos >= path.size()) {
    status = VT_EBADARG;
    return -1;
  }
  target += path.substr(pos);
  if (!fitsBuffer(target)) {
    status = VT_EBADARG;
    return -1;
  }

  int result = putFile(target.c_str(), oldFile.c_str(), nullptr, nullptr);
  if (result == 0) {
    if (VTsameFile(oldFile.c_str(), fname)) return 0;  // moved onto itself
    if (VTsiteUsesVCS(*this) && conf->bOkMimeVCS(VTsiteKind(*this, oldPath.c_str()))) {
      std::string newFile(fname);
      VTvcsMove(oldFile.c_str(), newFile.c_str());
    }
    remove(url);
    recordMove(*this, url, target.c_str());
  }
  return result;
}

int VT::copyDir(const char *url, const char *dest, short move) {
  if (requireOpen() != 0) return -1;
  if (!url || !*url || !dest || !*dest) {
    status = VT_EBADARG;
    return -1;
  }
  char *listText = nullptr;
  if (getList(&listText, url) != 0) {
    status = VT_EFAILED;
    return -1;
  }
  // The list is a snapshot: documents made by the copy are not in it, so a
  // copy into the folder's own subfolder ends, each document copied once.
  std::vector<std::string> list;
  for (const char *p = listText; p && *p;) {
    const char *nl = strchr(p, '\n');
    size_t n = nl ? static_cast<size_t>(nl - p) : strlen(p);
    if (n) list.emplace_back(p, n);
    p += n + (nl ? 1 : 0);
  }
  free(listText);

  // When one folder lies inside the other, a target can be another
  // document of the list.  Taking the longer paths first when the targets
  // are longer (and the shorter first when they are shorter) copies every
  // such document away before anything is copied over it.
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

  for (const std::string &line : list) {
    if (fnameFromURL(line.c_str()) != 0 || access(fname, R_OK) != 0) continue;
    std::string src(fname);
    std::string target = std::string(dest) + line.substr(std::min(urlLen, line.size()));
    if (!fitsBuffer(target)) {
      status = VT_EBADARG;
      return -1;
    }
    if (putFile(target.c_str(), src.c_str(), nullptr, nullptr) != 0) return -1;
    if (move && !VTsameFile(src.c_str(), fname)) {
      remove(line.c_str());
      recordMove(*this, line.c_str(), target.c_str());
    }
  }
  return 0;
}
