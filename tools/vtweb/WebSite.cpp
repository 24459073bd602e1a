// What the pages know about a site (see WebSite.h).
#include "WebSite.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>

#include "../AdmRecords.h"
#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTrecord.h"

const AdmDoc *WebSite::doc(const std::string &path) const {
  auto it = byPath.find(path);
  return it == byPath.end() ? nullptr : &docs[it->second];
}

int webLoadDocs(VT *vt, WebSite *site) {
  site->vt = vt;
  char *text = nullptr;
  vt->status = 0;
  if (vt->getTree(&text, nullptr) != 0) {
    free(text);
    return vt->status ? vt->status : VT_EFAILED;
  }
  site->docs = admParseTree(text);
  free(text);
  admSortDocs(&site->docs);
  site->byPath.clear();
  site->byPath.reserve(site->docs.size());
  for (size_t i = 0; i < site->docs.size(); i++) site->byPath[site->docs[i].path] = i;
  return 0;
}

int webLoadLinks(WebSite *site) {
  VTdb *db = site->vt->db;
  site->links.clear();
  // Every store this walk uses is open before the cursor starts: opening a
  // lower store later would restart it.
  if (db->VTdbOpen(0, 0) != 0 || db->VTdbOpen(1, 0) != 0 || db->VTdbOpen(2, 0) != 0)
    return db->status ? db->status : VT_EDBUNUSABLE;
  DBapi *store = db->dbs[2];
  short r = store->seqReset(0);
  while (r == 0 && store->seqKey() && *store->seqKey()) {
    const char *record = store->seqData() ? store->seqData() : "";
    WebLinks l;
    std::string value;
    if (VTrecordFind(record, VT_F_LOCALLINKS, &value)) l.local = VTrecordSplitList(value);
    if (VTrecordFind(record, VT_F_EXTERNALLINKS, &value)) l.external = VTrecordSplitList(value);
    if (!l.local.empty() || !l.external.empty()) site->links[store->seqKey()] = std::move(l);
    r = store->seqNext(0);
  }
  site->linksLoaded = true;
  return 0;
}

void webReadDone(VT *vt) {
  if (vt && vt->db) vt->db->VTclose(3);
}

std::vector<WebBroken> webBrokenLinks(const WebSite &site, const WebIgnore &ignore) {
  std::map<std::string, std::vector<std::string>> byTarget;
  for (const auto &l : site.links)
    for (const std::string &t : l.second.local)
      if (t.size() > 1 && !site.isDoc(t) && !ignore(t) && !ignore(l.first))
        byTarget[t].push_back(l.first);
  std::vector<WebBroken> out;
  for (auto &b : byTarget) {
    std::sort(b.second.begin(), b.second.end());
    b.second.erase(std::unique(b.second.begin(), b.second.end()), b.second.end());
    out.push_back({b.first, std::move(b.second)});
  }
  return out;
}

std::vector<std::string> webLinkedFrom(const WebSite &site, const std::string &path) {
  std::vector<std::string> from;
  for (const auto &l : site.links)
    if (std::find(l.second.local.begin(), l.second.local.end(), path) != l.second.local.end())
      from.push_back(l.first);
  admSortPaths(&from);
  return from;
}

std::vector<std::string> webHomePages(const WebSite &site) {
  std::vector<std::string> candidates;
  for (char **h = site.vt->homePgs; h && *h; h++) candidates.push_back(*h);
  if (candidates.empty()) candidates = {"/index.html", "/home.html", "/welcome.html"};
  std::vector<std::string> out;
  for (const std::string &c : candidates)
    if (site.isDoc(c) && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  return out;
}

std::vector<std::string> webOrphans(const WebSite &site, const WebIgnore &ignore) {
  std::unordered_set<std::string> reached;
  std::vector<std::string> queue = webHomePages(site);
  for (const std::string &h : queue) reached.insert(h);
  while (!queue.empty()) {
    std::string page = std::move(queue.back());
    queue.pop_back();
    auto it = site.links.find(page);
    if (it == site.links.end()) continue;
    for (const std::string &t : it->second.local) {
      if (!reached.insert(t).second) continue;
      const AdmDoc *d = site.doc(t);
      if (d && webIsHyper(d->type)) queue.push_back(t);
    }
  }
  std::vector<std::string> out;
  for (const AdmDoc &d : site.docs)
    if (!reached.count(d.path) && !ignore(d.path)) out.push_back(d.path);
  return out;
}

std::vector<WebTreeNode> webLinkTree(const WebSite &site, const std::string &start, int maxDepth,
                                     size_t maxNodes) {
  // Breadth first, so that each page sits under the shallowest page that
  // links to it; the lines are then put in tree order.
  struct Item {
    WebTreeNode node;
    std::vector<size_t> children;
  };
  std::vector<Item> items;
  std::unordered_map<std::string, std::string> placed{{start, std::string()}};
  items.push_back({{0, start, !site.isDoc(start), false, std::string(), false, false}, {}});
  std::deque<size_t> queue{0};
  while (!queue.empty() && items.size() < maxNodes) {
    size_t i = queue.front();
    queue.pop_front();
    auto it = site.links.find(items[i].node.path);
    if (it == site.links.end()) continue;
    if (items[i].node.depth >= maxDepth) {
      items[i].node.cut = true;
      continue;
    }
    int depth = items[i].node.depth + 1;
    for (const std::string &t : it->second.local) {
      if (items.size() >= maxNodes) break;
      auto ins = placed.emplace(t, items[i].node.path);
      bool fresh = ins.second;
      const AdmDoc *d = site.doc(t);
      items.push_back({{depth, t, d == nullptr, !fresh, fresh ? std::string() : ins.first->second,
                        false, false},
                       {}});
      items[i].children.push_back(items.size() - 1);
      if (fresh && d && webIsHyper(d->type)) queue.push_back(items.size() - 1);
    }
    for (const std::string &e : it->second.external) {
      if (items.size() >= maxNodes) break;
      items.push_back({{depth, e, false, false, std::string(), true, false}, {}});
      items[i].children.push_back(items.size() - 1);
    }
  }
  std::vector<WebTreeNode> out;
  std::vector<size_t> stack{0};
  while (!stack.empty()) {
    size_t i = stack.back();
    stack.pop_back();
    out.push_back(items[i].node);
    for (auto c = items[i].children.rbegin(); c != items[i].children.rend(); ++c)
      stack.push_back(*c);
  }
  return out;
}

std::map<std::string, std::vector<int>> webLinkLines(
    VT *vt, const std::string &docPath, const std::unordered_set<std::string> &targets) {
  std::map<std::string, std::vector<int>> out;
  std::ifstream in(std::string(vt->conf->docRoot.data) + docPath, std::ios::binary);
  if (!in) return out;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  std::string dir = docPath.substr(0, docPath.rfind('/') + 1);
  bool vrml = docPath.size() > 4 && docPath.compare(docPath.size() - 4, 4, ".wrl") == 0;
  // Every occurrence, not each distinct link once: a target may be named
  // on several lines.
  vt->uniqueMarkers = 0;
  vt->parseLinks(nullptr, text.c_str(), docPath.c_str(), dir.c_str(), vt->conf->serverName.data,
                 vt->conf->docRoot.data, vrml ? 1 : 0);
  for (unsigned int i = 0; i < vt->markers.length(); i++) {
    VTmarker *m = vt->markers[i];
    std::string target(m->data, m->RyStr::length());
    if (!targets.count(target) || m->start > text.size()) continue;
    int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + m->start, '\n'));
    std::vector<int> &lines = out[target];
    if (lines.empty() || lines.back() != line) lines.push_back(line);
  }
  vt->uniqueMarkers = 1;
  vt->markers.removeMarkers();
  vt->parsed = "";
  return out;
}

WebIgnore webIgnoreOf(VT *vt) {
  WebIgnore ig;
  ig.list = std::make_shared<VTignoreList>();
  if (!ig.list->load(VTignoreList::siteFile(vt->conf->cfgDir.data), &ig.error))
    ig.list = std::make_shared<VTignoreList>();
  return ig;
}

bool webIsHyper(const std::string &type) {
  return type.find("html") != std::string::npos || type.find("vrml") != std::string::npos;
}

bool webIsEditable(const std::string &type) {
  return webIsHyper(type) || type.compare(0, 5, "text/") == 0;
}
