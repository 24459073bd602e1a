// RyDictIter.cpp: the dictionary iterator.  An iterator registers with its
// dictionary so that removals and emptying can move or detach it.
#include "RyDictionary.h"

// Walks a dictionary bucket by bucket, following each chain from its head. start() registers the
// iterator and finds the first entry, operator++ steps on, and getKey and getValue return pointers
// into the current entry's storage. kMovedOn marks a position that must not be read yet, either
// because a removal has already pushed the iterator forward or because the walk is over.
RyDictIter::RyDictIter() : dict(nullptr), bucket(0), flags(0), entry(nullptr) {}

RyDictIter::RyDictIter(RyDictionary &d) : dict(nullptr), bucket(0), flags(0), entry(nullptr) {
  start(&d);
}

RyDictIter::RyDictIter(RyDictionary *d) : dict(nullptr), bucket(0), flags(0), entry(nullptr) {
  start(d);
}

RyDictIter &RyDictIter::operator=(RyDictionary &d) {
  if (dict != nullptr) dict->removeIter(this);
  dict = nullptr;
  start(&d);
  return *this;
}

RyDictIter::~RyDictIter() {
  if (dict != nullptr) dict->removeIter(this);
}

void RyDictIter::start(RyDictionary *d) {
  dict = d;
  bucket = 0;
  flags = 0;
  entry = nullptr;
  if (d == nullptr) return;
  // Registration comes before the search, because on an empty dictionary advanceToValid ends the
  // walk and unregisters the iterator at once.
  d->addIter(this);
  entry = d->buckets[0];
  if (entry == nullptr) advanceToValid();
}

// Begins at the bucket after the current one, so start() has to look at bucket 0 itself.
void RyDictIter::advanceToValid() {
  unsigned int len = dict->buckets.length();
  for (;;) {
    bucket++;
    RyAssert(bucket<=len);
    if (bucket == len) {
      // The walk is over.
      dict->removeIter(this);
      dict = nullptr;
      entry = nullptr;
      flags |= kMovedOn;
      return;
    }
    if (dict->buckets[bucket] != nullptr) {
      entry = dict->buckets[bucket];
      flags &= ~kMovedOn;
      return;
    }
  }
}

RyDictIter &RyDictIter::operator++() {
  if (dict == nullptr) return *this;
  if (flags & kMovedOn) {
    // Already moved on when its entry was removed: stay.
    flags &= ~kMovedOn;
    return *this;
  }
  entry = entry->next;
  if (entry == nullptr) advanceToValid();
  return *this;
}

void *RyDictIter::getKey() const {
  if ((flags & kMovedOn) || entry == nullptr) return nullptr;
  return entry->storage;
}

void *RyDictIter::getValue() const {
  if ((flags & kMovedOn) || entry == nullptr || dict == nullptr) return nullptr;
  return entry->storage + dict->keysize;
}
