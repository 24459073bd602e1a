// RyIntArray.cpp: the array of int.  Values are plain bytes, so the element
// hooks of RyArray serve unchanged.
#include "RyIntArray.h"

// Fixes the element size of the generic array to that of int. The cut, extract, head and tail
// methods obtain a raw block from RyArray and wrap it in a new array, which the caller must
// delete.
RyIntArray::RyIntArray() : RyArray(static_cast<unsigned short>(sizeof(int)), 0u) {}

RyIntArray::RyIntArray(unsigned int n) : RyArray(static_cast<unsigned short>(sizeof(int)), n) {}

// raw_copy gives null for an empty source, which matches its size of 0 bytes.
RyIntArray::RyIntArray(RyIntArray &a)
    : RyArray(static_cast<unsigned int>(sizeof(int)), a.num, a.raw_copy()) {}

RyIntArray::RyIntArray(unsigned int elementsize, unsigned int bytes, void *block)
    : RyArray(elementsize, bytes, block) {}

RyIntArray::~RyIntArray() {}

const char *RyIntArray::className() { return "ARRAY"; }

// The new array adopts the block and frees it in its destructor. With len 0 the block is null and
// the result is an empty array.
RyIntArray *RyIntArray::cut(unsigned int start, unsigned int len) {
  void *block = raw_cut(start, len);
  return new RyIntArray(elementsize, len * elementsize, block);
}

RyIntArray *RyIntArray::extract(unsigned int start, unsigned int len) {
  void *block = raw_extract(start, len);
  return new RyIntArray(elementsize, len * elementsize, block);
}

RyIntArray *RyIntArray::head(unsigned int len) {
  void *block = raw_head(len);
  return new RyIntArray(elementsize, len * elementsize, block);
}

RyIntArray *RyIntArray::tail(unsigned int len) {
  void *block = raw_tail(len);
  return new RyIntArray(elementsize, len * elementsize, block);
}
