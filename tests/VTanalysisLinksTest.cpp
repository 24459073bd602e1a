// Tests of link extraction: the markers found in HTML and VRML documents,
// the link record, and the one-pass HTML scanner against the seven
// row-by-row scans it stands for.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TempSite.h"
#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTanalysis.h"

namespace {

std::string str(const RyStr &s) { return std::string(s.data, s.length()); }

// A copy of one marker. start and length locate the value as written in the document, while text
// is the value after any folder was put in front, so the sizes may differ: "p.gif" under "/d/"
// gives text "/d/p.gif" with length 5.
struct Mark {
  std::string text;
  unsigned int start, length;
  bool operator==(const Mark &o) const {
    return text == o.text && start == o.start && length == o.length;
  }
};

// Copies text and position out of the marker list, so that the result stays valid after
// removeMarkers().
std::vector<Mark> marks(VT &vt) {
  std::vector<Mark> out;
  for (unsigned int i = 0; i < vt.markers.length(); i++)
    out.push_back({str(*vt.markers[i]), vt.markers[i]->start, vt.markers[i]->length});
  return out;
}

// Joins the markers into one string, so that a comparison covers number, order, text and position
// at once and a failure prints both lists in readable form.
std::string show(const std::vector<Mark> &m) {
  std::string s;
  for (const Mark &x : m)
    s += "[" + x.text + " @" + std::to_string(x.start) + "+" + std::to_string(x.length) + "]";
  return s;
}

// The markers of the seven rows scanned one after the other.
std::vector<Mark> rowByRow(VT &vt, const char *text, const char *dirUrl) {
  // The list has to start empty: while uniqueMarkers is on, a marker left from an earlier scan
  // would suppress a new one with the same target.
  vt.markers.removeMarkers();
  // The list is not emptied between rows. With uniqueMarkers on, a target found by one row is
  // therefore not recorded again by a later row, and the one-pass scanner must reproduce that too.
  for (const VTlinkRow &row : VThtmlLinkRows)
    vt.parseEtc(text, row.withBase ? dirUrl : nullptr, row.tag, row.attr, row.delims);
  std::vector<Mark> m = marks(vt);
  vt.markers.removeMarkers();
  return m;
}

std::vector<Mark> onePass(VT &vt, const char *text, const char *dirUrl) {
  vt.markers.removeMarkers();
  VTcollectHtmlMarkers(vt, text, dirUrl);
  std::vector<Mark> m = marks(vt);
  vt.markers.removeMarkers();
  return m;
}

TEST(VTanalysisLinksTest, OnePassScannerFindsWhatTheRowsFind) {
  VT vt(nullptr);
  const char *fixed[] = {
      "<a name=x><a href=\"y.html\">",      // the attribute of a later tag
      "<AREA HREF=m.html><a href=m.html>",  // A fires on AREA too
      "<frameset><frame src=f.html>",
      "<img src=p.gif><applet code=C.class><embed src=w.wrl>",
      "<form action=\"/cgi-bin/q\" method=get>",
      "<a\nhref\n=\n\"z.html\"><a href= #top>",
      "< a href=\"s p.html\">",
      "href=x.html <a>",  // an attribute before any tag
      "<a href=x.html",   // no delimiter before the end
      "<imgsrc=q.gif> <a data-href=d.html>",
  };
  // Both modes are needed: with uniqueMarkers on, repeated targets collapse into one marker; with
  // it off, each occurrence has to come out at the same place in the list.
  for (int uniq = 1; uniq >= 0; uniq--) {
    vt.uniqueMarkers = uniq;
    for (const char *t : fixed) {
      std::vector<Mark> a = rowByRow(vt, t, "/d/"), b = onePass(vt, t, "/d/");
      EXPECT_EQ(show(b), show(a)) << t;
    }
    // Seeds 4 and 3 give the two modes different texts, yet the same ones on each run, so a
    // failure can be repeated.
    std::mt19937 rng(3 + uniq);
    // Fragments such as "hr" and "ef", or "ac" and "tion", can join into an attribute name across
    // pieces, and a lone "<" can meet blanks before a tag name.
    const char *pieces[] = {"<a",
                            "<A ",
                            "<area",
                            "<AREA\n",
                            "<form",
                            "<frame",
                            "<FRAMESET",
                            "<img",
                            "<applet",
                            "<embed",
                            "<",
                            " ",
                            "\n",
                            "\t",
                            "href",
                            "HREF",
                            "action",
                            "src",
                            "SRC",
                            "code",
                            "=",
                            "\"",
                            "'",
                            ">",
                            "#",
                            "x.html",
                            "/a/b.html",
                            "../c.html",
                            "http://h/e.html",
                            "mailto:m@h",
                            "p.gif",
                            "hr",
                            "ef",
                            "ac",
                            "tion"};
    for (int round = 0; round < 4000; round++) {
      std::string t;
      int k = rng() % 40;
      for (int i = 0; i < k; i++) t += pieces[rng() % (sizeof pieces / sizeof *pieces)];
      std::vector<Mark> a = rowByRow(vt, t.c_str(), "/d/"), b = onePass(vt, t.c_str(), "/d/");
      ASSERT_EQ(show(b), show(a)) << t;
    }
  }
  vt.uniqueMarkers = 1;
}

// Gives each test a fresh database on a site of its own. vt_ is declared after site_ and so is
// destroyed first, while the site still exists.
class VTanalysisLinksSite : public ::testing::Test {
 protected:
  void SetUp() override {
    vt_ = site_.open();
    ASSERT_EQ(vt_->initDB(), 0);
  }
  // Parses text as the document /d/x.html in folder /d/. The return value tells whether the links
  // are in order (1) or a target is missing (0); the record is left in vt_->parsed and the markers
  // in vt_->markers.
  int links(const std::string &text, short vrml = 0, const char *server = "www.example.com") {
    return vt_->parseLinks(vt_->db, text.c_str(), "/d/x.html", "/d/", server, "", vrml);
  }
  TempSite site_;
  std::unique_ptr<VT> vt_;
};

TEST_F(VTanalysisLinksSite, LinkRecord) {
  struct Case {
    const char *text;
    const char *record;
  };
  // A list opens with ";" and each entry ends with one, so two paths take three semicolons. With
  // external links only, the f310 line is still there but empty; without external links there is
  // no f320 line.
  const Case cases[] = {
      {"<p>no links</p>", ""},
      // The site's own full URL and a site path give one local entry.
      {"<a href=\"http://www.example.com/a.html\">1</a><a href=/a.html>2</a>", "f310:;/a.html;\n"},
      // Another server: once, without its fragment.
      {"<a href=\"http://other.org/p.html#top\">1</a><a href=http://other.org/p.html>2</a>",
       "f310:\nf320:;http://other.org/p.html;\n"},
      {"<a href=mailto:kim@h>m</a><a href=ftp://h/f>f</a><a href=#top>t</a>", ""},
      {"<img src=pic.gif>", "f310:;/d/pic.gif;\n"},
      {"<a href=y.html><a href=../z.html><a href=http://o.org/>",
       "f310:;/d/y.html;/z.html;\nf320:;http://o.org/;\n"},
      // Links to the document, its folder or "/" are in neither list.
      {"<a href=x.html><a href=./><a href=http://www.example.com>", ""},
      {"<form action=/cgi-bin/search>", ""},
  };
  for (const Case &c : cases) {
    // The result is 1 although targets such as /a.html were not recorded, because initDB leaves
    // state updates off.
    EXPECT_EQ(links(c.text), 1) << c.text;
    EXPECT_EQ(str(vt_->parsed), c.record) << c.text;
  }
}

TEST_F(VTanalysisLinksSite, MarkersCarryTheResolvedPaths) {
  links("<a href=mailto:kim@h>m</a> <a href=\"../z.html#s\">z</a>");
  std::vector<Mark> m = marks(*vt_);
  // The mailto link keeps its marker, with empty text and length 0, instead of being dropped from
  // the list.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].text, "");
  EXPECT_EQ(m[0].length, 0u);  // not local: rewriting leaves it alone
  EXPECT_EQ(m[1].text, "/z.html");
  // The first link and the blank take 27 characters and <a href=" another 9, which makes 36.
  EXPECT_EQ(m[1].start, 36u);
  EXPECT_EQ(m[1].length, 9u);  // the characters as written
  vt_->markers.removeMarkers();
}

TEST_F(VTanalysisLinksSite, EmptyServerNameMakesEveryHttpLinkExternal) {
  // SiteServerName names the site too: both are empty here.
  vt_->conf->siteServerName = "";
  links("<a href=http://www.example.com/a.html>", 0, "");
  EXPECT_EQ(str(vt_->parsed), "f310:\nf320:;http://www.example.com/a.html;\n");
  vt_->conf->siteServerName = "Site.Example.com:8080";
  // The link has neither the port nor the capitals of SiteServerName and still counts as local, so
  // only its path is recorded.
  links("<a href=http://site.example.com/a.html>", 0, "");
  EXPECT_EQ(str(vt_->parsed), "f310:;/a.html;\n");
}

TEST_F(VTanalysisLinksSite, MissingTargetsCountOnlyWhileStatesAreUpdated) {
  const std::string text = "<a href=/known.html><a href=/missing.html>";
  // Right after initDB the database does not update states.
  EXPECT_EQ(links(text), 1);
  // Puts one of the two targets into the database, so that only /missing.html can turn the result
  // to 0.
  ASSERT_EQ(vt_->updateDB("/known.html", "x", 1, nullptr), 0);
  VTdb *db = vt_->db;
  db->updateStates = 1;
  EXPECT_EQ(links(text), 0);
  EXPECT_EQ(links("<a href=/known.html>"), 1);
  // Without a database there is nothing to look the targets up in, so the same text gives 1 again.
  EXPECT_EQ(vt_->parseLinks(nullptr, text.c_str(), "/d/x.html", "/d/", "h", "", 0), 1);
  vt_->markers.removeMarkers();
}

TEST_F(VTanalysisLinksSite, Vrml) {
  EXPECT_EQ(links("#VRML V2.0 utf8\nAnchor { url \"b.wrl\" }\nInline { url [ \"c.wrl\" ] }", 1), 1);
  EXPECT_EQ(str(vt_->parsed), "f310:;/d/b.wrl;/d/c.wrl;\n");
  // In a 1.0 world the link stands in a name field; "../w.html" seen from /d/ becomes /w.html.
  links("#VRML V1.0 ascii\nWWWAnchor {\n name \"../w.html\"\n}", 1);
  EXPECT_EQ(str(vt_->parsed), "f310:;/w.html;\n");
  // A VRML 1.0 world is not read with the 2.0 row.
  links("#VRML V1.0 ascii\nurl \"b.wrl\"", 1);
  EXPECT_EQ(str(vt_->parsed), "");
  vt_->markers.removeMarkers();
}

TEST_F(VTanalysisLinksSite, ManyLinksAndLongValues) {
  std::string text;
  // Each target occurs twice, p0.html at i = 0 and again at i = 50000, which leaves 50,000 unique
  // ones.
  for (int i = 0; i < 100000; i++)
    text += "<a href=p" + std::to_string(i % 50000) + ".html>x</a>\n";
  text += "<a href=\"" + std::string(100000, 'v') + "\">long</a>";
  EXPECT_EQ(links(text), 1);
  // The long value makes up the one marker beyond 50,000: it is marked in the text even though the
  // record leaves it out.
  EXPECT_EQ(vt_->markers.length(), 50001u);
  std::string record = str(vt_->parsed);
  // The first and the last match are at the same place, so the second link to this page, at i =
  // 99999, added no entry.
  EXPECT_EQ(record.find("/d/p49999.html;"), record.rfind("/d/p49999.html;"));
  EXPECT_EQ(record.find("vvvv"), std::string::npos);  // too long to be a path
  vt_->markers.removeMarkers();
}

}  // namespace
