// Tests of link rewriting (VT::sed): links that resolve to an old place are
// replaced by the new name, byte for byte everything else stays, only
// changed HTML documents are saved, on real sites with and without version
// control.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "TempDir.h"
#include "TempSite.h"
#include "VT.h"
#include "VTlinkRewrite.h"
#include "VTvcs.h"

namespace {

ino_t inodeOf(const std::string &f) {
  struct stat st;
  return stat(f.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string joinDocs(const std::vector<std::string> &docs) {
  std::string out;
  for (const std::string &d : docs) out += d + ";";
  return out;
}

const char *const kX =
    "<html><a href=\"../a.html\">r</a> <a href=\"/a.html\">s</a>\n"
    "<a href=\"/a.html#top\">t</a> <A HREF=\"http://www.example.com/a.html\">u</A>\n"
    "<a href=\"../other.html\">o</a> <img src=\"../a.html\"></html>\n";
const char *const kXMoved =
    "<html><a href=\"/b/a.html\">r</a> <a href=\"/b/a.html\">s</a>\n"
    "<a href=\"/b/a.html#top\">t</a> <A HREF=\"/b/a.html\">u</A>\n"
    "<a href=\"../other.html\">o</a> <img src=\"/b/a.html\"></html>\n";

// /a.html and a document /d/x.html that links to it in several ways.
struct Site {
  TempSite site;
  std::unique_ptr<VT> vt;
  explicit Site(const std::string &exclude = "") : site(opts(exclude)) {
    site.write("/a.html", "<title>A</title>\n");
    site.write("/other.html", "<title>Other</title>\n");
    site.write("/d/x.html", kX);
    site.write("/d/y.html", "<a href=\"../other.html\">o</a>\n");
    site.write("/d/w.wrl", "#VRML V2.0 utf8\nAnchor { url \"../a.html\" }\n");
    site.record();
    vt = site.open();
  }
  static TempSite::Options opts(const std::string &exclude) {
    TempSite::Options o;
    o.excludeDirs = exclude;
    return o;
  }
};

TEST(VTlinkRewrite, RefusesOnASiteThatIsNotOpenAndWithoutArguments) {
  {
    TempSite site;
    VT vt(site.root().c_str());
    EXPECT_EQ(-1, vt.sed("/a.html", "/a.html;/b.html\n", 0));
    EXPECT_EQ(VT_ENOSITE, vt.VTerrno(nullptr));
  }
  Site s;
  const char *cases[][2] = {{nullptr, "/a.html;/b.html"},
                            {"", "/a.html;/b.html"},
                            {"/d/x.html", nullptr},
                            {"/d/x.html", ""}};
  for (auto &c : cases) {
    EXPECT_EQ(-1, s.vt->sed(c[0], c[1], 0))
        << (c[0] ? c[0] : "null") << " / " << (c[1] ? c[1] : "null");
    EXPECT_EQ(VT_EBADARG, s.vt->VTerrno(nullptr));
  }
  EXPECT_EQ(kX, s.site.read("/d/x.html"));
}

TEST(VTlinkRewrite, LinksToAnOldPlaceFollowTheMove) {
  Site s;
  ino_t y = inodeOf(s.site.file("/d/y.html"));
  ASSERT_EQ(0, s.vt->rename("/a.html", "/b/a.html"));
  std::string moves(s.vt->moves.data, s.vt->moves.length());
  ASSERT_EQ("/a.html;/b/a.html\n", moves);
  ASSERT_EQ(0, s.vt->sed("/d/x.html;;/d/y.html;/d/w.wrl", moves.c_str(), 0));
  EXPECT_EQ(kXMoved, s.site.read("/d/x.html"));
  EXPECT_EQ(y, inodeOf(s.site.file("/d/y.html"))) << "a document without such links is not saved";
  EXPECT_EQ("#VRML V2.0 utf8\nAnchor { url \"/b/a.html\" }\n", s.site.read("/d/w.wrl"))
      << "VRML worlds follow the move too";
  // The saved document's records follow: it now links to /b/a.html.
  char *links = nullptr;
  ASSERT_EQ(0, s.vt->getMeta("/d/x.html", &links, 310));
  EXPECT_EQ(";/b/a.html;/other.html;", std::string(links));
  free(links);
  EXPECT_EQ(0, s.vt->docText.length());
  EXPECT_EQ(0u, s.vt->markers.length());
  EXPECT_EQ(1, s.vt->uniqueMarkers);
}

TEST(VTlinkRewrite, MoveListLines) {
  struct Case {
    const char *moves;
    const char *expect;  // the link /a.html becomes this
  };
  const Case cases[] = {
      {"/a.html;/b.html;/c.html\n", "/a.html"},                     // two ";"
      {"/a.html\n", "/a.html"},                                     // no ";"
      {"/a.html;\n", "/a.html"},                                    // no new name
      {";/z.html\n", "/a.html"},                                    // no old name
      {"\n\n\n/a.html;/n.html\n\n", "/n.html"},                     // runs of line feeds
      {"junk\n/a.html;/one.html\n/a.html;/two.html", "/one.html"},  // first move wins
      {"/A.html;/n.html\n", "/a.html"},                             // names compare exactly
  };
  TempSite site;
  site.write("/a.html", "a\n");
  site.record();
  auto vt = site.open();
  for (const Case &c : cases) {
    site.write("/p.html", "<a href=\"/a.html\">x</a>\n");
    ASSERT_EQ(0, vt->sed("/p.html", c.moves, 0)) << c.moves;
    EXPECT_EQ(std::string("<a href=\"") + c.expect + "\">x</a>\n", site.read("/p.html")) << c.moves;
  }
}

TEST(VTlinkRewrite, EveryOccurrenceIsReplacedOnceInOneSave) {
  Site s;
  s.site.write("/d/m.html",
               "<a href=\"../a.html\">1</a><a href=\"../a.html\">2</a>"
               "<map><area shape=rect href=\"/a.html\"></map>\n");
  ASSERT_EQ(0, s.vt->sed("/d/m.html", "/a.html;/new.html\n", 0));
  EXPECT_EQ(
      "<a href=\"/new.html\">1</a><a href=\"/new.html\">2</a>"
      "<map><area shape=rect href=\"/new.html\"></map>\n",
      s.site.read("/d/m.html"));
}

TEST(VTlinkRewrite, PatternMode) {
  Site s;
  s.site.write("/pat.html", "a.html bba.html aXhtml b.htm\n");
  ASSERT_EQ(0, s.vt->sed("/pat.html", "a.html;Z\n[broken;never\n", 1));
  EXPECT_EQ("Z bbZ Z b.htm\n", s.site.read("/pat.html"));
}

// Regression: fix-links --pattern with an old name such as ".*" replaced
// the whole document by the new name.  A match that runs over a blank, a
// line end, a quote or a tag bracket names no place and is left alone.
TEST(VTlinkRewrite, PatternsNeverReplaceMoreThanAName) {
  Site s;
  const std::string text = "<a href=\"/a.html\">A</a> and text\n<p>more</p>\n";
  s.site.write("/pat.html", text);
  for (const char *moves : {".*;Z\n", "<a.*a>;Z\n", "a.html.*;Z\n", "[^x]*;Z\n"}) {
    ASSERT_EQ(0, s.vt->sed("/pat.html", moves, 1)) << moves;
    EXPECT_EQ(text, s.site.read("/pat.html")) << moves;
  }
  ASSERT_EQ(0, s.vt->sed("/pat.html", "/a\\.html;/b.html\n", 1));
  EXPECT_EQ("<a href=\"/b.html\">A</a> and text\n<p>more</p>\n", s.site.read("/pat.html"));
}

TEST(VTlinkRewrite, FirstFailingSaveStopsTheRun) {
  Site s("/frozen");
  s.site.write("/frozen/f.html", "<a href=\"/a.html\">a</a>\n");
  s.site.write("/z.html", "<a href=\"/a.html\">a</a>\n");
  ASSERT_EQ(-1, s.vt->sed("/d/x.html;/frozen/f.html;/z.html", "/a.html;/b/a.html\n", 0));
  EXPECT_EQ(VT_EEXCLUDED, s.vt->VTerrno(nullptr));
  EXPECT_EQ(kXMoved, s.site.read("/d/x.html")) << "saved before the failure";
  EXPECT_EQ("<a href=\"/a.html\">a</a>\n", s.site.read("/frozen/f.html"));
  EXPECT_EQ("<a href=\"/a.html\">a</a>\n", s.site.read("/z.html")) << "not edited after it";
  EXPECT_EQ(1, s.vt->uniqueMarkers);
}

TEST(VTlinkRewrite, MissingDocumentsAreSkipped) {
  Site s;
  ASSERT_EQ(0, s.vt->sed("/gone.html;/d/../x.html;/d/x.html", "/a.html;/b/a.html\n", 0));
  EXPECT_EQ(kXMoved, s.site.read("/d/x.html"));
}

// A folder is renamed, the links are rewritten, and recording the site
// again finds every link of every document in place.
void folderRenameLeavesNoBrokenLink(bool vcs) {
  TempSite::Options o;
  o.vcs = vcs;
  TempSite site(o);
  site.write("/index.html", "<a href=\"docs/\">d</a> <a href=\"/docs/sub/b.html#f\">b</a>\n");
  site.write("/other.html", "<a href=\"docs/a.html\">a</a> <img src=\"docs/pic.gif\">\n");
  site.write("/docs/index.html",
             "<a href=\"a.html\">a</a> <a href=\"sub/b.html\">b</a> <a href=\"/docs/a.html\">a</a>"
             " <a href=\"../index.html\">up</a>\n");
  site.write("/docs/a.html",
             "<a href=\"index.html\">i</a> <a href=\"../other.html\">o</a>"
             " <a href=\"http://www.example.com/docs/sub/b.html\">b</a>\n");
  site.write("/docs/sub/b.html",
             "<a href=\"../a.html\">a</a> <a href=\"/docs/index.html\">i</a>\n");
  site.write("/docs/pic.gif", "GIF89a");
  site.record();
  {
    auto vt = site.open();
    ASSERT_EQ(0, vt->rename("/docs/", "/archive/"));
    std::string moves(vt->moves.data, vt->moves.length());
    std::vector<std::string> docs = site.documents();
    ASSERT_EQ(0, vt->sed(joinDocs(docs).c_str(), moves.c_str(), 0)) << moves;
  }
  EXPECT_EQ("<a href=\"/archive/index.html\">d</a> <a href=\"/archive/sub/b.html#f\">b</a>\n",
            site.read("/index.html"));
  EXPECT_EQ(
      "<a href=\"index.html\">i</a> <a href=\"../other.html\">o</a>"
      " <a href=\"/archive/sub/b.html\">b</a>\n",
      site.read("/archive/a.html"));
  site.record();
  auto vt = site.open();
  for (const std::string &doc : site.documents()) {
    char *report = nullptr;
    EXPECT_EQ(0, vt->validate(doc.c_str(), &report, 0))
        << doc << ": " << (vt->statusMsg ? vt->statusMsg : "");
  }
}

TEST(VTlinkRewrite, FolderRenameLeavesNoBrokenLink) { folderRenameLeavesNoBrokenLink(false); }
TEST(VTlinkRewrite, FolderRenameLeavesNoBrokenLinkUnderVersionControl) {
  folderRenameLeavesNoBrokenLink(true);
}

// 10,000 moves (malformed lines among them) over 1,000 documents: every
// link that names a moved document follows it, nothing else changes.
TEST(VTlinkRewrite, TenThousandMovesOverAThousandDocuments) {
  const int kMoves = 10000, kDocs = 1000, kLinks = 10;
  TempSite site;
  std::string moves;
  for (int i = 0; i < kMoves; ++i) {
    moves += "/old/p" + std::to_string(i) + ".html;/new/p" + std::to_string(i) + ".html\n";
    if (i % 97 == 0) moves += "garbage\n/x;/y;/z\n;\n\n";
  }
  auto docText = [&](int k, bool moved) {
    std::string t = "<html><title>Doc " + std::to_string(k) + "</title>\n";
    for (int j = 0; j < kLinks; ++j) {
      int n = (k * kLinks + j) % kMoves;
      std::string p = std::to_string(n);
      std::string to = "/new/p" + p + ".html";
      switch (j % 4) {
        case 0: t += "<a href=\"" + (moved ? to : "../old/p" + p + ".html") + "\">l</a>\n"; break;
        case 1: t += "<a href=\"" + (moved ? to : "/old/p" + p + ".html") + "#s\">l</a>\n"; break;
        case 2:
          t += "<A HREF=\"" + (moved ? to : "http://www.example.com/old/p" + p + ".html") +
               "\">l</A>\n";
          break;
        default: t += "<img src=\"" + (moved ? to : "/old/p" + p + ".html") + "\">\n"; break;
      }
      t +=
          "<p>text " + p + " <a href=\"/keep.html\">keep</a> mailto <a href=\"mailto:x@y\">m</a>\n";
    }
    return t + "</html>\n";
  };
  std::vector<std::string> docs;
  for (int k = 0; k < kDocs; ++k) {
    std::string path = "/d" + std::to_string(k % 10) + "/doc" + std::to_string(k) + ".html";
    site.write(path, docText(k, false));
    docs.push_back(path);
  }
  site.record();
  auto vt = site.open();
  ASSERT_EQ(0, vt->sed(joinDocs(docs).c_str(), moves.c_str(), 0));
  for (int k = 0; k < kDocs; ++k) {
    ASSERT_EQ(docText(k, true), site.read(docs[k])) << docs[k];
  }
}

}  // namespace

namespace {

// A site of `docs` (path, text), recorded, with modern or classic scanning.
struct SmallSite {
  TempSite site;
  std::unique_ptr<VT> vt;
  SmallSite(const std::vector<std::pair<std::string, std::string>> &docs, bool modern)
      : site(opts(modern)) {
    for (const auto &d : docs) site.write(d.first, d.second);
    site.record();
    vt = site.open();
  }
  static TempSite::Options opts(bool modern) {
    TempSite::Options o;
    o.modernLinks = modern;
    return o;
  }
  // Every local target of every document, from a fresh recording.
  std::string targets() {
    vt.reset();
    site.record();
    vt = site.open();
    std::string out;
    for (const std::string &d : site.documents()) {
      char *v = nullptr;
      vt->getMeta(d.c_str(), &v, 310);
      out += d + " -> " + (v ? v : "") + "\n";
      free(v);
    }
    return out;
  }
};

}  // namespace

TEST(VTlinkRewrite, NewNamesAreWrittenSoThatTheyResolveBack) {
  // A name with a blank, a quote, "#", ">", "~" and "&": written encoded, the
  // query and the fragment of each link kept.
  const std::string to = "/new dir/a\"b#c>~d&e.html";
  SmallSite s({{"/a.html", "x"},
               {"/p.html", "<a href=\"a.html?q=1#frag\">a</a> <img srcset=\"a.html 1x\">"},
               {"/s.css", "b { background: url(a.html) }"}},
              true);
  ASSERT_EQ(0, s.vt->rename("/a.html", to.c_str()));
  std::string moves(s.vt->moves.data, s.vt->moves.length());
  std::vector<VTlinkEdit> plan;
  ASSERT_EQ(0, VTplanLinkRewrite(*s.vt, "/p.html;/s.css", moves.c_str(), 0, &plan));
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0].document, "/p.html");
  EXPECT_EQ(plan[0].line, 1u);
  EXPECT_EQ(plan[0].oldText, "a.html");
  EXPECT_EQ(plan[0].newText, "/new%20dir/a%22b%23c%3E%7Ed&amp;e.html");
  EXPECT_EQ(plan[2].document, "/s.css");
  EXPECT_EQ(plan[2].newText, "/new%20dir/a%22b%23c%3E%7Ed&e.html");
  EXPECT_EQ(s.site.read("/p.html"), "<a href=\"a.html?q=1#frag\">a</a> <img srcset=\"a.html 1x\">")
      << "a plan changes nothing";
  ASSERT_EQ(0, s.vt->sed("/p.html;/s.css", moves.c_str(), 0));
  EXPECT_EQ(s.site.read("/p.html"),
            "<a href=\"/new%20dir/a%22b%23c%3E%7Ed&amp;e.html?q=1#frag\">a</a> "
            "<img srcset=\"/new%20dir/a%22b%23c%3E%7Ed&amp;e.html 1x\">");
  std::string t = s.targets();
  EXPECT_NE(t.find("/p.html -> ;" + to + ";"), std::string::npos) << t;
  EXPECT_NE(t.find("/s.css -> ;" + to + ";"), std::string::npos) << t;
}

// A move must not change where a link leads: every document's links name
// the same documents (or their new places) before and after.
TEST(VTlinkRewrite, MovesKeepTheTargetsOfTheMovedDocumentsOwnLinks) {
  const std::vector<std::pair<std::string, std::string>> docs = {
      {"/index.html", "<a href=products/widget.html>w</a><a href=crew/>c</a>"},
      {"/products/index.html", "<a href=widget.html>w</a>"},
      {"/products/widget.html",
       "<a href=\"index.html\">All</a> <a href=\"./index.html#top\">t</a> "
       "<a href=\"../crew/kim.html?x=1\">k</a> <a href=\"/products/index.html\">abs</a> "
       "<a href=\"http://www.example.com/crew/\">full</a> <img src=\"p.gif\">"},
      {"/products/p.gif", "GIF89a"},
      {"/crew/index.html", "<a href=\"../index.html\">home</a> <a href=\"kim.html\">kim</a>"},
      {"/crew/kim.html", "<a href=\"./\">crew</a> <a href=\"../products/\">products</a>"},
      {"/worlds/w.wrl", "#VRML V2.0 utf8\nAnchor { url \"../crew/kim.html\" }\n"},
  };
  struct Case {
    const char *what;
    std::function<int(VT &)> op;
    std::vector<std::pair<std::string, std::string>> expect;  // document, its text afterwards
  };
  const Case cases[] = {
      {"mv into a deeper folder",
       [](VT &vt) { return vt.mv("/products/widget.html", "/news/2024/", 2); },
       {{"/news/2024/widget.html",
         "<a href=\"../../products/index.html\">All</a> <a "
         "href=\"../../products/index.html#top\">t</a> "
         "<a href=\"../../crew/kim.html?x=1\">k</a> <a href=\"/products/index.html\">abs</a> "
         "<a href=\"http://www.example.com/crew/\">full</a> <img src=\"../../products/p.gif\">"}}},
      {"rename into a sibling folder",
       [](VT &vt) { return vt.rename("/crew/kim.html", "/staff/kim.html"); },
       {{"/staff/kim.html",
         "<a href=\"../crew/\">crew</a> <a href=\"../products/\">products</a>"}}},
      {"rename of a folder: links inside it stay as they are",
       [](VT &vt) { return vt.rename("/crew/", "/old/crew/"); },
       {{"/old/crew/index.html",
         "<a href=\"../../index.html\">home</a> <a href=\"kim.html\">kim</a>"},
        {"/old/crew/kim.html",
         "<a href=\"./\">crew</a> <a href=\"../../products/\">products</a>"}}},
      {"copy of a folder",
       [](VT &vt) { return vt.copyDir("/crew/", "/archive/crew/", 0); },
       {{"/archive/crew/index.html",
         "<a href=\"../../index.html\">home</a> <a href=\"kim.html\">kim</a>"},
        {"/crew/index.html", "<a href=\"../index.html\">home</a> <a href=\"kim.html\">kim</a>"}}},
      {"a VRML world to a deeper folder",
       [](VT &vt) { return vt.mv("/worlds/w.wrl", "/a/b/", 2); },
       {{"/a/b/w.wrl", "#VRML V2.0 utf8\nAnchor { url \"../../crew/kim.html\" }\n"}}},
  };
  for (const Case &c : cases) {
    SmallSite s(docs, false);
    ASSERT_EQ(0, c.op(*s.vt)) << c.what;
    for (const auto &e : c.expect)
      EXPECT_EQ(s.site.read(e.first), e.second) << c.what << ": " << e.first;
  }

  // The plan of the same edits, without writing.
  SmallSite s(docs, false);
  ASSERT_EQ(0, s.vt->copyDir("/crew/", "/archive/crew/", 0));
  std::vector<VTlinkEdit> plan;
  // The whole folder was copied: "./" names the copy.
  const std::vector<VTmovedDoc> copied = {{"/crew/index.html", "/archive/crew/index.html"},
                                          {"/crew/kim.html", "/archive/crew/kim.html"}};
  ASSERT_EQ(0, VTplanOwnLinks(*s.vt, copied, &plan));
  ASSERT_EQ(plan.size(), 0u) << "already rewritten";
  s.site.write("/archive/crew/kim.html", "<a href=\"../products/\">products</a>");
  ASSERT_EQ(0, VTplanOwnLinks(*s.vt, copied, &plan));
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0].oldText, "../products/");
  EXPECT_EQ(plan[0].newText, "../../products/");
  EXPECT_EQ(s.site.read("/archive/crew/kim.html"), "<a href=\"../products/\">products</a>");
}

namespace {

// `text` with the planned edits of one document made: each edit's old
// text, looked for on its line from where the last edit on that line
// ended, becomes its new text.  Returns false when an edit does not fit.
bool applyPlan(const std::vector<VTlinkEdit> &edits, std::string *text) {
  unsigned int lastLine = 0;
  size_t from = 0;
  for (const VTlinkEdit &e : edits) {
    size_t lineStart = 0;
    for (unsigned int l = 1; l < e.line; l++) {
      lineStart = text->find('\n', lineStart);
      if (lineStart == std::string::npos) return false;
      lineStart++;
    }
    if (e.line != lastLine || from < lineStart) from = lineStart;
    size_t at = text->find(e.oldText, from);
    size_t lineEnd = text->find('\n', lineStart);
    if (at == std::string::npos || (lineEnd != std::string::npos && at >= lineEnd)) return false;
    text->replace(at, e.oldText.size(), e.newText);
    from = at + e.newText.size();
    lastLine = e.line;
  }
  return true;
}

}  // namespace

// The dry run of a move or copy followed by link rewriting lists exactly
// the edits that the real run then makes: the moved documents' own links
// (planned at their old places) and the links that name old places (as
// the site will stand).  Two home pages, so that a folder link's home page
// is not always the first candidate.
TEST(VTlinkRewrite, DryRunListsTheEditsTheRealRunMakes) {
  const std::vector<std::pair<std::string, std::string>> docs = {
      {"/index.html",
       "<link rel=stylesheet href=style.css>\n<a href=\"products/\">p</a> <a href=crew>c</a>\n"
       "<a href=\"/products/widget.html#x\">w</a> <a "
       "href=\"http://www.example.com/crew/kim.html\">k</a>\n"},
      {"/style.css", "body { background: url(products/bg.png) }\n"},
      {"/products/index.htm", "<a href=widget.html>w</a>\n<a href=\"../index.html\">up</a>\n"},
      {"/products/widget.html",
       "<a href=\"./\">all</a> <a href=\"../crew/kim.html?x=1\">k</a>\n"
       "<img src=bg.png srcset=\"bg.png 1x, ../crew/kim.png 2x\"> <a href=\"index.htm\">i</a>\n"},
      {"/products/bg.png", "PNG"},
      {"/crew/index.html", "<a href=\"../index.html\">home</a> <a href=\"kim.html\">kim</a>\n"},
      {"/crew/kim.html", "<a href=\"./\">crew</a> <a href=\"../products/\">products</a>\n"},
      {"/crew/kim.png", "PNG"},
      {"/worlds/w.wrl", "#VRML V2.0 utf8\nAnchor { url \"../crew/kim.html\" }\n"},
  };
  struct Case {
    const char *what;
    std::function<int(VT &, int)> run;
    bool copies;
    std::vector<VTmovedDoc> copied;  // for copies, which record no moves
  };
  const Case cases[] = {
      {"mv into a deeper folder",
       [](VT &vt, int f) { return vt.mv("/products/widget.html", "/news/2024/", 1, nullptr, f); },
       false,
       {}},
      {"rename into a shallower folder",
       [](VT &vt, int f) { return vt.rename("/crew/kim.html", "/kim.html", nullptr, f); },
       false,
       {}},
      {"rename of a folder into a sibling",
       [](VT &vt, int f) { return vt.rename("/products/", "/shop/", nullptr, f); },
       false,
       {}},
      {"copy of a folder",
       [](VT &vt, int f) { return vt.copyDir("/crew/", "/archive/crew/", 0, nullptr, f); },
       true,
       {{"/crew/index.html", "/archive/crew/index.html"},
        {"/crew/kim.html", "/archive/crew/kim.html"},
        {"/crew/kim.png", "/archive/crew/kim.png"}}},
      {"move of a folder into its own subfolder",
       [](VT &vt, int f) { return vt.copyDir("/crew/", "/crew/old/", 1, nullptr, f); },
       false,
       {}},
      {"a VRML world to a deeper folder",
       [](VT &vt, int f) { return vt.mv("/worlds/w.wrl", "/a/b/", 2, nullptr, f); },
       false,
       {}},
  };
  for (const Case &c : cases) {
    TempSite::Options o;
    o.modernLinks = true;
    o.homePgs = "/index.html /index.htm";
    TempSite site(o);
    for (const auto &d : docs) site.write(d.first, d.second);
    site.record();
    std::vector<std::string> before = site.documents();

    // The dry run and its plan.
    std::vector<VTlinkEdit> plan;
    VTpendingChange change;
    std::string moves;
    {
      auto vt = site.open();
      ASSERT_EQ(0, c.run(*vt, VT_CHANGE_DRYRUN)) << c.what;
      std::string recorded(vt->moves.data, vt->moves.length());
      if (c.copies) {
        change.docs = c.copied;
        change.copies = true;
      } else {
        ASSERT_EQ(0, VTpendingFromMoves(*vt, recorded.c_str(), false, &change)) << c.what;
      }
      // A copy moves nothing that links could name.
      if (!c.copies)
        for (const VTmovedDoc &m : change.docs) moves += m.first + ";" + m.second + "\n";
      ASSERT_EQ(0, VTplanChangeOwnLinks(*vt, change, &plan)) << c.what;
      if (!c.copies) {
        std::set<std::string> after(before.begin(), before.end());
        for (const VTmovedDoc &m : change.docs) after.erase(m.first);
        for (const VTmovedDoc &m : change.docs) after.insert(m.second);
        std::string list;
        for (const std::string &d : after) list += d + ";";
        ASSERT_EQ(0, VTplanLinkRewrite(*vt, list.c_str(), moves.c_str(), 0, change, &plan))
            << c.what;
      }
    }
    std::map<std::string, std::string> sourceText;
    for (const auto &d : docs) sourceText[d.first] = d.second;
    for (const VTmovedDoc &m : change.docs) sourceText[m.second] = sourceText[m.first];

    // The real run, then the rewriting of every document: by sed(), or by
    // the change itself (VT_CHANGE_FIXLINKS), on two copies of the site.
    TempDir other("vtcopy");
    std::string copy = other.path() + "/site";
    std::filesystem::copy(site.root(), copy, std::filesystem::copy_options::recursive);
    {
      auto vt = site.open();
      ASSERT_EQ(0, c.run(*vt, 0)) << c.what;
      if (!c.copies) {
        ASSERT_EQ(0, vt->sed(joinDocs(site.documents()).c_str(), moves.c_str(), 0)) << c.what;
      }
    }
    {
      VT vt(copy.c_str());
      ASSERT_EQ(0, c.run(vt, c.copies ? 0 : VT_CHANGE_FIXLINKS)) << c.what;
    }
    size_t edited = 0;
    for (const std::string &d : site.documents()) {
      std::vector<VTlinkEdit> mine;
      for (const VTlinkEdit &e : plan)
        if (e.document == d) mine.push_back(e);
      // Own-link edits come first in the plan and are made first.
      std::string want = sourceText[d];
      ASSERT_TRUE(applyPlan(mine, &want)) << c.what << ": " << d;
      EXPECT_EQ(want, site.read(d)) << c.what << ": " << d;
      std::ifstream in(copy + d, std::ios::binary);
      std::string one((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(want, one) << c.what << ": " << d << " (in one change)";
      edited += mine.empty() ? 0 : 1;
    }
    EXPECT_GT(edited, 0u) << c.what << ": the plan edits nothing";
  }
}

// Link rewriting for a site user: while a document it would save is locked
// by another user nothing is saved; the holder's own documents are saved
// and keep their locks, in RCS and in the state record.
TEST(VTlinkRewrite, RewritingForAUserRespectsAndKeepsLocks) {
  TempSite::Options o;
  o.vcs = true;
  TempSite site(o);
  site.write("/a.html", "<title>A</title>\n");
  site.write("/p.html", "<a href=\"a.html\">a</a>\n");
  site.write("/q.html", "<a href=\"/a.html\">a</a>\n");
  site.record();
  auto vt = site.open();
  ASSERT_EQ(0, vt->handleLock("/q.html", 1, "lee"));
  const char *moves = "/a.html;/b.html\n";
  EXPECT_EQ(-1, VTrewriteLinks(*vt, "/p.html;/q.html", moves, 0, "kim"));
  EXPECT_EQ(VT_ELOCKED, vt->VTerrno(nullptr));
  EXPECT_STREQ("/q.html", vt->urlPath);
  EXPECT_EQ("<a href=\"a.html\">a</a>\n", site.read("/p.html")) << "saved before the refusal";

  ASSERT_EQ(0, VTrewriteLinks(*vt, "/p.html;/q.html", moves, 0, "lee"));
  EXPECT_EQ("<a href=\"/b.html\">a</a>\n", site.read("/p.html"));
  EXPECT_EQ("<a href=\"/b.html\">a</a>\n", site.read("/q.html"));
  char *holder = nullptr;
  vt->getMeta("/q.html", &holder, 230);
  EXPECT_STREQ("lee", holder) << "the state record keeps the lock";
  free(holder);
  char *rcsHolder = nullptr;
  EXPECT_EQ(0, VTvcsGetLock(site.file("/q.html").c_str(), &rcsHolder, nullptr));
  EXPECT_STREQ("lee", rcsHolder) << "RCS keeps the lock";
  free(rcsHolder);
  // Another user may not save the document.
  std::string t = "<title>new</title>\n";
  EXPECT_EQ(-1, vt->put("/q.html", &t[0], static_cast<long>(t.size()), nullptr, "kim", 0));
  EXPECT_EQ(VT_ELOCKED, vt->VTerrno(nullptr));
  EXPECT_EQ(0, vt->handleLock("/q.html", 0, "lee"));
}

// A move with VT_CHANGE_FIXLINKS saves each document once: a moved document
// whose own links and whose links to another moved document both change
// gets one new revision, not one per kind of edit.
TEST(VTlinkRewrite, AMoveWithItsLinksSavesEachDocumentOnce) {
  TempSite::Options o;
  o.vcs = true;
  TempSite site(o);
  site.write("/d/a.html", "<a href=\"../b.html\">b</a> <a href=\"/d/c.html\">c</a>\n");
  site.write("/d/c.html", "<title>c</title>\n");
  site.write("/b.html", "<a href=\"d/a.html\">a</a>\n");
  site.record();
  auto vt = site.open();
  ASSERT_EQ(0, vt->rename("/d/", "/e/f/", nullptr, VT_CHANGE_FIXLINKS));
  EXPECT_EQ("<a href=\"../../b.html\">b</a> <a href=\"/e/f/c.html\">c</a>\n",
            site.read("/e/f/a.html"));
  EXPECT_EQ("<a href=\"/e/f/a.html\">a</a>\n", site.read("/b.html"));
  char *log = nullptr;
  ASSERT_EQ(0, vt->getLog("/e/f/a.html", &log, nullptr));
  std::string text = log ? log : "";
  free(log);
  size_t revisions = 0;
  for (size_t at = 0; (at = text.find("\nrevision 1.", at)) != std::string::npos; at++) revisions++;
  EXPECT_EQ(2u, revisions) << text;
}
