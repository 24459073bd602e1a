// Broken fragments: links "page.html#name" (or "#name") whose target
// document has no anchor of that name.  Only sites that scan links the
// modern way record anchors (field 340) and fragment links (field 350), so
// only they have such findings.  See VTfindBrokenFragments in VTfindings.h.
//
// A whole-site check takes the two lists of every document from the link
// graph, which reads them in its one walk of the link store, and looks
// each target's anchors up in memory, one target at a time; only the
// documents that have a broken fragment are read again, and of their text
// only the links that carry a fragment are resolved.
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "VT.h"
#include "VTanalysis.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTfileIO.h"
#include "VTfindings.h"
#include "VTlinkGraph.h"
#include "VTplaceSite.h"
#include "VTrecord.h"
#include "VTrecordFormat.h"
#include "VTworkPool.h"

namespace {

// The entries of field `field` of the link record of `path`.
std::vector<std::string> listOf(VTdb *db, const std::string &path, int field) {
  std::vector<std::string> out;
  char *value = nullptr;
  if (db->VTget(path.c_str(), &value, field, 3) == 0 && value != nullptr)
    out = VTrecordSplitList(value);
  free(value);
  return out;
}

// Places the `broken` fragment links of the document at `path`, read and
// scanned for its fragment links alone.
void placeFragments(const VTplaceSite &site, const std::string &path,
                    const std::vector<std::string> &broken, std::vector<VTbrokenLink> *out) {
  std::string text;
  std::string file = site.root + path;
  VTdocAnalysis a;
  if (VTreadFile(file.c_str(), &text))
    VTscanFragmentLinks(text.data(), text.size(), path.c_str(), site.settings, &site.known, &a);
  VTplaceBrokenFragments(a.links, path, broken, out);
}

// True when a document of media type `type` has anchors to check.
bool hasAnchors(const char *type) {
  return type != nullptr && std::strstr(type, "html") != nullptr;
}

}  // namespace

void VTplaceBrokenFragments(const std::vector<VTfoundLink> &links, const std::string &path,
                            const std::vector<std::string> &broken,
                            std::vector<VTbrokenLink> *out) {
  // A document has a few broken entries: a list is searched faster than a
  // set is built.
  std::vector<char> placed(broken.size(), 0);
  std::string entry;
  for (const VTfoundLink &L : links) {
    if (!L.hasFragment || (L.kind != VT_LINK_LOCAL && L.kind != VT_LINK_FRAGMENT)) continue;
    entry = L.target + "#" + L.fragment;
    auto it = std::find(broken.begin(), broken.end(), entry);
    if (it == broken.end()) continue;
    VTbrokenLink f;
    f.document = path;
    f.line = L.line;
    f.target = entry;
    f.element = L.element;
    f.kind = VT_FINDING_MISSING_ANCHOR;
    out->push_back(std::move(f));
    placed[static_cast<size_t>(it - broken.begin())] = 1;
  }
  for (size_t i = 0; i < broken.size(); i++)
    if (!placed[i]) {
      VTbrokenLink f;
      f.document = path;
      f.target = broken[i];
      f.kind = VT_FINDING_MISSING_ANCHOR;
      out->push_back(std::move(f));
    }
}

int VTfindBrokenFragments(VT *vt, const std::string &path, std::vector<VTbrokenLink> *out) {
  if (vt == nullptr || out == nullptr) return -1;
  if (vt->requireOpen() != 0) return -1;
  if (vt->conf->linkScan != VT_LINKSCAN_MODERN) return 0;
  VTdb *db = vt->db;
  std::vector<std::string> wanted = listOf(db, path, VT_F_FRAGMENTLINKS);
  if (wanted.empty()) return 0;

  // Which of the fragment links name an anchor their target lacks; a target
  // without a document record is a missing document, found elsewhere, and
  // one that is no HTML document has no anchors to check.
  std::map<std::string, std::set<std::string>> anchors;
  std::set<std::string> broken;
  for (const std::string &entry : wanted) {
    size_t hash = entry.find('#');
    if (hash == std::string::npos) continue;
    std::string target = entry.substr(0, hash);
    if (db->VTsearchField(target.c_str(), VT_F_DOCPATH) != 0) continue;
    if (!hasAnchors(db->VTgetMime(target.c_str()))) continue;
    auto it = anchors.find(target);
    if (it == anchors.end()) {
      std::vector<std::string> list = listOf(db, target, VT_F_ANCHORS);
      it = anchors.emplace(target, std::set<std::string>(list.begin(), list.end())).first;
    }
    if (!it->second.count(entry.substr(hash + 1))) broken.insert(entry);
  }
  if (!broken.empty()) {
    VTplaceSite site(vt);
    placeFragments(site, path, std::vector<std::string>(broken.begin(), broken.end()), out);
  }
  return 0;
}

int VTgraphBrokenFragments(VT *vt, const VTlinkGraph &graph,
                           const std::vector<VTlinkGraph::Id> &docs,
                           std::vector<std::pair<size_t, std::vector<std::string>>> *broken) {
  if (vt == nullptr || broken == nullptr) return -1;
  if (vt->requireOpen() != 0) return -1;
  if (vt->conf->linkScan != VT_LINKSCAN_MODERN) return 0;
  VTdb *db = vt->db;

  // Every fragment link of the documents, with its target's id.
  struct Query {
    VTlinkGraph::Id target;
    uint32_t doc;            // index into `docs`
    std::string_view entry;  // path "#" name, in the graph's text
    bool broken;
  };
  std::vector<Query> queries;
  std::string target;
  for (size_t i = 0; i < docs.size(); i++) {
    if (docs[i] >= graph.documentCount()) continue;
    VTrecForEachEntry(graph.fragmentLinks(docs[i]), [&](std::string_view entry) {
      size_t hash = entry.find('#');
      if (hash == std::string_view::npos) return;
      target.assign(entry.data(), hash);
      VTlinkGraph::Id t = graph.find(target);
      if (t == VTlinkGraph::kNone || !graph.isDocument(t)) return;  // a missing document
      queries.push_back({t, static_cast<uint32_t>(i), entry, false});
    });
  }

  // One target at a time: its anchors as a set, asked by each link to it.
  std::vector<uint32_t> byTarget(queries.size());
  for (size_t q = 0; q < queries.size(); q++) byTarget[q] = static_cast<uint32_t>(q);
  std::stable_sort(byTarget.begin(), byTarget.end(), [&queries](uint32_t a, uint32_t b) {
    return queries[a].target < queries[b].target;
  });
  std::unordered_set<std::string_view> names;
  for (size_t k = 0; k < byTarget.size();) {
    VTlinkGraph::Id t = queries[byTarget[k]].target;
    size_t end = k;
    while (end < byTarget.size() && queries[byTarget[end]].target == t) end++;
    if (hasAnchors(db->VTgetMime(graph.path(t).c_str()))) {
      names.clear();
      VTrecForEachEntry(graph.anchors(t), [&names](std::string_view a) { names.insert(a); });
      for (; k < end; k++) {
        Query &q = queries[byTarget[k]];
        q.broken = !names.count(q.entry.substr(q.entry.find('#') + 1));
      }
    }
    k = end;
  }

  // Each document's broken ones, in byte order, in the order of `docs`.
  for (size_t q = 0; q < queries.size();) {
    uint32_t doc = queries[q].doc;
    std::vector<std::string> entries;
    for (; q < queries.size() && queries[q].doc == doc; q++)
      if (queries[q].broken) entries.emplace_back(queries[q].entry);
    if (entries.empty()) continue;
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    broken->push_back({doc, std::move(entries)});
  }
  return 0;
}

int VTfindGraphBrokenFragments(VT *vt, const VTlinkGraph &graph,
                               const std::vector<VTlinkGraph::Id> &docs,
                               std::vector<VTbrokenLink> *out, int threads) {
  if (vt == nullptr || out == nullptr) return -1;
  std::vector<std::pair<size_t, std::vector<std::string>>> work;
  if (VTgraphBrokenFragments(vt, graph, docs, &work) != 0) return -1;
  if (work.empty()) return 0;
  // Each document's broken ones, placed on the threads, handed over in the
  // order of `docs`.
  VTplaceSite site(vt);
  VTworkPool<std::vector<VTbrokenLink>> pool(
      work.size(), VTplacingThreads(threads), 256, [&](size_t i, std::vector<VTbrokenLink> *r) {
        placeFragments(site, graph.path(docs[work[i].first]), work[i].second, r);
      });
  for (size_t i = 0; i < work.size(); i++) {
    std::vector<VTbrokenLink> &r = pool.take(i);
    out->insert(out->end(), std::make_move_iterator(r.begin()), std::make_move_iterator(r.end()));
  }
  return 0;
}
