// Private pieces of the link view shared by src/VTlinkView*.cpp: the node list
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
// nodes are compared in constant time.  A view writes its lines straight
// from the list; the public arrays of VTdb (lvPaths, lvDepths, lvKinds)
// are read and written only by the members that are called outside a view
// (VTwalkHyperTree, VTaddOrphan) and by VToutputHyperTree.
//
// Streaming.  Nodes are only ever appended or inserted right after an open
// place: the first node of a page waiting to be expanded (its links go
// after it), the last node of a folder that an orphan not yet placed still
// needs, and the last node of the list.  Nothing can come in front of the
// earliest open place any more, so a view writes the nodes before it as it
// goes and gives their room back (VTlvState::flushFinal): it holds only
// the part of the view that can still change.
//
// Process-wide state: none.  A view's working data lives in one VTlvState
// on the stack of the call that builds it; the database's view state
// (VTdbImpl::lvState) points at it for the duration of that call.  Threads:
// a whole-site view asked for more than one reads the document store on a
// second thread of its own (VTlvDocReader), joined before the call returns.
#ifndef VT_LINK_VIEW_H
#define VT_LINK_VIEW_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class DBapi;
class VTdb;

// What the builder knows about one interned path.  It lives in the arena of
// VTlvState, right before the characters of the path, and never moves, so a
// pointer to it names the path for the whole view.
struct VTlvPath {
  std::string_view name;  // the path, in the arena; followed by a NUL
  uint32_t index = 0;     // its number: VTlvState::paths[index] is this entry
  // The first and the last node with this path, -1 when none.  Only the
  // questions that are asked are kept up to date: the first node of an
  // HTML or VRML page (whose links go after it) or, with
  // VTlvState::outside, of any path; the last node of a directory
  // (after which its orphans go).
  // kWritten: that node was written and dropped by a streaming view (so
  // every later node of the path comes after it).
  static constexpr int32_t kWritten = -2;
  int32_t first = -1;
  int32_t last = -1;
  signed char hyper = -1;  // HTML or VRML page: 1, other: 0, unknown: -1
  // Visited in this view.  Outside a view the visited set is the
  // database's (VTdbImpl::lvVisited), looked up when the path is interned
  // and kept in step; during a view this flag alone is the set.
  bool visited = false;
  // Queued for expansion and not expanded yet: its first node is open.
  bool waiting = false;
  // An orphan of the view not placed yet: its folder's last node is open.
  bool orphan = false;
  const char *cls = nullptr;  // class column of its node lines, once known
  // Its preloaded link record, split into links: VTlvState::preloadedLinks
  // from linkStart on, linkCount of them; linkStart -1: no record,
  // kLinksPlaced: placed once and dropped (looked up again if ever asked).
  static constexpr int64_t kLinksPlaced = -2;
  int64_t linkStart = -1;
  uint32_t linkCount = 0;
  // Of a folder: the orphans not placed yet that go under it.
  uint32_t orphansLeft = 0;
};
static_assert(sizeof(VTlvPath) <= 56, "a big site interns a path per document");

// One link of a link record: the entry of the linked path (an external
// link already reduced to its site) and whether it was listed among the
// local links.  The entry itself rather than its number: placing a page's
// links reads each linked entry, and on a big site the table of entries
// by number is one more fetch from memory each time.
struct VTlvLink {
  uintptr_t bits;  // the entry's address | local (entries are aligned)
  static VTlvLink of(VTlvPath *path, bool local) {
    return VTlvLink{reinterpret_cast<uintptr_t>(path) | (local ? 1u : 0u)};
  }
  VTlvPath *path() const { return reinterpret_cast<VTlvPath *>(bits & ~uintptr_t(1)); }
  bool local() const { return (bits & 1) != 0; }
};
static_assert(alignof(VTlvPath) >= 2, "the low bit of an entry's address is free");

// One node of the view, 32 bytes: a whole-site view has a node per link.
// It names its path's entry itself, not the entry's number: writing a node
// and keeping its path's first and last node read the entry, and on a big
// site the table of entries by number is one more fetch from memory each
// time.
struct VTlvNode {
  uint64_t label;  // order label: smaller means earlier in the list
  int32_t prev;    // neighbours in list order, -1 at the ends
  int32_t next;
  VTlvPath *path;      // the interned path
  int32_t depth : 31;  // depths beyond 30 bits wrap
  uint32_t kind : 1;   // 0 main section, 1 orphan section (any nonzero kind)
  static VTlvNode of(VTlvPath *path, int32_t depth, int32_t kind) {
    VTlvNode n{0, -1, -1, path, 0, 0};
    n.depth = depth;
    n.kind = kind != 0 ? 1 : 0;
    return n;
  }
};
static_assert(sizeof(VTlvNode) == 32, "node records stay compact");

// The ordered node list with constant-time order comparison.  Nodes live
// in chunks that never move, so the list grows without copying itself;
// the room of a node taken off the front is used again by the next one.
class VTlvList {
 public:
  int32_t head = -1;  // first node in list order, -1 when empty
  int32_t tail = -1;  // last node in list order, -1 when empty

  VTlvList() = default;
  VTlvList(const VTlvList &) = delete;
  VTlvList &operator=(const VTlvList &) = delete;

  // The node numbered `x`.
  // Requires: `x` is a node of the list.
  VTlvNode &operator[](int32_t x) { return chunks_[x >> kChunkBits][x & kChunkMask]; }
  const VTlvNode &operator[](int32_t x) const { return chunks_[x >> kChunkBits][x & kChunkMask]; }
  // Adds a node at the end; returns its number.
  int32_t append(VTlvPath *path, int32_t depth, int32_t kind);
  // Adds a node right after node `at`; returns its number.
  // Requires: `at` is a node of the list.
  int32_t insertAfter(int32_t at, VTlvPath *path, int32_t depth, int32_t kind);
  // Adds the `k` nodes of `block` (their path, depth and kind), in that
  // order, right after node `at`; returns the number of the first, the
  // others follow it through `next`.  One step for many nodes: a page's
  // links all go after the page.
  // Requires: `at` is a node of the list; k > 0.
  int32_t insertBlock(int32_t at, const VTlvNode *block, size_t k);
  // Takes the first node off the list; its number may be given to a node
  // added later.
  // Requires: the list is not empty.
  void popFront();
  // True when node `a` comes before node `b`.
  bool before(int32_t a, int32_t b) const { return (*this)[a].label < (*this)[b].label; }
  bool empty() const { return head < 0; }
  size_t size() const { return live_; }  // nodes in the list
  // Empties the list; the chunks are kept for the next nodes.
  void clear();

 private:
  static constexpr int kChunkBits = 14;  // 16,384 nodes, 512 KB a chunk
  static constexpr int32_t kChunkMask = (1 << kChunkBits) - 1;
  // A fresh node number: a freed one, or the next one never used.
  int32_t take();
  int32_t link(int32_t at, VTlvPath *path, int32_t depth, int32_t kind);
  void relabel(int32_t at, size_t k);

  std::vector<std::unique_ptr<VTlvNode[]>> chunks_;
  int32_t made_ = 0;    // numbers handed out from the chunks so far
  int32_t freed_ = -1;  // freed numbers, chained through `next`
  size_t live_ = 0;
};

// The class column of the node line of `path` (length `len` > 0): "host"
// for an external node (one whose path holds ":"), "html" for a directory,
// else the media class of its type: `type` when the caller looked it up
// already (VTdb::VTgetMime), otherwise looked up here.
const char *VTlvNodeClass(VTdb &db, const char *path, size_t len, const char *type = nullptr);
// Node lines on their way to a stream and to db.lvCache, those that exist,
// gathered into pieces of about 64 KB: a view has a line per node.
class VTlvLineWriter {
 public:
  VTlvLineWriter(VTdb &db, FILE *fp, const char *siteAddr);
  ~VTlvLineWriter() { flush(); }
  VTlvLineWriter(const VTlvLineWriter &) = delete;
  VTlvLineWriter &operator=(const VTlvLineWriter &) = delete;

  // Adds the node line of one node (class column `cls`).
  void node(int depth, std::string_view path, const char *cls, int kind);
  void flush();

 private:
  VTdb &db_;
  FILE *fp_;
  std::string_view addr_;
  std::string buf_;
};

// The working data of one view.  During a view the visited set is the
// flags of the interned paths alone.  Outside a view (`outside`) the
// database's visited set (VTdbImpl::lvVisited) is the set: each interned
// path copies its membership from it, and visit() enters every new member
// in both, so the two never disagree.
struct VTlvState {
  explicit VTlvState(VTdb &db) : db(db) {}
  VTlvState(const VTlvState &) = delete;
  VTlvState &operator=(const VTlvState &) = delete;

  VTdb &db;
  VTlvList list;
  // Entries and their paths are allocated one after the other from one
  // arena, released with the state: a path's characters sit beside its
  // entry, and the paths of one directory, interned together, sit together.
  std::pmr::monotonic_buffer_resource arena;
  std::vector<VTlvPath *> paths;  // the entries by number
  // The table of paths: open addressing with linear probing, at most three
  // quarters full.  A slot holds the upper half of the path's hash, whose low bits
  // are its home, and its number plus one (0: empty), so a probe seldom
  // reads an entry that does not match.  Eight bytes a slot where a
  // node-based map takes several times that per path.
  std::vector<uint64_t> slots;
  // The paths found by the latest lookups, by a few bits of their hash: the
  // home page and a folder's index are named by almost every page, and
  // most lookups then stop here instead of in the larger table.
  // Each keeps the path's hash beside it, so that a lookup whose hash
  // differs does not read the entry: on a big site most lookups miss here,
  // and that entry is seldom in the processor's caches.
  struct Recent {
    size_t hash = 0;
    VTlvPath *path = nullptr;
  };
  Recent recent[4096];
  std::string scratch;  // the piece of a record being split

  // With `preloaded`, every link record, read in one walk of the link store
  // (nearly every record is needed for a view of the whole site, and one
  // walk costs far less than a lookup per page) and split into links, and
  // the link store's keys in its order.  Otherwise each page's record is
  // looked up when the page is expanded.
  bool preloaded = false;
  bool cut = false;  // the preload's walk was cut short: the store is damaged
  std::vector<VTlvLink> preloadedLinks;
  size_t placedLinks = 0;  // links in preloadedLinks of pages already placed
  std::vector<VTlvPath *> linkKeys;
  std::vector<VTlvLink> fetchedLinks;  // links of a record looked up alone
  std::vector<VTlvNode> pending;       // links that go after the anchor

  // Working outside a view, on the caller's arrays and visited set: every
  // path's first node is kept, and the visited set is asked about each
  // newly interned path.
  bool outside = false;

  // The entry of `path`, interning it on first sight.
  VTlvPath *intern(std::string_view path);
  // The entry of `path`, or null when it was never interned.
  VTlvPath *find(std::string_view path) const;

  // Paths gathered to be looked up together.  On a big site the table, the
  // entries and their paths are far bigger than the processor's caches, and
  // a lookup misses in each, one after the other; asked for a batch first
  // (lookAhead), the memory fetches them side by side, and the lookups that
  // follow, in the batch's order, find them at hand.
  class Batch {
   public:
    // Adds `path` (copied) with a flag of the caller's.
    void add(std::string_view path, bool flag = false);
    size_t size() const { return items_.size(); }
    std::string_view path(size_t i) const {
      return std::string_view(text_).substr(items_[i].at, items_[i].len);
    }
    size_t hash(size_t i) const { return items_[i].hash; }
    bool flag(size_t i) const { return items_[i].flag; }
    void clear();

   private:
    friend struct VTlvState;
    struct Item {
      uint32_t at, len;
      bool flag;
      size_t hash;
      uint32_t guess;  // the number its slot names, or kNoGuess
    };
    static constexpr uint32_t kNoGuess = 0xffffffffu;
    std::string text_;
    std::vector<Item> items_;
  };
  // The paths of a batch: enough to keep many fetches under way, few
  // enough that the batch stays in the processor's nearest caches.
  static constexpr size_t kBatch = 256;
  // Hashes every path of `batch`, makes room in the table for all of them,
  // and starts fetching the slot, the entry and the characters of each.
  // Changes no entry and no answer.
  void lookAhead(Batch &batch);
  // intern() and find() of a path whose hash (std::hash) is `h`.
  VTlvPath *intern(std::string_view path, size_t h);
  VTlvPath *find(std::string_view path, size_t h) const;
  // A copy of `text` in the arena, NUL-terminated.
  const char *keep(std::string_view text);
  // Appends the links of the link record `record` to `out`.
  void tokenize(const char *record, std::vector<VTlvLink> &out);
  static std::string_view name(const VTlvPath *id) { return id->name; }
  // True for a page whose media type names HTML or VRML (asked once).
  bool hyper(VTlvPath *id);
  VTlvPath *path(uint32_t index) const { return paths[index]; }
  static bool visited(const VTlvPath *id) { return id->visited; }
  // Whether `path` is visited, without interning it.
  bool visited(std::string_view path) const;
  void visit(VTlvPath *id);

  // Node placement, keeping each path's first and last node.
  int32_t append(VTlvPath *id, int32_t depth, int32_t kind);
  int32_t insertAfter(int32_t at, VTlvPath *id, int32_t depth, int32_t kind);
  void insertBlock(int32_t at, const std::vector<VTlvNode> &block);

  // Expands `page` (node depth `depth`) and, depth first, the pages it
  // reaches; the body of VTdb::VTwalkHyperTree.
  void walk(VTlvPath *page, int32_t depth);
  // Places one orphan; the body of VTdb::VTaddOrphan.
  int addOrphan(VTlvPath *page, int32_t depth);

  // ---- Streaming (see the top of this file) ----
  // Once a view has written its header line, its node lines go through
  // `out` to the stream and the cache file.  Every VTlvFlushEvery placed
  // nodes (0: never) the nodes before the earliest open place are written
  // and dropped.
  std::unique_ptr<VTlvLineWriter> out;
  size_t placedSinceFlush = 0;
  size_t peakNodes = 0;  // the most nodes the list held at once
  bool dropped = false;  // some path's first or last node is kWritten
  // The open places, as node numbers in a heap whose front is the earliest
  // in list order.  A place that closes keeps its entry until the entry
  // reaches the front, where it is dropped: every entry is at or after the
  // front one, and no node that far on is ever dropped, so every entry
  // names a node of the list.
  std::vector<int32_t> open;
  size_t openRoom = 1024;  // entries in `open` before closed ones are dropped

  // Starts writing node lines to `fp` and db.lvCache, those that exist.
  void startOutput(FILE *fp, const char *siteAddr);
  // Writes and drops the nodes before the earliest open place, when
  // VTlvFlushEvery nodes were placed since the last time.
  void flushFinal();
  // Writes every node of the list, then empties it; the end of a section.
  void finishSection();
  // Counts the orphan `id` (unless visited) under its folder, whose last
  // node stays open until the folder's orphans are placed.
  void countOrphan(VTlvPath *id);
  // The folder an orphan goes under: `page` up to its last "/", or "/".
  static std::string folderOf(std::string_view page);

  // Copies the list into the arrays of VTdb (which are emptied first), or
  // fills the list from them; both leave the other side as it was.
  void toArrays();
  void fromArrays();
  // Empties the list (not the interned paths).
  void clearList();
  // Reads all link records (see `preloaded`).
  // Requires: the link store is open, and no store below it is opened
  // during the call.
  void preload();

 private:
  // The slot of `path` (hash `h`) in `slots`: its own, or the empty one
  // where it would go.
  size_t slotOf(std::string_view path, size_t h) const;
  // Whether the table holds `n` paths and stays at most three quarters full.
  bool roomFor(size_t n) const { return 4 * n <= 3 * slots.size(); }
  void grow();
  // Keeps the first and last node of the path of the new node `x`.
  void noteInserted(int32_t x);
  // Drops the links of pages already placed from preloadedLinks once they
  // are the greater part of it: a page's links are placed once, and the
  // nodes made from them take the room the records give up.
  void compactLinks();
  // Places the links of one page; collects the pages to expand.
  void placeChildren(VTlvPath *page, int32_t depth, std::vector<VTlvPath *> &expand);
  // Enters node `x` among the open places.
  void markOpen(int32_t x);
  // Whether node `x` is still an open place.
  bool isOpen(int32_t x) const;
  // Writes the node `x` through `out`.
  void writeNode(int32_t x);
  // Writes the nodes from the head of the list up to node `bound` (-1: all);
  // with `drop`, takes each off the list once written.
  // Requires: `bound` is -1 or a node of the list.
  void writeUntil(int32_t bound, bool drop);
};

// Node lines are written every this many placed nodes when the nodes before
// the earliest open place are final (see VTlvState::flushFinal); 0 keeps the
// whole section until its end.  A variable so that tests can write after
// every node, and compare with a view that writes at the end.
extern size_t VTlvFlushEvery;

// The fewest placed links worth dropping from VTlvState::preloadedLinks
// (see compactLinks); a variable so that tests can drop them on small sites.
extern size_t VTlvCompactAfter;

// ---- Cache file ----

// The checksum text of the document store file `<dir>/vtdb.tr` as the
// command "sum -r" prints it (five digits, zero-padded), after flushing the
// document store when it is open.  False when the file cannot be read.
bool VTlvStoreChecksum(VTdb &db, std::string &text);

// Removes the cache vtdb.lv of the database in `dir`, which no longer
// describes it (a database made afresh or rebuilt).  Nothing when none.
void VTlvRemoveCache(const char *dir);

// The same checksum text of the file `path`, taken as it is on disk.
bool VTlvFileChecksum(const char *path, std::string &text);

// A checksum of the document store taken once and used again within one
// view: the store is not changed between the test of the cache and the
// making of the new one, and each sum reads the whole store.
struct VTlvChecksum {
  bool taken = false;  // the sum was asked for
  bool ok = false;     // and obtained, as `text`
  std::string text;
};

// The BSD checksum (the algorithm of "sum -r") of the file `path` and its
// size in bytes.  False when the file cannot be opened or read.
bool VTlvBsdSum(const char *path, unsigned int &sum, unsigned long long &bytes);

// The document store read on a thread of its own while a whole-site view
// reads the link store and builds its main section: the checksum of its
// file, when the test of the cache did not take it, and its keys in the
// order of a walk, for the orphan section.  The view's own thread uses
// neither the store nor these members meanwhile, and each store has its
// own Berkeley DB handle, so the two share nothing until join().
class VTlvDocReader {
 public:
  // Starts the thread on the open document store `store` (its file
  // `file`, summed first with `sum`).
  // Requires: the store is open and its writes are in the file; nobody
  // else uses it until join().
  VTlvDocReader(DBapi *store, std::string file, bool sum);
  // Joins the thread.
  ~VTlvDocReader();
  VTlvDocReader(const VTlvDocReader &) = delete;
  VTlvDocReader &operator=(const VTlvDocReader &) = delete;

  // Waits for the thread to finish; the members below are set from then on.
  void join();
  // The checksum (taken false when `sum` was false).
  const VTlvChecksum &checksum() const { return summed_; }
  // The walk was cut short: the store is damaged.
  bool cut() const { return cut_; }
  // The keys, each followed by a NUL.
  const std::string &keys() const { return keys_; }

 private:
  void run(DBapi *store, const std::string &file, bool sum);

  VTlvChecksum summed_;
  bool cut_ = false;
  std::string keys_;
  std::thread thread_;  // last: started once the members above exist
};

// A cache being written: a fresh file beside vtdb.lv that replaces it by
// one rename when the view is complete, so that a reader never sees a view
// half written and a view that fails leaves the old cache alone.
struct VTlinkViewCacheWriter {
  std::string tmpName;    // empty when no file is open
  bool sumLater = false;  // the checksum line holds a stand-in (see Open)
};
// Opens a fresh cache file into db.lvCache and writes its checksum line when
// the checksum can be taken (the one `known` holds, when it was taken).
// With `later` and a sum not taken, the line is written with a stand-in
// of the same width (the text of a sum is always five digits), filled in
// when the cache is closed.  Leaves db.lvCache null when the file cannot
// be created.
void VTlinkViewCacheOpen(VTdb &db, VTlinkViewCacheWriter &w, const VTlvChecksum &known,
                         bool later = false);
// Closes db.lvCache; with `keep` the file becomes vtdb.lv (unless writing
// it failed), otherwise it is deleted.  A cache whose checksum was left for
// later gets `late` in its line first, and is not kept without it: it
// could never be found valid.  db.lvCache is null afterwards.  True when
// the file became vtdb.lv.
bool VTlinkViewCacheClose(VTdb &db, VTlinkViewCacheWriter &w, bool keep,
                          const VTlvChecksum *late = nullptr);

// The body of VTopenHyperTreeCache: vtdb.lv opened after its checksum line
// when that matches the document store, else null.  The store's checksum
// is taken only for a cache with a checksum line; `sum`, when given,
// receives it.
FILE *VTlvOpenCache(VTdb &db, VTlvChecksum *sum = nullptr);
// The body of VTcheckHyperTreeCache; `pace` false copies without pauses
// (for the text form, whose stream nobody reads while it is written).
int VTlinkViewCheckCache(VTdb &db, FILE *fp, bool pace, VTlvChecksum *sum = nullptr);
// The body of VTprivGetHyperTree with the same choice.  `checked`, when
// given, is the checksum taken by a test of the cache (VTlvOpenCache) that
// found it not valid, just before: the cache is not tested again, and the
// sum dates the new one.  With a null `fp` the view goes to the cache
// alone, and a cache that cannot be made or kept is a failure
// (VT_ENOWRITE).
// With `threads` of 2 or more a whole-site view reads the document store on
// a second thread (VTlvDocReader); the view is the same.
int VTlinkViewBuildView(VTdb &db, FILE *fp, const char *url, const char *siteAddr,
                        const char *homeText, bool pace, VTlvChecksum *checked = nullptr,
                        int threads = 1);
// The body of VTopenHyperTree.
FILE *VTlvOpenView(VTdb &db, const char *siteAddr, const char *homeText, int threads);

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
