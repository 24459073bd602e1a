// The node list of the link view: a doubly linked list with order labels,
// and the per-view table of interned paths (see VTlv.h for why).
//
// No process-wide state: everything belongs to one VTlvState.
#include "VTlv.h"

#include <cstdlib>
#include <cstring>

#include "VTdb.h"

namespace {

// Labels lie in [0, 2^62).  Appends step 2^32 past the last label, so a
// list built mostly by appending seldom needs relabelling; inserts take the
// midpoint of their neighbours and relabel a neighbourhood when there is
// none.
const uint64_t kUniverse = uint64_t(1) << 62;
const uint64_t kStep = uint64_t(1) << 32;
const int kLabelBits = 62;
// Density bound of the relabelling scheme: a range of 2^i labels may hold
// at most (2/T)^i nodes.  T = 1.4 allows about 4e9 nodes in all.
const double kDensity = 2.0 / 1.4;

}  // namespace

int32_t VTlvList::append(VTlvPath *path, int32_t depth, int32_t kind) {
  if (tail < 0) {
    nodes.push_back(VTlvNode{kStep, -1, -1, path, depth, kind});
    head = tail = static_cast<int32_t>(nodes.size() - 1);
    return tail;
  }
  return link(tail, path, depth, kind);
}

int32_t VTlvList::insertAfter(int32_t at, VTlvPath *path, int32_t depth, int32_t kind) {
  return link(at, path, depth, kind);
}

int32_t VTlvList::link(int32_t at, VTlvPath *path, int32_t depth, int32_t kind) {
  uint64_t lo = nodes[at].label;
  uint64_t hi = nodes[at].next >= 0 ? nodes[nodes[at].next].label : kUniverse;
  if (hi - lo < 2) {
    relabel(at);
    lo = nodes[at].label;
    hi = nodes[at].next >= 0 ? nodes[nodes[at].next].label : kUniverse;
  }
  uint64_t gap = (hi - lo) / 2;
  if (nodes[at].next < 0 && gap > kStep) gap = kStep;
  int32_t x = static_cast<int32_t>(nodes.size());
  int32_t after = nodes[at].next;
  nodes.push_back(VTlvNode{lo + gap, at, after, path, depth, kind});
  nodes[at].next = x;
  if (after >= 0)
    nodes[after].prev = x;
  else
    tail = x;
  return x;
}

// Spreads the labels of the smallest aligned range around `at` that is
// sparse enough, so that a label fits right after `at`.  The ranges nest,
// so the nodes counted for one size are kept for the next.
void VTlvList::relabel(int32_t at) {
  int32_t first = at, last = at;
  uint64_t count = 1;
  double bound = 1.0;
  for (int i = 1; i <= kLabelBits; ++i) {
    bound *= kDensity;
    uint64_t size = uint64_t(1) << i;
    uint64_t lo = nodes[at].label & ~(size - 1);
    uint64_t hi = lo + size;
    while (nodes[first].prev >= 0 && nodes[nodes[first].prev].label >= lo) {
      first = nodes[first].prev;
      ++count;
    }
    while (nodes[last].next >= 0 && nodes[nodes[last].next].label < hi) {
      last = nodes[last].next;
      ++count;
    }
    if (static_cast<double>(count + 1) <= bound && size >= 4 * (count + 1)) {
      uint64_t gap = size / (count + 1);
      uint64_t label = lo;
      for (int32_t x = first;; x = nodes[x].next) {
        nodes[x].label = label;
        label += gap;
        if (x == last) break;
      }
      return;
    }
  }
  // More nodes than labels: far beyond any memory this list could use.
  std::abort();
}

void VTlvList::clear() {
  nodes.clear();
  head = tail = -1;
}

// ---- VTlvState: paths and placement ----

VTlvPath *VTlvState::intern(const std::string &path) {
  auto found = ids.find(path);
  if (found != ids.end()) return &found->second;
  auto added = ids.emplace(path, VTlvPath()).first;
  VTlvPath *p = &added->second;
  p->name = &added->first;
  p->visited = db.lvVisited.count(path) != 0;
  return p;
}

bool VTlvState::hyper(VTlvPath *id) {
  VTlvPath &p = *id;
  if (p.hyper < 0) {
    const char *type = db.VTgetMime(p.name->c_str());
    p.hyper = (type && (std::strstr(type, "html") || std::strstr(type, "vrml"))) ? 1 : 0;
  }
  return p.hyper == 1;
}

bool VTlvState::visited(const std::string &path) const {
  return db.lvVisited.count(path) != 0;
}

void VTlvState::visit(VTlvPath *id) {
  VTlvPath &p = *id;
  if (p.visited) return;
  p.visited = true;
  db.lvVisited.insert(*p.name);
}

int32_t VTlvState::append(VTlvPath *id, int32_t depth, int32_t kind) {
  int32_t x = list.append(id, depth, kind);
  VTlvPath &p = *id;
  if (p.first < 0) p.first = x;
  p.last = x;
  return x;
}

int32_t VTlvState::insertAfter(int32_t at, VTlvPath *id, int32_t depth, int32_t kind) {
  int32_t x = list.insertAfter(at, id, depth, kind);
  VTlvPath &p = *id;
  if (p.first < 0) {
    p.first = p.last = x;
  } else {
    if (list.before(x, p.first)) p.first = x;
    if (list.before(p.last, x)) p.last = x;
  }
  return x;
}

void VTlvState::clearList() {
  for (VTlvNode &node : list.nodes) node.path->first = node.path->last = -1;
  list.clear();
}

void VTlvState::write(FILE *fp, const char *siteAddr) {
  std::vector<char> line(4096);
  for (int32_t x = list.head; x >= 0; x = list.nodes[x].next) {
    const VTlvNode &node = list.nodes[x];
    VTlvPath &p = *node.path;
    if (p.name->empty()) continue;
    if (p.cls == nullptr) p.cls = VTlvNodeClass(db, p.name->c_str(), p.name->size());
    VTlvWriteNode(db, fp, line, node.depth, p.name->c_str(), p.cls, node.kind, siteAddr);
  }
}

void VTlvState::toArrays() {
  // Every node of the vector is in the list: nothing is ever unlinked.
  const unsigned int n = static_cast<unsigned int>(list.nodes.size());
  // Sized once: the strings are made in place and assigned, one copy each.
  db.lvPaths.resize(0);
  db.lvDepths.resize(0);
  db.lvKinds.resize(0);
  db.lvPaths.setIncrementSize(256);
  db.lvDepths.setIncrementSize(256);
  db.lvKinds.setIncrementSize(256);
  db.lvPaths.resize(n);
  db.lvDepths.resize(n);
  db.lvKinds.resize(n);
  unsigned int i = 0;
  for (int32_t x = list.head; x >= 0; x = list.nodes[x].next, ++i) {
    const VTlvNode &node = list.nodes[x];
    db.lvPaths[i] = name(node.path).c_str();
    db.lvDepths[i] = node.depth;
    db.lvKinds[i] = node.kind;
  }
}

void VTlvState::fromArrays() {
  clearList();
  unsigned int n = db.lvPaths.length();
  for (unsigned int i = 0; i < n; ++i) {
    int depth = i < db.lvDepths.length() ? db.lvDepths[i] : 0;
    int kind = i < db.lvKinds.length() ? db.lvKinds[i] : 0;
    append(intern(std::string(static_cast<const char *>(db.lvPaths[i]))), depth, kind);
  }
}
