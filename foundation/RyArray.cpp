// RyArray.cpp: the generic growable array (block management, editing,
// searching, sorting and raw pieces).
//
// Elements are moved inside the block byte for byte (memmove): every element
// type of the system can be relocated that way, and moving by copy would
// need a destroy for every copy.  copyElements is used only where a real
// copy is made (append, insert, the raw copies).
//
// The block may be larger than `maxi` (see getmem); nothing is ever stored
// past `maxi` bytes.
#include "RyArray.h"

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace {

// a * b + c in 64 bits, for range checks that must not wrap.
unsigned long long span(unsigned int a, unsigned int b) {
  return static_cast<unsigned long long>(a) * b;
}

}  // namespace

RyArray::RyArray(unsigned short elementsize, unsigned int n)
    : data(),
      maxi(n * elementsize),
      num(n * elementsize),
      elementsize(elementsize),
      incrementSize(4) {
  if (maxi != 0) data = malloc(maxi);
}

RyArray::RyArray(unsigned int elementsize, unsigned int bytes, void *block)
    : data(block),
      maxi(bytes),
      num(bytes),
      elementsize(static_cast<unsigned short>(elementsize)),
      incrementSize(4) {}

RyArray::RyArray(RyArray &a)
    : data(), maxi(a.num), num(a.num), elementsize(a.elementsize), incrementSize(4) {
  if (num != 0) {
    data = malloc(num);
    memcpy(data, a.data, num);
  }
}

RyArray::~RyArray() { free(data); }

void RyArray::getmem() {
  if (maxi == 0) {
    free(data);
    data = nullptr;
    return;
  }
  if (data.addr == nullptr) {
    data = malloc(maxi);
    return;
  }
  // `maxi` follows the growth steps exactly, but the block underneath grows
  // at least twofold: appending one element at a time would otherwise copy
  // the whole array every few appends.  A block much larger than needed is
  // given back.
  size_t have = malloc_usable_size(data);
  if (maxi <= have && static_cast<size_t>(maxi) * 2 >= have) return;
  size_t want = maxi;
  if (maxi > have && want < 2 * have) want = 2 * have;
  data = realloc(data, want);
}

void RyArray::expand() {
  maxi += incrementSize * elementsize;
  getmem();
}

void RyArray::createElements(void *, unsigned int) {}

void RyArray::destroyElements(void *, unsigned int) {}

void RyArray::copyElements(void *from, void *to, unsigned int bytes) { memmove(to, from, bytes); }

int RyArray::compareElements(void *a, void *b) { return memcmp(a, b, elementsize); }

namespace {

// When `element` lies inside the array's block, a byte image of it that
// stays readable while the block moves.  The image is only read through
// (copyElements makes the real copy), never destroyed.
class ElementImage {
 public:
  ElementImage(const RyArray &a, void *element) : element_(element) {
    char *p = static_cast<char *>(element);
    char *lo = static_cast<char *>(a.data.addr);
    if (lo != nullptr && p >= lo && p < lo + a.maxi) {
      image_.assign(p, p + a.elementsize);
      element_ = image_.data();
    }
  }
  void *get() const { return element_; }

 private:
  void *element_;
  std::vector<char> image_;
};

}  // namespace

void RyArray::append(void *element) {
  ElementImage source(*this, element);
  if (num == maxi) expand();
  RyAssert(num<=maxi);
  copyElements(source.get(), at(length()), elementsize);
  num += elementsize;
}

void RyArray::append(RyArray &a) {
  RyAssert(elementsize == a.elementsize);
  unsigned int bytes = a.num;
  if (bytes == 0) return;
  if (num + bytes > maxi) {
    maxi = num + bytes;
    getmem();
  }
  // Read a.data only now: `a` may be this array, whose block just moved.
  copyElements(a.data, static_cast<char *>(data.addr) + num, bytes);
  num += bytes;
}

void RyArray::insert(void *element, unsigned int posn) {
  RyAssertText(span(posn, elementsize) <= num, "posn <= num");
  ElementImage source(*this, element);
  if (num == maxi) {
    maxi += elementsize;
    getmem();
  }
  char *slot = at(posn);
  memmove(slot + elementsize, slot, num - posn * elementsize);
  copyElements(source.get(), slot, elementsize);
  num += elementsize;
}

void RyArray::insert(RyArray &a, unsigned int posn) {
  RyAssert(elementsize == a.elementsize);
  RyAssertText(span(posn, elementsize) <= num, "posn <= num");
  unsigned int bytes = a.num;
  if (bytes == 0) return;
  // Inserting an array into itself: copy it first, then move the copies in.
  void *own = &a == this ? raw_copy() : nullptr;
  if (num + bytes > maxi) {
    maxi = num + bytes;
    getmem();
  }
  char *slot = at(posn);
  memmove(slot + bytes, slot, num - posn * elementsize);
  if (own != nullptr)
    memcpy(slot, own, bytes);
  else
    copyElements(a.data, slot, bytes);
  free(own);
  num += bytes;
}

void RyArray::remove(unsigned int start, unsigned int length) {
  RyAssertText(span(start, elementsize) + span(length, elementsize) <= num,
               "start+length <= num");
  if (length == 0) return;
  unsigned int bytes = length * elementsize;
  char *slot = at(start);
  destroyElements(slot, bytes);
  memmove(slot, slot + bytes, num - start * elementsize - bytes);
  num -= bytes;
}

void RyArray::resize(unsigned int n) {
  unsigned int bytes = n * elementsize;
  if (bytes < num) destroyElements(static_cast<char *>(data.addr) + bytes, num - bytes);
  maxi = bytes;
  getmem();
  if (bytes > num) createElements(static_cast<char *>(data.addr) + num, bytes - num);
  num = bytes;
}

void RyArray::setMaxLength(unsigned int n) {
  unsigned int bytes = n * elementsize;
  if (bytes < num) bytes = num;
  if (bytes == maxi) return;
  maxi = bytes;
  getmem();
}

void RyArray::setIncrementSize(unsigned int n) {
  if (n != 0) incrementSize = n;
}

int RyArray::find(void *element, unsigned int start) {
  RyAssertText(span(start, elementsize) <= num, "start*elementsize <= num");
  unsigned int len = length();
  for (unsigned int i = start; i < len; i++)
    if (compareElements(element, at(i)) == 0) return static_cast<int>(i);
  return -1;
}

void RyArray::qsort() { qsort(0, length()); }

void RyArray::qsort(unsigned int start, unsigned int count) {
  RyAssertText(span(start, elementsize) + span(count, elementsize) <= num, "posn+len <= num");
  if (count < 2) return;
  // Sort pointers to the elements, then lay the elements out in that order.
  // A merge sort: O(n log n) whatever the input, no deep recursion, and it
  // never leaves the range even if compareElements is inconsistent.
  std::vector<char *> order(count);
  for (unsigned int i = 0; i < count; i++) order[i] = at(start + i);
  std::stable_sort(order.begin(), order.end(),
                   [this](char *a, char *b) { return compareElements(a, b) < 0; });
  size_t bytes = static_cast<size_t>(count) * elementsize;
  char *spare = static_cast<char *>(malloc(bytes));
  for (unsigned int i = 0; i < count; i++)
    memcpy(spare + static_cast<size_t>(i) * elementsize, order[i], elementsize);
  memcpy(at(start), spare, bytes);
  free(spare);
}

void RyArray::swap(unsigned int i, unsigned int j) {
  if (i == j) return;
  char local[1024];
  char *spare = elementsize <= sizeof local ? local : static_cast<char *>(malloc(elementsize));
  memcpy(spare, at(i), elementsize);
  memcpy(at(i), at(j), elementsize);
  memcpy(at(j), spare, elementsize);
  if (spare != local) free(spare);
}

void RyArray::destroy() {
  if (num != 0) destroyElements(data, num);
  num = 0;
}

void *RyArray::raw_copy() {
  if (num == 0) return nullptr;
  void *block = malloc(num);
  copyElements(data, block, num);
  return block;
}

void *RyArray::raw_extract(unsigned int start, unsigned int len) {
  RyAssertText(span(start, elementsize) + span(len, elementsize) <= num, "start+len<=num");
  if (len == 0) return nullptr;
  unsigned int bytes = len * elementsize;
  void *block = malloc(bytes);
  copyElements(at(start), block, bytes);
  return block;
}

void *RyArray::raw_head(unsigned int len) {
  RyAssertText(span(len, elementsize) <= num, "len <= num");
  return raw_extract(0, len);
}

void *RyArray::raw_tail(unsigned int len) {
  RyAssertText(span(len, elementsize) <= num, "len <= num");
  return raw_extract(length() - len, len);
}

void *RyArray::raw_cut(unsigned int start, unsigned int len) {
  RyAssertText(span(start, elementsize) + span(len, elementsize) <= num, "start+len <= num");
  if (len == 0) return nullptr;
  unsigned int bytes = len * elementsize;
  char *slot = at(start);
  void *block = malloc(bytes);
  memcpy(block, slot, bytes);
  memmove(slot, slot + bytes, num - start * elementsize - bytes);
  num -= bytes;
  return block;
}
