// The link graph and the readable tree (see VTlinkGraph.h).
//
// Loading walks the document store (paths and media types) and the link
// store (fields 310 and 320) once each, so a report costs two sequential
// passes over the database instead of one lookup per link.  Asked for
// several threads, the walk of the document store leaves out the records
// that live on pages of their own and has them looked up on the threads
// afterwards (DBapiLookups.h).  The tree is
// computed breadth first, so that a document's place in it is its click
// depth, and written depth first from an explicit stack: a site can be a
// chain thousands of pages long, far deeper than the call stack allows.
#include "VTlinkGraph.h"

#include <strings.h>

#include <algorithm>
#include <deque>

#include "VT.h"
#include "DBapiLookups.h"
#include "VTdb.h"
#include "VTdbPriv.h"
#include "VTpathSort.h"
#include "VTrecord.h"
#include "VTrecordFormat.h"

namespace {

// The library's link view names an external link by its site: scheme and
// host, ending in "/".  Other forms stay as they are.
std::string externalNode(const std::string &url) {
  if (url.size() < 8 || strncasecmp(url.c_str(), "http://", 7) != 0) return url;
  size_t slash = url.find('/', 8);
  std::string host = slash == std::string::npos ? url : url.substr(0, slash);
  if (host.back() != '/') host += '/';
  return host;
}

}  // namespace

// ---- Nodes and the table of paths ----

void VTlinkGraph::clearNodes() {
  names_.clear();
  nameAt_.clear();
  nameLen_.clear();
  cls_.clear();
  edgeAt_.assign(1, 0);
  edges_.clear();
  slots_.clear();
  documents_ = 0;
  fragmentText_.clear();
  fragments_.clear();
}

uint16_t VTlinkGraph::classIndex(const std::string &cls) {
  for (size_t i = 0; i < classes_.size(); i++)
    if (classes_[i] == cls) return static_cast<uint16_t>(i);
  // Classes come from a handful of media classes; a caller that invents
  // more than the bits hold shares the last one.
  if (classes_.size() > kClassMask) return kClassMask;
  classes_.push_back(cls);
  return static_cast<uint16_t>(classes_.size() - 1);
}

size_t VTlinkGraph::slotOf(std::string_view path, uint64_t hash) const {
  size_t mask = slots_.size() - 1;
  uint64_t tag = hash >> 32;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    uint64_t s = slots_[i];
    if (s == 0) return i;
    if ((s >> 32) == tag && pathView(static_cast<Id>((s & 0xffffffffu) - 1)) == path) return i;
  }
}

void VTlinkGraph::growIndex(size_t nodes) {
  size_t n = slots_.empty() ? 1024 : slots_.size() * 2;
  while (n * 3 < nodes * 4) n *= 2;
  slots_.assign(n, 0);
  std::hash<std::string_view> hash;
  for (Id id = 0; id < size(); id++) {
    std::string_view p = pathView(id);
    uint64_t h = hash(p);
    slots_[slotOf(p, h)] = (h >> 32) << 32 | (static_cast<uint64_t>(id) + 1);
  }
}

VTlinkGraph::Id VTlinkGraph::intern(std::string_view path, bool external) {
  return intern(path, std::hash<std::string_view>()(path), external);
}

void VTlinkGraph::internAll(const std::string &text, std::vector<Pending> &paths,
                            std::vector<Id> *ids) {
  // The table, the arrays of path places and the paths themselves are far
  // bigger than the processor's caches on a big site, and looking a path
  // up reads one place in each.  Asked for all the paths of a batch first,
  // the memory fetches them side by side instead of one after the other.
  if (!roomFor(size() + paths.size())) growIndex(size() + paths.size());
  size_t mask = slots_.size() - 1;
  auto pathOf = [&text](const Pending &p) { return std::string_view(text).substr(p.at, p.len); };
  for (Pending &p : paths) {
    p.hash = std::hash<std::string_view>()(pathOf(p));
    __builtin_prefetch(&slots_[static_cast<size_t>(p.hash) & mask]);
  }
  for (Pending &p : paths) {
    uint64_t s = slots_[static_cast<size_t>(p.hash) & mask];
    p.guess = kNone;
    if (s == 0 || (s >> 32) != (p.hash >> 32)) continue;
    p.guess = static_cast<Id>((s & 0xffffffffu) - 1);
    __builtin_prefetch(&nameAt_[p.guess]);
    __builtin_prefetch(&nameLen_[p.guess]);
  }
  for (const Pending &p : paths)
    if (p.guess != kNone) __builtin_prefetch(names_.data() + nameAt_[p.guess]);
  for (const Pending &p : paths) ids->push_back(intern(pathOf(p), p.hash, p.external));
}

VTlinkGraph::Id VTlinkGraph::intern(std::string_view path, uint64_t h, bool external) {
  if (!roomFor(size() + 1)) growIndex();
  size_t slot = slotOf(path, h);
  if (slots_[slot] != 0) return static_cast<Id>((slots_[slot] & 0xffffffffu) - 1);
  Id id = static_cast<Id>(size());
  nameAt_.push_back(names_.size());
  nameLen_.push_back(static_cast<uint32_t>(path.size()));
  names_.append(path.data(), path.size());
  names_.push_back('\0');
  cls_.push_back(external ? static_cast<uint16_t>(kExternalBit | classIndex("host"))
                          : classIndex("other"));
  slots_[slot] = (h >> 32) << 32 | (static_cast<uint64_t>(id) + 1);
  return id;
}

VTlinkGraph::Id VTlinkGraph::find(std::string_view path) const {
  if (slots_.empty()) return kNone;
  size_t slot = slotOf(path, std::hash<std::string_view>()(path));
  return slots_[slot] == 0 ? kNone : static_cast<Id>((slots_[slot] & 0xffffffffu) - 1);
}

// ---- Building ----

void VTlinkGraph::addDocument(const std::string &path, const std::string &cls,
                              const std::vector<std::string> &links) {
  pendingDocs_.push_back({path, cls});
  pending_.push_back(links);
}

void VTlinkGraph::finish() {
  // Documents first, in byte order of their paths, so that ids sort as
  // paths do.
  std::vector<size_t> order(pendingDocs_.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::sort(order.begin(), order.end(),
            [this](size_t a, size_t b) { return pendingDocs_[a].first < pendingDocs_[b].first; });
  clearNodes();
  std::vector<size_t> kept;  // indexes into pending_, one per document id
  for (size_t i : order) {
    if (find(pendingDocs_[i].first) != kNone) continue;  // the same path twice
    Id id = intern(pendingDocs_[i].first, false);
    cls_[id] = classIndex(pendingDocs_[i].second);
    kept.push_back(i);
  }
  documents_ = size();
  edgeAt_.assign(documents_ + 1, 0);
  for (Id id = 0; id < documents_; id++) {
    std::vector<std::string> &links = pending_[kept[id]];
    for (const std::string &l : links)
      edges_.push_back(intern(l, l.find(':') != std::string::npos));
    edgeAt_[id + 1] = edges_.size();
    std::vector<std::string>().swap(links);
  }
  pending_.clear();
  pendingDocs_.clear();
  // A target without a document has no recorded type: intern() made it
  // "other"; load() names its class from its extension.
}

bool VTlinkGraph::classesOfLater(VTdb *db, const std::vector<uint32_t> &later,
                                 const std::vector<uint64_t> &at, std::vector<uint16_t> *classes) {
  std::vector<std::string_view> keys(later.size());
  for (size_t i = 0; i < later.size(); i++) keys[i] = std::string_view(names_.data() + at[later[i]]);
  std::vector<std::string> types(later.size());
  std::vector<char> found;
  DBapiLookUpAll(
      *db->dbs[0], keys, readThreads_,
      [&types](size_t i, const char *value, size_t bytes) {
        VTrecordFind(std::string(value, bytes).c_str(), VT_F_MIMETYPE, &types[i]);
      },
      &found);
  ClassCache cache;
  for (size_t i = 0; i < later.size(); i++) {
    if (!found[i]) {
      // Looked up here again, through the store's own handle: a record
      // the walk passed over and that cannot be read is a damaged store.
      const char *record = db->dbs[0]->get(std::string(keys[i]).c_str(), 0, 0);
      if (record == nullptr) return false;
      VTrecordFind(record, VT_F_MIMETYPE, &types[i]);
    }
    (*classes)[later[i]] = classOfType(db, types[i], &cache);
  }
  return true;
}

uint16_t VTlinkGraph::classOfType(VTdb *db, const std::string &type, ClassCache *cache) {
  // Most documents of a site share a handful of types, and the media-type
  // service answers with the same text for the same class.
  const char *cls = db->VTgetHyperMime(type.c_str());
  if (cls != cache->last) {
    cache->last = cls;
    cache->index = classIndex(cls);
  }
  return cache->index;
}

int VTlinkGraph::load(VT *vt) {
  VTdb *db = vt->db;
  if (!db) {
    vt->status = VT_ENOSITE;
    return -1;
  }
  // Open both stores before walking either: opening a store restarts a
  // walk of a higher-numbered one.
  if (db->VTdbOpen(0, 0) == -1 || db->VTdbOpen(2, 0) == -1) {
    vt->status = db->status;
    return -1;
  }
  vt->nubObj();  // media classes of the targets that have no record
  clearNodes();
  pendingDocs_.clear();
  pending_.clear();

  // The documents first, numbered in byte order of their paths.  The walk
  // of the (hashed) document store gives them in no order: their paths go
  // into the buffer of paths as they come, and the numbers are given in
  // sorted order, each naming its path where it lies.
  bool whole = true;  // false when a walk was cut short: the store is damaged
  {
    std::vector<uint64_t> at;      // start of each path in names_, in walk order
    std::vector<uint16_t> class_;  // its class index
    std::string type;
    ClassCache cache;
    auto classOf = [&](const char *record) {
      type.clear();
      VTrecordFind(record, VT_F_MIMETYPE, &type);
      return classOfType(db, type, &cache);
    };
    auto addDocument = [&](const char *key, uint16_t cls) {
      at.push_back(names_.size());
      names_.append(key);
      names_.push_back('\0');
      class_.push_back(cls);
    };
    DBapi *docs = db->dbs[0];
    if (keepClasses_ && readThreads_ > 1 && docs->shortValueMax() > 0) {
      // The records that live on pages of their own are left out of the
      // walk and looked up on several threads after it (DBapiLookups.h).
      // Their documents take their places in the walk's order all the
      // same: the numbering below does not depend on how a class came.
      std::vector<uint32_t> later;  // their places in walk order
      whole = VTdbWalkKeySizes(docs, [&](const char *key, const char *record, size_t bytes) {
        if (bytes == 0) return true;  // an empty record is no document
        if (record == nullptr) {
          later.push_back(static_cast<uint32_t>(at.size()));
          addDocument(key, 0);
          return true;
        }
        addDocument(key, classOf(record));
        return true;
      });
      if (whole && !later.empty() && !classesOfLater(db, later, at, &class_)) whole = false;
    } else if (keepClasses_) {
      whole = VTdbWalk(docs, 0, [&](const char *key, const char *record) {
        if (*record == '\0') return true;  // an empty record is no document
        addDocument(key, classOf(record));
        return true;
      });
    } else {
      // Keys and the lengths of their records only: the records on pages
      // of their own, most of the store's pages, are not read.
      uint16_t other = classIndex("other");
      whole = VTdbWalkKeySizes(docs, [&](const char *key, const char *, size_t bytes) {
        if (bytes != 0) addDocument(key, other);
        return true;
      });
    }
    std::vector<uint32_t> order(at.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<uint32_t>(i);
    at.push_back(names_.size());
    std::vector<std::string_view> paths(order.size());
    for (size_t i = 0; i < paths.size(); i++)
      paths[i] = std::string_view(names_.data() + at[i], at[i + 1] - at[i] - 1);
    VTsortByPath(paths, &order);
    std::vector<std::string_view>().swap(paths);
    auto pathOf = [&](uint32_t i) {
      return std::string_view(names_.data() + at[i], at[i + 1] - at[i] - 1);
    };
    // The paths are copied into the order of their numbers, so that the
    // walk of the link store below, which comes in that order too, reads
    // them one after the other instead of from all over memory.  Each is
    // asked for a little before it is copied, so that the fetches overlap.
    growIndex(order.size() + 1);  // filled below, once the paths are in place
    std::string sorted;
    sorted.reserve(names_.size());  // never reallocated: `last` stays valid
    std::vector<uint64_t> hashes;
    hashes.reserve(order.size());
    nameAt_.reserve(order.size());
    nameLen_.reserve(order.size());
    cls_.reserve(order.size());
    std::hash<std::string_view> hash;
    const size_t ahead = 16;
    std::string_view last;
    for (size_t k = 0; k < order.size(); k++) {
      if (k + 2 * ahead < order.size()) __builtin_prefetch(&at[order[k + 2 * ahead]]);
      if (k + ahead < order.size()) __builtin_prefetch(names_.data() + at[order[k + ahead]]);
      std::string_view p = pathOf(order[k]);
      if (k > 0 && last == p) continue;  // the same path twice
      nameAt_.push_back(sorted.size());
      nameLen_.push_back(static_cast<uint32_t>(p.size()));
      cls_.push_back(class_[order[k]]);
      sorted.append(p.data(), p.size());
      last = std::string_view(sorted.data() + nameAt_.back(), p.size());
      sorted.push_back('\0');
      hashes.push_back(hash(p));
    }
    names_.swap(sorted);
    std::string().swap(sorted);
    size_t mask = slots_.size() - 1;
    for (Id id = 0; id < hashes.size(); id++) {
      if (id + ahead < hashes.size()) __builtin_prefetch(&slots_[hashes[id + ahead] & mask]);
      slots_[slotOf(pathView(id), hashes[id])] = (hashes[id] >> 32) << 32 | (uint64_t{id} + 1);
    }
  }
  documents_ = size();

  // Then the links, each target numbered as it comes.  A big site has
  // millions of links: they are never held as texts, only as numbers.  The
  // link store is a B-tree, so its records come in key order, which is the
  // order of the document ids; should they not, they are put in order at
  // the end.
  std::vector<std::pair<Id, uint64_t>> records;  // (document, start in edges_)
  // The links are gathered in blocks and copied into edges_ at the end, so
  // that memory never holds a doubled array (nor a shrunk copy of one).
  std::vector<std::vector<Id>> blocks;
  uint64_t total = 0;
  auto add = [&](Id target) {
    if (blocks.empty() || blocks.back().size() == kEdgeBlock) {
      blocks.emplace_back();
      blocks.back().reserve(kEdgeBlock);
    }
    blocks.back().push_back(target);
    total++;
  };
  std::string value;
  std::vector<std::string> seen;
  std::vector<Pending> batch;  // links of the last records, not numbered yet
  std::string batchText;       // their paths
  std::vector<Id> batchIds;
  auto flush = [&]() {
    batchIds.clear();
    internAll(batchText, batch, &batchIds);
    for (Id target : batchIds) add(target);
    batch.clear();
    batchText.clear();
  };
  if (keepFragments_) fragments_.resize(documents_);
  Id cursor = 0;  // the document the next record most likely belongs to
  bool linksWhole = VTdbWalk(db->dbs[2], 0, [&](const char *key, const char *record) {
    // Records come in the order of the ids: the next document is tried
    // before the table.
    std::string_view k(key);
    while (cursor < documents_ && pathView(cursor) < k) cursor++;
    Id doc = cursor < documents_ && pathView(cursor) == k ? cursor : find(k);
    if (doc == kNone || doc >= documents_ || *record == '\0') return true;  // links of no document
    if (keepFragments_) {
      FragmentLists &f = fragments_[doc];
      f.at = fragmentText_.size();
      if (VTrecordFind(record, VT_F_ANCHORS, &value)) {
        fragmentText_ += value;
        f.anchors = static_cast<uint32_t>(value.size());
      }
      if (VTrecordFind(record, VT_F_FRAGMENTLINKS, &value)) {
        fragmentText_ += value;
        f.links = static_cast<uint32_t>(value.size());
      }
    }
    // The links wait in a batch of several records and are numbered
    // together (internAll); each becomes one link, in order.
    records.emplace_back(doc, total + batch.size());
    auto wait = [&](std::string_view path, bool external) {
      batch.push_back({batchText.size(), static_cast<uint32_t>(path.size()), 0, kNone, external});
      batchText.append(path.data(), path.size());
    };
    if (VTrecordFind(record, VT_F_LOCALLINKS, &value))
      VTrecForEachEntry(
          value, [&](std::string_view l) { wait(l, l.find(':') != std::string_view::npos); });
    if (VTrecordFind(record, VT_F_EXTERNALLINKS, &value)) {
      seen.clear();
      VTrecForEachEntry(value, [&](std::string_view l) {
        std::string site = externalNode(std::string(l));
        if (site.find(':') == std::string::npos) return;  // not an address
        if (std::find(seen.begin(), seen.end(), site) != seen.end()) return;
        seen.push_back(site);
        wait(site, true);
      });
    }
    if (batch.size() >= kInternBatch) flush();
    return true;
  });
  flush();
  if (!whole || !linksWhole) {  // a graph of half a store would answer wrongly
    db->status = VT_EDBDAMAGED;
    vt->status = VT_EDBDAMAGED;
    return -1;
  }
  records.emplace_back(kNone, total);  // the end of the last one
  edges_.reserve(total);
  for (std::vector<Id> &b : blocks) {
    edges_.insert(edges_.end(), b.begin(), b.end());
    std::vector<Id>().swap(b);
  }
  std::vector<std::vector<Id>>().swap(blocks);
  bool ordered = true;
  for (size_t r = 1; r + 1 < records.size(); r++)
    if (records[r].first <= records[r - 1].first) ordered = false;
  if (!ordered) {
    std::vector<size_t> byDoc(records.size() - 1);
    for (size_t r = 0; r < byDoc.size(); r++) byDoc[r] = r;
    std::stable_sort(byDoc.begin(), byDoc.end(),
                     [&](size_t a, size_t b) { return records[a].first < records[b].first; });
    std::vector<Id> edges;
    edges.reserve(edges_.size());
    std::vector<std::pair<Id, uint64_t>> sorted;
    sorted.reserve(records.size());
    for (size_t r : byDoc) {
      if (!sorted.empty() && sorted.back().first == records[r].first) continue;  // once
      sorted.emplace_back(records[r].first, edges.size());
      edges.insert(edges.end(), edges_.begin() + static_cast<std::ptrdiff_t>(records[r].second),
                   edges_.begin() + static_cast<std::ptrdiff_t>(records[r + 1].second));
    }
    sorted.emplace_back(kNone, edges.size());
    edges_.swap(edges);
    records.swap(sorted);
  }
  edgeAt_.assign(documents_ + 1, 0);
  size_t next = 0;  // the next record; its links start at `at`
  uint64_t at = 0;
  for (Id d = 0; d < documents_; d++) {
    edgeAt_[d] = at;
    if (next + 1 < records.size() && records[next].first == d) at = records[++next].second;
  }
  edgeAt_[documents_] = at;
  std::vector<std::pair<Id, uint64_t>>().swap(records);
  for (Id id = static_cast<Id>(documents_); id < size(); id++)
    if (!isExternal(id))
      cls_[id] = classIndex(db->VTgetHyperMime(db->VTgetMime(pathView(id).data())));
  vt->status = VT_OK;
  return 0;
}

std::string_view VTlinkGraph::anchors(Id id) const {
  if (id >= fragments_.size()) return std::string_view();
  return std::string_view(fragmentText_).substr(fragments_[id].at, fragments_[id].anchors);
}

std::string_view VTlinkGraph::fragmentLinks(Id id) const {
  if (id >= fragments_.size()) return std::string_view();
  const FragmentLists &f = fragments_[id];
  return std::string_view(fragmentText_).substr(f.at + f.anchors, f.links);
}

std::vector<VTlinkGraph::Id> VTlinkGraph::referrers(Id id) const {
  std::vector<Id> out;
  for (Id d = 0; d < documents_; d++)
    for (const Id *t = linksBegin(d); t != linksEnd(d); t++)
      if (*t == id) {
        out.push_back(d);
        break;
      }
  return out;
}

// ---- The readable tree ----

VTlinkTree::VTlinkTree(const VTlinkGraph &graph, const std::vector<VTlinkGraph::Id> &roots)
    : g_(graph),
      depth_(graph.size(), -1),
      orphanDepth_(graph.size(), -1),
      parent_(graph.size(), VTlinkGraph::kNone) {
  for (VTlinkGraph::Id r : roots)
    if (r < graph.documentCount() && std::find(roots_.begin(), roots_.end(), r) == roots_.end())
      roots_.push_back(r);
  spread(roots_, &depth_);

  for (VTlinkGraph::Id d = 0; d < graph.documentCount(); d++)
    if (depth_[d] < 0) orphans_.push_back(d);
  // Orphan roots: first the orphans that no other document links to (the
  // entry points of forgotten parts of the site), then, for orphans that
  // only link to each other, each one not placed yet in path order.
  std::vector<char> linked(graph.size(), 0);
  for (VTlinkGraph::Id o : orphans_)
    for (const VTlinkGraph::Id *t = graph.linksBegin(o); t != graph.linksEnd(o); t++)
      if (*t != o) linked[*t] = 1;
  std::vector<VTlinkGraph::Id> starts;
  for (VTlinkGraph::Id o : orphans_)
    if (!linked[o]) starts.push_back(o);
  spread(starts, &orphanDepth_);
  orphanRoots_ = starts;
  for (VTlinkGraph::Id o : orphans_)
    if (orphanDepth_[o] < 0) {
      spread({o}, &orphanDepth_);
      orphanRoots_.push_back(o);
    }
}

// Breadth first from `starts` (depth 0) over the nodes that have no depth
// yet in `*depth` nor in the main section; a node's parent is the first
// document that reaches it.
void VTlinkTree::spread(const std::vector<VTlinkGraph::Id> &starts, std::vector<int> *depth) {
  std::deque<VTlinkGraph::Id> queue;
  for (VTlinkGraph::Id s : starts) {
    if ((*depth)[s] >= 0) continue;
    (*depth)[s] = 0;
    queue.push_back(s);
  }
  while (!queue.empty()) {
    VTlinkGraph::Id v = queue.front();
    queue.pop_front();
    for (const VTlinkGraph::Id *t = g_.linksBegin(v); t != g_.linksEnd(v); t++) {
      if ((*depth)[*t] >= 0 || depth_[*t] >= 0) continue;
      (*depth)[*t] = (*depth)[v] + 1;
      parent_[*t] = v;
      if (g_.isDocument(*t)) queue.push_back(*t);
    }
  }
}

void VTlinkTree::walkFrom(VTlinkGraph::Id root, const std::vector<int> &depth, bool orphanSection,
                          int maxDepth, std::vector<char> *shown,
                          const std::function<void(const VTtreeLine &)> &emit) const {
  struct Frame {
    VTlinkGraph::Id node;
    int depth;
    size_t next;  // the next link to look at
  };
  std::vector<Frame> stack;
  auto open = [&](VTlinkGraph::Id v, int d) {
    (*shown)[v] = 1;
    size_t n = g_.linkCount(v);
    VTtreeLine line{v, d, n ? VTtreeLine::kExpanded : VTtreeLine::kLeaf, orphanSection, 0};
    if (n && maxDepth >= 0 && d >= maxDepth) {
      line.mark = VTtreeLine::kCut;
      line.hidden = n;
      emit(line);
      return;
    }
    emit(line);
    if (n) stack.push_back({v, d, 0});
  };
  open(root, 0);
  while (!stack.empty()) {
    Frame &f = stack.back();
    if (f.next >= g_.linkCount(f.node)) {
      stack.pop_back();
      continue;
    }
    VTlinkGraph::Id v = f.node;
    int d = f.depth + 1;
    VTlinkGraph::Id t = g_.linksBegin(v)[f.next++];
    if (g_.isExternal(t)) {
      emit({t, d, VTtreeLine::kExternal, orphanSection, 0});
    } else if (!g_.isDocument(t)) {
      emit({t, d, VTtreeLine::kMissing, orphanSection, 0});
    } else if (parent_[t] == v && depth[t] == d && !(*shown)[t]) {
      open(t, d);  // may grow the stack: `f` is not used after this
    } else {
      emit({t, d, VTtreeLine::kSeen, orphanSection, 0});
    }
  }
}

void VTlinkTree::walk(int maxDepth, bool withOrphans,
                      const std::function<void(const VTtreeLine &)> &emit) const {
  std::vector<char> shown(g_.size(), 0);
  for (VTlinkGraph::Id r : roots_) {
    if (shown[r]) {
      emit({r, 0, VTtreeLine::kSeen, false, 0});
      continue;
    }
    walkFrom(r, depth_, false, maxDepth, &shown, emit);
  }
  if (!withOrphans) return;
  for (VTlinkGraph::Id r : orphanRoots_) walkFrom(r, orphanDepth_, true, maxDepth, &shown, emit);
}
