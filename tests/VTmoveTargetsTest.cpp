// The move-case table: a move, rename or copy (with and without moving)
// followed by link rewriting must not change where any link leads.  Every
// link of every document resolves, after the change, to the place its
// target went to (a moved document's new place; for a copy, the copy of a
// document copied along, else the original), with its query and fragment
// kept, in HTML, VRML worlds and (with modern scanning) stylesheets, for
// links written as "../", "./", site paths and full URLs of the site.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TempSite.h"
#include "VT.h"
#include "VTanalysis.h"
#include "VTdocAnalysis.h"
#include "VTlinkRewrite.h"

namespace {

const std::vector<std::pair<std::string, std::string>> kSite = {
    {"/index.html",
     "<link rel=stylesheet href=style.css>\n"
     "<a href=\"products/\">p</a> <a href=\"./products/widget.html?x=1#buy\">w</a>\n"
     "<a href=\"/crew/kim.html#bio\">k</a> <a href=\"http://www.example.com/crew/\">c</a>\n"
     "<img src=\"products/p.png\"> <a href=\"#top\">top</a> <a href=crew>c</a>\n"},
    {"/style.css", "body { background: url(products/p.png) }\n@import \"crew/crew.css\";\n"},
    {"/crew/crew.css", "a { background: url(../products/p.png) } b { background: url(kim.png) }\n"},
    {"/crew/index.html",
     "<a href=\"../index.html\">home</a> <a href=\"kim.html#bio\">k</a>\n"
     "<a href=\"./kim.html?a=b\">k</a> <a href=\"/products/\">p</a>\n"
     "<a href=\"http://www.example.com/products/widget.html#buy\">w</a> <a href=\"./\">here</a>\n"},
    {"/crew/kim.html",
     "<a href=\"../\">home</a> <a href=\"./\">crew</a> <a href=\"../products/widget.html\">w</a>\n"
     "<a href=\"index.html\">crew</a> <img srcset=\"kim.png 1x, ../products/p.png 2x\">\n"
     "<a href=\"http://other.example.org/x.html\">out</a>\n"},
    {"/crew/kim.png", "PNG"},
    {"/products/index.html", "<a href=\"widget.html\">w</a> <a href=\"../crew/\">crew</a>\n"},
    {"/products/widget.html",
     "<a href=\"./\">all</a> <a href=\"../index.html#top\">top</a> <img src=\"p.png\">\n"
     "<a href=\"/crew/kim.html?x=1#bio\">k</a> <a href=\"../worlds/w.wrl\">world</a>\n"},
    {"/products/p.png", "PNG"},
    {"/worlds/w.wrl",
     "#VRML V2.0 utf8\nAnchor { url \"../crew/kim.html\" }\n"
     "Anchor { url \"/products/widget.html#buy\" }\nInline { url \"w2.wrl\" }\n"},
    {"/worlds/w2.wrl", "#VRML V2.0 utf8\nAnchor { url \"http://www.example.com/worlds/w.wrl\" }\n"},
};

// Every link of every document as "target?query#fragment", sorted: local
// links by their site path (a folder by its home page, also the links to a
// folder holding the document, which the scanning leaves out), others as
// written.
std::map<std::string, std::vector<std::string>> linksOf(VT &vt, const TempSite &site) {
  VTanalysisSettings s;
  vt.analysisSettings(&s);
  std::map<std::string, std::vector<std::string>> out;
  for (const std::string &d : site.documents()) {
    std::string text = site.read(d);
    VTdocAnalysis a;
    EXPECT_EQ(0, VTanalyseDocument(text.data(), text.size(), d.c_str(), s, &a)) << d;
    std::vector<std::string> &list = out[d];
    for (const VTfoundLink &L : a.links) {
      size_t q = L.raw.find('?');
      std::string query = q == std::string::npos ? "" : L.raw.substr(q, L.raw.find('#', q) - q);
      std::string rest = query + (L.hasFragment ? "#" + L.fragment : "");
      std::string target = L.target;
      if (L.kind == VT_LINK_DROPPED) {
        // What the link names as a place, a folder as itself.
        VTanalysisSettings folders = s;
        folders.homePages.clear();
        std::string path = L.raw.substr(0, L.raw.find_first_of("?#"));
        if (path.find(':') == std::string::npos)
          target = VTresolveLinkPath(path.c_str(), "", d.substr(0, d.rfind('/') + 1).c_str(),
                                     folders, nullptr, nullptr, nullptr);
        if (target.empty()) target = L.raw;
        if (!target.empty() && target.back() == '/') target += "index.html";
      } else if (L.kind == VT_LINK_FRAGMENT) {
        target = d;
      }
      list.push_back(target + rest);
    }
    std::sort(list.begin(), list.end());
  }
  return out;
}

// `links` with each target that `to` names replaced by its new place.
std::vector<std::string> followed(std::vector<std::string> links,
                                  const std::map<std::string, std::string> &to) {
  for (std::string &l : links) {
    size_t end = l.find_first_of("?#");
    auto it = to.find(l.substr(0, end));
    if (it != to.end()) l = it->second + (end == std::string::npos ? "" : l.substr(end));
  }
  std::sort(links.begin(), links.end());
  return links;
}

std::string joined(const std::vector<std::string> &v) {
  std::string out;
  for (const std::string &s : v) out += "  " + s + "\n";
  return out;
}

}  // namespace

TEST(VTmoveTargets, EveryLinkKeepsItsTarget) {
  struct Case {
    const char *what;
    std::function<int(VT &)> run;
    // A copy, which records no moves: the folder copied and the copy's.
    const char *copyFrom = nullptr;
    const char *copyTo = nullptr;
  };
  const Case cases[] = {
      {"mv into a deeper folder",
       [](VT &vt) { return vt.mv("/products/widget.html", "/products/deep/er/", 2); }},
      {"mv into a shallower folder", [](VT &vt) { return vt.mv("/crew/kim.html", "/", 2); }},
      {"rename into a sibling folder",
       [](VT &vt) { return vt.rename("/crew/kim.html", "/products/kim.html"); }},
      {"rename of a stylesheet", [](VT &vt) { return vt.rename("/style.css", "/css/site.css"); }},
      {"rename of a folder to a sibling", [](VT &vt) { return vt.rename("/crew/", "/team/"); }},
      {"rename of a folder into a deeper one",
       [](VT &vt) { return vt.rename("/crew/", "/archive/2024/crew/"); }},
      {"move of a folder into a shallower one",
       [](VT &vt) { return vt.copyDir("/worlds/", "/", 1); }},
      {"move of a folder into its own subfolder",
       [](VT &vt) { return vt.copyDir("/crew/", "/crew/old/", 1); }},
      {"move of VRML worlds", [](VT &vt) { return vt.copyDir("/worlds/", "/vr/3d/", 1); }},
      {"a VRML world to a deeper folder",
       [](VT &vt) { return vt.mv("/worlds/w.wrl", "/worlds/deep/", 2); }},
      {"copy of a folder into a deeper one",
       [](VT &vt) { return vt.copyDir("/crew/", "/old/crew/", 0); }, "/crew/", "/old/crew/"},
      {"copy of a folder into its own subfolder",
       [](VT &vt) { return vt.copyDir("/products/", "/products/v1/", 0); }, "/products/",
       "/products/v1/"},
  };
  for (bool modern : {false, true}) {
    for (const Case &c : cases) {
      std::string label = std::string(c.what) + (modern ? " (modern)" : " (classic)");
      TempSite::Options o;
      o.modernLinks = modern;
      TempSite site(o);
      for (const auto &d : kSite) site.write(d.first, d.second);
      site.record();
      auto vt = site.open();
      std::map<std::string, std::vector<std::string>> before = linksOf(*vt, site);

      ASSERT_EQ(0, c.run(*vt)) << label;
      std::string moves(vt->moves.data, vt->moves.length());
      // Where each document went.
      std::map<std::string, std::string> to;
      if (c.copyFrom) {
        ASSERT_EQ("", moves) << label << ": a copy moves nothing";
        std::string from = c.copyFrom;
        for (const auto &d : before)
          if (d.first.compare(0, from.size(), from) == 0)
            to[d.first] = c.copyTo + d.first.substr(from.size());
      } else {
        VTpendingChange change;
        ASSERT_EQ(0, VTpendingFromMoves(*vt, moves.c_str(), false, &change)) << label;
        for (const VTmovedDoc &m : change.docs) to[m.first] = m.second;
        std::string all;
        for (const std::string &d : site.documents()) all += d + ";";
        ASSERT_EQ(0, vt->sed(all.c_str(), moves.c_str(), 0)) << label;
      }
      ASSERT_FALSE(to.empty()) << label;

      // What every document should link to now.
      std::map<std::string, std::vector<std::string>> want;
      for (const auto &d : before) {
        auto it = to.find(d.first);
        if (c.copyFrom) {
          want[d.first] = d.second;  // the original, untouched
          if (it != to.end()) want[it->second] = followed(d.second, to);
        } else {
          want[it == to.end() ? d.first : it->second] = followed(d.second, to);
        }
      }
      vt.reset();
      vt = site.open();
      std::map<std::string, std::vector<std::string>> after = linksOf(*vt, site);
      ASSERT_EQ(want.size(), after.size()) << label;
      for (const auto &w : want)
        EXPECT_EQ(joined(w.second), joined(after[w.first])) << label << ": " << w.first;
    }
  }
}

// A folder moved, renamed or copied onto itself is left as it is: the call
// succeeds, records no move and changes no document.
TEST(VTmoveTargets, AFolderOntoItselfIsLeftAlone) {
  const std::vector<std::pair<const char *, std::function<int(VT &)>>> cases = {
      {"rename", [](VT &vt) { return vt.rename("/crew/", "/crew/"); }},
      {"move", [](VT &vt) { return vt.copyDir("/crew/", "/crew/", 1); }},
      {"copy", [](VT &vt) { return vt.copyDir("/crew/", "/crew/", 0); }},
      {"mv of a document into its own folder",
       [](VT &vt) { return vt.mv("/crew/kim.html", "/crew/", 2); }},
  };
  for (const auto &c : cases) {
    TempSite site;
    for (const auto &d : kSite) site.write(d.first, d.second);
    site.record();
    auto vt = site.open();
    EXPECT_EQ(0, c.second(*vt)) << c.first;
    EXPECT_EQ(0, vt->moves.length()) << c.first;
    for (const auto &d : kSite)
      EXPECT_EQ(d.second, site.read(d.first)) << c.first << ": " << d.first;
    EXPECT_EQ(kSite.size(), site.documents().size()) << c.first;
  }
}
