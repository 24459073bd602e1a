// RyStrArray.cpp: the array of RyStr.  Each slot holds an RyStr constructed
// in place; the hooks construct, destroy, copy and compare those strings.
#include "RyStrArray.h"

#include <new>

namespace {

// Manages RyStr objects inside the untyped element block of RyArray. The hooks get an address and
// a size in bytes, turn that into a number of slots, and construct, destroy, copy or compare the
// strings there. The slicing methods take a block from the matching raw_ call and wrap it in a new
// array.
RyStr *slots(void *at) { return static_cast<RyStr *>(at); }

unsigned int count(unsigned int bytes) { return bytes / sizeof(RyStr); }

}  // namespace

RyStrArray::RyStrArray() : RyArray(static_cast<unsigned short>(sizeof(RyStr)), 0u) {}

RyStrArray::RyStrArray(unsigned int n) : RyArray(static_cast<unsigned short>(sizeof(RyStr)), n) {
  // While the base constructor runs, virtual calls cannot reach this class's hooks, so the strings
  // are constructed here.
  RyStrArray::createElements(data, num);
}

RyStrArray::RyStrArray(RyStrArray &a)
    : RyArray(static_cast<unsigned int>(sizeof(RyStr)), a.num, a.raw_copy()) {}

RyStrArray::RyStrArray(unsigned int elementsize, unsigned int bytes, void *block)
    : RyArray(elementsize, bytes, block) {}

// Must happen at this level: in the base destructor a virtual call would no longer reach
// destroyElements here.
RyStrArray::~RyStrArray() { destroy(); }

const char *RyStrArray::className() { return "ARRAY"; }

void RyStrArray::createElements(void *at, unsigned int bytes) {
  RyStr *s = slots(at);
  for (unsigned int i = 0; i < count(bytes); i++) new (&s[i]) RyStr();
}

void RyStrArray::destroyElements(void *at, unsigned int bytes) {
  RyStr *s = slots(at);
  for (unsigned int i = 0; i < count(bytes); i++) s[i].~RyStr();
}

void RyStrArray::copyElements(void *from, void *to, unsigned int bytes) {
  RyStr *src = slots(from), *dst = slots(to);
  unsigned int n = count(bytes);
  // When the target lies higher, copying runs from the last slot down, so overlapping slots are
  // read before they are overwritten. Moving three strings up by one goes 2 to 3, 1 to 2, 0 to 1.
  if (dst > src) {
    for (unsigned int i = n; i > 0; i--) new (&dst[i - 1]) RyStr(src[i - 1]);
  } else {
    for (unsigned int i = 0; i < n; i++) new (&dst[i]) RyStr(src[i]);
  }
}

int RyStrArray::compareElements(void *a, void *b) { return compare(*slots(a), *slots(b)); }

RyStrArray *RyStrArray::cut(unsigned int start, unsigned int len) {
  void *block = raw_cut(start, len);
  // len counts elements, while this constructor wants bytes. The caller owns the new array.
  return new RyStrArray(elementsize, len * elementsize, block);
}

RyStrArray *RyStrArray::extract(unsigned int start, unsigned int len) {
  void *block = raw_extract(start, len);
  return new RyStrArray(elementsize, len * elementsize, block);
}

RyStrArray *RyStrArray::head(unsigned int len) {
  void *block = raw_head(len);
  return new RyStrArray(elementsize, len * elementsize, block);
}

RyStrArray *RyStrArray::tail(unsigned int len) {
  void *block = raw_tail(len);
  return new RyStrArray(elementsize, len * elementsize, block);
}
