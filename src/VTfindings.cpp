// Broken-link findings (see VTfindings.h).
//
// Placing a link reuses link extraction itself (VT::parseLinks) on the
// document's text as it stands on disk, with every link kept (not only the
// first of each target), so that a finding names exactly the links that
// recording counted.  Extraction runs on the text before comments are
// removed, so that the markers' offsets are offsets into the file; links
// inside complete comments are passed over here instead.
#include "VTfindings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "VT.h"
#include "VTanalysis.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTfileIO.h"
#include "VTplaceSite.h"
#include "VTrecord.h"
#include "VTworkPool.h"

const char *VTfindingKindText(VTfindingKind kind) {
  return kind == VT_FINDING_MISSING_ANCHOR ? "missing anchor" : "missing document";
}

namespace {

// The spans of the complete "<!--" ... "-->" comments of `text`.
std::vector<std::pair<size_t, size_t>> commentSpans(const std::string &text) {
  std::vector<std::pair<size_t, size_t>> spans;
  size_t at = 0;
  for (;;) {
    size_t open = text.find("<!--", at);
    if (open == std::string::npos) break;
    size_t close = text.find("-->", open + 4);
    if (close == std::string::npos) break;  // unterminated: the rest stays text
    spans.push_back({open, close + 3});
    at = close + 3;
  }
  return spans;
}

bool inSpans(const std::vector<std::pair<size_t, size_t>> &spans, size_t pos) {
  auto it = std::upper_bound(spans.begin(), spans.end(), std::make_pair(pos, ~size_t(0)));
  return it != spans.begin() && pos < std::prev(it)->second;
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Blanks runs become one blank, tags and ends are dropped, a few entities
// decoded; then cut to VT_FINDING_TEXT_MAX bytes at a character boundary.
std::string shortText(const std::string &raw) {
  std::string t;
  bool tag = false;
  for (char c : raw) {
    if (c == '<') tag = true;
    if (!tag) {
      bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
      if (blank) {
        if (!t.empty() && t.back() != ' ') t += ' ';
      } else {
        t += c;
      }
    }
    if (c == '>') tag = false;
  }
  while (!t.empty() && t.back() == ' ') t.pop_back();
  // One pass of the analysis decoder, as titles are decoded: a replace per
  // entity would decode "&amp;lt;" twice.  A no-break space shows as a blank.
  t = VTdecodeEntities(t, false);
  for (size_t p; (p = t.find("\xc2\xa0")) != std::string::npos;) t.replace(p, 2, " ");
  for (char &c : t)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  if (t.size() <= VT_FINDING_TEXT_MAX) return t;
  size_t cut = VT_FINDING_TEXT_MAX - 3;
  while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xc0) == 0x80) cut--;
  return t.substr(0, cut) + "...";
}

// The element and short text of the HTML link at `pos`.
void describeHtml(const std::string &text, size_t pos, std::string *element, std::string *label) {
  size_t lt = text.rfind('<', pos);
  if (lt == std::string::npos) return;
  size_t gtBefore = text.rfind('>', pos);
  if (gtBefore != std::string::npos && gtBefore > lt) return;  // not inside a tag
  size_t e = lt + 1;
  while (e < text.size() && (isalnum(static_cast<unsigned char>(text[e])) || text[e] == '-')) e++;
  *element = lower(text.substr(lt + 1, e - lt - 1));
  size_t gt = text.find('>', pos);
  if (gt == std::string::npos) return;
  if (*element == "a") {
    // The text up to "</a" (any case) within the next 4 KB.
    size_t from = gt + 1, limit = std::min(text.size(), from + 4096);
    for (size_t i = from; i + 3 <= limit; i++) {
      const void *lt2 = std::memchr(text.data() + i, '<', limit - i);
      if (lt2 == nullptr) break;
      i = static_cast<size_t>(static_cast<const char *>(lt2) - text.data());
      if (i + 3 <= limit && text[i + 1] == '/' && (text[i + 2] == 'a' || text[i + 2] == 'A')) {
        *label = shortText(text.substr(from, i - from));
        break;
      }
    }
  } else if (*element == "img") {
    std::string tag = text.substr(lt, gt - lt);
    std::string l = lower(tag);
    size_t alt = l.find("alt=");
    if (alt != std::string::npos && alt + 4 < tag.size()) {
      char q = tag[alt + 4];
      size_t from = alt + 5, to;
      if (q == '"' || q == '\'') {
        to = tag.find(q, from);
      } else {
        from = alt + 4;
        to = tag.find_first_of(" \t\n>", from);
      }
      if (to == std::string::npos) to = tag.size();
      *label = shortText(tag.substr(from, to - from));
    }
  }
}

// The VRML field that holds the link at `pos`: the word before its value.
std::string describeVrml(const std::string &text, size_t pos) {
  size_t i = pos;
  while (i > 0 && strchr("\"[ \t\r\n", text[i - 1])) i--;
  size_t end = i;
  while (i > 0 && (isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_')) i--;
  return text.substr(i, end - i);
}

// Says whether a link value may resolve to one of `targets`.  Resolution
// ends a site path with the last step of the value (with its tilde removed
// and its escapes decoded) or with a home page: a value without "%" or "~"
// names a target only when it holds the target's file name, unless that
// name is a home page's, which a link to a folder names without writing it.
// Most links of a document name none of the few targets placed, and are
// then not resolved at all.
class TargetFilter {
 public:
  TargetFilter(const std::vector<std::string> &targets, const VTanalysisSettings &s) {
    for (const std::string &t : targets) {
      std::string_view name = lastStep(t);
      if (name.empty()) all_ = true;
      for (const std::string &home : s.homePages)  // "/index.html"
        if (lastStep(home) == name) all_ = true;
      names_.push_back(name);
    }
  }
  bool all() const { return all_; }
  bool operator()(const std::string &raw) const {
    if (all_) return true;
    for (char c : raw)
      if (c == '%' || c == '~') return true;
    for (std::string_view name : names_)
      if (raw.find(name) != std::string::npos) return true;
    return false;
  }

 private:
  static std::string_view lastStep(const std::string &path) {
    std::string_view v(path);
    v.remove_prefix(v.rfind('/') + 1);  // npos + 1 is 0
    return v;
  }

  std::vector<std::string_view> names_;  // views into the targets
  bool all_ = false;
};

// The body of VTlocateLinks on one thread's own data: the links that link
// extraction finds in the text as it stands on disk (classic rows for a
// VRML world; with modern scanning as recording reads the document, its
// <base href> and a stylesheet's url() included), every one kept, as
// VT::parseLinks makes its markers.  Only the values that may name one of
// `targets` are resolved.  False when the document cannot be read.
bool locateIn(const VTplaceSite &site, const std::string &path, bool vrml,
              const std::vector<std::string> &targets, VTfindingKind kind,
              std::vector<VTbrokenLink> *out, const std::vector<std::string> *anchors = nullptr) {
  bool withAnchors = anchors != nullptr && !anchors->empty();
  std::vector<char> found(targets.size(), 0);
  std::string text;
  VTdocAnalysis a;
  bool modern = !vrml && site.settings.linkScan == VT_LINKSCAN_MODERN;
  std::string file = site.root + path;
  bool readable = VTreadFile(file.c_str(), &text);
  if (readable) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "/" : path.substr(0, slash + 1);
    // The text up to its first NUL is what recording reads.
    text.resize(strlen(text.c_str()));
    // The comments are found when a link names a target (most documents
    // placed only for their fragments have none).
    std::vector<std::pair<size_t, size_t>> comments;
    bool commentsFound = false;
    TargetFilter mayName(targets, site.settings);
    if (modern && targets.empty()) {
      // Broken fragments alone: the values without "#" are not even read.
      VTscanFragmentLinks(text.c_str(), text.size(), path.c_str(), site.settings, &site.known, &a);
    } else if (modern) {
      // As recording reads it: a <base href> moves the relative links, and
      // a stylesheet's links are its url() and @import.  The links with a
      // fragment are kept too when broken fragments are placed from the
      // same scan.
      VTrawFilterFn keep = std::cref(mayName);
      if (withAnchors)
        keep = [&mayName](const std::string &raw) {
          return raw.find('#') != std::string::npos || mayName(raw);
        };
      VTscanDocumentLinksIf(text.c_str(), text.size(), path.c_str(), site.settings, &site.known,
                            keep, &a);
    } else {
      std::vector<VTrawLink> raw;
      if (vrml)
        VTscanClassic(text.c_str(), VT_DOC_VRML, dir.c_str(), &raw);
      else
        VTscanHtml(text.c_str(), text.size(), dir.c_str(), site.settings.linkScan, &raw, nullptr);
      if (!mayName.all())
        raw.erase(std::remove_if(raw.begin(), raw.end(),
                                 [&mayName](const VTrawLink &v) { return !mayName(v.raw); }),
                  raw.end());
      VTresolveLinks(raw, text.c_str(), text.size(), path.c_str(), dir.c_str(), site.settings,
                     &site.known, &a);
    }
    struct Hit {
      size_t start;
      size_t target;               // index into `targets`
      const std::string *element;  // as the scanner names it
    };
    std::vector<Hit> hits;
    for (const VTfoundLink &L : a.links) {
      // External links and links without a place are never markers.
      if (L.kind == VT_LINK_EXTERNAL || L.target.empty() || L.length == 0) continue;
      if (L.start >= text.size()) continue;
      size_t t = std::find(targets.begin(), targets.end(), L.target) - targets.begin();
      if (t == targets.size()) continue;
      if (!commentsFound) {
        comments = commentSpans(text);
        commentsFound = true;
      }
      if (inSpans(comments, L.start)) continue;
      hits.push_back({L.start, t, &L.element});
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Hit &x, const Hit &y) { return x.start < y.start; });
    size_t line = 1, counted = 0;
    for (const Hit &h : hits) {
      line += static_cast<size_t>(std::count(text.begin() + counted, text.begin() + h.start, '\n'));
      counted = h.start;
      VTbrokenLink f;
      f.document = path;
      f.line = static_cast<unsigned>(line);
      f.target = targets[h.target];
      f.kind = kind;
      if (vrml)
        f.element = describeVrml(text, h.start);
      else if (a.docKind == VT_DOC_CSS)
        f.element = *h.element;  // the scanner names a stylesheet's links "css"
      else
        describeHtml(text, h.start, &f.element, &f.text);
      out->push_back(std::move(f));
      found[h.target] = 1;
    }
  }
  // A hit marks the first of equal targets; a target named twice that no
  // link names gives one finding without a line.
  for (size_t t = 0; t < targets.size(); t++) {
    size_t first = std::find(targets.begin(), targets.end(), targets[t]) - targets.begin();
    if (!found[first]) {
      found[first] = 1;
      VTbrokenLink f;
      f.document = path;
      f.target = targets[t];
      f.kind = kind;
      out->push_back(std::move(f));
    }
  }
  // Then the broken fragments, from the same scan where it was one of the
  // site's (a VRML world's fragments are read by the site's scanning).
  if (withAnchors) {
    if (modern) {
      VTplaceBrokenFragments(a.links, path, *anchors, out);
    } else {
      VTdocAnalysis f;
      if (readable)
        VTscanFragmentLinks(text.data(), text.size(), path.c_str(), site.settings, &site.known, &f);
      VTplaceBrokenFragments(f.links, path, *anchors, out);
    }
  }
  return readable;
}

bool isVrml(VTdb *db, const std::string &path) {
  const char *type = db ? db->VTgetMime(path.c_str()) : nullptr;
  return type && strstr(type, "vrml");
}

}  // namespace

int VTlocateLinks(VT *vt, const std::string &path, const std::vector<std::string> &targets,
                  VTfindingKind kind, std::vector<VTbrokenLink> *out) {
  if (targets.empty()) return 0;
  VTplaceSite site(vt);
  bool readable = locateIn(site, path, isVrml(vt->db, path), targets, kind, out);
  // The working members are left empty, as link extraction leaves them.
  vt->markers.removeMarkers();
  vt->parsed = "";
  if (!readable) {
    vt->status = VT_ENOTFOUND;
    return -1;
  }
  return 0;
}

size_t VTlocateLinksOfMany(VT *vt, const std::vector<VTlocateRequest> &requests, VTfindingKind kind,
                           int threads, const std::function<void(size_t)> *done,
                           std::vector<VTbrokenLink> *out) {
  VTplaceSite site(vt);
  std::vector<char> vrml(requests.size());
  for (size_t i = 0; i < requests.size(); i++) vrml[i] = isVrml(vt->db, requests[i].path);
  struct Placed {
    std::vector<VTbrokenLink> findings;
    bool readable = true;
  };
  VTworkPool<Placed> pool(
      requests.size(), VTplacingThreads(threads), 256, [&](size_t i, Placed *r) {
        const VTlocateRequest &q = requests[i];
        if (q.targets.empty() && q.anchors.empty()) return;
        // Only a document with targets counts as unreadable.
        r->readable =
            locateIn(site, q.path, vrml[i] != 0, q.targets, kind, &r->findings, &q.anchors) ||
            q.targets.empty();
      });
  size_t unreadable = 0;
  for (size_t i = 0; i < requests.size(); i++) {
    Placed &r = pool.take(i);
    if (!r.readable) unreadable++;
    out->insert(out->end(), std::make_move_iterator(r.findings.begin()),
                std::make_move_iterator(r.findings.end()));
    if (done != nullptr && *done) (*done)(i + 1);
  }
  vt->markers.removeMarkers();
  vt->parsed = "";
  if (unreadable) vt->status = VT_ENOTFOUND;
  return unreadable;
}

int VTplacingThreads(int threads) {
  if (threads > 0) return threads > 1024 ? 1024 : threads;
  unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores > 1024 ? 1024 : cores);
}

int VTfindBrokenLinks(VT *vt, const std::string &path, std::vector<VTbrokenLink> *out) {
  VTdb *db = vt->db;
  if (!db) {
    vt->status = VT_ENOSITE;
    return -1;
  }
  char *links = nullptr;
  if (db->VTget(path.c_str(), &links, VT_F_LOCALLINKS, 2) != 0) {
    free(links);
    if (db->status == VT_ENOFIELD) return 0;  // no local links
    vt->status = db->status;
    return -1;
  }
  std::vector<std::string> missing;
  for (const std::string &t : VTrecordSplitList(links ? links : ""))
    if (db->VTsearchField(t.c_str(), VT_F_DOCPATH) != 0) missing.push_back(t);
  free(links);
  return VTlocateLinks(vt, path, missing, VT_FINDING_MISSING_DOCUMENT, out);
}

std::vector<VTbrokenTarget> VTgroupByTarget(const std::vector<VTbrokenLink> &links) {
  // The indexes are sorted, not the findings, and no tree of strings is
  // built: a big site has a hundred thousand findings, and four bytes an
  // index move far faster than a finding's strings.
  std::vector<uint32_t> order(links.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&links](uint32_t a, uint32_t b) {
    return links[a].target < links[b].target;
  });
  std::vector<VTbrokenTarget> out;
  for (uint32_t i : order) {
    if (out.empty() || out.back().target != links[i].target) out.push_back({links[i].target, {}});
    out.back().links.push_back(i);
  }
  return out;
}
