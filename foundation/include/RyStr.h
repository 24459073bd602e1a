// RyStr.h: the string class of the system and its concatenation temporary.
//
// An RyStr is a heap string that knows its length: `slength` is the length
// plus one and data[slength - 1] is always NUL.  Every empty string points at
// the one shared static character `emptyString` instead of owning storage,
// so making and clearing empty strings never allocates.  The characters may
// include NUL bytes; length() is slength - 1 regardless.
//
// Storage comes from malloc/realloc and goes back with free.  The object
// records no capacity (the allocator is asked for the size of its block);
// when an edit needs more room, the block grows to at least twice its size,
// so repeated appends cost amortised constant time.
//
// Indexes and ranges outside the string are programming errors, caught by
// checks that report the failed expression and abort (RyAssert.h).
//
// The only process-wide state is `emptyString`, which is never written.
#ifndef RY_STR_H
#define RY_STR_H

#include "RyAssert.h"
#include "RyTypes.h"

class RyTempStr;

class RyStr {
 public:
  unsigned int slength;  // length plus one (the terminating NUL)
  char *data;            // the characters and a NUL; &emptyString when empty

  // The single NUL that every empty string points at.  Never released.
  static char emptyString;

  // ---- Construction, assignment, destruction --------------------------

  // The empty string.
  RyStr() : slength(1), data(&emptyString) {}
  // A string of n NUL characters (length n); n 0 gives the empty string.
  explicit RyStr(unsigned int n);
  // Same as RyStr(unsigned int); lets RyStr(0) and RyStr(3) be written.
  // Requires: n >= 0.
  explicit RyStr(int n);
  // A copy of the NUL-terminated `s`; a null `s` gives the empty string.
  RyStr(const char *s);
  // A copy of exactly n bytes of `s` (NUL bytes among them included), then a
  // NUL; n 0 gives the empty string whatever `s` holds.
  RyStr(const char *s, unsigned int n);
  RyStr(const RyStr &s);
  RyStr(const RyTempStr &t);
  // `s` formatted with `fmt` as by sprintf with `s` as the single argument;
  // a null `fmt` means "%s", a null `s` formats as an empty text.
  RyStr(char *s, const char *fmt);
  // `i` formatted with `fmt`; a null `fmt` means "%d".  Output beyond 79
  // characters is cut off at 79.
  RyStr(int i, const char *fmt);
  // `f` formatted with `fmt`; a null `fmt` means "%g".  Output beyond 79
  // characters is cut off at 79.  Checks that the result is not empty.
  RyStr(float f, const char *fmt);
  // `d` formatted with `fmt`; a null `fmt` means "%lg".  As the float form.
  RyStr(double d, const char *fmt);

  // Replace the contents with a copy; a null pointer gives the empty string.
  // Assigning "" releases the storage.  Self-assignment is harmless.
  void operator=(const RyStr &s);
  void operator=(const RyTempStr &t);
  void operator=(const char *s);

  // Releases owned storage; the shared emptyString is never released.
  ~RyStr();

  // Destroys and deletes this object.  Requires: it was made with new.
  void destroy();
  // A new RyStr equal to this one; the caller deletes it.
  RyStr *copy() const;

  // ---- Access -----------------------------------------------------------

  unsigned int length() const { return slength - 1; }

  // The character at index i.  The terminating NUL cannot be addressed.
  // Requires: i < length()  (checked as "i<slength-1").
  char &operator[](unsigned int i) const { return at(i); }
  char &operator[](int i) const { return at(static_cast<unsigned long long>(i)); }
  char &operator[](unsigned long i) const { return at(i); }
  char &operator[](long i) const { return at(static_cast<unsigned long long>(i)); }

  // The characters, NUL-terminated.  Valid until the next edit of this
  // string or its destruction.
  operator char *() const { return data; }

  // ---- Pieces (each a new string; indexes count from 0) -----------------

  // The `chars` characters from `start`.  Requires: start+chars < slength.
  RyStr extract(unsigned int start, unsigned int chars) const;
  // The same piece as extract, which is then removed from this string.
  RyStr cut(unsigned int start, unsigned int chars);
  // The first `chars` characters.  Requires: chars < slength.
  RyStr head(unsigned int chars) const;
  // The last `chars` characters.  Requires: chars < slength.
  RyStr tail(unsigned int chars) const;

  // ---- Editing in place ---------------------------------------------------

  // Deletes `chars` characters at `start`.  When nothing is left the string
  // becomes the empty string and its storage is released.
  // Requires: start + chars < slength.
  void remove(unsigned int start, unsigned int chars);
  // Inserts `c` before position `posn`; posn == length() appends.
  // Requires: posn < slength (checked as "move > 0").
  void insert(char c, unsigned int posn);
  // Inserts the first n characters of `s` before `posn` (n 0: all of the
  // NUL-terminated `s`); an empty `s` changes nothing.
  // Requires: posn < slength (posn == length() appends).
  void insert(const char *s, unsigned int posn, unsigned int n = 0);
  // Adds `c` at the end.
  void append(char c);
  // Adds the first n characters of `s` (n 0: all of the NUL-terminated `s`).
  // `s` may point into this string.
  void append(const char *s, unsigned int n = 0);
  // Every letter to lower (upper) case, by the C library's classification.
  void lower();
  void raise();
  // Makes the length n: a longer string is extended with `fill` characters
  // (NUL by default), a shorter one truncated.  resize(0) clears the string
  // and releases its storage.
  void resize(unsigned int n, unsigned char fill = 0);
  // For a non-empty string, makes room for at least n characters (never
  // less than the current length) without changing the contents.  An empty
  // string is left alone.
  void setMaxLength(unsigned int n);
  // Storage primitive: makes `data` able to hold n characters and a NUL,
  // without changing slength or the characters; n 0 on a non-empty string
  // releases the storage (the caller then sets slength to 1).  Storage never
  // shrinks otherwise.
  void resizeInternal(unsigned int n);

  // ---- Searching -------------------------------------------------------
  // `set` is a list of n characters, n 0 meaning the NUL-terminated length
  // of `set`.  Forward searches never look at the terminating NUL; backward
  // searches never look at position `posn` itself.
  // Requires for all: posn < slength.

  // Smallest index i >= posn whose character is `c` (is in `set`); the
  // length when there is none.
  unsigned int next(unsigned int posn, char c) const;
  unsigned int next(unsigned int posn, const char *set, unsigned int n = 0) const;
  // Smallest index i >= posn whose character is not `c` (not in `set`); the
  // length when there is none.
  unsigned int skip(unsigned int posn, char c) const;
  unsigned int skip(unsigned int posn, const char *set, unsigned int n = 0) const;
  // Looking backward from posn - 1: one past the index of the nearest
  // character that is `c` (in `set`); 0 when there is none or posn is 0.
  unsigned int nextR(unsigned int posn, char c) const;
  unsigned int nextR(unsigned int posn, const char *set, unsigned int n = 0) const;
  // Looking backward from posn - 1: one past the index of the nearest
  // character that is not `c` (not in `set`); 0 when there is none.
  unsigned int skipR(unsigned int posn, char c) const;
  unsigned int skipR(unsigned int posn, const char *set, unsigned int n = 0) const;
  // How many characters equal `c`.
  unsigned int cnt(char c) const;
  // A hash of the first eight characters, for in-memory tables only.
  unsigned int hash() const;

  // ---- Tokens (posn is in-out; each requires posn < slength on entry) ----

  // Characters from posn to e = next(posn, ...); posn becomes skip(e, ...),
  // past the whole run of separators.  After the last token posn is the
  // length.
  RyStr token(unsigned int &posn, char c) const;
  RyStr token(unsigned int &posn, const char *set, unsigned int n = 0) const;
  // Characters from posn to e = next(posn, c); posn becomes e + 1, past
  // exactly one separator, so empty fields come back one by one.  After the
  // last field posn is slength, where a further call fails its check.
  RyStr ptoken(unsigned int &posn, char c) const;
  // Characters from s = nextR(posn, ...) to posn; posn becomes skipR(s, ...),
  // before the run of separators.
  RyStr tokenR(unsigned int &posn, char c) const;
  RyStr tokenR(unsigned int &posn, const char *set, unsigned int n = 0) const;

 private:
  char &at(unsigned long long i) const {
    RyAssert(i<slength-1);
    return data[i];
  }
};

// Equal when the lengths are equal and all slength bytes (the NUL included)
// are equal: an embedded NUL counts.
RyBool operator==(const RyStr &a, const RyStr &b);
RyBool operator==(const RyStr &a, const char *b);
RyBool operator==(const char *a, const RyStr &b);
RyBool operator!=(const RyStr &a, const RyStr &b);
RyBool operator!=(const RyStr &a, const char *b);
RyBool operator!=(const char *a, const RyStr &b);
// Orderings by strcmp of the two texts (up to the first NUL).  A null
// `const char *` compares as the empty text.
RyBool operator<(const RyStr &a, const RyStr &b);
RyBool operator<(const RyStr &a, const char *b);
RyBool operator<(const char *a, const RyStr &b);
RyBool operator<=(const RyStr &a, const RyStr &b);
RyBool operator<=(const RyStr &a, const char *b);
RyBool operator<=(const char *a, const RyStr &b);
RyBool operator>(const RyStr &a, const RyStr &b);
RyBool operator>(const RyStr &a, const char *b);
RyBool operator>(const char *a, const RyStr &b);
RyBool operator>=(const RyStr &a, const RyStr &b);
RyBool operator>=(const RyStr &a, const char *b);
RyBool operator>=(const char *a, const RyStr &b);

// strcmp of the two texts; a null text compares as the empty text.
int compare(const RyStr &a, const RyStr &b);
int compare(const RyStr &a, const char *b);
int compare(const char *a, const char *b);

// The temporary that `|` builds a concatenation in.  Results of up to 99
// characters stay in the inline buffer; longer ones move to the heap.  A
// chain a | b | c appends to one temporary.  Assign or convert the result
// to an RyStr before the end of the full expression that made it.
class RyTempStr {
 public:
  char buffer[100];      // inline storage for short results
  char *data;            // `buffer` or heap storage
  unsigned int slength;  // length plus one

  // `alen` bytes of `a` followed by `blen` bytes of `b`, then a NUL.
  RyTempStr(const char *a, unsigned int alen, const char *b, unsigned int blen);
  RyTempStr(const RyTempStr &t);
  RyTempStr &operator=(const RyTempStr &t);
  // Releases heap storage.
  ~RyTempStr();

  // Appends n bytes of `s`.
  void concat(const char *s, unsigned int n);

  unsigned int length() const { return slength - 1; }
  // The characters, NUL-terminated; valid while this temporary lives.
  operator char *() const { return data; }
};

// A new temporary holding `a` followed by `b` (all bytes of an RyStr, the
// NUL-terminated length of a text; a null text counts as empty).
RyTempStr operator|(const RyStr &a, const RyStr &b);
RyTempStr operator|(const RyStr &a, const char *b);
RyTempStr operator|(const char *a, const RyStr &b);
// Appends `b` to the temporary `t` and returns it.
RyTempStr &operator|(RyTempStr &&t, const RyStr &b);
RyTempStr &operator|(RyTempStr &&t, const char *b);
RyTempStr &operator|(RyTempStr &t, const RyStr &b);
RyTempStr &operator|(RyTempStr &t, const char *b);

#endif  // RY_STR_H
