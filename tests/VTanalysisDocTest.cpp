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
