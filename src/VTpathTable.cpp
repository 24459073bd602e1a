// The interned path table (see VTpathTable.h): linear probing in a table
// kept at most half full, so that a lookup seldom compares more than one
// path.
#include "VTpathTable.h"

#include <cstring>

uint64_t VTpathTable::hashOf(std::string_view s) {
  // Eight bytes at a time: a lookup of a path costs about as much in hashing
  // as in the memory it touches, and paths run to dozens of bytes.  The
  // final mix makes the low bits, which pick the slot, depend on every
  // byte.  (Numbers and orders never depend on the hash, only the time.)
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
  size_t n = s.size();
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ n;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  if (n > 0) {
    uint64_t w = 0;
    memcpy(&w, p, n);
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
  }
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 32);
}

void VTpathTable::reserve(size_t paths, size_t chars) {
  chars_.reserve(chars);
  starts_.reserve(paths + 1);
  size_t want = 1024;
  while (want < 2 * (paths + 1)) want *= 2;
  if (want > slots_.size()) rehash(want);
}

uint32_t VTpathTable::find(std::string_view p) const {
  if (slots_.empty()) return kNone;
  size_t mask = slots_.size() - 1;
  for (size_t i = hashOf(p) & mask;; i = (i + 1) & mask) {
    uint32_t s = slots_[i];
    if (s == 0) return kNone;
    if (path(s - 1) == p) return s - 1;
  }
}

void VTpathTable::rehash(size_t slots) {
  std::vector<uint32_t> old;
  old.swap(slots_);
  slots_.assign(slots, 0);
  size_t mask = slots_.size() - 1;
  for (uint32_t s : old) {
    if (s == 0) continue;
    size_t i = hashOf(path(s - 1)) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void VTpathTable::grow() { rehash(slots_.empty() ? 1024 : slots_.size() * 2); }

uint32_t VTpathTable::intern(std::string_view p) {
  uint32_t id = find(p);
  if (id != kNone) return id;
  if (2 * (static_cast<size_t>(size()) + 1) > slots_.size()) grow();
  id = size();
  chars_.insert(chars_.end(), p.begin(), p.end());
  starts_.push_back(chars_.size());
  size_t mask = slots_.size() - 1;
  size_t i = hashOf(p) & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = id + 1;
  return id;
}
