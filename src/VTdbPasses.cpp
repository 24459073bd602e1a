// VTdb: whole-site questions answered in sequential passes over the stores
// (every document with its state record, the links digit of every state
// record).  Asking the stores one record at a time costs a lookup per link, most of them misses of the stores' caches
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
#include "VTdbImpl.h"
#include "VTdbPriv.h"
#include "VTpathTable.h"
#include "VTrecordFormat.h"
#include "VTstatus.h"

int VTdb::VTeachDocument(
    const std::function<void(const char *path, const char *doc, const char *state)> &fn) {
  if (VTdbOpen(0, O_RDWR) == -1 || VTdbOpen(1, O_RDWR) == -1) return -1;
  status = VT_OK;
  // Pass 1: every state record, by path number.
  VTpathTable paths;
  std::string states;
  std::vector<uint64_t> stateAt;  // state of path i: states[stateAt[i], stateAt[i+1])
  stateAt.push_back(0);
  bool walked = VTdbWalk(dbs[1], 0, [&](const char *key, const char *value) {
    if (paths.intern(key) + 1 < stateAt.size()) return true;
    states.append(value);
    stateAt.push_back(states.size());
    return true;
  });
  if (!walked) return VTdbCutWalk(&status);
  // Pass 2: the document records, each with its state record.
  std::string state;
  walked = VTdbWalk(dbs[0], 0, [&](const char *key, const char *value) {
    if (*value == '\0') return true;
    uint32_t id = paths.find(key);
    if (id == VTpathTable::kNone)
      state.clear();
    else
      state.assign(states, stateAt[id], stateAt[id + 1] - stateAt[id]);
    fn(key, value, state.c_str());
    return true;
  });
  if (!walked) return VTdbCutWalk(&status);
  return 0;
}

int VTdb::VTupdateAllStates() {
  if (VTdbOpen(0, O_RDWR) == -1 || VTdbOpen(1, O_RDWR) == -1 || VTdbOpen(2, O_RDWR) == -1)
    return -1;
  status = VT_OK;
  if (VTdbImpl::of(*this).statesSettled) {
    // Nothing has been written since the digits were settled.
    VTsync(1);
    status = VT_OK;
    return 0;
  }
  // Pass 1: the paths with a (non-empty) document record.
  VTpathTable recorded;
  bool walked = VTdbWalk(dbs[0], 0, [&](const char *key, const char *value) {
    if (*value != '\0') recorded.intern(key);
    return true;
  });
  if (!walked) return VTdbCutWalk(&status);
  // Pass 2: the pages with local links, in the link store's order, and
  // whether all their targets are recorded.  The targets are read from the
  // record's text after the tag of field 310 as the check of one page reads
  // them (VTrecForEachLocalTarget).
  VTpathTable pages;
  std::vector<bool> allFound;
  walked = VTdbWalk(dbs[2], 0, [&](const char *key, const char *value) {
    bool found = true;
    bool any = VTrecForEachLocalTarget(value, [&](const std::string &target) {
      found = recorded.find(target) != VTpathTable::kNone;
      return found;
    });
    if (!any) return true;  // no local links
    if (pages.intern(key) == allFound.size()) allFound.push_back(found);
    return true;
  });
  if (!walked) return VTdbCutWalk(&status);
  // Pass 3: the state records of those pages, keeping only the ones whose
  // links digit changes.
  std::vector<bool> hasState(pages.size(), false);
  std::vector<std::pair<uint32_t, std::string>> changed;
  walked = VTdbWalk(dbs[1], 0, [&](const char *key, const char *value) {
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
  if (!walked) return VTdbCutWalk(&status);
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
