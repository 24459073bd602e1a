// RyIntArray.h: a growable array of int (RyArray with byte-copied elements).
//
// No process-wide state.
#ifndef RY_INT_ARRAY_H
#define RY_INT_ARRAY_H

#include "RyArray.h"

class RyIntArray : public RyArray {
 public:
  // An empty array (no block).
  RyIntArray();
  // An array of n uninitialised values.
  explicit RyIntArray(unsigned int n);
  // A copy of a's values; its capacity equals its length.
  RyIntArray(RyIntArray &a);
  // Takes over `block` (from malloc) holding `bytes` bytes of values.
  RyIntArray(unsigned int elementsize, unsigned int bytes, void *block);
  ~RyIntArray() override;

  const char *className() override;  // "ARRAY"

  // The value at `index`.  Requires: index < length()
  // (checked as "index*sizeof(int) < num").
  int &operator[](unsigned int index) const {
    RyAssert(index*sizeof(int) < num);
    return *reinterpret_cast<int *>(at(index));
  }

  // Typed forms of append, insert and find, taking the value itself.
  using RyArray::append;
  using RyArray::find;
  using RyArray::insert;
  void append(int value) { RyArray::append(&value); }
  void insert(int value, unsigned int posn) { RyArray::insert(&value, posn); }
  int find(int value, unsigned int start = 0) { return RyArray::find(&value, start); }

  // New arrays, owned by the caller (delete), holding the matching piece:
  // see raw_cut, raw_extract, raw_head and raw_tail.
  RyIntArray *cut(unsigned int start, unsigned int len);
  RyIntArray *extract(unsigned int start, unsigned int len);
  RyIntArray *head(unsigned int len);
  RyIntArray *tail(unsigned int len);
};

#endif  // RY_INT_ARRAY_H
