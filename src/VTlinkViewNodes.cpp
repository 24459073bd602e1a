// The node list of the link view: a doubly linked list with order labels,
// and the per-view table of interned paths (see VTlinkView.h for why).
//
// No process-wide state: everything belongs to one VTlvState.
#include "VTlinkView.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "VTdb.h"
#include "VTdbImpl.h"

namespace {

// Labels lie in [0, 2^62).  Appends step 2^32 past the last label, so a
// list built mostly by appending seldom needs relabelling; inserts take the
// midpoint of their neighbours and relabel a neighbourhood when there is
// none.
const uint64_t kUniverse = uint64_t(1) << 62;
const uint64_t kStep = uint64_t(1) << 32;
const int kLabelBits = 62;
// Density bound of the relabelling scheme: a range of 2^i labels may hold
// at most (2/T)^i nodes.  A larger T relabels less often and less at a
// time; T = 1.5 keeps that up to about 5e7 nodes in all, far beyond the
// biggest sites.  Past that the whole list is relabelled when no smaller
// range will do, which stays correct, only slower.
const double kDensity = 2.0 / 1.5;

}  // namespace

int32_t VTlvList::take() {
  int32_t x;
  if (freed_ >= 0) {
    x = freed_;
    freed_ = (*this)[x].next;
  } else {
    if (made_ == INT32_MAX) std::abort();  // node numbers are 31 bits
    if ((static_cast<size_t>(made_) >> kChunkBits) == chunks_.size())
      chunks_.emplace_back(new VTlvNode[size_t(1) << kChunkBits]);
    x = made_++;
  }
  ++live_;
  return x;
}

int32_t VTlvList::append(VTlvPath *path, int32_t depth, int32_t kind) {
  if (tail < 0) {
    const int32_t x = take();
    VTlvNode &node = (*this)[x];
    node = VTlvNode::of(path, depth, kind);
    node.label = kStep;
    head = tail = x;
    return x;
  }
  return link(tail, path, depth, kind);
}

int32_t VTlvList::insertAfter(int32_t at, VTlvPath *path, int32_t depth, int32_t kind) {
  return link(at, path, depth, kind);
}

int32_t VTlvList::link(int32_t at, VTlvPath *path, int32_t depth, int32_t kind) {
  VTlvNode node = VTlvNode::of(path, depth, kind);
  return insertBlock(at, &node, 1);
}

int32_t VTlvList::insertBlock(int32_t at, const VTlvNode *block, size_t k) {
  uint64_t lo = (*this)[at].label;
  uint64_t hi = (*this)[at].next >= 0 ? (*this)[(*this)[at].next].label : kUniverse;
  if (hi - lo <= k) {
    relabel(at, k);
    lo = (*this)[at].label;
    hi = (*this)[at].next >= 0 ? (*this)[(*this)[at].next].label : kUniverse;
  }
  uint64_t step = (hi - lo) / (k + 1);
  if ((*this)[at].next < 0 && step > kStep) step = kStep;
  const int32_t after = (*this)[at].next;
  int32_t prev = at, firstNew = -1;
  for (size_t i = 0; i < k; ++i) {
    const int32_t x = take();
    VTlvNode &node = (*this)[x];
    node = block[i];
    node.label = lo + step * (i + 1);
    node.prev = prev;
    node.next = after;
    (*this)[prev].next = x;
    if (firstNew < 0) firstNew = x;
    prev = x;
  }
  if (after >= 0)
    (*this)[after].prev = prev;
  else
    tail = prev;
  return firstNew;
}

void VTlvList::popFront() {
  const int32_t x = head;
  head = (*this)[x].next;
  if (head >= 0)
    (*this)[head].prev = -1;
  else
    tail = -1;
  (*this)[x].next = freed_;
  freed_ = x;
  --live_;
}

// Spreads the labels of the smallest aligned range around `at` that is
// sparse enough, so that `k` labels fit right after `at`.  The ranges nest,
// so the nodes counted for one size are kept for the next.
void VTlvList::relabel(int32_t at, size_t k) {
  int32_t first = at, last = at;
  uint64_t count = 1;
  double bound = 1.0;
  for (int i = 1; i <= kLabelBits; ++i) {
    bound *= kDensity;
    uint64_t size = uint64_t(1) << i;
    uint64_t lo = (*this)[at].label & ~(size - 1);
    uint64_t hi = lo + size;
    while ((*this)[first].prev >= 0 && (*this)[(*this)[first].prev].label >= lo) {
      first = (*this)[first].prev;
      ++count;
    }
    while ((*this)[last].next >= 0 && (*this)[(*this)[last].next].label < hi) {
      last = (*this)[last].next;
      ++count;
    }
    uint64_t wanted = count + k;
    if ((static_cast<double>(wanted) <= bound || i == kLabelBits) && size >= 4 * wanted) {
      // Even spacing, with the room for the new labels right after `at`.
      uint64_t gap = size / (wanted + 1);
      uint64_t label = lo;
      for (int32_t x = first;; x = (*this)[x].next) {
        (*this)[x].label = label;
        label += gap;
        if (x == at) label += gap * k;
        if (x == last) break;
      }
      return;
    }
  }
  // More than 2^60 nodes: far beyond any memory this list could use.
  std::abort();
}

void VTlvList::clear() {
  head = tail = -1;
  made_ = 0;
  freed_ = -1;
  live_ = 0;
}

// ---- VTlvState: paths and placement ----

const char *VTlvState::keep(std::string_view text) {
  char *chars = static_cast<char *>(arena.allocate(text.size() + 1, 1));
  std::memcpy(chars, text.data(), text.size());
  chars[text.size()] = '\0';
  return chars;
}

size_t VTlvState::slotOf(std::string_view path, size_t h) const {
  const size_t mask = slots.size() - 1;
  const uint64_t tag = (static_cast<uint64_t>(h) >> 32) << 32;
  for (size_t i = (h >> 32) & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots[i];
    if (slot == 0) return i;
    if ((slot & ~uint64_t(0xffffffff)) == tag && paths[(slot & 0xffffffff) - 1]->name == path)
      return i;
  }
}

// A slot's home is given by the same upper half of the hash that it keeps,
// so the table grows without hashing a path again or reading it: a big
// site's paths are spread over far more memory than the slots.
void VTlvState::grow() {
  std::vector<uint64_t> old;
  old.swap(slots);
  slots.assign(old.empty() ? 4096 : old.size() * 2, 0);
  const size_t mask = slots.size() - 1;
  for (uint64_t slot : old) {
    if (slot == 0) continue;
    size_t i = (slot >> 32) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = slot;
  }
}

VTlvPath *VTlvState::find(std::string_view path) const {
  return find(path, std::hash<std::string_view>()(path));
}

VTlvPath *VTlvState::find(std::string_view path, size_t h) const {
  if (slots.empty()) return nullptr;
  const uint64_t slot = slots[slotOf(path, h)];
  return slot == 0 ? nullptr : paths[(slot & 0xffffffff) - 1];
}

void VTlvState::Batch::add(std::string_view path, bool flag) {
  items_.push_back(Item{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(path.size()),
                        flag, 0, kNoGuess});
  text_.append(path.data(), path.size());
}

void VTlvState::Batch::clear() {
  text_.clear();
  items_.clear();
}

void VTlvState::lookAhead(Batch &batch) {
  // The table grows first, if it must: growing between the fetches and the
  // lookups would move every slot.
  while (!roomFor(paths.size() + batch.size() + 1)) grow();
  const size_t mask = slots.size() - 1;
  for (size_t i = 0; i < batch.size(); ++i) {
    Batch::Item &it = batch.items_[i];
    it.hash = std::hash<std::string_view>()(batch.path(i));
    __builtin_prefetch(&slots[(it.hash >> 32) & mask]);
  }
  for (Batch::Item &it : batch.items_) {
    const uint64_t slot = slots[(it.hash >> 32) & mask];
    it.guess = Batch::kNoGuess;
    if (slot == 0 || (slot >> 32) != (static_cast<uint64_t>(it.hash) >> 32)) continue;
    it.guess = static_cast<uint32_t>((slot & 0xffffffff) - 1);
    __builtin_prefetch(&paths[it.guess]);
  }
  // An entry is followed by its characters, which may start on the next
  // line of memory.
  for (const Batch::Item &it : batch.items_) {
    if (it.guess == Batch::kNoGuess) continue;
    const char *entry = reinterpret_cast<const char *>(paths[it.guess]);
    __builtin_prefetch(entry);
    __builtin_prefetch(entry + sizeof(VTlvPath));
  }
}

VTlvPath *VTlvState::intern(std::string_view path) {
  return intern(path, std::hash<std::string_view>()(path));
}

VTlvPath *VTlvState::intern(std::string_view path, size_t h) {
  const size_t r = h % (sizeof recent / sizeof recent[0]);
  if (recent[r].path != nullptr && recent[r].hash == h && recent[r].path->name == path)
    return recent[r].path;
  if (!roomFor(paths.size() + 1)) grow();
  const size_t i = slotOf(path, h);
  VTlvPath *p;
  if (slots[i] != 0) {
    p = paths[(slots[i] & 0xffffffff) - 1];
  } else {
    if (paths.size() >= 0xffffffffu) std::abort();  // path numbers are 32 bits
    p = new (arena.allocate(sizeof(VTlvPath), alignof(VTlvPath))) VTlvPath();
    p->name = std::string_view(keep(path), path.size());
    p->index = static_cast<uint32_t>(paths.size());
    paths.push_back(p);
    slots[i] = ((static_cast<uint64_t>(h) >> 32) << 32) | (static_cast<uint64_t>(p->index) + 1);
    // During a view a path is entered in the visited set only through
    // visit(), after it is interned; only an outside call can find it
    // there first.
    p->visited = outside && VTdbImpl::of(db).lvVisited.count(std::string(path)) != 0;
  }
  recent[r] = Recent{h, p};
  return p;
}

bool VTlvState::hyper(VTlvPath *id) {
  VTlvPath &p = *id;
  if (p.hyper < 0) {
    const char *type = db.VTgetMime(p.name.data());
    p.hyper = (type && (std::strstr(type, "html") || std::strstr(type, "vrml"))) ? 1 : 0;
    // The class column comes from the same type: asked for later, when
    // the node is written, it would look the type up a second time.
    if (p.cls == nullptr && !p.name.empty())
      p.cls = VTlvNodeClass(db, p.name.data(), p.name.size(), type);
  }
  return p.hyper == 1;
}

bool VTlvState::visited(std::string_view path) const {
  if (const VTlvPath *p = find(path)) return p->visited;
  return outside && VTdbImpl::of(db).lvVisited.count(std::string(path)) != 0;
}

void VTlvState::visit(VTlvPath *id) {
  VTlvPath &p = *id;
  if (p.visited) return;
  p.visited = true;
  if (p.orphan) {
    // Placed, or reached by the walk of another orphan: its folder's last
    // node is needed by one orphan fewer.
    p.orphan = false;
    if (VTlvPath *folder = find(folderOf(p.name))) --folder->orphansLeft;
  }
  // A view's own visited set is the flags: nobody else looks at it, and
  // a set of strings beside them would double the memory of the paths.
  if (outside) VTdbImpl::of(db).lvVisited.insert(std::string(p.name));
}

int32_t VTlvState::append(VTlvPath *id, int32_t depth, int32_t kind) {
  int32_t x = list.append(id, depth, kind);
  ++placedSinceFlush;
  VTlvPath &p = *id;
  if (p.first == -1) p.first = x;
  p.last = x;
  if (id->orphansLeft > 0) markOpen(x);
  return x;
}

void VTlvState::insertBlock(int32_t at, const std::vector<VTlvNode> &block) {
  if (block.empty()) return;
  int32_t x = list.insertBlock(at, block.data(), block.size());
  placedSinceFlush += block.size();
  for (size_t i = 0; i < block.size(); ++i, x = list[x].next) noteInserted(x);
}

int32_t VTlvState::insertAfter(int32_t at, VTlvPath *id, int32_t depth, int32_t kind) {
  int32_t x = list.insertAfter(at, id, depth, kind);
  ++placedSinceFlush;
  noteInserted(x);
  return x;
}

void VTlvState::noteInserted(int32_t x) {
  VTlvPath *id = list[x].path;
  VTlvPath &p = *id;
  if (p.first == -1) {
    p.first = p.last = x;
    if (id->orphansLeft > 0) markOpen(x);
    return;
  }
  // Each comparison reads a node far away in memory: make only those
  // whose answer can be asked for (see VTlvPath).  A written node comes
  // before every node of the list.
  if ((outside || hyper(id)) && p.first != VTlvPath::kWritten && list.before(x, p.first)) {
    p.first = x;
    if (p.waiting) markOpen(x);
  }
  if (p.name.back() == '/' && (p.last == VTlvPath::kWritten || list.before(p.last, x))) {
    p.last = x;
    if (id->orphansLeft > 0) markOpen(x);
  }
}

void VTlvState::clearList() {
  if (dropped) {
    // Some nodes went out before the list ends: their paths are not found
    // by walking the list any more.
    for (VTlvPath *p : paths) p->first = p->last = -1;
    dropped = false;
  } else {
    for (int32_t x = list.head; x >= 0; x = list[x].next) {
      VTlvPath *p = list[x].path;
      p->first = p->last = -1;
    }
  }
  list.clear();
  open.clear();
  openRoom = 1024;
  placedSinceFlush = 0;
}

void VTlvState::toArrays() {
  const unsigned int n = static_cast<unsigned int>(list.size());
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
  for (int32_t x = list.head; x >= 0; x = list[x].next, ++i) {
    const VTlvNode &node = list[x];
    db.lvPaths[i] = name(node.path).data();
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
    append(intern(static_cast<const char *>(db.lvPaths[i])), depth, kind);
  }
}
