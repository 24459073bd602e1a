// RyArray.h: the growable array of fixed-size elements.
//
// The elements live in one contiguous malloc block.  Everything that depends
// on the element type (making, destroying, copying and comparing elements)
// goes through the virtual hooks, so a derived class turns RyArray into a
// typed array (RyIntArray, RyStrArray, the marker, bucket and iterator
// arrays).  Sizes kept in `maxi` and `num` are in bytes; the operations take
// indexes and counts in elements.
//
// Growth: appending one element at a time grows the block by
// `incrementSize` elements (4 unless set); appending or inserting a whole
// array grows it to exactly the size needed; inserting one element into a
// full block grows it by one.
//
// Indexes and ranges outside the array are programming errors, caught by
// checks that report the failed expression and abort (RyAssert.h).
// Arrays cannot be assigned: copy-construct instead.  No process-wide state.
#ifndef RY_ARRAY_H
#define RY_ARRAY_H

#include "RyAddress.h"
#include "RyAssert.h"

class RyArray {
 public:
  RyAddress data;              // the element block; null when there is none
  unsigned int maxi;           // capacity of the block in bytes
  unsigned int num;            // bytes in use: length() * elementsize
  unsigned short elementsize;  // size of one element in bytes
  unsigned int incrementSize;  // elements added by expand(); 4 unless set

  // An array of n elements: maxi = num = n * elementsize, the block
  // allocated when that is not 0.  The elements are left to the derived
  // constructor (raw, uninitialised bytes).
  RyArray(unsigned short elementsize, unsigned int n);
  // Takes over `block` (from malloc; may be null when bytes is 0) holding
  // `bytes` bytes of elements: maxi = num = bytes.
  RyArray(unsigned int elementsize, unsigned int bytes, void *block);
  // A byte copy of a's elements in a new block of exactly a.num bytes;
  // incrementSize starts at 4.  Typed arrays copy through raw_copy instead.
  RyArray(RyArray &a);
  RyArray &operator=(const RyArray &) = delete;

  // ---- Element hooks, in this order in the virtual table ---------------

  // The class name; "ARRAY" for every typed array.
  virtual const char *className() = 0;
  // Releases the block.  Derived destructors destroy the elements first.
  virtual ~RyArray();
  // Makes the block match `maxi`: releases it when maxi is 0, else
  // reallocates (or allocates) it to maxi bytes.
  virtual void getmem();
  // Grows the capacity by incrementSize elements.
  virtual void expand();
  // Makes elements in the raw storage of `bytes` bytes at `at`; nothing here.
  virtual void createElements(void *at, unsigned int bytes);
  // Destroys the elements in `bytes` bytes at `at`; nothing here.
  virtual void destroyElements(void *at, unsigned int bytes);
  // Copies the elements in `bytes` bytes at `from` into raw storage at `to`;
  // a byte copy here.  The two areas may overlap.
  virtual void copyElements(void *from, void *to, unsigned int bytes);
  // Negative, 0 or positive as element *a sorts before, with or after *b;
  // memcmp over elementsize bytes here.
  virtual int compareElements(void *a, void *b);

  // ---- Operations (indexes and counts in elements) ----------------------

  unsigned int length() const { return num / elementsize; }
  // The address of element i, valid until the array next grows or shrinks.
  // No check here; the typed index operators check.
  void *operator[](unsigned int i) const {
    return static_cast<char *>(data.addr) + i * elementsize;
  }

  // Copies *element (copyElements) to the end; expands first when full.
  void append(void *element);
  // Copies all of a's elements to the end, growing to exactly the new size
  // when needed.  Requires: elementsize == a.elementsize.  `a` may be this.
  void append(RyArray &a);
  // Copies *element in before position posn; a full block grows by one.
  // Requires: posn <= length().
  void insert(void *element, unsigned int posn);
  // Inserts all of a's elements before posn, growing to exactly the new size
  // when needed; nothing when a is empty.
  // Requires: elementsize == a.elementsize, posn <= length().
  void insert(RyArray &a, unsigned int posn);
  // Destroys `length` elements at `start` and moves the later ones down; the
  // capacity stays.  Requires: start + length <= length().
  void remove(unsigned int start, unsigned int length);
  // Sets the capacity to exactly n elements, makes the added elements or
  // destroys the removed ones, and sets the length to n.  resize(0) releases
  // the block.
  void resize(unsigned int n);
  // Sets the capacity to n elements, never below the current length.
  void setMaxLength(unsigned int n);
  // Sets how many elements expand() adds; 0 is ignored.
  void setIncrementSize(unsigned int n);
  // Index of the first element from `start` on that compares equal
  // (compareElements 0) to *element; -1 when there is none.
  // Requires: start <= length().
  int find(void *element, unsigned int start = 0);
  // Sorts all elements, or `count` elements from `start`, in ascending
  // compareElements order.  Not stable.  Requires: start + count <= length().
  void qsort();
  void qsort(unsigned int start, unsigned int count);
  // Exchanges elements i and j byte for byte.  No check.
  void swap(unsigned int i, unsigned int j);
  // Destroys all elements (destroyElements over num bytes) and leaves the
  // array empty; the capacity stays.
  void destroy();

  // ---- Raw pieces: new malloc blocks the caller owns (release with free,
  // after destroying the elements, or hand to a typed array's block
  // constructor) ----------------------------------------------------------

  // Copies (copyElements) of all elements; null when the array is empty.
  void *raw_copy();
  // Copies of `len` elements from `start`; null when len is 0.
  // Requires: start + len <= length().
  void *raw_extract(unsigned int start, unsigned int len);
  // Copies of the first (last) `len` elements.  Requires: len <= length().
  void *raw_head(unsigned int len);
  void *raw_tail(unsigned int len);
  // Moves `len` elements from `start` byte for byte into a new block (no
  // element is copied or destroyed) and closes the gap; null when len is 0.
  // Requires: start + len <= length().
  void *raw_cut(unsigned int start, unsigned int len);

 protected:
  // The byte address of element i.
  char *at(unsigned int i) const {
    return static_cast<char *>(data.addr) + static_cast<unsigned long>(i) * elementsize;
  }
};

#endif  // RY_ARRAY_H
