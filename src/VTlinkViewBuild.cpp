// VTdb: building the link view.  The main section follows the links from
// the first home page that the database knows, depth first, one page's
// direct links at a time; the orphan section lists, under their
// directories, the documents that no link reached.
//
// The node order is defined by where each node is put when it is placed:
// a page's links go right after the page's first node when that node is no
// longer the last one (each after the page itself, so they end up in
// reverse order), otherwise at the end of the list.  VTlvState keeps that
// order in a linked list with order labels (VTlinkView.h), so that finding a
// page's first node, a directory's last node, and inserting are all cheap:
// the view of a site costs time near-linear in its number of nodes.  The
// lines that nothing can come in front of any more are written as the view
// goes, and their nodes dropped (VTlinkViewStream.cpp).
//
// Expansion uses an explicit stack rather than recursion: a chain of pages
// each linking to the next is as deep as the site is large.  A whole-site
// view reads the link store in one walk before it starts (VTlvState::
// preload); a view of one document looks each page's record up when the
// page is expanded.  A page's preloaded links are dropped once placed, and
// the allocator is asked to give the freed room back to the system
// (malloc_trim; see releaseFreeMemory for what it does to the client).
//
// Locking: the link store is opened read-only first; the document store is
// opened by the home-page test (read-write) or, for the orphans (before the
// link store is walked, when a second thread reads it), read-only.  Both
// stay open and locked (VTdb.h).
#include "VTlinkView.h"

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unordered_set>

#include "VTdb.h"
#include "VTdbImpl.h"
#include "VTdbPriv.h"
#include "VTrecordFormat.h"
#include "VTstatus.h"

namespace {

// An external link reduced to scheme, host and a final "/" when it is an
// http or https URL; anything else stays as it is.
std::string siteOfLink(const char *p, size_t n) {
  size_t skip = n >= 8 && strncasecmp(p, "http://", 7) == 0    ? 7
                : n >= 9 && strncasecmp(p, "https://", 8) == 0 ? 8
                                                               : 0;
  if (skip == 0) return std::string(p, n);
  size_t cut = skip + 1;
  while (cut < n && p[cut] != '/') ++cut;
  std::string s(p, cut);
  if (s.back() != '/') s += '/';
  return s;
}

// Calls f(path, local) for each link of the link record `record`: a local
// link as it stands, an external one reduced to its site (siteOfLink), in
// `scratch`, which keeps its storage from link to link.
template <class F>
void forEachLinkPath(const char *record, std::string &scratch, F f) {
  VTrecForEachLink(record, [&](const char *p, size_t n, bool local) {
    if (local) {
      f(std::string_view(p, n), true);
      return;
    }
    scratch = siteOfLink(p, n);
    f(std::string_view(scratch), false);
  });
}

int32_t slashCount(const std::string &s) {
  return static_cast<int32_t>(std::count(s.begin(), s.end(), '/'));
}

// Points the database's view state at `state` for the lifetime of this
// object.
class ActiveView {
 public:
  ActiveView(VTdb &db, VTlvState *state) : db_(db) { VTdbImpl::of(db_).lvState = state; }
  ~ActiveView() { VTdbImpl::of(db_).lvState = nullptr; }
  ActiveView(const ActiveView &) = delete;
  ActiveView &operator=(const ActiveView &) = delete;

 private:
  VTdb &db_;
};

void emptyArrays(VTdb &db) {
  db.lvPaths.resize(0);
  db.lvDepths.resize(0);
  db.lvKinds.resize(0);
}

void setTags(VTdb &db) {
  db.localTag = VTrecTag(VT_F_LOCALLINKS).c_str();
  db.externalTag = VTrecTag(VT_F_EXTERNALLINKS).c_str();
}

// The visited set is dropped with its storage, not only emptied.
void dropVisited(VTdb &db) { std::unordered_set<std::string>().swap(VTdbImpl::of(db).lvVisited); }

// Writes the rest of the list and empties it.  The lines are those
// VToutputHyperTree would write from the public arrays, which stay empty
// meanwhile, as they are again after each output.
void finishSection(VTdb &db, VTlvState &st) {
  st.finishSection();
  emptyArrays(db);
}

}  // namespace

// The copies made while the link records are read and dropped are freed in
// pieces that the allocator keeps for later; a big site's view needs the
// room for its nodes, so they go back to the system.
//
// malloc_trim acts on the whole client process, not only on the view: it
// walks every arena of the process and hands their free pages back.  It
// frees nothing in use and changes no result; what it costs the client is
// time, and other threads wait on each arena's lock while it is trimmed.
// That is worth it here: it runs only after a big part of a whole-site
// view's links has been dropped (compactLinks, at least VTlvCompactAfter
// links at a time), when the freed room is large, and it keeps the peak
// memory of a view of a million documents near what its nodes need.  A
// client of the library is a short-lived tool or CGI process (one site
// object, one thread), for which returning that room early is right.
static void releaseFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

size_t VTlvCompactAfter = 65536;

// ---- One page ----

void VTlvState::tokenize(const char *record, std::vector<VTlvLink> &out) {
  forEachLinkPath(record, scratch, [&](std::string_view path, bool local) {
    out.push_back(VTlvLink::of(intern(path), local));
  });
}

void VTlvState::placeChildren(VTlvPath *page, int32_t depth, std::vector<VTlvPath *> &expand) {
  std::string_view pageName = name(page);
  if (pageName.empty()) return;
  const VTlvLink *links, *end;
  const bool fromPreload = preloaded && page->linkStart != VTlvPath::kLinksPlaced;
  if (fromPreload) {
    if (page->linkStart < 0) return;
    links = preloadedLinks.data() + page->linkStart;
    end = links + page->linkCount;
  } else {
    char *record = nullptr;
    if (db.VTget(pageName.data(), &record, 0, 2) != 0 || record == nullptr || *record == '\0') {
      std::free(record);
      return;
    }
    fetchedLinks.clear();
    tokenize(record, fetchedLinks);
    std::free(record);
    links = fetchedLinks.data();
    end = links + fetchedLinks.size();
  }
  // The entries of the linked paths lie anywhere in memory: fetched
  // together before they are looked at one by one.
  for (const VTlvLink *l = links; l != end; ++l) __builtin_prefetch(l->path());
  // So do the first nodes of the linked paths, after which their nodes
  // are compared (noteInserted), and the node the links go after.
  if (page->first >= 0) __builtin_prefetch(&list[page->first]);
  for (const VTlvLink *l = links; l != end; ++l)
    if (l->path()->first >= 0) __builtin_prefetch(&list[l->path()->first]);
  const int32_t childDepth = depth + 1;
  const int32_t kind = db.lvKind;
  const size_t queued = expand.size();

  // Children go after the page's first node unless the page is the last
  // node (it has just been placed): then they are appended.
  int32_t anchor = -1;
  if (!(list.tail >= 0 && list[list.tail].path == page) && visited(page)) anchor = page->first;

  // Each link that goes after the anchor goes right after it, in front of
  // those placed before it: they are gathered and put there, in reverse
  // order, in one step.
  pending.clear();
  for (; links != end; ++links) {
    VTlvPath *id = links->path();
    const bool local = links->local();
    if (local && !visited(id)) {
      if (hyper(id)) {
        expand.push_back(id);
        // Its links are read soon: the first page queued is the next
        // one placed.
        if (preloaded && id->linkStart >= 0)
          __builtin_prefetch(preloadedLinks.data() + id->linkStart);
        // A page known to have no links never places a node after its
        // first one.
        id->waiting = !preloaded || id->linkStart == VTlvPath::kLinksPlaced ||
                      (id->linkStart >= 0 && id->linkCount > 0);
      }
      visit(id);
    }
    if (anchor >= 0 && anchor != list.tail) {
      // From here on every link goes after the anchor: nothing is appended
      // while the anchor is not last, so it stays not last.
      pending.push_back(VTlvNode::of(id, childDepth, kind));
    } else {
      int32_t x = append(id, childDepth, kind);
      // A link of the page to itself becomes the place after which its
      // later links go.
      if (local && id == page) anchor = x;
    }
  }
  std::reverse(pending.begin(), pending.end());
  insertBlock(anchor, pending);
  // The pages just queued have their first nodes now.
  for (size_t i = queued; i < expand.size(); ++i)
    if (expand[i]->waiting) markOpen(expand[i]->first);
  if (fromPreload) {
    page->linkStart = VTlvPath::kLinksPlaced;
    placedLinks += page->linkCount;
    if (placedLinks >= VTlvCompactAfter && 2 * placedLinks > preloadedLinks.size()) compactLinks();
  }
  flushFinal();
}

void VTlvState::compactLinks() {
  std::vector<VTlvLink> kept;
  kept.reserve(preloadedLinks.size() - placedLinks);
  std::vector<char> moved(paths.size(), 0);
  for (VTlvPath *id : linkKeys) {
    if (id->linkStart < 0 || moved[id->index]) continue;
    moved[id->index] = 1;
    const auto from = preloadedLinks.begin() + id->linkStart;
    id->linkStart = static_cast<int64_t>(kept.size());
    kept.insert(kept.end(), from, from + id->linkCount);
  }
  preloadedLinks.swap(kept);
  placedLinks = 0;
  releaseFreeMemory();
}

void VTlvState::preload() {
  if (preloaded) return;
  preloaded = true;
  // Records are split into links as they are read, in key order: the
  // links of one folder's pages, which mostly name that folder's pages,
  // are looked up together.  The paths of a few hundred links are looked
  // up as one batch (lookAhead), keys and links in the order of the store.
  struct Record {
    uint32_t key;  // the item of the batch that holds its key; its links follow
    bool empty;    // the record holds nothing
  };
  Batch batch;
  std::vector<Record> records;
  auto lookUp = [&]() {
    lookAhead(batch);
    for (size_t r = 0; r < records.size(); ++r) {
      const size_t k = records[r].key;
      const size_t end = r + 1 < records.size() ? records[r + 1].key : batch.size();
      VTlvPath *id = intern(batch.path(k), batch.hash(k));
      linkKeys.push_back(id);
      if (records[r].empty) continue;
      id->linkStart = static_cast<int64_t>(preloadedLinks.size());
      for (size_t i = k + 1; i < end; ++i)
        preloadedLinks.push_back(VTlvLink::of(intern(batch.path(i), batch.hash(i)), batch.flag(i)));
      id->linkCount = static_cast<uint32_t>(preloadedLinks.size() - id->linkStart);
    }
    batch.clear();
    records.clear();
  };
  cut = !VTdbWalk(db.dbs[2], 0, [&](const char *key, const char *value) {
    records.push_back(Record{static_cast<uint32_t>(batch.size()), *value == '\0'});
    batch.add(key);
    forEachLinkPath(value, scratch,
                    [&](std::string_view path, bool local) { batch.add(path, local); });
    if (batch.size() >= kBatch) lookUp();
    return true;
  });
  lookUp();
}

void VTlvState::walk(VTlvPath *page, int32_t depth) {
  struct Frame {
    VTlvPath *page;
    int32_t depth;
    bool placed;
    size_t next;
    std::vector<VTlvPath *> expand;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{page, depth, false, 0, {}});
  while (!stack.empty()) {
    Frame &f = stack.back();
    if (!f.placed) {
      f.placed = true;
      placeChildren(f.page, f.depth, f.expand);
    }
    if (f.next < f.expand.size()) {
      VTlvPath *child = f.expand[f.next++];
      child->waiting = false;  // its first node is the anchor from here on
      int32_t childDepth = f.depth + 1;
      stack.push_back(Frame{child, childDepth, false, 0, {}});  // f is invalid now
    } else {
      stack.pop_back();
    }
  }
}

int VTlvState::addOrphan(VTlvPath *page, int32_t depth) {
  std::string_view pageName = name(page);
  if (pageName.empty()) return 0;
  VTlvPath *dirId = intern(folderOf(pageName));
  int32_t found = dirId->last;
  const int32_t kind = db.lvKind;
  if (found < 0) {
    append(dirId, depth - 1, kind);
    append(page, depth, kind);
  } else if (found == list.tail) {
    append(page, depth, kind);
  } else {
    insertAfter(found, page, depth, kind);
  }
  visit(page);
  return hyper(page) ? 1 : 0;
}

// ---- The whole procedure ----

int VTlinkViewBuildView(VTdb &db, FILE *fp, const char *url, const char *siteAddr,
                        const char *homeText, bool pace, VTlvChecksum *checked, int threads) {
  const bool wholeSite = url == nullptr || *url == '\0';
  VTlvChecksum own;
  VTlvChecksum &sum = checked != nullptr ? *checked : own;
  if (wholeSite && checked == nullptr && VTlinkViewCheckCache(db, fp, pace, &sum) == 0) return 0;

  if (db.VTdbOpen(2, 0) == -1) return -1;
  db.status = VT_OK;
  db.lvCache = nullptr;
  db.lvKind = 0;
  emptyArrays(db);
  setTags(db);
  const char *addr = siteAddr != nullptr ? siteAddr : "";

  std::vector<std::string> candidates;
  if (!wholeSite) {
    candidates.push_back(url);
  } else if (homeText == nullptr || *homeText == '\0') {
    candidates = {"/index.html", "/home.html", "/welcome.html"};
  } else {
    for (const char *p = homeText; *p != '\0';) {
      size_t n = std::strcspn(p, ";");
      if (n > 0) candidates.emplace_back(p, n);
      p += n;
      if (*p == ';') ++p;
    }
  }

  // A second thread reads the document store (VTlvDocReader); it sums the
  // store too when the test of the cache did not, and the cache's checksum
  // line is filled in at the end.
  const bool helped = wholeSite && threads > 1;
  VTlinkViewCacheWriter cache;
  if (wholeSite) VTlinkViewCacheOpen(db, cache, sum, helped);
  if (fp == nullptr && db.lvCache == nullptr) {
    db.status = VT_ENOWRITE;
    return -1;
  }

  // A whole-site view walks the document store's keys for the orphans
  // (media types come from the paths, not the store): the walk cache
  // suits that far better than a big one, which is searched for a page to
  // give up at every miss.  Only when no one chose a cache and the store
  // is not open yet (memory only).
  VTdbImpl &impl = VTdbImpl::of(db);
  if (wholeSite && impl.cacheSize == 0 && impl.storeCache[0] == 0 &&
      (db.dbs[0] == nullptr || !db.dbs[0]->isOpen()))
    impl.storeCache[0] = VTdbImpl::kWalkCache;

  std::string start;
  for (const std::string &c : candidates) {
    if (db.VTsearchField(c.c_str(), VT_F_DOCPATH) == 0) {
      start = c;
      break;
    }
  }

  // Opened, and its writes put in the file, before the thread starts:
  // from then on only the thread uses the store until it is joined (the
  // main section reads the link store alone).
  std::unique_ptr<VTlvDocReader> reader;
  if (helped) {
    if (db.VTdbOpen(0, 0) == -1) {
      VTlinkViewCacheClose(db, cache, false);
      return -1;
    }
    db.VTsync(0);
    reader.reset(new VTlvDocReader(db.dbs[0], VTdbFileName(db.dir, 0), !sum.taken));
  }

  VTlvState st(db);
  ActiveView active(db, &st);
  dropVisited(db);
  st.visit(st.intern(start));

  if (wholeSite) st.preload();
  if (st.cut) {
    dropVisited(db);
    VTlinkViewCacheClose(db, cache, false);
    return VTdbCutWalk(&db.status);
  }

  // Main section, written as its lines become final.
  if (fp != nullptr) std::fprintf(fp, VT_LV_HEADER_FMT, addr);
  if (db.lvCache != nullptr) std::fprintf(db.lvCache, VT_LV_HEADER_FMT, addr);
  st.startOutput(fp, addr);
  if (!start.empty()) {
    VTlvPath *id = st.intern(start);
    st.append(id, 0, 0);
    st.walk(id, 0);
  }
  finishSection(db, st);

  // A view of one document has no orphan section.
  if (!wholeSite && !start.empty()) {
    VTdbImpl::of(db).lvPeakNodes = st.peakNodes;
    dropVisited(db);
    db.status = VT_OK;
    return 0;
  }

  // Orphan section: every key of the link and document stores that no link
  // reached.  The link store's keys come from the preload, which is over
  // before the document store is opened (opening it would restart a walk of
  // the link store).
  db.lvKind = 1;
  st.preload();
  if (reader) {
    reader->join();
  } else if (db.VTdbOpen(0, 0) == -1) {
    dropVisited(db);
    VTlinkViewCacheClose(db, cache, false);
    return -1;
  }
  std::vector<std::string> orphans, dirs;
  std::unordered_set<std::string> dirSeen;
  auto gather = [&](const std::string &k) {
    // Its directories, deepest first, up to the root (never listed) or the
    // first one already listed.
    size_t slash = k.rfind('/');
    if (slash != std::string::npos) {
      std::string d = k.substr(0, slash + 1);
      while (d != "/" && dirSeen.insert(d).second) {
        dirs.push_back(d);
        size_t up = d.rfind('/', d.size() - 2);
        if (up == std::string::npos) break;
        d.resize(up + 1);
      }
    }
    // A key found in both stores is listed twice; its second copy is
    // visited by then and never placed.
    orphans.push_back(k);
  };
  for (VTlvPath *id : st.linkKeys)
    if (!st.visited(id)) gather(std::string(st.name(id)));
  // The document store's keys come in the order of its hash table, each
  // looked up among the interned paths: in batches, as in the preload.
  VTlvState::Batch keys;
  auto lookUp = [&]() {
    st.lookAhead(keys);
    for (size_t i = 0; i < keys.size(); ++i) {
      // A path never interned was never visited.
      const VTlvPath *found = st.find(keys.path(i), keys.hash(i));
      if (found == nullptr || !st.visited(found)) gather(std::string(keys.path(i)));
    }
    keys.clear();
  };
  if (reader) {
    st.cut = st.cut || reader->cut();
    const std::string &all = reader->keys();
    for (size_t at = 0; !st.cut && at < all.size();) {
      const size_t end = all.find('\0', at);
      keys.add(std::string_view(all).substr(at, end - at));
      if (keys.size() >= VTlvState::kBatch) lookUp();
      at = end + 1;
    }
  } else {
    st.cut = st.cut || !VTdbWalk(db.dbs[0], 1, [&](const char *key, const char *) {
               keys.add(key);
               if (keys.size() >= VTlvState::kBatch) lookUp();
               return true;
             });
  }
  if (!st.cut) lookUp();
  if (st.cut) {
    dropVisited(db);
    VTlinkViewCacheClose(db, cache, false);
    return VTdbCutWalk(&db.status);
  }

  if (!orphans.empty()) {
    std::sort(orphans.begin(), orphans.end());
    std::sort(dirs.begin(), dirs.end());
    // Counted before the folders are placed, so that the folders still
    // needed keep their last nodes open.
    for (const std::string &o : orphans) st.countOrphan(st.intern(o));
    st.append(st.intern("/"), 0, 1);
    for (const std::string &d : dirs) st.append(st.intern(d), slashCount(d) - 1, 1);

    auto place = [&](const std::string &orphan) {
      int32_t d = slashCount(orphan);
      VTlvPath *id = st.intern(orphan);
      if (st.addOrphan(id, d) == 1) st.walk(id, d);
      st.flushFinal();
    };
    // Sub-site home pages first, so that each one's own pages follow it
    // before the remaining orphans of its directory are placed before it.
    std::vector<char> handled(orphans.size(), 0);
    for (size_t i = 0; i < orphans.size(); ++i) {
      if (st.visited(orphans[i])) continue;
      for (const std::string &c : candidates) {
        if (std::strstr(orphans[i].c_str(), c.c_str()) != nullptr) {
          place(orphans[i]);
          handled[i] = 1;
          break;
        }
      }
    }
    for (size_t i = 0; i < orphans.size(); ++i)
      if (!handled[i] && !st.visited(orphans[i])) place(orphans[i]);
  }
  dropVisited(db);
  finishSection(db, st);
  VTdbImpl::of(db).lvPeakNodes = st.peakNodes;
  // A view that went only to the cache is lost when the cache is.
  const VTlvChecksum *late = reader ? &reader->checksum() : nullptr;
  if (!VTlinkViewCacheClose(db, cache, true, late) && fp == nullptr) {
    db.status = VT_ENOWRITE;
    return -1;
  }
  db.status = VT_OK;
  return 0;
}

// ---- Members of VTdb ----

int VTdb::VTprivGetHyperTree(FILE *fp, const char *url, const char *siteAddr,
                             const char *homeText) {
  return VTlinkViewBuildView(*this, fp, url, siteAddr, homeText, true);
}

// Outside a view these work on the public arrays and the visited set as
// they stand: the arrays are read into a list, changed, and written back.
void VTdb::VTwalkHyperTree(const char *page, int depth) {
  if (page == nullptr || *page == '\0') return;
  if (VTlvState *view = VTdbImpl::of(*this).lvState) {
    view->walk(view->intern(page), depth);
    return;
  }
  if (localTag.length() == 0) setTags(*this);
  VTlvState st(*this);
  ActiveView active(*this, &st);
  st.outside = true;
  st.fromArrays();
  st.walk(st.intern(page), depth);
  st.toArrays();
}

int VTdb::VTaddOrphan(const char *page, int depth) {
  if (page == nullptr || *page == '\0') return 0;
  if (VTlvState *view = VTdbImpl::of(*this).lvState)
    return view->addOrphan(view->intern(page), depth);
  VTlvState st(*this);
  ActiveView active(*this, &st);
  st.outside = true;
  st.fromArrays();
  int r = st.addOrphan(st.intern(page), depth);
  st.toArrays();
  return r;
}
