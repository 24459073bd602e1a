// Link markers: where a link stands in the document text under analysis.
//
// A marker is the text of a link together with the offset and the length of
// the characters that the link occupies in the document.  The scanners of
// the site object append markers while they read a document, link
// extraction replaces each marker's text by the site path the link resolves
// to, and link rewriting sorts the markers by position and replaces exactly
// the marked characters.  `start` and `length` always describe the
// characters as they stand in the text, whatever the marker's text becomes.
//
// No process-wide state.  An array is used by one thread.
#ifndef VANTORA_VTMARKER_H
#define VANTORA_VTMARKER_H

#include "RyArray.h"
#include "RyStr.h"

// One marker.  The string itself (the RyStr base) is the marker's text.
class VTmarker : public RyStr {
 public:
  unsigned int start;   // offset of the link's first character in the text
  unsigned int length;  // characters the link occupies; 0: rewriting leaves it alone

  // An empty text, start 0, length 0.
  VTmarker();
  // Same as VTmarker() followed by init(text, start, length).
  // A null `text` counts as empty; the text is copied.
  VTmarker(const char *text, unsigned int start, unsigned int length);
  virtual ~VTmarker();

  // Sets the text (copied; null counts as empty), start and length.
  void init(const char *text, unsigned int start, unsigned int length);

  // Returns "VTmarker".
  const char *className() const { return "VTmarker"; }

  // 0 when the two texts are equal byte for byte, 1 when `other`'s text
  // sorts before this one's (strcmp order), else -1.
  // Requires: other != nullptr
  int compare(const VTmarker *other) const;

  // -1 when this marker starts before `other` (unsigned comparison), else 1.
  // Never 0: equal starts count as greater, in both directions.
  // Requires: other != nullptr
  int compareStart(const VTmarker *other) const;
};

// An array of marker pointers, one pointer per slot.  It does not own the
// markers: copying the array, and its cut, extract, head and tail, copy the
// pointers, not the markers.
class VTMArray : public RyArray {
 public:
  // An empty array.
  VTMArray();
  // An array of `n` null pointers.
  explicit VTMArray(unsigned int n);
  // Takes over `block` (allocated with malloc) holding `bytes` bytes of
  // pointers.  Requires: elementsize == sizeof(VTmarker *)
  VTMArray(unsigned int elementsize, unsigned int bytes, void *block);
  // A copy of the pointers of `a`.
  VTMArray(VTMArray &a);
  ~VTMArray() override;

  // Returns "ARRAY".
  const char *className() override;

  // The pointer in slot `index`.
  // Requires: index < length() (checked: an assertion stops the program)
  VTmarker *&operator[](unsigned int index) const;

  // Pieces: new arrays, owned by the caller (delete), holding copies of the
  // pointers of the matching range (cut also removes them from this array;
  // see RyArray's raw_cut, raw_extract, raw_head, raw_tail).
  // Requires: the range lies within the array.
  VTMArray *cut(unsigned int start, unsigned int len);
  VTMArray *extract(unsigned int start, unsigned int len);
  VTMArray *head(unsigned int len);
  VTMArray *tail(unsigned int len);

 protected:
  // New slots hold null pointers.
  void createElements(void *at, unsigned int bytes) override;
};

// The owning array of markers kept by the site object.  It owns the markers
// it holds, but only removeMarkers() deletes them: its destructor releases
// the array alone, so a caller empties it with removeMarkers() first.
class VTmarkerArray : public VTMArray {
 public:
  VTmarkerArray();
  ~VTmarkerArray() override;

  // The index of the first marker whose text equals `text` byte for byte,
  // or -1.
  int findMarker(RyStr text);

  // Deletes every marker, from the last slot to the first, then empties the
  // array.  The capacity is kept.
  void removeMarkers();

  // Orders the markers by start (a Shell sort with the gaps n/2, n/4, ..., 1
  // using compareStart).  Markers with equal starts are swapped whenever
  // they meet, so their relative order afterwards is not the input order.
  void sortMarkers();

  // The element hook of RyArray (used by find and qsort): `a` and `b` are
  // the addresses of two slots, each holding a marker pointer; returns the
  // first marker's compare() of the second.
  int compareElements(void *a, void *b) override;
  // `a` and `b` are two marker pointers (the contents of two slots);
  // returns a->compareStart(b).
  int compareStart(void *a, void *b);
};

#endif
