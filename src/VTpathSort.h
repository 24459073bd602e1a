// Sorting many paths into byte order, for the link graph, which numbers a
// site's documents in the order of their paths.
//
// A comparison sort of a million paths reached through pointers reads two
// paths from all over memory for every comparison, and most comparisons
// cover the same leading folders again.  This sort compares eight bytes
// of each path at a time, kept beside its number: it sorts by the first
// eight bytes, then sorts each run of equal bytes by the next eight, and so
// on, so each path is read only once per eight bytes of it that matter.
//
// Private to the library.  No process-wide state.
#ifndef VT_PATH_SORT_H
#define VT_PATH_SORT_H

#include <cstdint>
#include <string_view>
#include <vector>

// Puts `order`, a list of indexes into `paths`, into the byte order of
// the paths they name (the order of std::string_view's comparison).  Equal
// paths end next to each other in no fixed order among themselves.  Paths
// must not contain NUL bytes.  Requires: every index < paths.size().
void VTsortByPath(const std::vector<std::string_view> &paths, std::vector<uint32_t> *order);

#endif
