// Broken fragments: links "page.html#name" (or "#name") whose target
// document has no anchor of that name.  Only sites that scan links the
// modern way record anchors (field 340) and fragment links (field 350), so
// only they have such findings.  See VTfindBrokenFragments in VTfindings.h.
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "VT.h"
#include "VTanalysis.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTfileIO.h"
#include "VTfindings.h"
#include "VTrecord.h"
#include "VTrecordFormat.h"

namespace {

// The entries of field `field` of the link record of `path`.
std::vector<std::string> listOf(VTdb *db, const std::string &path, int field) {
  std::vector<std::string> out;
  char *value = nullptr;
  if (db->VTget(path.c_str(), &value, field, 3) == 0 && value != nullptr)
    VTrecForEachEntry(std::string_view(value),
                      [&](std::string_view e) { out.emplace_back(e.data(), e.size()); });
  free(value);
  return out;
}

}  // namespace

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
    const char *type = db->VTgetMime(target.c_str());
    if (type == nullptr || std::strstr(type, "html") == nullptr) continue;
    auto it = anchors.find(target);
    if (it == anchors.end()) {
      std::vector<std::string> list = listOf(db, target, VT_F_ANCHORS);
      it = anchors.emplace(target, std::set<std::string>(list.begin(), list.end())).first;
    }
    if (!it->second.count(entry.substr(hash + 1))) broken.insert(entry);
  }
  if (broken.empty()) return 0;

  // Where the links stand: the document read again with the site's scanning.
  std::string text;
  std::string file = std::string(vt->conf->docRoot.data) + path;
  VTdocAnalysis a;
  if (VTreadFile(file.c_str(), &text)) {
    VTanalysisSettings s;
    vt->analysisSettings(&s);
    VTknownFn known = [db](const std::string &p) {
      return db->VTsearchField(p.c_str(), VT_F_DOCPATH) == 0;
    };
    VTscanDocumentLinks(text.data(), text.size(), path.c_str(), s, &known, &a);
  }
  std::set<std::string> placed;
  for (const VTfoundLink &L : a.links) {
    if (!L.hasFragment || (L.kind != VT_LINK_LOCAL && L.kind != VT_LINK_FRAGMENT)) continue;
    std::string entry = L.target + "#" + L.fragment;
    if (!broken.count(entry)) continue;
    VTbrokenLink f;
    f.document = path;
    f.line = L.line;
    f.target = entry;
    f.element = L.element;
    f.kind = VT_FINDING_MISSING_ANCHOR;
    out->push_back(std::move(f));
    placed.insert(entry);
  }
  for (const std::string &entry : broken)
    if (!placed.count(entry)) {
      VTbrokenLink f;
      f.document = path;
      f.target = entry;
      f.kind = VT_FINDING_MISSING_ANCHOR;
      out->push_back(std::move(f));
    }
  return 0;
}
