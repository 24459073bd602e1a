// RyStrArray.h: a growable array of RyStr.
//
// Each slot holds one RyStr object, constructed in place: new slots get
// empty strings, removed slots are destroyed, copies copy-construct.  The
// strings are compared in strcmp order (find, qsort).  No process-wide
// state.
#ifndef RY_STR_ARRAY_H
#define RY_STR_ARRAY_H

#include "RyArray.h"
#include "RyStr.h"

class RyStrArray : public RyArray {
 public:
  // An empty array (no block).
  RyStrArray();
  // An array of n empty strings.
  explicit RyStrArray(unsigned int n);
  // A copy holding its own copies of a's strings; its capacity equals its
  // length.
  RyStrArray(RyStrArray &a);
  // Takes over `block` (from malloc) holding `bytes` bytes of constructed
  // RyStr objects; the array destroys them.
  RyStrArray(unsigned int elementsize, unsigned int bytes, void *block);
  // Destroys all strings, then the block.
  ~RyStrArray() override;

  const char *className() override;  // "ARRAY"
  // An empty RyStr in each slot.
  void createElements(void *at, unsigned int bytes) override;
  // Destroys each RyStr.
  void destroyElements(void *at, unsigned int bytes) override;
  // Copy-constructs each RyStr of `from` into the raw slots at `to`; the
  // areas may overlap (walks from the end when `to` lies above `from`).
  void copyElements(void *from, void *to, unsigned int bytes) override;
  // compare() of the two strings.
  int compareElements(void *a, void *b) override;

  // The string at `index`.  Requires: index < length()
  // (checked as "index*sizeof(RyStr) < num").
  RyStr &operator[](unsigned int index) const {
    RyAssert(index*sizeof(RyStr) < num);
    return *reinterpret_cast<RyStr *>(at(index));
  }

  // Typed forms of append, insert and find.  The generic forms take the
  // address of an RyStr; these take the string itself, as an RyStr or a
  // text (null: the empty string).  Without them an RyStr or a text passed
  // to a generic form would convert to a pointer to its characters.
  using RyArray::append;
  using RyArray::find;
  using RyArray::insert;
  void append(const RyStr &s) { RyArray::append(const_cast<RyStr *>(&s)); }
  void append(const char *s) { append(RyStr(s)); }
  void insert(const RyStr &s, unsigned int posn) { RyArray::insert(const_cast<RyStr *>(&s), posn); }
  void insert(const char *s, unsigned int posn) { insert(RyStr(s), posn); }
  int find(const RyStr &s, unsigned int start = 0) {
    return RyArray::find(const_cast<RyStr *>(&s), start);
  }
  int find(const char *s, unsigned int start = 0) { return find(RyStr(s), start); }

  // New arrays, owned by the caller (delete), holding the matching piece:
  // see raw_cut, raw_extract, raw_head and raw_tail.
  RyStrArray *cut(unsigned int start, unsigned int len);
  RyStrArray *extract(unsigned int start, unsigned int len);
  RyStrArray *head(unsigned int len);
  RyStrArray *tail(unsigned int len);
};

#endif  // RY_STR_ARRAY_H
