// Link markers and the arrays that hold them.  See VTmarker.h.
//
// VTMArray stores plain pointers; VTmarkerArray owns the markers it holds
// but deletes them only in removeMarkers(), so that pieces and copies of the
// pointer array never delete a marker twice.
#include "VTmarker.h"

#include <cstdlib>
#include <cstring>

// ---- VTmarker ----------------------------------------------------------

VTmarker::VTmarker() : RyStr(), start(0), length(0) {}

VTmarker::VTmarker(const char *text, unsigned int s, unsigned int len)
    : RyStr(), start(0), length(0) {
  init(text, s, len);
}

VTmarker::~VTmarker() {}

void VTmarker::init(const char *text, unsigned int s, unsigned int len) {
  RyStr::operator=(text);
  start = s;
  length = len;
}

// Orders by text alone; start and length play no part. The comparison stops at the first NUL,
// whereas findMarker compares the full slength bytes.
int VTmarker::compare(const VTmarker *other) const {
  int c = std::strcmp(data, other->data);
  if (c == 0) return 0;
  return c > 0 ? 1 : -1;
}

// Never returns 0: equal starts give 1, so sortMarkers swaps such a pair and does not keep its
// order.
int VTmarker::compareStart(const VTmarker *other) const { return start < other->start ? -1 : 1; }

// ---- VTMArray ------------------------------------------------------------

VTMArray::VTMArray() : RyArray(sizeof(VTmarker *), 0) {}

VTMArray::VTMArray(unsigned int n) : RyArray(sizeof(VTmarker *), n) {
  // Null slots matter here: findMarker skips them, and removeMarkers can delete them harmlessly.
  if (num) createElements(data.addr, num);
}

VTMArray::VTMArray(unsigned int elementsize, unsigned int bytes, void *block)
    : RyArray(elementsize, bytes, block) {
  RyAssert(elementsize == sizeof(VTmarker *));
}

VTMArray::VTMArray(VTMArray &a) : RyArray(a) {}

VTMArray::~VTMArray() {}

const char *VTMArray::className() { return "ARRAY"; }

VTmarker *&VTMArray::operator[](unsigned int index) const {
  // num counts bytes, not elements. With 8-byte pointers and num at 24, index 2 passes (16 < 24)
  // and index 3 fails (24 < 24).
  RyAssertText(index * sizeof(VTmarker *) < num, "index*sizeof(VTmarker*) < num");
  return *reinterpret_cast<VTmarker **>(at(index));
}

void VTMArray::createElements(void *at, unsigned int bytes) { std::memset(at, 0, bytes); }

// Here and in the three methods below, len counts elements and is turned into bytes for the
// constructor. The caller must delete the returned array; doing so leaves the markers alone.
VTMArray *VTMArray::cut(unsigned int start, unsigned int len) {
  return new VTMArray(sizeof(VTmarker *), len * sizeof(VTmarker *), raw_cut(start, len));
}

VTMArray *VTMArray::extract(unsigned int start, unsigned int len) {
  return new VTMArray(sizeof(VTmarker *), len * sizeof(VTmarker *), raw_extract(start, len));
}

VTMArray *VTMArray::head(unsigned int len) {
  return new VTMArray(sizeof(VTmarker *), len * sizeof(VTmarker *), raw_head(len));
}

VTMArray *VTMArray::tail(unsigned int len) {
  return new VTMArray(sizeof(VTmarker *), len * sizeof(VTmarker *), raw_tail(len));
}

// ---- VTmarkerArray -------------------------------------------------------

VTmarkerArray::VTmarkerArray() : VTMArray() {}

VTmarkerArray::~VTmarkerArray() {}

// Returns the lowest matching index, so later duplicates are not reported.
int VTmarkerArray::findMarker(RyStr text) {
  unsigned int n = length();
  for (unsigned int i = 0; i < n; i++) {
    VTmarker *m = (*this)[i];
    // Byte-for-byte equality, embedded NULs included.
    if (m != nullptr && m->slength == text.slength &&
        std::memcmp(m->data, text.data, text.slength) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

// Markers must come from new. Any piece or copy still holding these pointers is left dangling.
void VTmarkerArray::removeMarkers() {
  for (unsigned int i = length(); i > 0; i--) {
    delete (*this)[i - 1];
    (*this)[i - 1] = nullptr;
  }
  // The slots hold plain pointers: nothing is destroyed, the capacity stays.
  remove(0, length());
}

// A Shell sort in place, by ascending start; five markers use gaps 2 and 1. Each slot must be
// non-null, since compareStart dereferences both markers.
void VTmarkerArray::sortMarkers() {
  unsigned int n = length();
  if (n < 2) return;
  VTmarker **a = reinterpret_cast<VTmarker **>(data.addr);
  for (unsigned int gap = n / 2; gap > 0; gap /= 2) {
    for (unsigned int i = gap; i < n; i++) {
      // j is signed because stepping below the first slot makes it negative, which ends the loop.
      for (long j = static_cast<long>(i) - gap; j >= 0; j -= gap) {
        if (compareStart(a[j], a[j + gap]) > 0) {
          VTmarker *t = a[j];
          a[j] = a[j + gap];
          a[j + gap] = t;
        } else {
          // Slots further down at this gap are already in order, so nothing there can move.
          break;
        }
      }
    }
  }
}

// Takes the addresses of two slots, hence the extra dereference; compareStart takes the marker
// pointers themselves.
int VTmarkerArray::compareElements(void *a, void *b) {
  VTmarker *ma = *static_cast<VTmarker **>(a);
  VTmarker *mb = *static_cast<VTmarker **>(b);
  return ma->compare(mb);
}

int VTmarkerArray::compareStart(void *a, void *b) {
  return static_cast<VTmarker *>(a)->compareStart(static_cast<VTmarker *>(b));
}
