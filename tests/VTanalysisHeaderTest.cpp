// Tests of document header parsing: exec directives, comment removal, the
// title, META fields and the two general scanners.
//
// The one-pass forms of execCmds() and rmComments() are checked against
// the restart-from-the-start loops they replace, on texts built to join
// pieces into new directives and comments after a removal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "RyRegEx.h"
#include "TempDir.h"
#include "TempSite.h"
#include "VT.h"
#include "VTanalysis.h"
#include "VTspawn.h"

namespace {

std::string str(const RyStr &s) { return std::string(s.data, s.length()); }

// ---- Reference forms: the loops as first written, searching from the start
// of the text again after every change.

std::string loopExec(std::string text) {
  RyRegEx head("<!--#exec[ \n\t]*[Cc][Mm][Dd][ \t\n]*=[ \t\n\"]*");
  RyRegEx close("[ \t\n\"]*-->");
  int ran = 0;
  for (;;) {
    int hs = -1, he = 0;
    head.bracketBuffer(text.c_str(), text.size(), hs, he);
    if (hs < 0 || he == 0 || he <= hs) break;
    int cs = -1, ce = 0;
    close.bracketBuffer(text.c_str() + he, text.size() - he, cs, ce);
    if (cs < 0 || ce < 1 || ce < cs) {
      text.erase(hs, he - hs);
      continue;
    }
    std::string cmd = text.substr(he, cs);
    text.erase(hs, he + ce - hs);
    std::vector<std::string> argv;
    if (!VTexecAllowed(cmd, &argv) || ran >= VT_EXEC_MAX_COMMANDS) continue;
    ran++;
    std::string out;
    VTspawnCapture(argv, &out, VT_EXEC_MAX_OUTPUT);
    if (!out.empty()) text.insert(hs, out);
  }
  return text;
}

std::string loopComments(std::string text) {
  for (;;) {
    size_t open = text.find("<!--");
    if (open == std::string::npos) break;
    size_t end = text.find("-->", open);
    if (end == std::string::npos) break;
    text.erase(open, end + 3 - open);
  }
  return text;
}

std::string runExec(VT &vt, const std::string &text) {
  vt.docText = RyStr(text.data(), text.size());
  vt.execCmds();
  return str(vt.docText);
}

std::string runComments(VT &vt, const std::string &text) {
  vt.docText = RyStr(text.data(), text.size());
  vt.rmComments();
  return str(vt.docText);
}

// A stand-in for "cat" early in PATH: the allowed command
// "cat /var/www/htdocs/userList.html" runs it.  It prints its arguments
// between brackets, and a text chosen by the file $VT_TEST_CAT_OUT when that
// exists.
class VTanalysisHeaderStubCat : public ::testing::Test {
 protected:
  void SetUp() override {
    writeScript(dir_ + "/cat",
                "#!/bin/sh\n"
                "if [ -f \"$VT_TEST_CAT_OUT\" ]; then /bin/cat \"$VT_TEST_CAT_OUT\"; "
                "else printf '[%s]' \"$@\"; fi\n");
    oldPath_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir_ + ":" + oldPath_).c_str(), 1);
    setenv("VT_TEST_CAT_OUT", (dir_ + "/out").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("VT_TEST_CAT_OUT");
  }
  void output(const std::string &text) {
    FILE *f = fopen((dir_ + "/out").c_str(), "w");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  TempDir tmp_{"vtcat"};
  std::string dir_ = tmp_.path(), oldPath_;
};

const char kCat[] = "<!--#exec cmd=\"cat /var/www/htdocs/userList.html\" -->";

TEST(VTanalysisHeaderTest, AllowedCommandsAndTheirArguments) {
  struct Case {
    const char *cmd;
    std::vector<std::string> argv;
  };
  const Case accepted[] = {
      {"/usr/bsd/hostname", {"/usr/bsd/hostname"}},
      {"cat /var/www/htdocs/userList.html", {"cat", "/var/www/htdocs/userList.html"}},
      {"/bin/cat /var/www/htdocs/userList.html", {"/bin/cat", "/var/www/htdocs/userList.html"}},
      {"/var/www/cgi-bin/machine-cgi", {"/var/www/cgi-bin/machine-cgi"}},
      {"/cgi-bin/machine-cgi", {"/cgi-bin/machine-cgi"}},
      {"/var/www/cgi-bin/wrap a  b/c", {"/var/www/cgi-bin/wrap", "a", "b/c"}},
      {"/var/www/cgi-bin/sendbay-cgi", {"/var/www/cgi-bin/sendbay-cgi"}},
      {"/var/www/cgi-bin/sendbay-cgi -x ~y", {"/var/www/cgi-bin/sendbay-cgi", "-x", "~y"}},
  };
  for (const Case &c : accepted) {
    std::vector<std::string> argv;
    EXPECT_TRUE(VTexecAllowed(c.cmd, &argv)) << c.cmd;
    EXPECT_EQ(argv, c.argv) << c.cmd;
  }
  const char *refused[] = {
      "",
      "/bin/sh",
      "/usr/bsd/hostname ",
      "/usr/bsd/hostname;id",
      "cat /etc/passwd",
      "/var/www/cgi-bin/wrap",
      "/var/www/cgi-bin/wrapper x",
      "/var/www/cgi-bin/wrap $(id)",
      "/var/www/cgi-bin/wrap `id`",
      "/var/www/cgi-bin/wrap a|b",
      "/var/www/cgi-bin/wrap a\tb",
      "/var/www/cgi-bin/wrap a\nb",
      "/var/www/cgi-bin/wrap 'a'",
      "/var/www/cgi-bin/wrap a>b",
      "/var/www/cgi-bin/wrap a&b",
      "/var/www/cgi-bin/wrap a\\b",
      // Another program whose name begins like an allowed one.
      "/var/www/cgi-bin/sendbay-cgi-evil",
      "/var/www/cgi-bin/sendbay-cgi/../../../bin/sh",
  };
  for (const char *cmd : refused) {
    std::vector<std::string> argv;
    EXPECT_FALSE(VTexecAllowed(cmd, &argv)) << "'" << cmd << "'";
  }
}

TEST_F(VTanalysisHeaderStubCat, DirectiveIsReplacedByTheOutputOfItsCommand) {
  VT vt(nullptr);
  EXPECT_EQ(runExec(vt, std::string("a ") + kCat + " b"), "a [/var/www/htdocs/userList.html] b");
  // Blanks and quotes around the command belong to the directive.
  EXPECT_EQ(runExec(vt, "x<!--#exec   CMD =\n\"cat /var/www/htdocs/userList.html\"\t \"-->y"),
            "x[/var/www/htdocs/userList.html]y");
}

TEST_F(VTanalysisHeaderStubCat, DirectivesThatMayNotRunVanish) {
  VT vt(nullptr);
  struct Case {
    const char *in;
    const char *out;
  };
  const Case cases[] = {
      // Not allowed, or with a forbidden character: removed without a trace.
      {"a<!--#exec cmd=\"/bin/echo hi\" -->b", "ab"},
      {"a<!--#exec cmd=\"cat /var/www/htdocs/userList.html;id\" -->b", "ab"},
      {"a<!--#exec cmd=\"\" -->b", "ab"},
      // Without a closing "-->" only the head goes, up to the opening quote.
      {"a<!--#exec cmd=\"cat x", "acat x"},
      // cgi= is not a command: the directive stays as it is.
      {"a<!--#exec cgi=\"/cgi-bin/x\" -->b", "a<!--#exec cgi=\"/cgi-bin/x\" -->b"},
      // Nothing is looked at after a NUL byte.
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(runExec(vt, c.in), c.out) << c.in;
  std::string withNul = std::string("a\0", 2) + kCat;
  EXPECT_EQ(runExec(vt, withNul), withNul);
}

TEST_F(VTanalysisHeaderStubCat, OutputIsScannedAgainAndTheWorkIsBounded) {
  VT vt(nullptr);
  // A directive that the command prints is carried out in its turn.
  output(std::string("<") + kCat + ">");  // prints itself: without a bound, for ever
  std::string got = runExec(vt, std::string("[") + kCat + "]");
  std::string expect =
      "[" + std::string(VT_EXEC_MAX_COMMANDS, '<') + std::string(VT_EXEC_MAX_COMMANDS, '>') + "]";
  EXPECT_EQ(got, expect);
  // At most 1 MiB of one command's output is kept.
  output(std::string(3 * VT_EXEC_MAX_OUTPUT / 2, 'z'));
  got = runExec(vt, std::string("a") + kCat + "b");
  EXPECT_EQ(got, "a" + std::string(VT_EXEC_MAX_OUTPUT, 'z') + "b");
}

TEST_F(VTanalysisHeaderStubCat, OnePassGivesTheTextOfTheRestartingLoop) {
  VT vt(nullptr);
  output("<!--#exec cmd=\"cat /var/www/htdocs/userList.html\"");  // a head without closing
  const std::string cases[] = {
      // Removing a head joins what stood before and after it into a new one.
      "<!--#exec <!--#exec cmd=cmd=\"x\"",
      "<!--#exec   \n<!--#exec cmd=\"x\" -->cmd=\"y\" -->z",
      std::string("<!--#ex") + kCat + "ec cmd=\"/usr/bsd/hostname\" -->",
      // The output of a command completes a directive begun before it.
      std::string(kCat) + " -->tail",
      std::string("<!--#exec ") + kCat + "cmd=q -->",
      "no directive <!-- at all --> here",
      "<!--#exec cmd=\"a\" --> <!--#exec cmd=\"b\"",
  };
  for (const std::string &c : cases) EXPECT_EQ(runExec(vt, c), loopExec(c)) << c;

  // Random texts from pieces of directives.
  std::mt19937 rng(11);
  const char *pieces[] = {"<!--#exec", " ",   "cmd", "CmD", "=",
                          "\"",        "-->", "-",   "->",  "cat /var/www/htdocs/userList.html",
                          "x",         "<",   "\n",  ";"};
  for (int round = 0; round < 300; round++) {
    std::string t;
    int k = rng() % 12;
    for (int i = 0; i < k; i++) t += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    ASSERT_EQ(runExec(vt, t), loopExec(t)) << t;
  }
}

TEST(VTanalysisHeaderTest, CommentsAreRemovedInOnePass) {
  VT vt(nullptr);
  struct Case {
    const char *in;
    const char *out;
  };
  const Case cases[] = {
      {"a<!-- x -->b", "ab"},
      {"<!-->b", "b"},               // the end may overlap the start
      {"a<!-- open", "a<!-- open"},  // unterminated: the rest stays
      {"a<!--x-->b<!-- open", "ab<!-- open"},
      {"<!<!--x-->--y-->z", "z"},  // a removal joins "<!" and "--"
      {"<!-<!---->-x-->", ""},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(runComments(vt, c.in), c.out) << c.in;
  // Plain text: NUL bytes do not stop it.
  EXPECT_EQ(runComments(vt, std::string("a\0<!--x-->b", 11)), std::string("a\0b", 3));

  std::mt19937 rng(5);
  const char pieces[] = "<!->x";
  for (int round = 0; round < 2000; round++) {
    std::string t;
    int k = rng() % 24;
    for (int i = 0; i < k; i++) t += pieces[rng() % 5];
    ASSERT_EQ(runComments(vt, t), loopComments(t)) << t;
  }
}

TEST(VTanalysisHeaderTest, Title) {
  VT vt(nullptr);
  struct Case {
    const char *in;
    const char *title;
  };
  const Case cases[] = {
      {"<TITLE>  Me &amp; You</TITLE>", "Me & You\n"},
      {"<title>&lt;b&gt; tags</title>", "<b> tags\n"},
      {"<title>two\nlines</title>", "two lines\n"},
      {"<title>A <b>bold</b> word</title>", "A <b>bold\n"},
      {"< title >\n\t x</title>", "x\n"},
      {"<title lang=en>x</title>", ""},  // an attribute: not recognised
      {"<title></title>", ""},
      {"no title here", ""},
      {"<title>never closed", ""},
      // References are decoded once, as a browser shows them: numeric ones
      // and every named one of HTML.
      {"<title>&amp;amp;amp;</title>", "&amp;amp;\n"},
      {"<title>&amp;lt;x&amp;gt;</title>", "&lt;x&gt;\n"},
      {"<title>&quot;&amp</title>", "\"&\n"},
      {"<title>Contents &#8212; Python</title>", "Contents \xe2\x80\x94 Python\n"},
      {"<title>&#x2014;&#X2014</title>", "\xe2\x80\x94\xe2\x80\x94\n"},
      {"<title>caf&eacute; &hellip; &notin; &notit;</title>",
       "caf\xc3\xa9 \xe2\x80\xa6 \xe2\x88\x89 \xc2\xacit;\n"},
      {"<title>&#150;&#0;&#1114112;</title>", "\xe2\x80\x93\xef\xbf\xbd\xef\xbf\xbd\n"},
      {"<title>&unknown; &# &#x;</title>", "&unknown; &# &#x;\n"},
      {"<x<title>y</title>", "y\n"},
  };
  for (const Case &c : cases) {
    vt.parseTitle(c.in);
    EXPECT_EQ(str(vt.parsed), c.title) << c.in;
  }
  vt.parseTitle(nullptr);
  EXPECT_EQ(str(vt.parsed), "");
}

TEST(VTanalysisHeaderTest, MetaFields) {
  VT vt(nullptr);
  struct Case {
    const char *in;
    const char *name;
    const char *value;
  };
  const Case cases[] = {
      {"<meta name=\"Author\" content=\"Kim Lee\">", "author", "Kim Lee\n"},
      {"<META NAME=authors CONTENT=kim>", "author", "kim\n"},  // longer names match too
      {"<meta name=\"keywords\" content=\"a\"><meta name=\"author\" content=\"b\">", "author",
       "b\n"},
      {"<meta content=\"kim\" name=\"author\">", "author", ""},  // CONTENT first: not recognised
      {"<meta name=\"author\"><meta name=x content=\"later\">", "author", "later\n"},
      {"<meta name=\"author\" content=\"\">", "author", ""},
      {"<meta name=\"author\" content=\"kim\"", "author", ""},  // no tag end
      {"<meta name=\"other\" content=\"kim\">", "author", ""},
      // Blanks and quotes on both sides of the content are not part of it.
      {"< meta\nname =\t\"author\" content = \" kim lee \" >", "author", "kim lee\n"},
  };
  for (const Case &c : cases) {
    vt.parseMeta(c.in, c.name);
    EXPECT_EQ(str(vt.parsed), c.value) << c.in;
  }
  vt.parseMeta("<meta name=a content=b>", "");
  EXPECT_EQ(str(vt.parsed), "");
}

TEST(VTanalysisHeaderTest, ParsePattern) {
  VT vt(nullptr);
  const char *text = "a.html bba.html axhtml";
  vt.parsePattern(text, "a.html");
  ASSERT_EQ(vt.markers.length(), 1u);  // unique: the first match only
  EXPECT_STREQ(vt.markers[0]->data, "a.html");
  EXPECT_EQ(vt.markers[0]->start, 0u);
  EXPECT_EQ(vt.markers[0]->length, 6u);
  vt.parsePattern(text, "a.html");  // already there: nothing more
  EXPECT_EQ(vt.markers.length(), 1u);
  vt.markers.removeMarkers();

  vt.uniqueMarkers = 0;
  vt.parsePattern(text, "a.html");  // "." matches any character
  ASSERT_EQ(vt.markers.length(), 3u);
  EXPECT_EQ(vt.markers[1]->start, 9u);
  EXPECT_EQ(vt.markers[2]->start, 16u);
  vt.markers.removeMarkers();
  vt.parsePattern(text, "z*");  // an empty match stops the search
  vt.parsePattern(text, "[a");  // does not compile: never matches
  EXPECT_EQ(vt.markers.length(), 0u);
  vt.uniqueMarkers = 1;
}

TEST(VTanalysisHeaderTest, ParseEtc) {
  VT vt(nullptr);
  const char *a = "<[ \t\n]*[Aa][ \t\n]*";
  const char *href = "[ \t\n]*[Hh][Rr][Ee][Ff][ \t\n]*=[ \t\n\"]*";
  const char *text = "<a href=\"x.html\">1</a> <A HREF=x.html>2</A> <a href=\"\">3</a>";
  vt.parseEtc(text, nullptr, a, href, "# \t\n\">");
  ASSERT_EQ(vt.markers.length(), 1u);  // one marker per target while unique
  EXPECT_STREQ(vt.markers[0]->data, "x.html");
  EXPECT_EQ(vt.markers[0]->start, 9u);
  EXPECT_EQ(vt.markers[0]->length, 6u);
  vt.markers.removeMarkers();

  vt.uniqueMarkers = 0;
  vt.parseEtc(text, nullptr, a, href, "# \t\n\">");
  ASSERT_EQ(vt.markers.length(), 2u);  // the empty quoted value gives none
  EXPECT_EQ(vt.markers[1]->start, 31u);
  vt.markers.removeMarkers();
  vt.uniqueMarkers = 1;

  // The folder goes in front of relative values only.
  vt.parseEtc("<img src=p.gif><img src=/q.gif><img src=http://h/r.gif>", "/d/",
              "<[ \t\n]*[Ii][Mm][Gg][ \t\n]*", "[ \n\t]*[Ss][Rr][Cc][ \t\n]*=[ \t\n\"]*",
              "# \t\n\">");
  ASSERT_EQ(vt.markers.length(), 3u);
  EXPECT_STREQ(vt.markers[0]->data, "/d/p.gif");
  EXPECT_EQ(vt.markers[0]->length, 5u);  // the characters in the text
  EXPECT_STREQ(vt.markers[1]->data, "/q.gif");
  EXPECT_STREQ(vt.markers[2]->data, "http://h/r.gif");
  vt.markers.removeMarkers();

  // An anchor without any attribute after it gives no link: its own text
  // ("name=") was once recorded as one.  An attribute of a later tag still
  // counts, as the search is not confined to the tag.
  vt.parseEtc("<a name=\"top\">Top</a><img src=a.gif>", nullptr, a, href, "# \t\n\">");
  EXPECT_EQ(vt.markers.length(), 0u);
  vt.parseEtc("<a name=\"top\">Top</a> <a href=\"b.html\">b</a>", nullptr, a, href, "# \t\n\">");
  ASSERT_EQ(vt.markers.length(), 1u);
  EXPECT_STREQ(vt.markers[0]->data, "b.html");
  vt.markers.removeMarkers();

  // A value that runs to the end of the text without a delimiter is none.
  vt.parseEtc("<a href=x.html", nullptr, a, href, "# \t\n\">");
  EXPECT_EQ(vt.markers.length(), 0u);
  vt.parseEtc(nullptr, nullptr, a, href, "#");
  vt.parseEtc(text, nullptr, a, href, "");
  EXPECT_EQ(vt.markers.length(), 0u);
}

TEST(VTanalysisHeaderTest, HugeTextsStayLinear) {
  // Many tags without any attribute, long attribute values, long runs of
  // blanks: each would make a scanner that searches again from every tag
  // to the end of the text take hours.
  VT vt(nullptr);
  std::string tags;
  for (int i = 0; i < 200000; i++) tags += "<a url ";
  vt.parseEtc(tags.c_str(), nullptr, "<[ \t\n]*[Aa][ \t\n]*",
              "[ \t\n]*[Hh][Rr][Ee][Ff][ \t\n]*=[ \t\n\"]*", "# \t\n\">");
  vt.parseEtc(tags.c_str(), nullptr, "[Uu][Rr][Ll][\t\n ]*", "\"", "\"# \t\n");
  EXPECT_EQ(vt.markers.length(), 0u);  // no attribute anywhere: no value
  std::string values;
  for (int i = 0; i < 100000; i++) values += "<ahref=v" + std::to_string(i) + "<ahref=";
  vt.uniqueMarkers = 0;
  vt.parseEtc(values.c_str(), nullptr, "<[ \t\n]*[Aa][ \t\n]*",
              "[ \t\n]*[Hh][Rr][Ee][Ff][ \t\n]*=[ \t\n\"]*", "# \t\n\">");
  EXPECT_EQ(vt.markers.length(), 0u);  // no delimiter anywhere: no value
  vt.uniqueMarkers = 1;
  std::string blanks = "<title>" + std::string(5000000, ' ') + "x";
  vt.parseTitle(blanks.c_str());
  vt.parseMeta(blanks.c_str(), "author");
  std::string heads;
  for (int i = 0; i < 100000; i++) heads += "<!--#exec cmd=";
  EXPECT_EQ(runExec(vt, heads), "");
  std::string opens(3000000, '<');
  EXPECT_EQ(runComments(vt, opens + "<!--"), opens + "<!--");
}

}  // namespace
