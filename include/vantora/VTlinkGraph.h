// The site's links as a graph, and the readable link view drawn from it.
//
// A graph is loaded in one pass over the document store and one over the
// link store of a site database: its nodes are the recorded documents, the
// targets of local links that have no document record (missing), and the
// external sites that documents link to ("http://host/", as the library's
// link view names them); its edges are the links of each document in the
// order of its link record, local links first.  Reports are computed from
// it in memory: click depths from the home pages, orphans, who links to a
// document, broken links, and the readable tree.
//
// The readable tree: a child is a document its parent links to.  Each
// document is expanded once, under its first referrer in breadth-first
// order from the home pages (so its depth is its click depth); a later
// mention of it is one line marked seen.  Missing targets and external
// sites are leaves.  The orphan section holds only documents no home page
// reaches, each expanded once in the same way, from the orphans that no
// other document links to and then, for cycles, from the rest in path
// order.  A depth limit cuts the tree.  The output is one line per link
// shown, so its size follows the number of links, never depth times
// breadth.
//
// Node ids are indexes 0..size()-1; documents come first, in byte order of
// their paths.  No process-wide state; a graph is used by one thread at a
// time and does not change after load().
#ifndef VANTORA_VTLINKGRAPH_H
#define VANTORA_VTLINKGRAPH_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class VT;
class VTdb;

class VTlinkGraph {
 public:
  typedef uint32_t Id;
  static constexpr Id kNone = 0xffffffffu;

  VTlinkGraph() = default;
  VTlinkGraph(const VTlinkGraph &) = delete;
  VTlinkGraph &operator=(const VTlinkGraph &) = delete;

  // Loads the graph of the open site `vt` from its database.  Returns 0, or
  // -1 with vt->status set (the codes of VTdbOpen, or VT_EDBDAMAGED when a
  // store cannot be read to its end).  The stores are opened
  // for reading if they are not open yet.  Starts the media-type service
  // for the classes of missing targets.
  int load(VT *vt);

  // Adds a document by hand (for tests and for clients that build a graph
  // from their own data): its path, media class and links (site paths, or
  // external addresses "http://host/").  Documents must all be added before
  // finish(), which resolves the links; targets without a document get
  // the class "other".
  void addDocument(const std::string &path, const std::string &cls,
                   const std::vector<std::string> &links);
  void finish();

  size_t size() const { return cls_.size(); }
  size_t documentCount() const { return documents_; }
  size_t edgeCount() const { return edges_.size(); }

  // The node named `path` (a site path or an external address), or kNone.
  Id find(std::string_view path) const;

  // The node's path (a copy; pathView() for none).
  std::string path(Id id) const { return std::string(pathView(id)); }
  // The node's path in the graph's one buffer of paths, followed by a NUL.
  // Valid as long as the graph.
  std::string_view pathView(Id id) const {
    return std::string_view(names_.data() + nameAt_[id], nameLen_[id]);
  }
  // "html", "image", ..., "host" for an external site.  Valid as long as
  // the graph.
  const std::string &cls(Id id) const { return classes_[cls_[id] & kClassMask]; }
  bool isDocument(Id id) const { return id < documents_; }
  bool isExternal(Id id) const { return (cls_[id] & kExternalBit) != 0; }
  bool isMissing(Id id) const { return !isDocument(id) && !isExternal(id); }

  // The targets of the document `id`, in the order of its link record.
  // Valid as long as the graph.
  const Id *linksBegin(Id id) const { return edges_.data() + (isDocument(id) ? edgeAt_[id] : 0); }
  const Id *linksEnd(Id id) const { return linksBegin(id) + linkCount(id); }
  size_t linkCount(Id id) const {
    return isDocument(id) ? static_cast<size_t>(edgeAt_[id + 1] - edgeAt_[id]) : 0;
  }

  // The documents that link to `id` ("who links here"), in path order.
  std::vector<Id> referrers(Id id) const;

  // Asks load() to keep, beside the links, the anchors and the fragment
  // links that sites with modern link scanning record for each document,
  // for finding broken fragments without a lookup per document.  Off by
  // default: most reports need neither.
  void keepFragments(bool keep) { keepFragments_ = keep; }
  // Asks load() for the documents' classes (on by default).  Without them
  // load() reads only the keys of the document store and the lengths of
  // their records, not the records, which on a big site is most of the
  // store's pages; every document's class is then "other".  For reports
  // that show no classes (the orphans).  Targets without a document get
  // their class from their extension either way.
  void keepClasses(bool keep) { keepClasses_ = keep; }
  // Lets load() read the documents' classes on up to `threads` threads
  // (1, the default: the calling thread only).  The records too long for
  // their bucket, which lie on pages of their own, are then left out of
  // the walk of the document store and looked up on those threads, each
  // with a handle of its own on the store's file, once the walk is done.
  // The graph is the same either way.
  void readThreads(int threads) { readThreads_ = threads < 1 ? 1 : threads; }
  // The anchors (field 340) and the fragment links (field 350, entries
  // path "#" name) of the document `id`, as ";"-lists as recorded (";a;b;");
  // empty when it has none or they were not kept.  Valid as long as the
  // graph.
  std::string_view anchors(Id id) const;
  std::string_view fragmentLinks(Id id) const;

 private:
  // A node is a few numbers: its path's place in names_, its class, and
  // for a document the place of its links in edges_.  Paths are found
  // through an open-addressing table of node numbers, so a node costs its
  // path's length and about forty bytes, and a link four.
  static constexpr uint16_t kExternalBit = 0x8000;
  static constexpr uint16_t kClassMask = 0x7fff;
  static constexpr size_t kEdgeBlock = 1 << 20;  // links gathered at a time by load()

  Id intern(std::string_view path, bool external);
  Id intern(std::string_view path, uint64_t hash, bool external);
  // A path about to be interned with others (internAll): `len` bytes at
  // `at` of a text of paths.
  struct Pending {
    uint64_t at;
    uint32_t len;
    uint64_t hash;
    Id guess;  // the node its slot names at first sight, or kNone
    bool external;
  };
  static constexpr size_t kInternBatch = 256;  // links interned together by load()
  // Interns every path of `paths` (places in `text`) in order and appends
  // their numbers to `ids`, as intern() one after the other would.
  void internAll(const std::string &text, std::vector<Pending> &paths, std::vector<Id> *ids);
  uint16_t classIndex(const std::string &cls);
  // The class index of media type `type`; `cache` remembers the last
  // class, so that a run of documents of one class costs no search.
  struct ClassCache {
    const char *last = nullptr;
    uint16_t index = 0;
  };
  uint16_t classOfType(VTdb *db, const std::string &type, ClassCache *cache);
  // Sets (*classes)[p] for every walk place p of `later`, whose document's
  // path starts at names_[at[p]], from its record, looked up on
  // readThreads_ threads.  False when a record cannot be read.
  bool classesOfLater(VTdb *db, const std::vector<uint32_t> &later,
                      const std::vector<uint64_t> &at, std::vector<uint16_t> *classes);
  size_t slotOf(std::string_view path, uint64_t hash) const;
  // Makes the table twice as big, or room for `nodes` nodes when more.
  void growIndex(size_t nodes = 0);
  // Whether the table holds `nodes` nodes and stays at most three quarters
  // full: fuller, lookups probe too far; emptier, a big site's table
  // outgrows the processor's cache for nothing (its probes are a few
  // neighbouring slots, read together, each with a hash tag to skip it).
  bool roomFor(size_t nodes) const { return nodes * 4 <= slots_.size() * 3; }
  void clearNodes();

  std::string names_;              // every path, each followed by a NUL
  std::vector<uint64_t> nameAt_;   // node -> start of its path in names_
  std::vector<uint32_t> nameLen_;  // node -> length of its path
  std::vector<uint16_t> cls_;      // node -> class index | kExternalBit
  std::vector<std::string> classes_;
  std::vector<uint64_t> edgeAt_;  // document -> start in edges_; one more at the end
  std::vector<Id> edges_;
  // Open addressing with linear probing, at most three quarters full
  // (roomFor): the upper half of a path's hash and its node number plus
  // one (0: empty).
  std::vector<uint64_t> slots_;
  size_t documents_ = 0;
  // Between addDocument() and finish(): the documents and their links.
  std::vector<std::pair<std::string, std::string>> pendingDocs_;
  std::vector<std::vector<std::string>> pending_;
  // With keepFragments: the two lists of each document, one after the
  // other in fragmentText_.
  struct FragmentLists {
    uint64_t at = 0;
    uint32_t anchors = 0;  // bytes of the anchor list
    uint32_t links = 0;    // bytes of the fragment-link list after it
  };
  bool keepFragments_ = false;
  bool keepClasses_ = true;
  int readThreads_ = 1;
  std::string fragmentText_;
  std::vector<FragmentLists> fragments_;
};

// One line of the readable tree.
struct VTtreeLine {
  enum Mark {
    kExpanded,  // a document shown with its links below it
    kLeaf,      // a document without links
    kSeen,      // a document expanded elsewhere in the tree
    kMissing,   // a local target without a document
    kExternal,  // an external site
    kCut        // a document whose links the depth limit hides
  };
  VTlinkGraph::Id node;
  int depth;  // 0 for a root
  Mark mark;
  bool orphanSection;  // in the section of the orphans
  size_t hidden;       // kCut: the number of links hidden
};

// Click depths, first referrers and orphans of a graph from its roots.
class VTlinkTree {
 public:
  // Computes the tree of `graph` (which must outlive this object) from
  // `roots` (documents, in order; each gets depth 0).
  VTlinkTree(const VTlinkGraph &graph, const std::vector<VTlinkGraph::Id> &roots);
  VTlinkTree(const VTlinkTree &) = delete;
  VTlinkTree &operator=(const VTlinkTree &) = delete;

  // The click depth of `id` from the roots, or -1 when no root reaches it.
  int depth(VTlinkGraph::Id id) const { return depth_[id]; }
  // The document under which `id` is expanded, or kNone for a root and an
  // unreached node.
  VTlinkGraph::Id parent(VTlinkGraph::Id id) const { return parent_[id]; }
  // The documents no root reaches, in path order (the roots never are).
  const std::vector<VTlinkGraph::Id> &orphans() const { return orphans_; }
  // The roots of the orphan section, in the order they are shown.
  const std::vector<VTlinkGraph::Id> &orphanRoots() const { return orphanRoots_; }
  // The depth of an orphan below its orphan root, or -1.
  int orphanDepth(VTlinkGraph::Id id) const { return orphanDepth_[id]; }

  // Calls `emit` for each line of the readable tree, in order: the main
  // section, then (when `withOrphans`) the orphan section.  Lines deeper
  // than `maxDepth` are left out (a negative `maxDepth`: no limit).
  void walk(int maxDepth, bool withOrphans,
            const std::function<void(const VTtreeLine &)> &emit) const;

 private:
  void spread(const std::vector<VTlinkGraph::Id> &starts, std::vector<int> *depth);
  void walkFrom(VTlinkGraph::Id root, const std::vector<int> &depth, bool orphanSection,
                int maxDepth, std::vector<char> *shown,
                const std::function<void(const VTtreeLine &)> &emit) const;

  const VTlinkGraph &g_;
  std::vector<VTlinkGraph::Id> roots_;
  std::vector<int> depth_;
  std::vector<int> orphanDepth_;
  std::vector<VTlinkGraph::Id> parent_;
  std::vector<VTlinkGraph::Id> orphans_;
  std::vector<VTlinkGraph::Id> orphanRoots_;
};

#endif
