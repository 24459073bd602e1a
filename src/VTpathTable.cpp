// The interned path table (see VTpathTable.h): linear probing in a table
// kept at most half full, so that a lookup seldom compares more than one
// path.
#include "VTpathTable.h"

#include <cstring>

uint64_t VTpathTable::hashOf(std::string_view s) {
  // FNV-1a, then a final mix so that the low bits depend on every byte.
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 32);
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

void VTpathTable::grow() {
  std::vector<uint32_t> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  size_t mask = slots_.size() - 1;
  for (uint32_t s : old) {
    if (s == 0) continue;
    size_t i = hashOf(path(s - 1)) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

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
