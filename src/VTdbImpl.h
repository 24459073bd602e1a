// The implementation state of a VTdb that its public class does not show:
// the link view's visited set and working state, the store cache size and
// whether the link states are known to be settled, and the stores'
// access-method parameters.
// Clients compile against the fixed members of VTdb only; the library
// reaches this state through VTdbImpl::of().
//
// Private to the library.  One per VTdb, made by its constructor and
// destroyed with it.
#ifndef VT_DB_IMPL_H
#define VT_DB_IMPL_H

#include <string>
#include <unordered_set>

#include "VTconf.h"
#include "VTdb.h"

struct VTlvState;
class VTstoreWriters;

struct VTdbImpl {
  // The visited set of the link view for calls of VTwalkHyperTree and
  // VTaddOrphan made outside a view: every page already placed or queued
  // for expansion.  A view keeps its own visited set in the flags of its
  // paths and empties this one when it begins and ends.
  std::unordered_set<std::string> lvVisited;
  // The working state of the view being built, so that VTwalkHyperTree and
  // VTaddOrphan called during it work on its list; null between views.
  VTlvState *lvState = nullptr;
  // The most nodes the latest view held at once: a view writes its final
  // nodes as it goes.  For tests and benchmarks.
  size_t lvPeakNodes = 0;
  // Bytes of cache per store for the stores opened from now on; 0: the
  // default.
  unsigned long cacheSize = 0;
  // The cache of one store, when a job chose one for it (bulk recording,
  // VTrecordFiles.cpp; a whole-site link view); 0: cacheSize.
  unsigned long storeCache[3] = {0, 0, 0};
  // The cache for walks and scattered single lookups: the one a store
  // opened read-only gets when no one chose one (VTdb.cpp says why).
  static constexpr unsigned long kWalkCache = 64UL << 10;
  // Page size of a link store this object makes (VTdb's three-argument
  // constructor); the site's LinkPages setting.
  unsigned int linkPageSize = VT_LINK_PAGES_USUAL;
  // Every links digit in the state store is known to agree with the link
  // and document stores (bulk recording of a new database settled them,
  // VTrecordFiles.cpp), so the pass over all link states has nothing to
  // do.  Every write through the record operations (VTdbRecords.cpp)
  // clears it.
  bool statesSettled = false;
  // The writer threads that make the stores' writes during bulk recording
  // (VTstoreWriters.h), or null: the writes are made at once.
  VTstoreWriters *writers = nullptr;
  // The access-method parameters of the three stores, filled in at each
  // open.  Each database object has its own, so that objects opening
  // stores on different threads do not write the same records.
  struct OpenInfo {
    HASHINFO docStore;
    HASHINFO stateStore;
    BTREEINFO linkStore;
  } openInfo = {};

  // The state of `db`.
  static VTdbImpl &of(VTdb &db) { return *db.impl_; }
  static const VTdbImpl &of(const VTdb &db) { return *db.impl_; }
};

#endif
