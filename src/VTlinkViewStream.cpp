// Writing the link view while it is built: the nodes in front of the
// earliest place where a node can still go are final, and are written and
// dropped (see "Streaming" in VTlinkView.h).
//
// Where nodes go.  A page's links go right after the page's first node or
// at the end of the list; an orphan goes right after the last node of its
// folder.  So the places that stay open are: the first node of every page
// queued for expansion and not yet expanded (a later node of the same path
// may still land in front of it, and then that one is the place), the last
// node of every folder that an orphan not yet placed goes under (it moves
// on when a link to the folder lands after it), and the last node of the
// list.  Every new node lands after an open place, so the nodes before the
// earliest one can no longer change or be passed.
//
// Process-wide state: VTlvFlushEvery, which only tests change.
#include "VTlinkView.h"

#include <algorithm>

#include "VTdb.h"

size_t VTlvFlushEvery = 256;

void VTlvState::startOutput(FILE *fp, const char *siteAddr) {
  out.reset(new VTlvLineWriter(db, fp, siteAddr));
  placedSinceFlush = 0;
}

// The heap's order: the earliest node at the front.
namespace {
struct Later {
  const VTlvList &list;
  bool operator()(int32_t a, int32_t b) const { return list.before(b, a); }
};
}  // namespace

void VTlvState::markOpen(int32_t x) {
  if (!out) return;  // only a view that writes as it goes keeps them
  if (open.size() >= openRoom) {
    // Most entries may be of places closed since (the pages expanded
    // meanwhile): those go, so that the heap stays near the number of
    // places open.  A sweep comes after at least as many entries were
    // added as it keeps, so it costs a constant per entry.
    open.erase(std::remove_if(open.begin(), open.end(), [&](int32_t y) { return !isOpen(y); }),
               open.end());
    std::make_heap(open.begin(), open.end(), Later{list});
    openRoom = 2 * open.size() + 1024;
  }
  open.push_back(x);
  std::push_heap(open.begin(), open.end(), Later{list});
}

bool VTlvState::isOpen(int32_t x) const {
  const VTlvPath &p = *list[x].path;
  return (p.waiting && p.first == x) || (p.last == x && p.orphansLeft > 0);
}

void VTlvState::writeNode(int32_t x) {
  const VTlvNode &node = list[x];
  VTlvPath &p = *node.path;
  if (p.name.empty()) return;
  if (p.cls == nullptr) p.cls = VTlvNodeClass(db, p.name.data(), p.name.size());
  out->node(node.depth, p.name, p.cls, node.kind);
}

void VTlvState::flushFinal() {
  peakNodes = std::max(peakNodes, list.size());
  if (!out || VTlvFlushEvery == 0 || placedSinceFlush < VTlvFlushEvery || list.empty()) return;
  placedSinceFlush = 0;
  int32_t bound = list.tail;
  while (!open.empty()) {
    const int32_t x = open.front();
    if (isOpen(x)) {
      if (list.before(x, bound)) bound = x;
      break;
    }
    std::pop_heap(open.begin(), open.end(), Later{list});
    open.pop_back();
  }
  writeUntil(bound, true);
}

void VTlvState::writeUntil(int32_t bound, bool drop) {
  // The entries of neighbouring nodes lie anywhere in memory: those of a
  // run of nodes are fetched together before the run is written.
  constexpr size_t kRun = 32;
  int32_t run[kRun];
  for (int32_t x = list.head; x != bound;) {
    size_t n = 0;
    for (; n < kRun && x != bound; x = list[x].next) run[n++] = x;
    for (size_t i = 0; i < n; ++i) {
      const char *entry = reinterpret_cast<const char *>(list[run[i]].path);
      __builtin_prefetch(entry);
      __builtin_prefetch(entry + sizeof(VTlvPath));
    }
    for (size_t i = 0; i < n; ++i) {
      writeNode(run[i]);
      if (!drop) continue;
      VTlvPath &p = *list[run[i]].path;
      if (p.first == run[i]) p.first = VTlvPath::kWritten;
      if (p.last == run[i]) p.last = VTlvPath::kWritten;
      dropped = true;
      list.popFront();
    }
  }
}

void VTlvState::finishSection() {
  peakNodes = std::max(peakNodes, list.size());
  writeUntil(-1, false);
  out->flush();
  clearList();
}

std::string VTlvState::folderOf(std::string_view page) {
  size_t slash = page.rfind('/');
  if (slash == std::string_view::npos) return "/";
  return std::string(page.substr(0, slash + 1));
}

void VTlvState::countOrphan(VTlvPath *id) {
  if (id->orphan || id->visited) return;
  id->orphan = true;
  ++intern(folderOf(id->name))->orphansLeft;
}
