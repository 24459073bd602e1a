// Tests of vtadmin's renderer of the readable link view: one line per
// tree line, marks in words, and indentation that stops growing.
#include <gtest/gtest.h>

#include <string>

#include "AdmTree.h"
#include "VTlinkGraph.h"

namespace {

TEST(AdmTreeTest, LinesCarryDepthClassAndMark) {
  VTlinkGraph g;
  // Only /index.html and /a.html are added as documents; /gone.html is known just as a link
  // target, which is what earns it [missing] below.
  g.addDocument("/index.html", "html", {"/a.html", "/gone.html", "http://x.example/"});
  // The link back to the root makes a cycle: the walk prints /index.html again at depth 2, marked
  // [seen], and does not descend into it.
  g.addDocument("/a.html", "html", {"/index.html"});
  g.finish();
  VTlinkTree t(g, {g.find("/index.html")});
  std::string out;
  t.walk(-1, true, [&](const VTtreeLine &l) { admRenderTreeLine(g, l, &out); });
  EXPECT_EQ(out,
            "/index.html  html\n"
            "  /a.html  html\n"
            "    /index.html  html  [seen]\n"
            "  /gone.html  other  [missing]\n"
            "  http://x.example/  host  [external]\n");
  // The renderer appends to its string, so the first walk's lines must go before the next
  // comparison.
  out.clear();
  t.walk(0, true, [&](const VTtreeLine &l) { admRenderTreeLine(g, l, &out); });
  EXPECT_EQ(out, "/index.html  html  [+3 links]\n");
}

TEST(AdmTreeTest, IndentationStopsAtItsLimitAndTheDepthIsWritten) {
  VTlinkGraph g;
  g.addDocument("/x.html", "html", {});
  g.finish();
  struct Case {
    int depth;
    std::string line;
  };
  // Two spaces per level, so this is the widest indentation; depth kMaxIndent itself still gets no
  // depth note.
  const std::string deepest(2 * kMaxIndent, ' ');
  const Case cases[] = {
      {0, "/x.html  html\n"},
      {1, "  /x.html  html\n"},
      {kMaxIndent, deepest + "/x.html  html\n"},
  };
  for (const Case &c : cases) {
    std::string out;
    // Building the line by hand reaches any depth without a chain of linked documents.
    admRenderTreeLine(g, {0, c.depth, VTtreeLine::kLeaf, false, 0}, &out);
    EXPECT_EQ(out, c.line) << c.depth;
  }
  std::string out;
  admRenderTreeLine(g, {0, kMaxIndent + 5, VTtreeLine::kLeaf, false, 0}, &out);
  EXPECT_EQ(out, deepest + "(depth " + std::to_string(kMaxIndent + 5) + ") /x.html  html\n");
}

}  // namespace
