// RyDictionary.cpp: the generic hash table (entries, bucket and iterator
// arrays, lookup, insertion, removal, emptying).  The iterator is in
// RyDictIter.cpp.
#include "RyDictionary.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

// ---- Entries and the two pointer arrays -----------------------------------

RyDictBucket::RyDictBucket(unsigned int bytes)
    : storage(static_cast<char *>(malloc(bytes != 0 ? bytes : 1))), next(nullptr) {}

RyDictBucket::~RyDictBucket() { free(storage); }

RyDictBuckets::RyDictBuckets() : RyArray(static_cast<unsigned short>(sizeof(RyDictBucket *)), 0u) {}

RyDictBuckets::RyDictBuckets(unsigned int n)
    : RyArray(static_cast<unsigned short>(sizeof(RyDictBucket *)), n) {
  // The RyArray constructor only allocates the block, so the chain heads are zeroed here; lookups
  // would otherwise follow garbage pointers.
  RyDictBuckets::createElements(data, num);
}

RyDictBuckets::~RyDictBuckets() {}

const char *RyDictBuckets::className() { return "ARRAY"; }

void RyDictBuckets::createElements(void *at, unsigned int bytes) {
  if (bytes != 0) memset(at, 0, bytes);
}

RyDictIters::RyDictIters() : RyArray(static_cast<unsigned short>(sizeof(RyDictIter *)), 0u) {}

RyDictIters::~RyDictIters() {}

const char *RyDictIters::className() { return "ARRAY"; }

void RyDictIters::createElements(void *at, unsigned int bytes) {
  if (bytes != 0) memset(at, 0, bytes);
}

// ---- The dictionary ---------------------------------------------------------

RyDictionary::RyDictionary(unsigned int keysize, unsigned int valuesize, unsigned int nbuckets)
    : count(0),
      keysize(keysize),
      valuesize(valuesize),
      buckets(nbuckets != 0 ? nbuckets : 31),
      iters() {}

// Frees the entries without running the destroy hooks, since overrides in a derived class can no
// longer be reached from a base destructor. A derived class whose keys or values own something has
// to call cleanup() before this point.
RyDictionary::~RyDictionary() { releaseAll(false); }

// XORs the key's 4-byte words; bytes left over after the last full word do not count. An 8-byte
// key holding the words 40 and 3 hashes to 43, which lands in bucket 12 of 31. Keys that
// compareKeys calls equal must hash alike, or lookups miss them.
unsigned int RyDictionary::hashKey(const void *key) {
  unsigned int h = 0;
  const char *p = static_cast<const char *>(key);
  for (unsigned int i = 0; i + 4 <= keysize; i += 4) {
    unsigned int word;
    memcpy(&word, p + i, 4);
    h ^= word;
  }
  return h;
}

void RyDictionary::destroyKey(void *) {}

void RyDictionary::destroyValue(void *) {}

void RyDictionary::releaseAll(bool destroyContents) {
  unsigned int n = buckets.length();
  for (unsigned int b = 0; b < n; b++) {
    RyDictBucket *e = buckets[b];
    while (e != nullptr) {
      RyDictBucket *next = e->next;
      if (destroyContents) {
        destroyKey(e->storage);
        destroyValue(e->storage + keysize);
      }
      delete e;
      e = next;
    }
    buckets[b] = nullptr;
  }
  count = 0;
  // Detach every iterator, so that destroying it later leaves us alone.
  for (unsigned int i = 0; i < iters.length(); i++) {
    RyDictIter *it = iters[i];
    it->dict = nullptr;
    it->entry = nullptr;
    it->flags |= RyDictIter::kMovedOn;
  }
  iters.remove(0, iters.length());
}

void RyDictionary::cleanup() { releaseAll(true); }

// An entry's storage holds the key at offset 0 and the value right behind it: with an 8-byte key
// and a 4-byte value, the value starts at byte 8 of 12. The returned pointer stays good until that
// entry is removed, because inserting only relinks chains and never moves entries.
void *RyDictionary::find(const void *key, RyDictBucket **entry) {
  RyDictBucket *e = buckets[hashKey(key) % buckets.length()];
  while (e != nullptr && compareKeys(key, e->storage) != 0) e = e->next;
  if (entry != nullptr) *entry = e;
  return e != nullptr ? e->storage + keysize : nullptr;
}

void *RyDictionary::findCreate(const void *key) {
  if (void *value = find(key)) return value;
  RyDictBucket *e = new RyDictBucket(keysize + valuesize);
  copyKey(key, e->storage);
  createValue(e->storage + keysize);
  RyDictBucket *&head = buckets[hashKey(key) % buckets.length()];
  e->next = head;
  head = e;
  count++;
  return e->storage + keysize;
}

void RyDictionary::addInternal(const void *key, const void *value) {
  if (void *old = find(key)) {
    if (old == value) return;  // the entry's own value: nothing changes
    // The entry and its key stay in place and only the value is replaced, so count and registered
    // iterators are unaffected. Had `value` been the old value itself, this call would destroy the
    // source before it is copied.
    destroyValue(old);
    copyValue(value, old);
    return;
  }
  RyDictBucket *e = new RyDictBucket(keysize + valuesize);
  copyKey(key, e->storage);
  copyValue(value, e->storage + keysize);
  RyDictBucket *&head = buckets[hashKey(key) % buckets.length()];
  e->next = head;
  head = e;
  count++;
}

// Following the address of each link lets the head and a later entry be taken out the same way.
// The entry keeps its own `next`, which invalidateIters still needs; the caller deletes it and
// lowers count.
RyDictBucket *RyDictionary::unlink(const void *key) {
  RyDictBucket **link = &buckets[hashKey(key) % buckets.length()];
  while (*link != nullptr && compareKeys(key, (*link)->storage) != 0) link = &(*link)->next;
  RyDictBucket *e = *link;
  if (e != nullptr) *link = e->next;
  return e;
}

void RyDictionary::remove(const void *key) {
  RyDictBucket *e = unlink(key);
  if (e == nullptr) return;
  destroyKey(e->storage);
  destroyValue(e->storage + keysize);
  // Iterators have to move before the delete, since they are matched by the entry's address and
  // continue from its `next`.
  invalidateIters(e);
  delete e;
  count--;
}

void *RyDictionary::cut(const void *key) {
  RyDictBucket *e = unlink(key);
  if (e == nullptr) return nullptr;
  // The value's bytes move to a block that the caller must free, so destroyValue is not called. At
  // least one byte is allocated, so that a found key with an empty value is not mistaken for a
  // missing one.
  void *value = malloc(valuesize != 0 ? valuesize : 1);
  memcpy(value, e->storage + keysize, valuesize);
  destroyKey(e->storage);
  invalidateIters(e);
  delete e;
  count--;
  return value;
}

RyDictionary &RyDictionary::operator=(RyDictionary &a) {
  RyAssert(keysize == a.getKeySize());
  RyAssert(valuesize == a.getValueSize());
  // Must precede cleanup(), which would empty the source as well.
  if (&a == this) return *this;
  cleanup();
  unsigned int n = a.buckets.length();
  for (unsigned int b = 0; b < n; b++)
    for (RyDictBucket *e = a.buckets[b]; e != nullptr; e = e->next)
      addInternal(e->storage, e->storage + a.keysize);
  return *this;
}

void RyDictionary::addIter(RyDictIter *it) { iters.append(&it); }

void RyDictionary::removeIter(RyDictIter *it) {
  // The array holds pointers, so the element passed is the address of `it`. An iterator that is
  // not registered gives -1 and is ignored.
  int i = iters.find(&it, 0);
  if (i >= 0) iters.remove(static_cast<unsigned int>(i), 1);
}

// Moves iterators off an entry about to be deleted. If A is removed from the chain A, B, an
// iterator on A now points at B but reads as null until ++ clears the flag, so a loop that removes
// as it goes does not skip B.
void RyDictionary::invalidateIters(const RyDictBucket *entry) {
  // Moving an iterator can end its walk, which unregisters it: work from a
  // snapshot of the registered iterators.
  std::vector<RyDictIter *> walking;
  for (unsigned int i = 0; i < iters.length(); i++)
    if (iters[i]->entry == entry) walking.push_back(iters[i]);
  for (RyDictIter *it : walking) {
    it->entry = entry->next;
    if (it->entry == nullptr) it->advanceToValid();
    // Set after the move, because advanceToValid clears the flag when it finds another bucket.
    if (it->dict != nullptr) it->flags |= RyDictIter::kMovedOn;
  }
}
