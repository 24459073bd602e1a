// VTdb: whole-site questions answered in sequential passes over the stores
// (the broken local links of every document, the documents that no chain of
// links from the home page reaches).  Asking the stores one record at a
// time costs a lookup per link, most of them misses of the stores' caches
// on a big site; walking each store once from start to end reads every
// page of its file once, in file order.  What must be remembered between
// the passes (the recorded paths, the links) is kept in a compact path
// table (VTpathTable.h).
//
// Locking: the stores used are opened read-write in store order before any
// walk begins and stay open (VTdb.h).
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "VTdb.h"
#include "VTdbPriv.h"
#include "VTpathTable.h"
#include "VTrecordFormat.h"
#include "VTstatus.h"

namespace {

// Calls f(link) for each non-empty link of the local-links field (310) of
// the link record `value`, in order.
template <class F>
void eachLocalLink(const char *value, std::string *scratch, F f) {
  if (!VTrecField(value, VT_F_LOCALLINKS, scratch)) return;
  VTrecForEachEntry(*scratch, f);
}

}  // namespace

int VTdb::VTbrokenLinks(
    const std::function<void(const char *path, const std::vector<std::string> &broken)> &fn) {
  if (VTdbOpen(0, O_RDWR) == -1 || VTdbOpen(2, O_RDWR) == -1) return -1;
  status = VT_OK;
  // The paths that have a document record (a non-empty one, as for
  // VTsearchField with field 110), and which of them are HTML or VRML.
  VTpathTable recorded;
  std::vector<bool> hyper, done;
  std::string type;
  VTdbWalk(dbs[0], 0, [&](const char *key, const char *value) {
    if (*value == '\0') return true;
    uint32_t id = recorded.intern(key);
    if (id < hyper.size()) return true;
    if (!VTrecField(value, VT_F_MIMETYPE, &type)) type.clear();
    hyper.push_back(type.find("html") != std::string::npos ||
                    type.find("vrml") != std::string::npos);
    return true;
  });
  done.assign(hyper.size(), false);
  std::string field;
  std::vector<std::string> broken;
  VTdbWalk(dbs[2], 0, [&](const char *key, const char *value) {
    uint32_t id = recorded.find(key);
    if (id == VTpathTable::kNone || !hyper[id]) return true;
    done[id] = true;
    broken.clear();
    eachLocalLink(value, &field, [&](std::string_view link) {
      if (recorded.find(link) == VTpathTable::kNone) broken.emplace_back(link);
    });
    fn(key, broken);
    return true;
  });
  broken.clear();
  for (uint32_t id = 0; id < hyper.size(); ++id)
    if (hyper[id] && !done[id]) fn(std::string(recorded.path(id)).c_str(), broken);
  return 0;
}

int VTdb::VTfindOrphans(const std::vector<std::string> &homes,
                        const std::function<void(const char *path)> &fn) {
  if (VTdbOpen(0, O_RDWR) == -1 || VTdbOpen(2, O_RDWR) == -1) return -1;
  status = VT_OK;
  // Pass 1: every document path, numbered in store order.
  VTpathTable paths;
  VTdbWalk(dbs[0], 1, [&](const char *key, const char *) {
    paths.intern(key);
    return true;
  });
  const uint32_t docs = paths.size();
  uint32_t start = VTpathTable::kNone;
  static const std::vector<std::string> kDefaults = {"/index.html", "/home.html", "/welcome.html"};
  for (const std::string &h : homes.empty() ? kDefaults : homes) {
    start = paths.find(h);
    if (start != VTpathTable::kNone) break;
  }
  if (start == VTpathTable::kNone) {
    for (uint32_t i = 0; i < docs; ++i) fn(std::string(paths.path(i)).c_str());
    return 0;
  }

  // Pass 2: the local links of every link record, by path number, in the
  // form of one array of targets and the range of each page in it.
  std::string field;
  std::vector<uint32_t> targets;
  std::vector<std::pair<uint32_t, uint64_t>> pages;  // page, first target
  VTdbWalk(dbs[2], 0, [&](const char *key, const char *value) {
    uint32_t page = paths.intern(key);
    pages.emplace_back(page, targets.size());
    eachLocalLink(value, &field,
                  [&](std::string_view link) { targets.push_back(paths.intern(link)); });
    return true;
  });
  // The link store is walked in key order, so a page's range is found by
  // its position in `pages`; look it up through its number.
  std::vector<uint32_t> rangeOf(paths.size(), UINT32_MAX);
  for (uint32_t i = 0; i < pages.size(); ++i) rangeOf[pages[i].first] = i;

  // Follow the links from the home page; a page is followed when its media
  // type is HTML or VRML, as in the link view.
  std::vector<signed char> hyper(paths.size(), -1);
  std::vector<bool> reached(paths.size(), false);
  std::vector<uint32_t> queue{start};
  reached[start] = true;
  while (!queue.empty()) {
    uint32_t page = queue.back();
    queue.pop_back();
    uint32_t r = rangeOf[page];
    if (r == UINT32_MAX) continue;  // no link record: nothing to follow
    uint64_t end = r + 1 < pages.size() ? pages[r + 1].second : targets.size();
    for (uint64_t k = pages[r].second; k < end; ++k) {
      uint32_t t = targets[k];
      if (reached[t]) continue;
      reached[t] = true;
      if (hyper[t] < 0) {
        const char *type = VTgetMime(std::string(paths.path(t)).c_str());
        hyper[t] = type != nullptr && (strstr(type, "html") || strstr(type, "vrml")) ? 1 : 0;
      }
      if (hyper[t] == 1) queue.push_back(t);
    }
  }
  for (uint32_t i = 0; i < docs; ++i)
    if (!reached[i]) fn(std::string(paths.path(i)).c_str());
  return 0;
}

int VTdb::VTeachDocument(
    const std::function<void(const char *path, const char *doc, const char *state)> &fn) {
  if (VTdbOpen(0, O_RDWR) == -1 || VTdbOpen(1, O_RDWR) == -1) return -1;
  status = VT_OK;
  // Pass 1: every state record, by path number.
  VTpathTable paths;
  std::string states;
  std::vector<uint64_t> stateAt;  // state of path i: states[stateAt[i], stateAt[i+1])
  stateAt.push_back(0);
  VTdbWalk(dbs[1], 0, [&](const char *key, const char *value) {
    if (paths.intern(key) + 1 < stateAt.size()) return true;
    states.append(value);
    stateAt.push_back(states.size());
    return true;
  });
  // Pass 2: the document records, each with its state record.
  std::string state;
  VTdbWalk(dbs[0], 0, [&](const char *key, const char *value) {
    if (*value == '\0') return true;
    uint32_t id = paths.find(key);
    if (id == VTpathTable::kNone)
      state.clear();
    else
      state.assign(states, stateAt[id], stateAt[id + 1] - stateAt[id]);
    fn(key, value, state.c_str());
    return true;
  });
  return 0;
}

int VTdb::VTupdateAllStates() {
  if (VTdbOpen(0, O_RDWR) == -1 || VTdbOpen(1, O_RDWR) == -1 || VTdbOpen(2, O_RDWR) == -1)
    return -1;
  status = VT_OK;
  // Pass 1: the paths with a (non-empty) document record.
  VTpathTable recorded;
  VTdbWalk(dbs[0], 0, [&](const char *key, const char *value) {
    if (*value != '\0') recorded.intern(key);
    return true;
  });
  // Pass 2: the pages with local links, in the link store's order, and
  // whether all their targets are recorded.  The targets are read from the
  // record's text after the tag of field 310 as the check of one page reads
  // them (VTrecForEachTarget).
  const std::string tag = VTrecTag(VT_F_LOCALLINKS);
  VTpathTable pages;
  std::vector<bool> allFound;
  VTdbWalk(dbs[2], 0, [&](const char *key, const char *value) {
    const char *at = VTrecFindTag(value, tag);
    if (at == nullptr) return true;
    at += tag.size();
    if (*at == '\0' || *at == '\n') return true;  // no local links
    bool found = true;
    VTrecForEachTarget(std::string(at), [&](const std::string &target) {
      found = recorded.find(target) != VTpathTable::kNone;
      return found;
    });
    if (pages.intern(key) == allFound.size()) allFound.push_back(found);
    return true;
  });
  // Pass 3: the state records of those pages, keeping only the ones whose
  // links digit changes.
  std::vector<bool> hasState(pages.size(), false);
  std::vector<std::pair<uint32_t, std::string>> changed;
  VTdbWalk(dbs[1], 0, [&](const char *key, const char *value) {
    uint32_t id = pages.find(key);
    if (id == VTpathTable::kNone) return true;
    std::string record = value;
    if (!VTrecHasDigits(record)) return true;  // made afresh below
    hasState[id] = true;
    if (record[VTrecLinksDigitAt] == (allFound[id] ? '1' : '0')) return true;
    VTrecSetLinksDigit(&record, allFound[id] ? 1 : 0);
    changed.emplace_back(id, std::move(record));
    return true;
  });
  for (uint32_t id = 0; id < pages.size(); ++id) {
    if (hasState[id]) continue;
    char now[32];
    snprintf(now, sizeof now, "%ld", static_cast<long>(time(nullptr)));
    changed.emplace_back(id, VTrecStateNoHolder(allFound[id] ? 1 : 0, 0, now));
  }
  // Written in the link store's order, as the check of one page at a time
  // writes them.
  std::sort(changed.begin(), changed.end(),
            [](const std::pair<uint32_t, std::string> &x,
               const std::pair<uint32_t, std::string> &y) { return x.first < y.first; });
  for (const auto &c : changed)
    VTadd(std::string(pages.path(c.first)).c_str(), c.second.c_str(), 1);
  VTsync(1);
  status = VT_OK;
  return 0;
}
