// Private pieces of the link view shared by src/VTlv*.cpp: the node list
// that a view is built in, the cache file helpers, the paced copy and the
// BSD checksum of the document store.
//
// The node list.  The view is an ordered list of nodes in which new nodes
// are appended or inserted right after a given node, and where the builder
// asks for the first and the last node of a path and whether a node is the
// last one.  Done on arrays with searches this is quadratic; here the list
// is doubly linked, every path is interned once with its first and last
// node, and every node carries an order label (an integer that grows along
// the list, kept by the relabelling scheme of Bender et al.) so that two
// nodes are compared in constant time.  The public arrays of VTdb
// (lvPaths, lvDepths, lvKinds) receive the flattened list only when it is
// written out.
//
// Process-wide state: none.  A view's working data lives in one VTlvState
// on the stack of the call that builds it; VTdb::lvState points at it for
// the duration of that call.
#ifndef VT_LV_H
#define VT_LV_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

class VTdb;

// One node of the view.
struct VTlvNode {
  uint64_t label;   // order label: smaller means earlier in the list
  int32_t prev;     // neighbours in list order, -1 at the ends
  int32_t next;
  uint32_t path;    // interned path (VTlvState::name)
  int32_t depth;
  int32_t kind;     // 0 main section, 1 orphan section
};

// The ordered node list with constant-time order comparison.
class VTlvList {
 public:
  std::vector<VTlvNode> nodes;  // by node number; list order via prev/next
  int32_t head = -1;            // first node in list order, -1 when empty
  int32_t tail = -1;            // last node in list order, -1 when empty

  // Adds a node at the end; returns its number.
  int32_t append(uint32_t path, int32_t depth, int32_t kind);
  // Adds a node right after node `at`; returns its number.
  // Requires: `at` is a node of the list.
  int32_t insertAfter(int32_t at, uint32_t path, int32_t depth, int32_t kind);
  // True when node `a` comes before node `b`.
  bool before(int32_t a, int32_t b) const { return nodes[a].label < nodes[b].label; }
  bool empty() const { return head < 0; }
  void clear();

 private:
  int32_t link(int32_t at, uint32_t path, int32_t depth, int32_t kind);
  void relabel(int32_t at);
};

// What the builder knows about one interned path.
struct VTlvPath {
  const std::string *name;  // the key in VTlvState::ids (stable)
  int32_t first = -1;       // first node with this path, -1 when none
  int32_t last = -1;        // last node with this path, -1 when none
  signed char hyper = -1;   // HTML or VRML page: 1, other: 0, unknown: -1
};

// The working data of one view.  The visited set itself is VTdb::lvVisited.
struct VTlvState {
  explicit VTlvState(VTdb &db) : db(db) {}
  VTlvState(const VTlvState &) = delete;
  VTlvState &operator=(const VTlvState &) = delete;

  VTdb &db;
  VTlvList list;
  std::unordered_map<std::string, uint32_t> ids;
  std::vector<VTlvPath> paths;

  // The number of `path`, interning it on first sight.
  uint32_t intern(const std::string &path);
  const std::string &name(uint32_t id) const { return *paths[id].name; }
  // True for a page whose media type names HTML or VRML (asked once).
  bool hyper(uint32_t id);
  bool visited(const std::string &path) const;
  void visit(const std::string &path);

  // Node placement, keeping each path's first and last node.
  int32_t append(uint32_t id, int32_t depth, int32_t kind);
  int32_t insertAfter(int32_t at, uint32_t id, int32_t depth, int32_t kind);

  // Expands `page` (node depth `depth`) and, depth first, the pages it
  // reaches; the body of VTdb::VTwalkHyperTree.
  void walk(uint32_t page, int32_t depth);
  // Places one orphan; the body of VTdb::VTaddOrphan.
  int addOrphan(uint32_t page, int32_t depth);

  // Moves the list into the arrays of VTdb (which are emptied first), or
  // fills the list from them; both leave the other side as it was.
  void toArrays();
  void fromArrays();
  // Empties the list (not the interned paths).
  void clearList();

 private:
  // Places the links of one page; collects the pages to expand.
  void placeChildren(uint32_t page, int32_t depth, std::vector<uint32_t> &expand);
};

// ---- Cache file ----

// The checksum text of the document store file `<dir>/vtdb.tr` as the
// command "sum -r" prints it (five digits, zero-padded), after flushing the
// document store when it is open.  False when the file cannot be read.
bool VTlvStoreChecksum(VTdb &db, std::string &text);

// The BSD checksum (the algorithm of "sum -r") of the file `path` and its
// size in bytes.  False when the file cannot be opened or read.
bool VTlvBsdSum(const char *path, unsigned int &sum, unsigned long long &bytes);

// A cache being written: a fresh file beside vtdb.lv that replaces it by
// one rename when the view is complete, so that a reader never sees a view
// half written and a view that fails leaves the old cache alone.
struct VTlvCacheWriter {
  std::string tmpName;  // empty when no file is open
};
// Opens a fresh cache file into db.lvCache and writes its checksum line when
// the checksum can be taken.  Leaves db.lvCache null when the file cannot be
// created.
void VTlvCacheOpen(VTdb &db, VTlvCacheWriter &w);
// Closes db.lvCache; with `keep` the file becomes vtdb.lv (unless writing
// it failed), otherwise it is deleted.  db.lvCache is null afterwards.
void VTlvCacheClose(VTdb &db, VTlvCacheWriter &w, bool keep);

// The body of VTcheckHyperTreeCache; `pace` false copies without pauses
// (for the text form, whose stream nobody reads while it is written).
int VTlvCheckCache(VTdb &db, FILE *fp, bool pace);
// The body of VTprivGetHyperTree with the same choice.
int VTlvBuildView(VTdb &db, FILE *fp, const char *url, const char *siteAddr,
                  const char *homeText, bool pace);

// Copies the rest of `in` to `out` in pieces of at most 8,192 bytes; with
// `pace`, pauses (VTdbPause) after every piece that brings the bytes
// written since the last pause above 8,192.  Returns the bytes copied.
unsigned long long VTlvCopyPaced(FILE *in, FILE *out, bool pace);

// Pieces of the view text.
//   header line: "-1 " siteAddr "/ 0 host host statsbase\n"
//   node line:   depth " " [siteAddr] path " 0 " class " " kind " statsbase\n"
//   cache file:  "-99 " checksum "\n", then the view's lines as written.
// These lines are read by clients and stored in vtdb.lv: they must not
// change.
#define VT_LV_HEADER_FMT "-1 %s/ 0 host host statsbase\n"
#define VT_LV_NODE_FMT "%d %s%s 0 %s %s statsbase\n"
#define VT_LV_CHECKSUM_FMT "-99 %s\n"
#define VT_LV_CACHE_NAME "vtdb.lv"

#endif
