// A compact table of interned paths with dense numbers, for the passes
// over whole sites (VTdbPasses.cpp), which keep a set of every recorded
// path and the links between them in memory.  A million paths take about
// their characters plus 12 bytes each, where a node-based set of strings
// takes several times that.
//
// Private to the library.  No process-wide state; an object is used by one
// thread.
#ifndef VT_PATH_TABLE_H
#define VT_PATH_TABLE_H

#include <cstdint>
#include <string_view>
#include <vector>

class VTpathTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  VTpathTable() = default;
  VTpathTable(const VTpathTable &) = delete;
  VTpathTable &operator=(const VTpathTable &) = delete;

  // The number of `path`, entering it first when it is new.  Numbers run
  // from 0 in the order in which paths were first entered.
  uint32_t intern(std::string_view path);
  // The number of `path`, or kNone when it was never entered.
  uint32_t find(std::string_view path) const;
  // The path numbered `id`; valid until the next intern().
  // Requires: id < size().
  std::string_view path(uint32_t id) const {
    return std::string_view(chars_.data() + starts_[id], starts_[id + 1] - starts_[id]);
  }
  uint32_t size() const { return static_cast<uint32_t>(starts_.size() - 1); }
  // Makes room for `paths` paths of `chars` characters in all, so that
  // entering them moves nothing.  Numbers and lookups are unchanged.
  void reserve(size_t paths, size_t chars);

 private:
  static uint64_t hashOf(std::string_view s);
  void grow();
  void rehash(size_t slots);  // `slots`: a power of two, more than twice size()

  std::vector<char> chars_;          // every path, one after the other
  std::vector<uint64_t> starts_{0};  // path i is chars_[starts_[i], starts_[i+1])
  std::vector<uint32_t> slots_;      // open addressing: number + 1, 0 empty
};

#endif
