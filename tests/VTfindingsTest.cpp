// Tests of broken-link findings: the line, element and text of each link to
// a missing target, links in comments passed over, every link to a target
// reported, long texts cut, and grouping by target; broken fragments of a
// whole site from the link graph, the same as document by document, and
// placed in one pass with the missing documents.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TempSite.h"
#include "VT.h"
#include "VTfindings.h"
#include "VTlinkGraph.h"

namespace {

TEST(VTfindingsTest, EachLinkToAMissingTargetIsPlacedOnItsLine) {
  TempSite site;
  site.write("/index.html",
             "<html><head><title>t</title></head>\n"
             "<body>\n"
             "<!-- <a href=\"gone.html\">in a comment</a> -->\n"
             "<p><a href=\"ok.html\">fine</a>\n"
             "<a\n  href=\"gone.html\">The <b>missing</b>\n  page</a>\n"
             "<img src=\"gone.png\" alt=\"A picture\">\n"
             "<A HREF=\"/gone.html\">again</A>\n"
             "<a href=\"long.html\">" +
                 std::string(80, 'x') + "</a>\n</body></html>\n");
  site.write("/ok.html", "<html>ok</html>");
  site.record();
  auto vt = site.open();
  ASSERT_EQ(vt->status, 0);
  std::vector<VTbrokenLink> f;
  ASSERT_EQ(VTfindBrokenLinks(vt.get(), "/index.html", &f), 0) << vt->status;
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].target, "/gone.html");
  EXPECT_EQ(f[0].line, 6u) << "the line of the link itself, not of its tag's start";
  EXPECT_EQ(f[0].element, "a");
  EXPECT_EQ(f[0].text, "The missing page");
  EXPECT_EQ(f[1].target, "/gone.png");
  EXPECT_EQ(f[1].line, 8u);
  EXPECT_EQ(f[1].element, "img");
  EXPECT_EQ(f[1].text, "A picture");
  EXPECT_EQ(f[2].target, "/gone.html");
  EXPECT_EQ(f[2].line, 9u) << "a second link to the same target is its own finding";
  EXPECT_EQ(f[3].target, "/long.html");
  EXPECT_EQ(f[3].text.size(), static_cast<size_t>(VT_FINDING_TEXT_MAX));
  EXPECT_EQ(f[3].text.substr(f[3].text.size() - 3), "...");
  for (const VTbrokenLink &x : f) {
    EXPECT_EQ(x.document, "/index.html");
    EXPECT_EQ(x.kind, VT_FINDING_MISSING_DOCUMENT);
  }
  EXPECT_STREQ(VTfindingKindText(VT_FINDING_MISSING_DOCUMENT), "missing document");
  EXPECT_EQ(vt->markers.length(), 0u) << "the working markers are left empty";

  std::vector<VTbrokenTarget> groups = VTgroupByTarget(f);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].target, "/gone.html");
  EXPECT_EQ(groups[0].links, (std::vector<size_t>{0, 2}));
}

// A link text's character references are decoded once, as a browser shows
// them: "&amp;lt;" is the text "&lt;", not "<".
TEST(VTfindingsTest, LinkTextReferencesAreDecodedOnce) {
  TempSite site;
  site.write("/index.html",
             "<html><a href=\"gone.html\">&amp;lt;b&amp;gt; &#8212;&nbsp;tags</a></html>");
  site.record();
  auto vt = site.open();
  std::vector<VTbrokenLink> f;
  ASSERT_EQ(VTfindBrokenLinks(vt.get(), "/index.html", &f), 0) << vt->status;
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].text, "&lt;b&gt; \u2014 tags");
}

TEST(VTfindingsTest, ADocumentWithoutBrokenLinksGivesNoFindings) {
  TempSite site;
  site.write("/index.html", "<html><a href=\"a.html\">a</a></html>");
  site.write("/a.html", "<html>no links</html>");
  site.record();
  auto vt = site.open();
  std::vector<VTbrokenLink> f;
  EXPECT_EQ(VTfindBrokenLinks(vt.get(), "/index.html", &f), 0);
  EXPECT_EQ(VTfindBrokenLinks(vt.get(), "/a.html", &f), 0);
  EXPECT_TRUE(f.empty());
}

TEST(VTfindingsTest, AnUnreadableDocumentStillGivesItsTargetsWithoutLines) {
  TempSite site;
  site.write("/index.html", "<html><a href=\"gone.html\">a</a></html>");
  site.record();
  auto vt = site.open();
  unlink(site.file("/index.html").c_str());
  std::vector<VTbrokenLink> f;
  EXPECT_EQ(VTlocateLinks(vt.get(), "/index.html", {"/gone.html"}, VT_FINDING_MISSING_DOCUMENT, &f),
            -1);
  EXPECT_EQ(vt->status, VT_ENOTFOUND);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].line, 0u);
  EXPECT_EQ(f[0].target, "/gone.html");
}

std::string describe(const std::vector<VTbrokenLink> &f) {
  std::string s;
  for (const VTbrokenLink &x : f)
    s += x.document + ":" + std::to_string(x.line) + ": " + x.target + " (" + x.element + ") " +
         VTfindingKindText(x.kind) + "\n";
  return s;
}

// The whole-site search for broken fragments (anchors and fragment links
// from the graph's one walk, each target's anchors looked up in memory)
// finds what the search document by document finds, in the same order.
TEST(VTfindingsTest, BrokenFragmentsFromTheGraphAreThoseOfEachDocument) {
  TempSite::Options o;
  o.modernLinks = true;
  TempSite site(o);
  site.write("/index.html",
             "<html><body id=\"mine\">\n"
             "<a href=\"a.html#there\">holds</a>\n"
             "<a href=\"a.html#gone\">broken</a>\n"
             "<a href=\"#self\">broken, this page</a> <a href=\"#top\">holds</a>\n"
             "<a href=\"#mine\">holds</a> <a href=\"b.html#n\">holds</a>\n"
             "<a href=\"gone.html#x\">a missing document</a>\n"
             "<img src=\"pic.png#x\"> <a href=\"a.html#%67one\">broken again</a>\n"
             "<a href=\"b.html#later\">edited away</a>\n"
             "</body></html>\n");
  site.write("/a.html", "<html><h1 id=\"there\">a</h1><a href=\"index.html#nope\">x</a></html>");
  site.write("/b.html", "<html><a name=\"n\">b</a></html>");
  site.write("/c.html", "<html><a href=\"a.html\">no fragments</a></html>");
  site.write("/pic.png", "png");
  site.record();
  // A link removed after recording is still recorded: its finding has no line.
  std::string text = site.read("/index.html");
  text.replace(text.find("b.html#later"), 12, "b.html");
  site.write("/index.html", text);

  auto vt = site.open();
  ASSERT_EQ(vt->status, 0);
  VTlinkGraph g;
  g.keepFragments(true);
  ASSERT_EQ(g.load(vt.get()), 0);
  EXPECT_EQ(g.anchors(g.find("/a.html")), ";there;");
  std::vector<VTlinkGraph::Id> docs;
  std::vector<VTbrokenLink> each;
  for (VTlinkGraph::Id d = 0; d < g.documentCount(); d++) {
    docs.push_back(d);
    ASSERT_EQ(VTfindBrokenFragments(vt.get(), g.path(d), &each), 0);
  }
  std::vector<VTbrokenLink> all, threaded;
  ASSERT_EQ(VTfindGraphBrokenFragments(vt.get(), g, docs, &all), 0);
  EXPECT_EQ(describe(all), describe(each));
  ASSERT_EQ(VTfindGraphBrokenFragments(vt.get(), g, docs, &threaded, 4), 0);
  EXPECT_EQ(describe(threaded), describe(each)) << "four threads, the same findings in order";
  EXPECT_EQ(describe(all),
            "/a.html:1: /index.html#nope (a) missing anchor\n"
            "/index.html:3: /a.html#gone (a) missing anchor\n"
            "/index.html:4: /index.html#self (a) missing anchor\n"
            "/index.html:7: /a.html#gone (a) missing anchor\n"
            "/index.html:0: /b.html#later () missing anchor\n");

  // Placed in one pass with the missing documents, each document read
  // once: its missing documents, then its broken fragments.
  std::vector<std::pair<size_t, std::vector<std::string>>> broken;
  ASSERT_EQ(VTgraphBrokenFragments(vt.get(), g, docs, &broken), 0);
  std::vector<VTlocateRequest> requests;
  std::vector<VTbrokenLink> expected;
  for (const auto &b : broken) {
    std::string path = g.path(docs[b.first]);
    std::vector<VTbrokenLink> missing;
    ASSERT_EQ(VTfindBrokenLinks(vt.get(), path, &missing), 0);
    std::vector<std::string> targets;
    for (const VTbrokenLink &m : missing) targets.push_back(m.target);
    requests.push_back({path, targets, b.second});
    expected.insert(expected.end(), missing.begin(), missing.end());
    ASSERT_EQ(VTfindBrokenFragments(vt.get(), path, &expected), 0);
  }
  EXPECT_EQ(requests[1].targets, std::vector<std::string>{"/gone.html"});
  for (int threads : {1, 4}) {
    std::vector<VTbrokenLink> placed;
    EXPECT_EQ(VTlocateLinksOfMany(vt.get(), requests, VT_FINDING_MISSING_DOCUMENT, threads, nullptr,
                                  &placed),
              0u);
    EXPECT_EQ(describe(placed), describe(expected)) << threads << " threads";
  }

  // A graph loaded without the lists finds none; so does a classic site.
  VTlinkGraph plain;
  ASSERT_EQ(plain.load(vt.get()), 0);
  std::vector<VTbrokenLink> none;
  EXPECT_EQ(VTfindGraphBrokenFragments(vt.get(), plain, docs, &none), 0);
  EXPECT_TRUE(none.empty());
}

TEST(VTfindingsTest, AClassicSiteHasNoBrokenFragments) {
  TempSite site;
  site.write("/index.html", "<html><a href=\"a.html#gone\">x</a></html>");
  site.write("/a.html", "<html>a</html>");
  site.record();
  auto vt = site.open();
  VTlinkGraph g;
  g.keepFragments(true);
  ASSERT_EQ(g.load(vt.get()), 0);
  std::vector<VTbrokenLink> f;
  EXPECT_EQ(VTfindGraphBrokenFragments(vt.get(), g, {0, 1}, &f), 0);
  EXPECT_EQ(VTfindBrokenFragments(vt.get(), "/index.html", &f), 0);
  EXPECT_TRUE(f.empty());
}

// Many documents placed at once, on one thread or several, give what
// VTlocateLinks gives document by document, in order, an unreadable one
// included.
TEST(VTfindingsTest, ManyDocumentsArePlacedAsOneByOne) {
  TempSite site;
  std::vector<VTlocateRequest> requests;
  for (int i = 0; i < 40; i++) {
    std::string n = std::to_string(i);
    site.write("/d" + n + ".html", "<html>\n<a href=\"gone" + n + ".html\">gone " + n +
                                       "</a>\n<!-- <a href=\"gone.html\">x</a> -->\n"
                                       "<img src=\"gone.png\" alt=\"pic\"></html>\n");
    requests.push_back(
        {"/d" + n + ".html", {"/gone" + n + ".html", "/gone.png", "/gone.html"}, {}});
  }
  site.write("/world.wrl", "#VRML V2.0 utf8\nAnchor { url \"gone.html\" }\n");
  requests.push_back({"/world.wrl", {"/gone.html"}, {}});
  requests.push_back({"/unreadable.html", {"/gone.html"}, {}});
  site.record();
  auto vt = site.open();
  std::vector<VTbrokenLink> each;
  for (const VTlocateRequest &r : requests)
    VTlocateLinks(vt.get(), r.path, r.targets, VT_FINDING_MISSING_DOCUMENT, &each);
  EXPECT_EQ(each[0].line, 2u);
  EXPECT_EQ(each[0].text, "gone 0");
  EXPECT_EQ(each[1].target, "/gone.png");
  EXPECT_EQ(each[2].line, 0u) << "a link in a comment does not count";
  for (int threads : {1, 4}) {
    std::vector<VTbrokenLink> many;
    size_t last = 0;
    std::function<void(size_t)> done = [&last](size_t n) { last = n; };
    EXPECT_EQ(
        VTlocateLinksOfMany(vt.get(), requests, VT_FINDING_MISSING_DOCUMENT, threads, &done, &many),
        1u);
    EXPECT_EQ(vt->status, VT_ENOTFOUND);
    EXPECT_EQ(last, requests.size());
    EXPECT_EQ(describe(many), describe(each)) << threads << " threads";
  }
}

// A link is placed however it writes its target: with an escape, a tilde
// or dot steps, or as its folder (a home page it does not write), with
// either scanning.
TEST(VTfindingsTest, EveryWayOfWritingATargetIsPlaced) {
  for (bool modern : {false, true}) {
    TempSite::Options o;
    o.modernLinks = modern;
    TempSite site(o);
    site.write("/index.html",
               "<html>\n<a href=\"g%6Fne.html\">1</a>\n<a href=\"g~one.html\">2</a>\n"
               "<a href=\"./x/../gone.html?q\">3</a>\n<a href=\"here.html\">4</a></html>\n");
    site.write("/here.html", "<html><a href=\"sub/\">1</a>\n<a href=\"~sub\">2</a></html>\n");
    site.record();
    auto vt = site.open();
    std::vector<VTbrokenLink> f;
    ASSERT_EQ(VTfindBrokenLinks(vt.get(), "/index.html", &f), 0);
    ASSERT_EQ(VTfindBrokenLinks(vt.get(), "/here.html", &f), 0);
    EXPECT_EQ(describe(f),
              "/index.html:2: /gone.html (a) missing document\n"
              "/index.html:3: /gone.html (a) missing document\n"
              "/index.html:4: /gone.html (a) missing document\n"
              "/here.html:1: /sub/index.html (a) missing document\n"
              "/here.html:2: /sub/index.html (a) missing document\n")
        << (modern ? "modern" : "classic");
  }
}

// With modern scanning a link is placed where recording resolved it: after
// a <base href>, and in a stylesheet (url(), @import).
TEST(VTfindingsTest, LinksArePlacedAsModernScanningResolvesThem) {
  TempSite::Options o;
  o.modernLinks = true;
  TempSite site(o);
  site.write("/index.html",
             "<html><head><base href=\"/sub/\"></head>\n"
             "<body><a href=\"gone.html\">gone</a></body></html>\n");
  site.write("/s.css", "body { color: red; }\nh1 { background: url(missing.png); }\n");
  site.record();
  auto vt = site.open();
  std::vector<VTbrokenLink> f;
  ASSERT_EQ(VTfindBrokenLinks(vt.get(), "/index.html", &f), 0);
  ASSERT_EQ(VTfindBrokenLinks(vt.get(), "/s.css", &f), 0);
  EXPECT_EQ(describe(f),
            "/index.html:2: /sub/gone.html (a) missing document\n"
            "/s.css:2: /missing.png (css) missing document\n");
}

}  // namespace
