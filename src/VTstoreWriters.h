// Writer threads for the three stores of a site database during bulk
// recording: one thread per store file, each writing its own store's
// records in the order they were given.
//
// Why.  On a big site most of the recording thread's time goes into the
// writes of the two hash stores, whose records land on pages all over
// their files.  The three stores are separate files with separate Berkeley
// DB handles, so each can be written by a thread of its own while the
// recording thread goes on with the next document.  Each store still
// receives exactly the writes that it would receive from one thread, in
// the same order, so every file ends up the same: the same records and the
// same order of records in its buckets.
//
// How it meets the database.  While a VTstoreWriters is attached to a VTdb
// (VTdbImpl's writers), VTdb::VTadd hands its writes and the removal of
// records a document no longer has to the writers instead of making them.
// Everything else that touches a store goes through VTdb::VTdbOpen,
// VTclose or VTsync, which first wait until the store's writer has done
// all that it was given (drain()), so a reader always sees every write
// made before it, and no store handle is ever used by two threads at once.
// Closing a store, opening one afresh or destroying the database detaches
// the writers first (detach()): the database then writes for itself.
//
// Failures.  A write that fails is remembered with the document it
// belonged to (the tag given with setDocument()); the recording asks for
// it with failed() once that document's writes are done (reached()), and
// reports the document as failed then.
//
// Private to the library.  One VTstoreWriters is used by one calling
// thread (the one that owns the database); its writer threads touch only
// their own store.
#ifndef VT_STORE_WRITERS_H
#define VT_STORE_WRITERS_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class VTdb;
class DBapi;

class VTstoreWriters {
 public:
  // How far the writes given so far reach: for each store, the number of
  // writes given to it.
  struct Mark {
    uint64_t given[3] = {0, 0, 0};
  };

  // Starts a writer thread for each store of `db` and attaches them to it.
  // Requires: all three stores of `db` are open for writing and stay so
  // until the writers are destroyed; no writers are attached to `db`.
  explicit VTstoreWriters(VTdb &db);
  // detach(), unless that was done.
  ~VTstoreWriters();

  // Waits until every write given has been made, stops the writer threads
  // and detaches them from the database, which makes its writes itself
  // from then on.  The database calls it too when it is destroyed or made
  // afresh while writers are attached.  mark(), reached(), waitFor() and
  // failed() keep answering for the writes given before.
  void detach();

  VTstoreWriters(const VTstoreWriters &) = delete;
  VTstoreWriters &operator=(const VTstoreWriters &) = delete;

  // The document that the writes given from now on belong to.
  void setDocument(size_t tag) { tag_ = tag; }

  // Gives store `which` (0, 1 or 2) the write of `data` under `key`, to be
  // made after the writes given to it before.  Copies both texts.  Waits
  // while the store has many writes waiting, so memory stays bounded.
  void put(int which, const char *key, const char *data);
  // Gives store `which` the removal of the record of `key`, when it has
  // one.  A failed removal is not a failure (as VTdb::VTadd ignores it).
  void dropIfThere(int which, const char *key);

  // Waits until store `which` has made every write given to it (which
  // outside 0..2: every store).
  void drain(int which);

  // The writes given up to now.
  Mark mark() const;
  // Whether every write up to `m` has been made.
  bool reached(const Mark &m) const;
  // Waits until every write up to `m` has been made.
  void waitFor(const Mark &m);
  // Whether a write of the document `tag` failed.  Asked in increasing
  // order of tags, each once its writes are done (reached()); the answers
  // for earlier tags are forgotten.
  bool failed(size_t tag);

 private:
  struct Op {
    std::string key;
    std::string data;
    bool drop;  // remove key's record when there is one; else put data
    size_t tag;
  };
  struct Writer {
    DBapi *store = nullptr;
    std::mutex mu;
    std::condition_variable wake;  // work given, or stop
    std::condition_variable done;  // work made
    std::deque<Op> queue;
    bool waiting = false;  // the thread waits for work
    bool stop = false;
    uint64_t given = 0;             // writes given (calling thread only)
    std::atomic<uint64_t> made{0};  // writes made
    std::deque<size_t> failedTags;  // documents with a failed write, in order (under mu)
    std::thread thread;
  };

  void give(int which, Op op);
  static void run(Writer *w);

  VTdb *db_;  // null once detached
  size_t tag_ = 0;
  Writer writers_[3];
};

#endif
