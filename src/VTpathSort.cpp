// Sorting paths eight bytes at a time (see VTpathSort.h).
#include "VTpathSort.h"

#include <algorithm>
#include <cstring>

namespace {

struct Key {
  uint64_t word;  // eight bytes of the path from the current depth, big-endian
  uint32_t index;
};

// The eight bytes of `p` from `depth` as a number that sorts as they do;
// bytes past the end of the path count as 0, which sorts a path before
// any longer one that begins with it (paths hold no NUL bytes).
uint64_t wordAt(std::string_view p, size_t depth) {
  unsigned char b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  if (depth < p.size()) std::memcpy(b, p.data() + depth, std::min<size_t>(8, p.size() - depth));
  uint64_t w = 0;
  for (unsigned char c : b) w = w << 8 | c;
  return w;
}

}  // namespace

void VTsortByPath(const std::vector<std::string_view> &paths, std::vector<uint32_t> *order) {
  std::vector<Key> keys(order->size());
  for (size_t i = 0; i < keys.size(); i++) keys[i] = {wordAt(paths[(*order)[i]], 0), (*order)[i]};
  // Runs still to be sorted, each at its depth; an explicit stack, since a
  // path may be thousands of bytes long.
  struct Run {
    size_t lo, hi, depth;
  };
  std::vector<Run> todo;
  todo.push_back({0, keys.size(), 0});
  while (!todo.empty()) {
    Run r = todo.back();
    todo.pop_back();
    if (r.depth > 0) {
      // Past the first word the paths of a run lie all over memory: each
      // is asked for a few keys ahead, so that the fetches overlap.
      const size_t ahead = 16;
      for (size_t i = r.lo; i < r.hi; i++) {
        if (i + ahead < r.hi) __builtin_prefetch(&paths[keys[i + ahead].index]);
        if (i + ahead / 2 < r.hi)
          __builtin_prefetch(paths[keys[i + ahead / 2].index].data() + r.depth);
        keys[i].word = wordAt(paths[keys[i].index], r.depth);
      }
    }
    std::sort(keys.begin() + static_cast<std::ptrdiff_t>(r.lo),
              keys.begin() + static_cast<std::ptrdiff_t>(r.hi),
              [](const Key &a, const Key &b) { return a.word < b.word; });
    for (size_t i = r.lo; i < r.hi;) {
      size_t j = i + 1;
      while (j < r.hi && keys[j].word == keys[i].word) j++;
      // Equal words whose last byte is 0 end their paths there: the paths
      // are equal.  Otherwise the next eight bytes decide.
      if (j - i > 1 && (keys[i].word & 0xff) != 0) todo.push_back({i, j, r.depth + 8});
      i = j;
    }
  }
  for (size_t i = 0; i < keys.size(); i++) (*order)[i] = keys[i].index;
}
