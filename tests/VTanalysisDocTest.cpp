// Tests of document analysis as a value: what VTanalyseDocument() finds in
// a text, and that analyses made on several threads and recorded on one
// give the same stores as updateDB().
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "TempSite.h"
#include "VT.h"
#include "VTdb.h"
#include "VTdocAnalysis.h"

namespace {

// The three records of every document, in the order of `docs`.
std::string dump(VT &vt, const std::vector<std::string> &docs) {
  std::string out;
  for (const std::string &d : docs) {
    char *v = nullptr;
    vt.db->VTget(d.c_str(), &v, 0, 3);
    out += d + "\n" + (v ? v : "(none)\n");
    free(v);
  }
  return out;
}

void writeSite(TempSite &site) {
  site.write("/index.html",
             "<title>Home &amp; away</title><meta name=author content=\"kim\">"
             "<a href=a.html>a</a><a href=\"sub/\">sub</a><a href=\"known\">k</a>"
             "<a href=http://www.example.com/b.html>b</a><a href=http://other.org/x>x</a>"
             "<img src=pic.gif><a href=gone.html>g</a>");
  site.write("/a.html", "<a href=\"index.html\">up</a><a href=\"sub/c.html\">c</a>");
  site.write("/sub/index.html", "<a href=\"../a.html\">a</a><a href=./c.html>c</a>");
  site.write("/sub/c.html", "<title>C</title><!-- <a href=hidden.html> --><a href=/a.html>");
  site.write("/known/home.html", "x");  // a folder whose home page only the database knows
  site.write("/pic.gif", "GIF89a");
  site.write("/w.wrl", "#VRML V2.0 utf8\nInline { url \"sub/c.html\" }\n");
  for (int i = 0; i < 60; i++)
    site.write("/many/p" + std::to_string(i) + ".html",
               "<a href=\"p" + std::to_string((i + 1) % 60) + ".html\">n</a><a href=../>r</a>");
}

}  // namespace

TEST(VTanalysisDoc, AnalysesOnThreadsRecordTheSameStoresAsUpdateDB) {
  TempSite::Options opts;
  opts.homePgs = "/index.html;/home.html";
  TempSite site(opts);
  writeSite(site);
  std::vector<std::string> docs = site.documents();
  std::unique_ptr<VT> vt = site.open();
  ASSERT_EQ(vt->initDB(), 0);
  // /known/index.html is recorded although its file is gone, so the link
  // "known" resolves to it through the database, as the site object does.
  struct stat st0;
  ASSERT_EQ(stat(site.file("/index.html").c_str(), &st0), 0);
  ASSERT_EQ(vt->updateDB("/known/index.html", "x", 1, &st0), 0);

  for (int updating = 0; updating <= 1; updating++) {
    vt->db->updateStates = updating;
    for (const std::string &d : docs) {
      struct stat st;
      ASSERT_EQ(stat(site.file(d).c_str(), &st), 0);
      ASSERT_EQ(vt->updateDB(site.file(d).c_str(), &st), 0) << d;
    }
    std::string serial = dump(*vt, docs);

    VTanalysisSettings settings;
    vt->analysisSettings(&settings);
    std::vector<VTdocAnalysis> results(docs.size());
    std::vector<struct stat> attrs(docs.size());
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; w++)
      workers.emplace_back([&, w] {
        for (size_t i = w; i < docs.size(); i += 4) {
          stat(site.file(docs[i]).c_str(), &attrs[i]);
          VTanalyseFile(site.file(docs[i]).c_str(), attrs[i].st_size, settings, &results[i]);
        }
      });
    for (std::thread &t : workers) t.join();
    for (size_t i = 0; i < docs.size(); i++)
      ASSERT_EQ(vt->recordAnalysis(results[i], &attrs[i]), 0);
    EXPECT_EQ(dump(*vt, docs), serial) << "updateStates " << updating;
    EXPECT_NE(serial.find("f310:;/a.html;/sub/index.html;/known/index.html;/b.html;/gone.html;"
                          "/pic.gif;\nf320:;http://other.org/x;"),
              std::string::npos)
        << serial;
  }
}

TEST(VTanalysisDoc, TheValueOfOneDocument) {
  VTanalysisSettings s;
  s.serverName = "www.example.com";
  s.homePages = {"/index.html"};
  VTdocAnalysis a;
  std::string text =
      "<title>Me &amp; You</title>\n<meta name=\"author\" content=\"lee\">\n"
      "<a href=\"x.html\">x</a>\n<a href=\"mailto:m@h\">m</a> <a href=http://o.org/>o</a>\n";
  ASSERT_EQ(VTanalyseDocument(text.data(), text.size(), "/d/p.html", s, &a), 0);
  EXPECT_EQ(a.mimeType, "text/html");
  EXPECT_EQ(a.docKind, VT_DOC_HTML);
  EXPECT_EQ(a.title, "Me & You");
  EXPECT_EQ(a.author, "lee");
  ASSERT_EQ(a.links.size(), 3u);
  EXPECT_EQ(a.links[0].kind, VT_LINK_LOCAL);
  EXPECT_EQ(a.links[0].target, "/d/x.html");
  EXPECT_EQ(a.links[0].line, 3u);
  EXPECT_EQ(text.substr(a.links[0].start, a.links[0].length), "x.html");
  EXPECT_EQ(a.links[1].kind, VT_LINK_DROPPED);
  EXPECT_EQ(a.links[2].kind, VT_LINK_EXTERNAL);
  EXPECT_EQ(a.links[2].line, 4u);
  EXPECT_EQ(a.linkRecord, "f310:;/d/x.html;\nf320:;http://o.org/;\n");

  // Documents of other kinds are typed but not read.
  ASSERT_EQ(VTanalyseDocument("<a href=x.html>", 15, "/p.gif", s, &a), 0);
  EXPECT_EQ(a.mimeType, "image/gif");
  EXPECT_TRUE(a.links.empty());
  EXPECT_EQ(VTanalyseDocument("x", 1, nullptr, s, &a), -1);
}

namespace {

VTanalysisSettings siteSettings(int linkScan) {
  VTanalysisSettings s;
  s.serverName = "www.example.com";
  s.siteServerName = "alias.example.com";
  s.homePages = {"/index.html"};
  s.linkScan = linkScan;
  return s;
}

// The link record of `text` as the document /d/x.html.
std::string recordOf(const std::string &text, int linkScan, const char *path = "/d/x.html") {
  VTdocAnalysis a;
  VTanalyseDocument(text.data(), text.size(), path, siteSettings(linkScan), &a);
  return a.linkRecord;
}

// `record` without its anchor and fragment lines.
std::string linksOnly(const std::string &record) {
  std::string out;
  size_t i = 0;
  while (i < record.size()) {
    size_t e = record.find('\n', i);
    e = e == std::string::npos ? record.size() : e + 1;
    if (record.compare(i, 5, "f340:") != 0 && record.compare(i, 5, "f350:") != 0)
      out += record.substr(i, e - i);
    i = e;
  }
  return out;
}

struct RecordCase {
  const char *text;
  const char *record;
};

}  // namespace

// Links are read as a browser follows them, whatever the scanning.
TEST(VTanalysisDoc, LinkFormsAsABrowserReadsThem) {
  const RecordCase cases[] = {
      // Current and parent steps fold at the root too.
      {"<a href=\"../../y.html\">", "f310:;/y.html;\n"},
      {"<a href=\"/../y.html\"><a href=\"/./z.html\">", "f310:;/y.html;/z.html;\n"},
      // The path ends at "?" or "#".
      {"<a href=\"gone.html?x=1\"><a href=\"g.html#sec\">", "f310:;/d/gone.html;/d/g.html;\n"},
      // Percent-escapes and references are decoded for the site path.
      {"<a href=\"my%20page.html\"><a href=\"caf%C3%A9.html\">",
       "f310:;/d/my page.html;/d/caf\xc3\xa9.html;\n"},
      {"<a href=\"git-fsmonitor&#45;&#45;daemon.html\"><a href=\"a&amp;b.html\">",
       "f310:;/d/git-fsmonitor--daemon.html;/d/a&b.html;\n"},
      // Quotes of either kind, or none; an empty value is no link.
      {"<a href='a.html'><a href=b.html><a href = \" c.html \">",
       "f310:;/d/a.html;/d/b.html;/d/c.html;\n"},
      {"<form action=\"\" method=\"get\">", ""},
      // Only dynamic URLs are dropped.
      {"<a href=\"/library/cgi.html\"><a href=mycgi.html><a href=cgitb.html>"
       "<a href=/cgi-bin/q><a href=s.cgi?x><a href=/cgi-bin>",
       "f310:;/library/cgi.html;/d/mycgi.html;/d/cgitb.html;\n"},
      {"<a href=\"http://www.tin.org/bin/man.cgi?section=5&amp;topic=mbox\">",
       "f310:\nf320:;http://www.tin.org/bin/man.cgi?section=5&topic=mbox;\n"},
      // The host decides, letter case and port aside; the site's second name
      // counts too.
      {"<a href=\"http://other.org/?from=www.example.com\">",
       "f310:\nf320:;http://other.org/?from=www.example.com;\n"},
      {"<a href=\"http://WWW.Example.COM:80/a.html\"><a href=http://alias.example.com/b.html>"
       "<a href=http://www.example.com.evil.org/c.html>",
       "f310:;/a.html;/b.html;\nf320:;http://www.example.com.evil.org/c.html;\n"},
      // A protocol-relative URL takes the site's scheme.
      {"<a href=\"//www.example.com/a.html\"><a href=//other.org/x>",
       "f310:;/a.html;\nf320:;http://other.org/x;\n"},
      // Tags are read as tags: not in scripts, styles or comments, and an
      // attribute only inside its own tag.
      {"<script>document.write('<a href=\"s.html\">')</script><!-- <a href=c.html> -->"
       "<style>a[href=t.html]{}</style><a name=x>text href=y.html <a href=z.html>",
       "f310:;/d/z.html;\n"},
      {"<abbr title=\"<a href=q.html>\">", ""},
      // A list separator or a line break cannot be part of a recorded name.
      {"<a href=\"a;b.html\"><a href=\"a%0Ab.html\">", ""},
  };
  for (int scan : {VT_LINKSCAN_CLASSIC, VT_LINKSCAN_MODERN})
    for (const RecordCase &c : cases)
      EXPECT_EQ(linksOnly(recordOf(c.text, scan)), c.record) << c.text << " (scan " << scan << ")";
  // "./x" in the root document is a document at the root.
  EXPECT_EQ(recordOf("<a href=./y.html>", VT_LINKSCAN_CLASSIC, "/index.html"), "f310:;/y.html;\n");
}

TEST(VTanalysisDoc, ClassicScanningReadsTheClassicRowsInTheirOrder) {
  const RecordCase cases[] = {
      {"<img src=p.gif><a href=a.html><embed src=e.wrl><form action=f.html><frame src=g.html>"
       "<applet code=C.class><area href=r.html>",
       "f310:;/d/a.html;/d/r.html;/d/f.html;/d/g.html;/d/p.gif;/d/C.class;/d/e.wrl;\n"},
      // What only modern scanning reads.
      {"<link rel=stylesheet href=s.css><script src=j.js></script><iframe src=i.html>"
       "<img srcset=\"a.png 1x\"><a href=https://www.example.com/h.html>"
       "<div style=\"background: url(bg.png)\" id=top2>",
       ""},
  };
  for (const RecordCase &c : cases)
    EXPECT_EQ(recordOf(c.text, VT_LINKSCAN_CLASSIC), c.record) << c.text;
}

TEST(VTanalysisDoc, ModernScanningReadsEveryUrlOfADocument) {
  const RecordCase cases[] = {
      {"<link rel=stylesheet href=s.css><script src=j.js></script><iframe src=i.html>"
       "<video src=v.mp4 poster=p.png><source src=w.webm><track src=t.vtt></video>"
       "<audio src=a.mp3><object data=o.svg><embed src=e.swf>"
       "<input type=image src=b.png><input type=text src=no.png><body background=bg.gif>",
       "f310:;/d/s.css;/d/j.js;/d/i.html;/d/v.mp4;/d/p.png;/d/w.webm;/d/t.vtt;/d/a.mp3;"
       "/d/o.svg;/d/e.swf;/d/b.png;/d/bg.gif;\n"},
      {"<img src=a.png srcset=\"a2.png 2x, /big.png 800w,c.png\">"
       "<picture><source srcset=\"s1.webp 1x,s2.webp\"></picture>",
       "f310:;/d/a.png;/d/a2.png;/big.png;/d/c.png;/d/s1.webp;/d/s2.webp;\n"},
      {"<meta http-equiv=\"Refresh\" content=\"5; URL='next.html'\">", "f310:;/d/next.html;\n"},
      {"<style>@import \"base.css\"; body { background: url( 'i/bg.png' ) }</style>"
       "<p style=\"background:url(&quot;q.png&quot;)\">",
       "f310:;/d/base.css;/d/i/bg.png;/d/q.png;\n"},
      {"<a href=https://www.example.com/h.html><a href=https://other.org/x>"
       "<script src=//cdn.org/j.js></script>",
       "f310:;/h.html;\nf320:;https://other.org/x;http://cdn.org/j.js;\n"},
      // <base href> moves the folder that relative links start from.
      {"<base href=\"/docs/\"><a href=a.html><a href=/b.html>", "f310:;/docs/a.html;/b.html;\n"},
      {"<base href=\"http://mirror.org/m/\"><a href=a.html><a href=/b.html>",
       "f310:\nf320:;http://mirror.org/m/a.html;http://mirror.org/b.html;\n"},
      // Anchors and the fragments that links name; "#" and "#top" always hold.
      {"<h1 id=intro>x</h1><a name=old></a><p id=intro>"
       "<a href=#intro><a href=#top><a href=#><a href=\"y.html#s%20t\"><a href=y.html#top>",
       "f310:;/d/y.html;\nf340:;intro;old;\nf350:;/d/x.html#intro;/d/y.html#s t;\n"},
      {"<p id=only>", "f310:\nf340:;only;\n"},
  };
  for (const RecordCase &c : cases)
    EXPECT_EQ(recordOf(c.text, VT_LINKSCAN_MODERN), c.record) << c.text;

  // Stylesheets are documents with links.
  VTdocAnalysis a;
  std::string css = "/* url(no.png) */\n@import url(\"t.css\");\nb { src: url(../f/x.woff2?v=1) }";
  ASSERT_EQ(VTanalyseDocument(css.data(), css.size(), "/d/s.css", siteSettings(1), &a), 0);
  EXPECT_EQ(a.docKind, VT_DOC_CSS);
  EXPECT_EQ(a.linkRecord, "f310:;/d/t.css;/f/x.woff2;\n");
  ASSERT_EQ(a.links.size(), 2u);
  EXPECT_EQ(a.links[1].line, 3u);
  EXPECT_EQ(css.substr(a.links[1].start, a.links[1].length), "../f/x.woff2");
  ASSERT_EQ(VTanalyseDocument(css.data(), css.size(), "/d/s.css", siteSettings(0), &a), 0);
  EXPECT_EQ(a.docKind, VT_DOC_OTHER);
}
