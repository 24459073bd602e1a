// Tests of the site object's validation and queries: the link check, the
// checker runs (with stub checkers written by the tests), header fields,
// the tree and list listings and the link view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "TempSite.h"
#include "VT.h"
#include "VTcheckers.h"

namespace {

std::string take(char *s) {
  std::string r = s ? s : "";
  free(s);
  return r;
}

// Points a checker variable at a stub for the life of the object.
class Checker {
 public:
  Checker(const char *var, const std::string &path) : var_(var) {
    const char *old = getenv(var);
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv(var, path.c_str(), 1);
  }
  ~Checker() {
    if (had_)
      setenv(var_, old_.c_str(), 1);
    else
      unsetenv(var_);
  }

 private:
  const char *var_;
  bool had_;
  std::string old_;
};

// A recorded site with pages whose links all exist, one broken page, a VRML
// world, and stub checkers in a directory of their own.
struct Site {
  TempSite site;
  std::unique_ptr<VT> vt;
  std::string bin;
  Site() {
    site.write("/index.html",
               "<html><title>Home</title><a href=\"a.html\">a</a> <img src=\"/pic.gif\"></html>\n");
    site.write("/a.html", "<title>A</title><a href=\"/index.html\">home</a>\n");
    site.write("/broken.html",
               "<a href=\"/a.html\">a</a><a href=\"/nope.html\">x</a>"
               "<a href=\"gone/x.html\">y</a>\n");
    site.write("/pic.gif", "GIF89a");
    site.write("/w.wrl", "#VRML V2.0 utf8\n");
    site.record();
    vt = site.open();
    bin = site.root() + "/.vantora/bin";
    // The HTML checker: prints its working directory, each argument on a
    // line of its own, a line the report drops and a two-character line.
    writeScript(bin + "/lint",
                "#!/bin/sh\npwd\nfor a in \"$@\"; do echo \"arg:$a\"; done\n"
                "echo 'warning: \"CRV_hidden'\necho 'ok'\n");
    writeScript(bin + "/vlint", "#!/bin/sh\necho \"vrml:$1\"\n");
    // The spelling checker: echoes the text it was given.
    writeScript(bin + "/spell", "#!/bin/sh\ncat\n");
  }
};

TEST(VTquery, OperationsRefuseOnASiteThatIsNotOpen) {
  TempSite site;
  VT vt(site.root().c_str());
  char *text = nullptr;
  EXPECT_EQ(-1, vt.validate("/a.html", &text, 0));
  EXPECT_EQ(-1, vt.search("/a.html", 110));
  EXPECT_EQ(-1, vt.getMeta("/a.html", &text, 110));
  EXPECT_EQ(-1, vt.getTree(&text, nullptr));
  EXPECT_EQ(-1, vt.getList(&text, nullptr));
  EXPECT_EQ(-1, vt.getHyperTree(&text, nullptr));
  EXPECT_EQ(-1, vt.getTree(stdout, nullptr));
  EXPECT_EQ(VT_ENOSITE, vt.VTerrno(nullptr));
  EXPECT_EQ(nullptr, text);
}

TEST(VTquery, LinkCheck) {
  Site s;
  char *report = nullptr;
  EXPECT_EQ(0, s.vt->validate("/index.html", &report, 0));
  EXPECT_EQ(nullptr, report);
  EXPECT_EQ(nullptr, s.vt->statusMsg);
  EXPECT_EQ(0, s.vt->VTerrno(nullptr));

  EXPECT_EQ(-1, s.vt->validate("/broken.html", &report, 0));
  EXPECT_EQ(VT_EBROKENLINKS, s.vt->VTerrno(nullptr));
  char *msg = nullptr;
  s.vt->VTerrno(&msg);
  EXPECT_EQ("/nope.html;/gone/x.html;", take(msg));

  EXPECT_EQ(-1, s.vt->validate("/missing.html", &report, 0));
  EXPECT_EQ(VT_ENOTFOUND, s.vt->VTerrno(nullptr));

  // A document without links has nothing to check.
  EXPECT_EQ(0, s.vt->validate("/pic.gif", &report, 0));
  EXPECT_EQ(0, s.vt->VTerrno(nullptr));
}

// A link store that cannot be read is reported, not taken for a document
// whose links are all good.
TEST(VTquery, LinkCheckWithoutALinkStore) {
  Site s;
  s.vt.reset();
  ASSERT_EQ(0, unlink((s.site.root() + "/.vantora/vtdb.lk").c_str()));
  s.vt = s.site.open();
  ASSERT_EQ(0, s.vt->status);
  char *report = nullptr;
  EXPECT_EQ(-1, s.vt->validate("/broken.html", &report, 0));
  EXPECT_EQ(VT_EDBMISSING, s.vt->VTerrno(nullptr));
  EXPECT_EQ(nullptr, report);
}

TEST(VTquery, CheckerReportHasOneSectionPerFile) {
  Site s;
  Checker lint("VT_WEBLINT", s.bin + "/lint");
  Checker vlint("VT_VRMLLINT", s.bin + "/vlint");
  char *report = nullptr;
  ASSERT_EQ(0, s.vt->validate(" index.html  a.html w.wrl", &report, 2));
  const std::string opts = "arg:-x\narg:Netscape,Java,netscape,java\n";
  EXPECT_EQ("**index.html\n" + s.site.root() + "\n" + opts +
                "arg:index.html\nok\n\n"
                "**a.html\n" +
                s.site.root() + "\n" + opts +
                "arg:a.html\nok\n\n"
                "**w.wrl\nvrml:w.wrl\n\n",
            take(report));
}

TEST(VTquery, FileNamesReachTheCheckerUnchanged) {
  Site s;
  Checker lint("VT_WEBLINT", s.bin + "/lint");
  const std::string name = "q'\";$(touch${IFS}pwned)`id`|&.html";
  s.site.write("/" + name, "x\n");
  char *report = nullptr;
  ASSERT_EQ(0, s.vt->validate(name.c_str(), &report, 2));
  EXPECT_NE(std::string::npos, take(report).find("\narg:" + name + "\n"));
  EXPECT_FALSE(s.site.exists("/pwned"));
}

TEST(VTquery, ANameBeginningWithADashIsNotTakenForAnOption) {
  // A document named "-x.html" reached the HTML checker as the option -x.
  Site s;
  Checker lint("VT_WEBLINT", s.bin + "/lint");
  s.site.write("/-x.html", "x\n");
  char *report = nullptr;
  ASSERT_EQ(0, s.vt->validate("-x.html", &report, 2));
  EXPECT_NE(std::string::npos, take(report).find("\narg:./-x.html\n"));
}

TEST(VTquery, SpellingSectionHasTheTextWithoutTags) {
  Site s;
  Checker spell("VT_SPELL", s.bin + "/spell");
  s.site.write("/sp.html", "<p>Helo <b>wrld</b></p>\n<a\nhref=x>link</a>\nx\n");
  char *report = nullptr;
  ASSERT_EQ(0, s.vt->validate("sp.html", &report, 3));
  // A tag that spans lines is not one (the edit works line by line); the
  // line "x" is too short to be reported.
  EXPECT_EQ("**sp.html\n[[SP]]\nHelo wrld\n<a\nhref=x>link\n\n", take(report));

  // Spelling skips VRML worlds altogether.
  ASSERT_EQ(0, s.vt->validate("w.wrl", &report, 3));
  EXPECT_EQ(nullptr, report);
}

TEST(VTquery, MissingCheckers) {
  Site s;
  const std::string none = s.bin + "/absent";
  char *report = nullptr;
  {
    Checker spell("VT_SPELL", none);
    Checker lint("VT_WEBLINT", s.bin + "/lint");
    EXPECT_EQ(-1, s.vt->validate("a.html", &report, 3)) << "spelling only, no speller";
    EXPECT_EQ(VT_ENOTFOUND, s.vt->VTerrno(nullptr));
    ASSERT_EQ(0, s.vt->validate("a.html", &report, 4)) << "both: the HTML check alone runs";
    std::string r = take(report);
    EXPECT_NE(std::string::npos, r.find("arg:a.html")) << r;
    EXPECT_EQ(std::string::npos, r.find("[[SP]]")) << r;
  }
  {
    Checker lint("VT_WEBLINT", none);
    EXPECT_EQ(-1, s.vt->validate("a.html", &report, 2));
    EXPECT_EQ(VT_ENOTFOUND, s.vt->VTerrno(nullptr));
  }
  {
    // No VRML checker: worlds get no section.
    Checker lint("VT_WEBLINT", s.bin + "/lint");
    Checker vlint("VT_VRMLLINT", none);
    ASSERT_EQ(0, s.vt->validate("w.wrl", &report, 2));
    EXPECT_EQ(nullptr, report);
  }
  {
    // Without the variable only the library's own places count: a weblint
    // elsewhere on the host (Debian's /usr/bin/weblint) is not run.
    const char *old = getenv("VT_WEBLINT");
    std::string saved = old ? old : "";
    unsetenv("VT_WEBLINT");
    bool own = access("/usr/local/bin/weblint", X_OK) == 0 ||
               access("/usr/vantora/bin/weblint", X_OK) == 0;
    if (!own) {
      EXPECT_EQ("", VTcheckerPath("html"));
      EXPECT_EQ(-1, s.vt->validate("a.html", &report, 2));
      EXPECT_EQ(VT_ENOTFOUND, s.vt->VTerrno(nullptr));
      EXPECT_EQ(nullptr, report);
      // A client that asks for the host's weblint gets it through the variable.
      bool debian = access("/usr/bin/weblint", X_OK) == 0;
      EXPECT_EQ(debian ? 1 : 0, VTuseHostWeblint());
      if (debian) {
        EXPECT_STREQ("/usr/bin/weblint", getenv("VT_WEBLINT"));
      }
      EXPECT_EQ(0, VTuseHostWeblint()) << "a variable already set is kept";
      unsetenv("VT_WEBLINT");
    }
    if (old) setenv("VT_WEBLINT", saved.c_str(), 1);
  }
  EXPECT_EQ(0, s.vt->validate("a.html", &report, 1)) << "mode 1 runs nothing";
  EXPECT_EQ(nullptr, report);
}

TEST(VTquery, LongCheckerLinesAreCutInPieces) {
  Site s;
  writeScript(s.bin + "/long", "#!/bin/sh\nprintf '%2500s\\n' x\n");
  Checker lint("VT_WEBLINT", s.bin + "/long");
  char *report = nullptr;
  ASSERT_EQ(0, s.vt->validate("a.html", &report, 2));
  std::string r = take(report);
  std::string line(2499, ' ');
  line += "x\n";
  EXPECT_EQ("**a.html\n" + line + "\n", r);  // pieces 1023 + 1023 + 455 joined back
}

TEST(VTquery, HeaderFields) {
  Site s;
  char *value = nullptr;
  ASSERT_EQ(0, s.vt->getMeta("/a.html", &value, 110));
  EXPECT_EQ("/a.html", take(value));
  ASSERT_EQ(0, s.vt->getMeta("http://www.example.com/a.html", &value, 120));
  EXPECT_EQ("A", take(value));
  ASSERT_EQ(0, s.vt->getMeta("/a.html", &value, 330));
  std::string from = take(value);
  EXPECT_NE(std::string::npos, from.find("/index.html;")) << from;
  EXPECT_NE(std::string::npos, from.find("/broken.html;")) << from;

  EXPECT_EQ(-1, s.vt->getMeta("/nope.html", &value, 110));
  EXPECT_EQ(VT_ENOTFOUND, s.vt->VTerrno(nullptr));
  // Who links to a missing document is still known.
  ASSERT_EQ(0, s.vt->getMeta("/nope.html", &value, 330));
  EXPECT_EQ("f330:/broken.html;", take(value));
  EXPECT_EQ(-1, s.vt->getMeta("/pic.gif", &value, 120)) << "no title field";
  EXPECT_EQ(VT_ENOFIELD, s.vt->VTerrno(nullptr));

  EXPECT_EQ(0, s.vt->search("/a.html", 110));
  EXPECT_EQ(-1, s.vt->search("/A.html", 110));
  EXPECT_EQ(1, s.vt->search("HOME", 120));
}

TEST(VTquery, Listings) {
  Site s;
  char *text = nullptr;
  ASSERT_EQ(0, s.vt->getList(&text, "/b"));
  EXPECT_EQ("/broken.html\n", take(text));
  ASSERT_EQ(0, s.vt->getList(&text, "/zzz"));
  EXPECT_EQ(nullptr, text);
  ASSERT_EQ(0, s.vt->getTree(&text, "/a.html"));
  std::string tree = take(text);
  EXPECT_EQ(0u, tree.find("f000:\nf110:/a.html\n")) << tree;

  ASSERT_EQ(0, s.vt->getHyperTree(&text, nullptr));
  std::string view = take(text);
  EXPECT_EQ(0u, view.find("-1 http://www.example.com/ 0 host host statsbase\n"
                          "0 http://www.example.com/index.html 0 html main statsbase\n"))
      << view;

  // The stream forms write the same texts.
  for (int which = 0; which < 3; ++which) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    char *expect = nullptr;
    if (which == 0) {
      ASSERT_EQ(0, s.vt->getList(fp, nullptr));
      ASSERT_EQ(0, s.vt->getList(&expect, nullptr));
    } else if (which == 1) {
      ASSERT_EQ(0, s.vt->getTree(fp, nullptr));
      ASSERT_EQ(0, s.vt->getTree(&expect, nullptr));
    } else {
      ASSERT_EQ(0, s.vt->getHyperTree(fp, nullptr));
      ASSERT_EQ(0, s.vt->getHyperTree(&expect, nullptr));
    }
    fclose(fp);
    EXPECT_EQ(take(expect), std::string(buf, len)) << "listing " << which;
    free(buf);
  }
}

}  // namespace
