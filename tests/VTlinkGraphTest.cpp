// Tests of the link graph and the readable tree: click depths, each
// document expanded once under its first referrer, seen, missing,
// external and cut lines, the orphan section, and the graph loaded from a
// recorded site.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "TempSite.h"
#include "VT.h"
#include "VTdb.h"
#include "VTlinkGraph.h"

namespace {

const char *markName(VTtreeLine::Mark m) {
  switch (m) {
    case VTtreeLine::kExpanded: return "";
    case VTtreeLine::kLeaf: return "";
    case VTtreeLine::kSeen: return " seen";
    case VTtreeLine::kMissing: return " missing";
    case VTtreeLine::kExternal: return " external";
    case VTtreeLine::kCut: return " cut";
  }
  return "?";
}

// The tree as text: one line per line, indented by depth, orphans after
// "orphans:".
std::string render(const VTlinkGraph &g, const VTlinkTree &t, int maxDepth = -1) {
  std::string out;
  bool orphans = false;
  t.walk(maxDepth, true, [&](const VTtreeLine &l) {
    if (l.orphanSection && !orphans) {
      orphans = true;
      out += "orphans:\n";
    }
    out += std::string(2 * l.depth, ' ') + g.path(l.node) + markName(l.mark) + "\n";
  });
  return out;
}

VTlinkGraph::Id id(const VTlinkGraph &g, const char *p) { return g.find(p); }

TEST(VTlinkGraphTest, EachDocumentIsExpandedOnceUnderItsFirstReferrerInBreadthFirstOrder) {
  VTlinkGraph g;
  // /a.html reaches /deep.html first by a longer way (/a -> /b -> /deep)
  // and the home page links /deep.html directly after /a.html: breadth
  // first, /deep.html belongs under the home page.
  g.addDocument("/index.html", "html", {"/a.html", "/deep.html", "/index.html"});
  g.addDocument("/a.html", "html", {"/b.html"});
  g.addDocument("/b.html", "html", {"/deep.html"});
  g.addDocument("/deep.html", "html", {"/gone.html", "http://other.example/"});
  g.finish();
  VTlinkTree t(g, {id(g, "/index.html")});
  EXPECT_EQ(render(g, t),
            "/index.html\n"
            "  /a.html\n"
            "    /b.html\n"
            "      /deep.html seen\n"
            "  /deep.html\n"
            "    /gone.html missing\n"
            "    http://other.example/ external\n"
            "  /index.html seen\n");
  EXPECT_EQ(t.depth(id(g, "/deep.html")), 1);
  EXPECT_EQ(t.depth(id(g, "/b.html")), 2);
  EXPECT_EQ(t.parent(id(g, "/deep.html")), id(g, "/index.html"));
  EXPECT_TRUE(g.isMissing(id(g, "/gone.html")));
  EXPECT_TRUE(g.isExternal(id(g, "http://other.example/")));
  EXPECT_TRUE(t.orphans().empty());
}

TEST(VTlinkGraphTest, DepthLimitCutsAndCountsTheHiddenLinks) {
  VTlinkGraph g;
  g.addDocument("/index.html", "html", {"/a.html"});
  g.addDocument("/a.html", "html", {"/b.html", "/c.html"});
  g.addDocument("/b.html", "html", {});
  g.addDocument("/c.html", "html", {});
  g.finish();
  VTlinkTree t(g, {id(g, "/index.html")});
  size_t hidden = 0;
  std::string out;
  t.walk(1, false, [&](const VTtreeLine &l) {
    out += g.path(l.node) + markName(l.mark) + "\n";
    if (l.mark == VTtreeLine::kCut) hidden = l.hidden;
  });
  EXPECT_EQ(out, "/index.html\n/a.html cut\n");
  EXPECT_EQ(hidden, 2u);
}

TEST(VTlinkGraphTest, OrphansAreDocumentsNoRootReachesExpandedOnceFromTheirEntryPoints) {
  VTlinkGraph g;
  g.addDocument("/index.html", "html", {"/news.html"});
  g.addDocument("/news.html", "html", {});
  g.addDocument("/home2.html", "html", {});  // a second home page: a root, no orphan
  // An orphan part: /old/a.html links /old/b.html, which links back.
  g.addDocument("/old/b.html", "html", {"/old/a.html", "/index.html"});
  g.addDocument("/old/a.html", "html", {"/old/b.html"});
  // A cycle no document outside it enters.
  g.addDocument("/x.html", "html", {"/y.html"});
  g.addDocument("/y.html", "html", {"/x.html"});
  g.addDocument("/pic.gif", "image", {});
  g.finish();
  VTlinkTree t(g, {id(g, "/index.html"), id(g, "/home2.html")});
  EXPECT_EQ(render(g, t),
            "/index.html\n"
            "  /news.html\n"
            "/home2.html\n"
            "orphans:\n"
            "/pic.gif\n"
            "/old/a.html\n"
            "  /old/b.html\n"
            "    /old/a.html seen\n"
            "    /index.html seen\n"
            "/x.html\n"
            "  /y.html\n"
            "    /x.html seen\n");
  std::vector<std::string> orphans;
  for (VTlinkGraph::Id o : t.orphans()) orphans.push_back(g.path(o));
  EXPECT_EQ(orphans, (std::vector<std::string>{"/old/a.html", "/old/b.html", "/pic.gif", "/x.html",
                                               "/y.html"}));
}

TEST(VTlinkGraphTest, ALongChainCostsOneLinePerPage) {
  // Deeper than any call stack would allow for a recursive walk.
  VTlinkGraph g;
  const int n = 100000;
  for (int i = 0; i < n; i++)
    g.addDocument("/p" + std::to_string(i) + ".html", "html",
                  i + 1 < n ? std::vector<std::string>{"/p" + std::to_string(i + 1) + ".html"}
                            : std::vector<std::string>{});
  g.finish();
  VTlinkTree t(g, {g.find("/p0.html")});
  size_t lines = 0;
  int deepest = 0;
  t.walk(-1, true, [&](const VTtreeLine &l) {
    lines++;
    deepest = std::max(deepest, l.depth);
  });
  EXPECT_EQ(lines, static_cast<size_t>(n));
  EXPECT_EQ(deepest, n - 1);
}

TEST(VTlinkGraphTest, LoadedFromARecordedSiteWithReferrers) {
  TempSite site;
  site.write("/index.html",
             "<html><a href=\"a.html\">a</a><a href=\"gone.html\">g</a>"
             "<a href=\"http://www.example.org/x/y.html\">o</a></html>");
  site.write("/a.html", "<html><a href=\"/index.html\">home</a><img src=\"pic.gif\"></html>");
  site.write("/pic.gif", "GIF89a");
  site.write("/lost.html", "<html><a href=\"a.html\">a</a></html>");
  site.record();
  auto vt = site.open();
  ASSERT_EQ(vt->status, 0);
  VTlinkGraph g;
  ASSERT_EQ(g.load(vt.get()), 0) << vt->status;
  EXPECT_EQ(g.documentCount(), 4u);
  VTlinkGraph::Id gone = g.find("/gone.html");
  ASSERT_NE(gone, VTlinkGraph::kNone);
  EXPECT_TRUE(g.isMissing(gone));
  EXPECT_EQ(g.cls(gone), "html");
  EXPECT_EQ(g.cls(g.find("/pic.gif")), "image");
  EXPECT_TRUE(g.isExternal(g.find("http://www.example.org/")));
  std::vector<std::string> from;
  for (VTlinkGraph::Id r : g.referrers(g.find("/a.html"))) from.push_back(g.path(r));
  EXPECT_EQ(from, (std::vector<std::string>{"/index.html", "/lost.html"}));
  VTlinkTree t(g, {g.find("/index.html")});
  ASSERT_EQ(t.orphans().size(), 1u);
  EXPECT_EQ(g.path(t.orphans()[0]), "/lost.html");
}

// Many documents with several links each: the links are numbered in
// batches of several records, and every document must still get exactly
// its own links, in their recorded order, across the batch boundaries.
TEST(VTlinkGraphTest, LoadedLinksMatchTheirRecordsAcrossBatches) {
  TempSite site;
  const int n = 150;  // four links each: several batches
  auto page = [](int i) {
    return "/d" + std::to_string(i % 7) + "/p" + std::to_string(i) + ".html";
  };
  for (int i = 0; i < n; i++)
    site.write(page(i), "<html><a href=\"" + page((i + 1) % n) + "\">n</a><a href=\"" +
                            page((i * 7 + 3) % n) + "\">m</a><a href=\"/gone" +
                            std::to_string(i % 5) + ".html\">g</a><a href=\"http://h" +
                            std::to_string(i % 3) + ".example.org/x.html\">x</a></html>");
  site.record();
  auto vt = site.open();
  VTlinkGraph g;
  ASSERT_EQ(g.load(vt.get()), 0) << vt->status;
  ASSERT_EQ(g.documentCount(), static_cast<size_t>(n));
  for (VTlinkGraph::Id d = 1; d < g.documentCount(); d++) EXPECT_LT(g.path(d - 1), g.path(d));
  for (VTlinkGraph::Id d = 0; d < g.documentCount(); d++) {
    const std::string path = g.path(d);
    int i = std::atoi(path.c_str() + path.find("/p") + 2);
    // The local links as the record lists them, then the external site.
    char *local = nullptr;
    ASSERT_EQ(vt->db->VTget(path.c_str(), &local, 310, 2), 0);
    std::string text = local ? local : "";
    free(local);
    std::vector<std::string> want;
    for (size_t at = 1; at < text.size(); at = text.find(';', at) + 1)
      want.push_back(text.substr(at, text.find(';', at) - at));
    want.push_back("http://h" + std::to_string(i % 3) + ".example.org/");
    std::vector<std::string> got;
    for (const VTlinkGraph::Id *t = g.linksBegin(d); t != g.linksEnd(d); t++)
      got.push_back(g.path(*t));
    ASSERT_EQ(want.size(), 4u) << path;
    EXPECT_EQ(got, want) << path;
    EXPECT_TRUE(g.isMissing(g.find("/gone" + std::to_string(i % 5) + ".html")));
  }
}

// Without classes the graph reads only the keys of the document store and
// the lengths of their records: the same documents (an empty record is
// none either way), the same links, and the class "other" for documents.
TEST(VTlinkGraphTest, LoadedWithoutClassesHasTheSameDocumentsAndLinks) {
  TempSite site;
  site.write("/index.html", "<html><a href=\"a.html\">a</a><a href=\"gone.html\">g</a></html>");
  site.write("/a.html", "<html><a href=\"/index.html\">home</a><img src=\"pic.gif\"></html>");
  site.write("/pic.gif", "GIF89a");
  site.write("/big.html", "<html><title>" + std::string(3000, 't') + "</title></html>");
  site.record();
  auto vt = site.open();
  ASSERT_EQ(vt->db->VTadd("/empty.html", "", 0), 0);
  VTlinkGraph full;
  ASSERT_EQ(full.load(vt.get()), 0) << vt->status;
  VTlinkGraph bare;
  bare.keepClasses(false);
  ASSERT_EQ(bare.load(vt.get()), 0) << vt->status;
  ASSERT_EQ(full.documentCount(), 4u);
  ASSERT_EQ(bare.size(), full.size());
  ASSERT_EQ(bare.documentCount(), full.documentCount());
  EXPECT_FALSE(bare.isDocument(bare.find("/empty.html")));
  for (VTlinkGraph::Id d = 0; d < full.size(); d++) {
    EXPECT_EQ(bare.path(d), full.path(d));
    EXPECT_EQ(std::vector<VTlinkGraph::Id>(bare.linksBegin(d), bare.linksEnd(d)),
              std::vector<VTlinkGraph::Id>(full.linksBegin(d), full.linksEnd(d)));
    EXPECT_EQ(bare.cls(d), full.isDocument(d) ? "other" : full.cls(d)) << full.path(d);
  }
}

// Read on several threads, the records too long for their bucket come
// from lookups after the walk: the documents, their classes and links are
// those of the walk on one thread.
TEST(VTlinkGraphTest, ReadOnThreadsGivesTheSameGraph) {
  TempSite site;
  std::string longName(120, 'n');  // long paths make long records of any type
  for (int i = 0; i < 12; i++) {
    std::string n = std::to_string(i);
    site.write("/p" + n + ".html", "<html><title>" + std::string(i % 2 ? 300 : 3, 't') +
                                       "</title><a href=\"p" + std::to_string((i + 1) % 12) +
                                       ".html\">n</a><img src=\"" + longName + n + ".gif\"></html>");
    site.write("/" + longName + n + ".gif", "GIF89a");
    site.write("/w" + n + ".wrl", "#VRML V2.0 utf8\n");
    site.write("/" + longName + n + ".txt", "text");
  }
  site.record();
  auto writer = site.open();
  ASSERT_EQ(writer->db->VTadd("/empty.html", "", 0), 0);
  VTlinkGraph one;
  ASSERT_EQ(one.load(writer.get()), 0) << writer->status;
  ASSERT_EQ(one.documentCount(), 48u);
  // Through the object that wrote the store, which the threads leave to
  // the store's own handle (its file may lack what the handle holds), and
  // through a fresh one, which reads the store on the threads.
  auto same = [&one](VT *vt) {
    VTlinkGraph many;
    many.readThreads(4);
    ASSERT_EQ(many.load(vt), 0) << vt->status;
    ASSERT_EQ(many.size(), one.size());
    ASSERT_EQ(many.documentCount(), one.documentCount());
    std::set<std::string> classes;
    for (VTlinkGraph::Id d = 0; d < one.size(); d++) {
      EXPECT_EQ(many.path(d), one.path(d));
      EXPECT_EQ(many.cls(d), one.cls(d)) << one.path(d);
      EXPECT_EQ(std::vector<VTlinkGraph::Id>(many.linksBegin(d), many.linksEnd(d)),
                std::vector<VTlinkGraph::Id>(one.linksBegin(d), one.linksEnd(d)));
      classes.insert(one.cls(d));
    }
    EXPECT_GE(classes.size(), 4u) << "html, image, vrml and text documents";
  };
  same(writer.get());
  writer->db->VTclose(-1);  // its locks would keep the second object out
  auto reader = site.open();
  same(reader.get());
}

}  // namespace
