// The link graph and the readable tree (see VTlinkGraph.h).
//
// Loading walks the document store (paths and media types) and the link
// store (fields 310 and 320) once each, so a report costs two sequential
// passes over the database instead of one lookup per link.  The tree is
// computed breadth first, so that a document's place in it is its click
// depth, and written depth first from an explicit stack: a site can be a
// chain thousands of pages long, far deeper than the call stack allows.
#include "VTlinkGraph.h"

#include <strings.h>

#include <algorithm>
#include <deque>

#include "VT.h"
#include "VTdb.h"
#include "VTdbPriv.h"
#include "VTrecord.h"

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

VTlinkGraph::Id VTlinkGraph::intern(const std::string &path, bool external) {
  auto it = index_.find(path);
  if (it != index_.end()) return it->second;
  Id id = static_cast<Id>(nodes_.size());
  Node n;
  n.path = path;
  n.external = external;
  if (external) n.cls = "host";
  nodes_.push_back(std::move(n));
  index_.emplace(path, id);
  return id;
}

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
  nodes_.clear();
  index_.clear();
  edges_.clear();
  std::vector<size_t> kept;  // indexes into pending_, one per document id
  for (size_t i : order) {
    if (index_.count(pendingDocs_[i].first)) continue;  // the same path twice
    Id id = intern(pendingDocs_[i].first, false);
    nodes_[id].cls = pendingDocs_[i].second;
    kept.push_back(i);
  }
  documents_ = nodes_.size();
  for (Id id = 0; id < documents_; id++) {
    std::vector<std::string> &links = pending_[kept[id]];
    nodes_[id].first = static_cast<uint32_t>(edges_.size());
    for (const std::string &l : links) {
      bool external = l.find(':') != std::string::npos;
      edges_.push_back(intern(l, external));
    }
    nodes_[id].count = static_cast<uint32_t>(edges_.size() - nodes_[id].first);
    std::vector<std::string>().swap(links);
  }
  pending_.clear();
  pendingDocs_.clear();
  // A target without a document has no recorded type; load() names its
  // class from its extension, a graph built by hand leaves it "other".
  for (Id id = static_cast<Id>(documents_); id < nodes_.size(); id++)
    if (!nodes_[id].external) nodes_[id].cls = "other";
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
  // The documents first, numbered in byte order of their paths (finish()
  // with no links yet); then the links, each target numbered as it comes.
  // A big site has millions of links: they are never held as texts, only
  // as pairs of numbers, grouped by document at the end.
  VTdbWalk(db->dbs[0], 0, [&](const char *key, const char *record) {
    if (*record == '\0') return true;
    std::string type;
    VTrecordFind(record, VT_F_MIMETYPE, &type);
    pendingDocs_.push_back({key, db->VTgetHyperMime(type.c_str())});
    pending_.emplace_back();
    return true;
  });
  finish();
  std::vector<std::pair<Id, Id>> links;  // (document, target), in record order
  std::string value;
  std::vector<std::string> seen;
  fragmentText_.clear();
  fragments_.clear();
  if (keepFragments_) fragments_.resize(documents_);
  VTdbWalk(db->dbs[2], 0, [&](const char *key, const char *record) {
    Id doc = find(key);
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
    if (VTrecordFind(record, VT_F_LOCALLINKS, &value))
      for (const std::string &l : VTrecordSplitList(value))
        links.emplace_back(doc, intern(l, l.find(':') != std::string::npos));
    if (VTrecordFind(record, VT_F_EXTERNALLINKS, &value)) {
      seen.clear();
      for (const std::string &l : VTrecordSplitList(value)) {
        std::string site = externalNode(l);
        if (site.find(':') == std::string::npos) continue;  // not an address
        if (std::find(seen.begin(), seen.end(), site) != seen.end()) continue;
        seen.push_back(site);
        links.emplace_back(doc, intern(site, true));
      }
    }
    return true;
  });
  // Group by document, keeping each document's links in their order.
  std::vector<uint32_t> start(documents_ + 1, 0);
  for (const auto &l : links) start[l.first + 1]++;
  for (size_t d = 0; d < documents_; d++) start[d + 1] += start[d];
  edges_.assign(links.size(), 0);
  for (size_t d = 0; d < documents_; d++) {
    nodes_[d].first = start[d];
    nodes_[d].count = start[d + 1] - start[d];
  }
  for (const auto &l : links) edges_[start[l.first]++] = l.second;
  std::vector<std::pair<Id, Id>>().swap(links);
  for (Id id = static_cast<Id>(documents_); id < nodes_.size(); id++)
    if (!nodes_[id].external)
      nodes_[id].cls = db->VTgetHyperMime(db->VTgetMime(nodes_[id].path.c_str()));
  vt->status = VT_OK;
  return 0;
}

VTlinkGraph::Id VTlinkGraph::find(const std::string &path) const {
  auto it = index_.find(path);
  return it == index_.end() ? kNone : it->second;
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
