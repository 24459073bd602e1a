// Recording many documents of a site at once, with their reading and
// analysis spread over worker threads.
//
// VTrecordFiles() records documents from their own files in a given order,
// as calling VT::putFile() for each in turn does, with the same records in
// the same stores written in the same order: the stores, listings and link
// views come out byte for byte as when one thread records them.  Worker
// threads only read files and analyse them (VTanalyseFile(), which touches
// no site object); everything that touches the site object and its
// database runs on the calling thread, which owns them; with more than one
// thread, each store's writes are made by a thread of that store alone,
// in the order the calling thread gives them.  This is the only place
// where the library starts threads, and only when asked for more than
// one: here, and for reading two stores at once
// (VTwalkDocumentsAndStates()).
#ifndef VANTORA_VTRECORDFILES_H
#define VANTORA_VTRECORDFILES_H

#include <cstddef>
#include <functional>
#include <vector>

class VT;

// The number of threads that "one per core" means on this machine (at
// least 1).
int VTcoreCount();

// Records the documents `paths` (site paths such as "/dir/a.html", each
// valid and unchanged during the call) of the open site `vt` from their
// files below its document root, in the order
// given: for each i, calls before(i) (may be null) on the calling thread;
// when that returns true, records the document as
//   vt.putFile(paths[i], documentRoot + paths[i], msg, nullptr)
// would, and calls after(i, result) (may be null) with putFile()'s result,
// vt's status telling why on failure.  With more than one thread, after(i)
// may come once before() of a few later documents has been called (when
// the document's records have been written); the calls of each stay in
// the order of i.  When before(i) returns false the
// document is left alone and after() is not called for it.
//
// `threads` worker threads (0: VTcoreCount(); 1: none, everything on the
// calling thread) read and analyse documents ahead of the one being
// recorded, at most a few per thread ahead, so memory stays flat whatever
// the number of documents.  The callbacks and every use of `vt` happen on
// the calling thread; the caller must not use `vt` from elsewhere
// meanwhile.  Returns 0, or -1 with status VT_EBADARG when `vt` has no
// document root.
int VTrecordFiles(VT &vt, const std::vector<const char *> &paths, const char *msg, int threads,
                  const std::function<bool(size_t)> &before,
                  const std::function<void(size_t, int)> &after);

// What a worker found out about a document's file shortly before its
// recording, for a caller that would otherwise ask the file system itself
// on the recording thread.
struct VTfileSeen {
  int lstatError;   // errno of lstat() of the file (ENOENT: it is gone); 0 when it exists
  int accessError;  // errno of access() for reading; 0 when the file is readable
};

// VTrecordFiles() with before(i, seen) given what the worker found out
// about the file of paths[i].
int VTrecordFiles(VT &vt, const std::vector<const char *> &paths, const char *msg, int threads,
                  const std::function<bool(size_t, const VTfileSeen &)> &before,
                  const std::function<void(size_t, int)> &after);

// Walks the document store and the state store of the open site `vt` at
// the same time, the state store on a thread of its own (`threads` > 1;
// with 1 both walks run on the calling thread, one after the other):
// calls onDoc(path, record) for every non-empty document record and
// onState(path, record) for every non-empty state record, each in its
// store's order.  What record --changed compares with the tree, read in
// about the time of the longer walk.  onDoc runs on the calling thread and
// onState on the other, at the same time, so they must not share
// anything unguarded; the texts are valid during the call only.  The
// caller must not use `vt` from elsewhere meanwhile.  Unless the client
// chose a cache (VTdb::VTsetCacheSize), the two stores keep the small
// caches of bulk recording from then on (memory only).  Returns 0, or -1
// with vt's status set: the status of opening a store, or VT_EDBDAMAGED
// when a walk was cut short by a damaged store.
int VTwalkDocumentsAndStates(
    VT &vt, int threads, const std::function<void(const char *path, const char *doc)> &onDoc,
    const std::function<void(const char *path, const char *state)> &onState);

#endif
