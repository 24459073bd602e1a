// RyDictionary.h: the hash table of the foundation library.
//
// Keys and values have fixed byte sizes and live together in one block per
// entry (RyDictBucket); entries hang in chains from a fixed number of buckets
// chosen at construction (the table never grows or rehashes).  Everything
// type-specific goes through the virtual hooks; RyStrDictionary is the
// concrete dictionary from RyStr to RyStr.
//
// Iterators register with their dictionary so that removing the entry an
// iterator stands on moves the iterator on instead of leaving it dangling:
// the next ++ then stays on the entry that followed, so no entry is skipped
// or visited twice.  Emptying or destroying a dictionary detaches its
// iterators, so an iterator may outlive its dictionary (it then reads null).
//
// Walk order: bucket by bucket, each chain from its head (newest first).
// No process-wide state; not for use from two threads at once.
#ifndef RY_DICTIONARY_H
#define RY_DICTIONARY_H

#include <stdint.h>

#include "RyArray.h"

class RyDictIter;

// One entry of a chain.
class RyDictBucket {
 public:
  char *storage;       // keysize + valuesize bytes: the key, then the value; owned
  RyDictBucket *next;  // the next entry of the chain, or null

  // An entry with a fresh uninitialised block of `bytes` bytes.
  explicit RyDictBucket(unsigned int bytes);
  // Releases the block (the key and value must be destroyed already).
  ~RyDictBucket();
  RyDictBucket(const RyDictBucket &) = delete;
  RyDictBucket &operator=(const RyDictBucket &) = delete;
};

// An array of chain heads; new slots are null.
class RyDictBuckets : public RyArray {
 public:
  RyDictBuckets();
  explicit RyDictBuckets(unsigned int n);
  ~RyDictBuckets() override;
  RyDictBuckets(const RyDictBuckets &) = delete;

  const char *className() override;                            // "ARRAY"
  void createElements(void *at, unsigned int bytes) override;  // zero bytes

  // Requires: index < length() (checked as "index*sizeof(RyDictBucket*) < num").
  RyDictBucket *&operator[](unsigned int index) const {
    RyAssert(index*sizeof(RyDictBucket*) < num);
    return *reinterpret_cast<RyDictBucket **>(at(index));
  }
};

// An array of iterator pointers; new slots are null.
class RyDictIters : public RyArray {
 public:
  RyDictIters();
  ~RyDictIters() override;
  RyDictIters(const RyDictIters &) = delete;

  const char *className() override;                            // "ARRAY"
  void createElements(void *at, unsigned int bytes) override;  // zero bytes

  // Requires: index < length() (checked as "index*sizeof(RyDictIter*) < num").
  RyDictIter *&operator[](unsigned int index) const {
    RyAssert(index*sizeof(RyDictIter*) < num);
    return *reinterpret_cast<RyDictIter **>(at(index));
  }
};

class RyDictionary {
 public:
  unsigned int count;      // number of entries
  unsigned int keysize;    // size of a key in bytes
  unsigned int valuesize;  // size of a value in bytes
  RyDictBuckets buckets;   // the chains, one head per bucket
  RyDictIters iters;       // the iterators currently walking this dictionary

  // An empty dictionary with `nbuckets` buckets; 0 means 31.
  RyDictionary(unsigned int keysize, unsigned int valuesize, unsigned int nbuckets);
  RyDictionary(const RyDictionary &) = delete;

  // ---- Hooks, in this order in the virtual table -----------------------

  // The class name.
  virtual const char *className() = 0;
  // Releases the arrays and any entry blocks left, and detaches iterators.
  // Derived destructors empty the dictionary first (cleanup), so that keys
  // and values are destroyed by their own hooks.
  virtual ~RyDictionary();
  // Replaces an existing entry's value (destroyValue, then copyValue) or
  // adds a new entry (copyKey, copyValue).  The dictionary copies *key and
  // *value; the caller keeps its own.
  virtual void addInternal(const void *key, const void *value);
  // The hash of *key.  The body given here XORs the key's whole 4-byte words
  // (0 for a key shorter than 4 bytes).
  virtual unsigned int hashKey(const void *key) = 0;
  // 0 when *a equals *b.
  virtual int compareKeys(const void *a, const void *b) = 0;
  // Makes a copy of the key *from in raw storage at `to`.
  virtual void copyKey(const void *from, void *to) = 0;
  // Destroys the key at `key`; nothing here.
  virtual void destroyKey(void *key);
  // Makes a copy of the value *from in raw storage at `to`.
  virtual void copyValue(const void *from, void *to) = 0;
  // Destroys the value at `value`; nothing here.
  virtual void destroyValue(void *value);
  // Makes a default value in raw storage at `to`.
  virtual void createValue(void *to) = 0;

  // ---- Operations -----------------------------------------------------

  unsigned int getKeySize() const { return keysize; }
  unsigned int getValueSize() const { return valuesize; }
  unsigned int getCount() const { return count; }

  // Destroys every entry and empties every bucket (count 0); detaches every
  // registered iterator (it then reads null).  The number of buckets stays.
  void cleanup();
  // The address of the key's value inside the dictionary, or null; valid
  // until the entry is removed.  When `entry` is not null it receives the
  // entry (or null).
  void *find(const void *key, RyDictBucket **entry = nullptr);
  // The address of the key's value, making the entry with a copy of the key
  // and a default value first when it is missing.
  void *findCreate(const void *key);
  // Removes the key's entry when there is one; iterators standing on it move
  // on to the next entry.
  void remove(const void *key);
  // Like remove, but the value is not destroyed: its bytes move into a new
  // malloc block of valuesize bytes that the caller owns (destroy the value,
  // then free the block).  Null when the key is missing.
  void *cut(const void *key);
  // Empties this dictionary and adds every entry of `a` (unless `a` is this
  // one).  Requires: the same key and value sizes.
  RyDictionary &operator=(RyDictionary &a);

  // Register and unregister an iterator (done by RyDictIter itself).
  void addIter(RyDictIter *it);
  void removeIter(RyDictIter *it);
  // Moves every registered iterator standing on `entry` on to the next
  // entry and marks it as already moved.
  void invalidateIters(const RyDictBucket *entry);

 protected:
  // Unlinks and returns the key's entry, or null.
  RyDictBucket *unlink(const void *key);
  // Releases every entry block without calling the hooks and detaches the
  // iterators: what the base destructor can still do safely.
  void releaseAll(bool destroyContents);
};

// An iterator over the entries of a dictionary.
//
//   for (RyStrDictionaryIter it(dict); !it.isDone(); ++it)
//     if (RyStr *key = it.getKey()) ...
//
// getKey and getValue give null on an iterator that stands on no readable
// entry: its entry was removed (the next ++ reads the entry that followed),
// its walk is over, or its dictionary was emptied.
class RyDictIter {
 public:
  // The top bit of `flags`: set while the iterator stands on no readable
  // entry.
  static const uint32_t kMovedOn = 0x80000000u;

  RyDictionary *dict;   // the dictionary; null when the walk is over
  unsigned int bucket;  // index of the current bucket
  uint32_t flags;       // only kMovedOn is used
  RyDictBucket *entry;  // the current entry

  // An iterator over nothing (isDone()).
  RyDictIter();
  // Registers with `d` and stands on its first entry.
  explicit RyDictIter(RyDictionary &d);
  explicit RyDictIter(RyDictionary *d);  // null: as the default constructor
  RyDictIter(const RyDictIter &) = delete;
  RyDictIter &operator=(const RyDictIter &) = delete;
  // Unregisters from the old dictionary, registers with `d` and stands on
  // its first entry.
  RyDictIter &operator=(RyDictionary &d);
  // Unregisters.
  ~RyDictIter();

  // Moves to the next entry (only while the walk is not over).  After the
  // entry was removed under the iterator, the first ++ stays on the entry
  // that followed it.
  RyDictIter &operator++();
  // The addresses of the current key and value, or null (see above).
  void *getKey() const;
  void *getValue() const;
  // Non-zero once the walk is over or the dictionary was emptied.
  int isDone() const { return dict == nullptr; }

  // Steps to the head of the next non-empty bucket, or ends the walk.
  void advanceToValid();

 private:
  void start(RyDictionary *d);
  friend class RyDictionary;
};

#endif  // RY_DICTIONARY_H
