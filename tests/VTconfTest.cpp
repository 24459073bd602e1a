// Tests of VTconf: reading and writing ".vantora/vt.cfg", the directories
// derived from it, the list settings, hostile files, and the processing
// filters.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestFiles.h"
#include "VTconf.h"
#include "VTspawn.h"

namespace {

std::vector<std::string> entries(const RyStrArray &list) {
  std::vector<std::string> v;
  for (unsigned int i = 0; i < list.length(); ++i) v.push_back(list[i].data);
  return v;
}

// A string literal with every byte, NUL bytes included.
#define BYTES(s) std::string(s, sizeof(s) - 1)

const char kComments[] = "#\n# Vantora Configuration File\n#\n";

// A site directory with ".vantora/vt.cfg" holding `text`, and VT_DOC_ROOT
// out of the environment.
class VTconfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("VT_DOC_ROOT");
    control_ = dir_.file(".vantora");
    cfg_ = control_ + "/vt.cfg";
    ASSERT_EQ(0, mkdir(control_.c_str(), 0755));
  }
  void TearDown() override { unsetenv("VT_DOC_ROOT"); }

  TempDir dir_;
  std::string control_;
  std::string cfg_;
};

TEST_F(VTconfTest, CommentsOnlyKeepDefaults) {
  writeFile(cfg_, kComments);
  VTconf conf(cfg_.c_str());
  EXPECT_STREQ("VTconf", conf.className());
  EXPECT_EQ(cfg_, conf.cfgPath.data);
  EXPECT_EQ(control_, conf.cfgDir.data);
  EXPECT_EQ(dir_.path(), conf.siteDir.data);
  // No VT_DOC_ROOT and no path in ServerName: the site directory.
  EXPECT_EQ(dir_.path(), conf.docRoot.data);
  EXPECT_STREQ("", conf.version.data);
  EXPECT_STREQ("", conf.serverName.data);
  EXPECT_EQ(1, conf.siteUseVCS);
  EXPECT_EQ(1, conf.badVersion);
  EXPECT_EQ(0u, conf.homePgList.length());
  EXPECT_STREQ("", conf.homePgs());
  EXPECT_STREQ("", conf.excludeDirs());
  EXPECT_EQ(0, conf.init(cfg_.c_str()));
}

TEST_F(VTconfTest, Lines) {
  struct Case {
    const char *line;
    const char *serverName;  // expected serverName after the line
    const char *version;
    int siteUseVCS;
  } cases[] = {
      {"ServerName www.example.org", "www.example.org", "", 1},
      {"ServerName     spaced.org", "spaced.org", "", 1},
      {"ServerName trailing.org  ", "trailing.org  ", "", 1},
      {"ServerName two words here", "two words here", "", 1},
      {"ServerName tab\there", "tab\there", "", 1},  // kept as the file holds it
      {"serverName lower.org", "", "", 1},           // keys are case-sensitive
      {"ServerName", "", "", 1},                     // no value
      {"ServerName ", "", "", 1},                    // no value
      {" ServerName lead.org", "", "", 1},           // no key
      {"Unknown value", "", "", 1},                  // unknown key ignored
      {"ServerNameX x.org", "", "", 1},
      {"Version 1.1", "", "1.1", 1},
      {"SiteUseVCS 0", "", "", 0},
      {"SiteUseVCS 12abc", "", "", 12},
      {"SiteUseVCS -3", "", "", -3},
      {"SiteUseVCS never", "", "", 0},  // no digits
  };
  for (const Case &c : cases) {
    VTconf conf(nullptr);
    conf.determineParm(RyStr(c.line));
    EXPECT_STREQ(c.serverName, conf.serverName.data) << c.line;
    EXPECT_STREQ(c.version, conf.version.data) << c.line;
    EXPECT_EQ(c.siteUseVCS, conf.siteUseVCS) << c.line;
  }
}

TEST_F(VTconfTest, Lists) {
  VTconf conf(nullptr);
  conf.determineParm(RyStr("HomePgs index.html, /b.html;index.html"));
  EXPECT_EQ((std::vector<std::string>{"/index.html", "/b.html"}), entries(conf.homePgList));
  EXPECT_STREQ("/index.html;/b.html;", conf.homePgs());
  // A list line without a value leaves the list alone.
  conf.determineParm(RyStr("HomePgs "));
  EXPECT_STREQ("/index.html;/b.html;", conf.homePgs());
  // A later line replaces the whole list.
  conf.determineParm(RyStr("HomePgs ::a.html;;;, :b"));
  EXPECT_STREQ("/a.html;/b;", conf.homePgs());

  conf.setExcludeDirs("/tmp;*old*, /cgi-bin:/tmp");
  EXPECT_EQ((std::vector<std::string>{"/tmp", "*old*", "/cgi-bin"}), entries(conf.excludeDirList));
  EXPECT_STREQ("/tmp;*old*;/cgi-bin;", conf.excludeDirs());
  conf.setExcludeDirs(nullptr);
  EXPECT_STREQ("", conf.excludeDirs());
  conf.setHomePgs(";;, ");
  EXPECT_EQ(0u, conf.homePgList.length());
  // Duplicates are byte for byte: letter case makes a different entry.
  conf.setHomePgs("/a.html /A.html /a.html");
  EXPECT_STREQ("/a.html;/A.html;", conf.homePgs());
}

TEST_F(VTconfTest, ReadWholeFile) {
  writeFile(cfg_, std::string(kComments) +
                      "Version 1.1\n\n\nServerName www.example.org\nLogDir /var/log/site\n"
                      "HomePgs /index.html;/home.html;\nExcludeDirs /tmp;*old*;\n"
                      "SiteServerName admin.example.org\nSiteUseVCS 0\nServerName second.org\n");
  VTconf conf(cfg_.c_str());
  EXPECT_STREQ("1.1", conf.version.data);
  EXPECT_EQ(0, conf.badVersion);
  EXPECT_STREQ("second.org", conf.serverName.data);  // the later line wins
  EXPECT_STREQ("/var/log/site", conf.logDir.data);
  EXPECT_STREQ("/index.html;/home.html;", conf.homePgs());
  EXPECT_STREQ("/tmp;*old*;", conf.excludeDirs());
  EXPECT_STREQ("admin.example.org", conf.siteServerName.data);
  EXPECT_EQ(0, conf.siteUseVCS);
}

TEST_F(VTconfTest, DocumentRoot) {
  // A server name with a path needs VT_DOC_ROOT.
  writeFile(cfg_, std::string(kComments) + "ServerName host.org/~kim\n");
  {
    VTconf conf(nullptr);
    EXPECT_EQ(-1, conf.init(cfg_.c_str()));
    EXPECT_STREQ("", conf.docRoot.data);
    EXPECT_STREQ("host.org/~kim", conf.serverName.data);
    EXPECT_EQ(dir_.path(), conf.siteDir.data);
  }
  std::string root = dir_.file("htdocs");
  ASSERT_EQ(0, mkdir(root.c_str(), 0755));
  setenv("VT_DOC_ROOT", root.c_str(), 1);
  {
    VTconf conf(nullptr);
    EXPECT_EQ(root, conf.docRoot.data);
    EXPECT_EQ(0, conf.init(cfg_.c_str()));
    EXPECT_EQ(root, conf.docRoot.data);
  }
  // A document root that is not a directory.
  setenv("VT_DOC_ROOT", cfg_.c_str(), 1);
  {
    VTconf conf(nullptr);
    EXPECT_EQ(-1, conf.init(cfg_.c_str()));
  }
  unsetenv("VT_DOC_ROOT");
  // Unreadable or missing files and empty names; the directories are set
  // all the same.
  VTconf conf(nullptr);
  EXPECT_EQ(-1, conf.init(nullptr));
  EXPECT_EQ(-1, conf.init(""));
  EXPECT_EQ(-1, conf.init((control_ + "/missing.cfg").c_str()));
  EXPECT_EQ(control_, conf.cfgDir.data);
  EXPECT_EQ(dir_.path(), conf.siteDir.data);
}

TEST_F(VTconfTest, SaveExactText) {
  VTconf conf(nullptr);
  conf.cfgPath = cfg_.c_str();
  conf.version = "1.1";
  conf.serverName = "www.example.org";
  conf.setHomePgs("/index.html /b.html");
  conf.setExcludeDirs("*old*");
  conf.siteUseVCS = -2;
  ASSERT_EQ(0, conf.save());
  EXPECT_EQ(std::string(kComments) +
                "Version 1.1\nServerName www.example.org\nLogDir \nHomePgs /index.html;/b.html;\n"
                "ExcludeDirs *old*;\nSiteServerName \nSiteUseVCS -2\n",
            readFile(cfg_));
  EXPECT_EQ(control_, conf.cfgDir.data);
  EXPECT_EQ(dir_.path(), conf.siteDir.data);

  // Reading it back gives the same settings; the empty values leave the
  // defaults in place.
  VTconf back(cfg_.c_str());
  EXPECT_STREQ("1.1", back.version.data);
  EXPECT_STREQ("www.example.org", back.serverName.data);
  EXPECT_STREQ("", back.logDir.data);
  EXPECT_STREQ("/index.html;/b.html;", back.homePgs());
  EXPECT_STREQ("*old*;", back.excludeDirs());
  EXPECT_STREQ("", back.siteServerName.data);
  EXPECT_EQ(-2, back.siteUseVCS);
  std::string first = readFile(cfg_);
  ASSERT_EQ(0, back.save());
  EXPECT_EQ(first, readFile(cfg_));

  // A site that never had a version.
  VTconf bare(nullptr);
  bare.cfgPath = cfg_.c_str();
  ASSERT_EQ(0, bare.save());
  EXPECT_EQ(
      std::string(kComments) +
          "Version \nServerName \nLogDir \nHomePgs \nExcludeDirs \nSiteServerName \nSiteUseVCS 1\n",
      readFile(cfg_));
}

// LinkPages: only a page size Berkeley DB takes is kept; a file without
// the line (1,024) is written back without it.
TEST_F(VTconfTest, LinkPages) {
  struct Case {
    const char *line;
    unsigned int pages;
  } cases[] = {{"LinkPages 8192", 8192},      {"LinkPages 512", 512},    {"LinkPages 65536", 65536},
               {"LinkPages 1024", 1024},      {"LinkPages 3000", 1024},  {"LinkPages 256", 1024},
               {"LinkPages 131072", 1024},    {"LinkPages 8192x", 1024}, {"LinkPages -8192", 1024},
               {"LinkPages 4294975488", 1024}};
  for (const Case &c : cases) {
    VTconf conf(nullptr);
    conf.determineParm(RyStr(c.line));
    EXPECT_EQ(c.pages, conf.linkPages) << c.line;
  }
  VTconf conf(nullptr);
  conf.cfgPath = cfg_.c_str();
  conf.version = "1.1";
  conf.linkPages = 8192;
  ASSERT_EQ(0, conf.save());
  EXPECT_NE(std::string::npos, readFile(cfg_).find("\nSiteUseVCS 1\nLinkPages 8192\n"));
  VTconf back(cfg_.c_str());
  EXPECT_EQ(8192u, back.linkPages);
  back.linkPages = 1024;
  ASSERT_EQ(0, back.save());
  EXPECT_EQ(std::string::npos, readFile(cfg_).find("LinkPages"));
}

TEST_F(VTconfTest, SavePermissions) {
  VTconf conf(nullptr);
  conf.cfgPath = cfg_.c_str();
  mode_t old = umask(077);
  ASSERT_EQ(0, conf.save());
  struct stat st;
  ASSERT_EQ(0, stat(cfg_.c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);
  // An existing file keeps its permissions.
  ASSERT_EQ(0, chmod(cfg_.c_str(), 0600));
  conf.serverName = "changed.org";
  ASSERT_EQ(0, conf.save());
  ASSERT_EQ(0, stat(cfg_.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_NE(std::string::npos, readFile(cfg_).find("ServerName changed.org\n"));
  umask(old);
  // No temporary file is left beside it.
  std::string listing;
  VTspawnCapture({"/bin/ls", "-A", control_}, &listing);
  EXPECT_EQ("vt.cfg\n", listing);
}

// The directories of a missing control directory are made with exactly the
// names given, whatever characters they hold.
TEST_F(VTconfTest, SaveMakesMissingDirectories) {
  const char *names[] = {"plain", "with blank", "quote'here",  "dq\"x",     "$(touch pwned)",
                         "-rf",   "semi;colon", "back\\slash", "new\nline", "*"};
  for (const char *name : names) {
    std::string site = dir_.file(name);
    std::string cfg = site + "/.vantora/vt.cfg";
    VTconf conf(nullptr);
    conf.cfgPath = cfg.c_str();
    conf.serverName = "s.org";
    EXPECT_EQ(0, conf.save()) << name;
    struct stat st;
    ASSERT_EQ(0, stat(cfg.c_str(), &st)) << name;
    EXPECT_EQ(0644u, st.st_mode & 0777) << name;
    EXPECT_EQ(site + "/.vantora", conf.cfgDir.data) << name;
    VTconf back(cfg.c_str());
    EXPECT_STREQ("s.org", back.serverName.data) << name;
  }
  EXPECT_NE(0, access("pwned", F_OK));
  EXPECT_NE(0, access(dir_.file("pwned").c_str(), F_OK));

  // A directory that cannot be made: a file is in the way.
  writeFile(dir_.file("afile"), "x");
  VTconf conf(nullptr);
  conf.cfgPath = dir_.file("afile/.vantora/vt.cfg").c_str();
  EXPECT_EQ(-1, conf.save());
  VTconf none(nullptr);
  EXPECT_EQ(-1, none.save());  // no file name at all
}

// Hostile files are read without a crash.
TEST_F(VTconfTest, BadInput) {
  std::string hundredThousand;
  for (int i = 0; i < 100000; ++i) hundredThousand += "ServerName host" + std::to_string(i) + "\n";
  std::string megaLine = "HomePgs ";
  for (int i = 0; megaLine.size() < 1000000; ++i)
    megaLine += "/p" + std::to_string(i % 5000) + ".html;";
  std::string megaValue = "ServerName " + std::string(1 << 20, 'h');

  struct Case {
    const char *name;
    std::string text;
    const char *serverName;
  } cases[] = {
      // A value is kept as the file holds it, carriage returns included.
      {"carriage returns", "Version 1.1\r\nServerName cr.org\r\n\r\n", "cr.org\r"},
      {"lone carriage returns", "ServerName a.org\rLogDir x\r", "a.org\rLogDir x\r"},
      {"carriage return on one line", "ServerName a.org\nServerName b.org\r\n", "b.org\r"},
      {"NUL in a value", BYTES("ServerName nul\0tail.org\nLogDir l\n"), "nul"},
      {"NUL at a line start", BYTES("\0ServerName x.org\nServerName y.org\n"), "y.org"},
      {"only NUL bytes", std::string(5000, '\0'), ""},
      {"100,000 lines", hundredThousand, "host99999"},
      {"1 MB line of list entries", megaLine + "\nServerName after.org\n", "after.org"},
      {"no final newline", "ServerName end.org", "end.org"},
      {"only newlines", std::string(10000, '\n'), ""},
  };
  for (const Case &c : cases) {
    writeFile(cfg_, c.text);
    VTconf conf(cfg_.c_str());
    EXPECT_STREQ(c.serverName, conf.serverName.data) << c.name;
  }
  writeFile(cfg_, megaLine);
  {
    VTconf conf(cfg_.c_str());
    EXPECT_EQ(5000u, conf.homePgList.length());
  }
  writeFile(cfg_, megaValue);
  {
    VTconf conf(cfg_.c_str());
    EXPECT_EQ(1u << 20, conf.serverName.length());
  }
  // A directory in place of the file.
  VTconf dirConf(control_.c_str());
  EXPECT_STREQ("", dirConf.serverName.data);
}

TEST_F(VTconfTest, ControlCharactersAreRefusedEverywhere) {
  // A server name holding a line feed wrote extra lines into vt.cfg and so
  // set other settings (also with a carriage return).
  struct Case {
    const char *value;
    int ok;
  } cases[] = {
      {"www.example.com", 1},
      {"host/~joe", 1},
      {"two words", 1},
      {"", 1},
      {"\xc3\xa9t\xc3\xa9.example", 1},  // UTF-8 is not a control character
      {"x\nServerName evil.example", 0},
      {"x\rHomePgs /evil.html", 0},
      {"tab\there", 0},
      {"\x1b[31m", 0},
      {"del\x7f", 0},
      {"\n", 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.ok, VTconf::bOkSetting(c.value)) << c.value;
    if (c.ok) continue;
    // save() writes nothing while any setting holds one.
    writeFile(cfg_, std::string(kComments) + "ServerName good.example\n");
    VTconf conf(cfg_.c_str());
    conf.serverName = c.value;
    EXPECT_EQ(-1, conf.save()) << c.value;
    conf.serverName = "good.example";
    conf.setHomePgs((std::string("/a.html;") + c.value).c_str());
    EXPECT_EQ(-1, conf.save()) << c.value;
    VTconf again(cfg_.c_str());
    EXPECT_STREQ("good.example", again.serverName.data) << c.value;
    EXPECT_EQ(0u, again.homePgList.length()) << c.value;
  }
  EXPECT_EQ(1, VTconf::bOkSetting(nullptr));
}

TEST_F(VTconfTest, NoRegularFileIsRead) {
  // A FIFO or a link to /dev/zero as vt.cfg kept every command waiting.
  alarm(30);
  ASSERT_EQ(0, mkfifo(cfg_.c_str(), 0644));
  {
    VTconf conf(cfg_.c_str());
    EXPECT_EQ(-1, conf.init(cfg_.c_str()));
    EXPECT_STREQ("", conf.serverName.data);
  }
  ASSERT_EQ(0, unlink(cfg_.c_str()));
  ASSERT_EQ(0, symlink("/dev/zero", cfg_.c_str()));
  {
    VTconf conf(cfg_.c_str());
    EXPECT_EQ(-1, conf.init(cfg_.c_str()));
  }
  alarm(0);
}

TEST(VTconfFilterTest, OkToProcess) {
  VTconf conf(nullptr);
  conf.docRoot = "/www";
  struct Case {
    const char *patterns;
    const char *path;
    int ok;
  } cases[] = {
      {"", "/www/a/RCS/b.html", 0},
      {"", "/www/.vantora/vt.cfg", 0},
      {"", "/elsewhere/x/.vantora/y", 0},
      {"", "/www/a.html", 1},
      {"", "/www", 1},   // the root itself
      {"/x", "/ww", 1},  // shorter than the root
      {"/tmp", "/www/tmp/x.html", 0},
      {"/tmp", "/www/tmpfile.html", 0},
      {"/tmp", "/www/a/tmp/x.html", 1},
      {"/tmp*", "/www/tmpfile.html", 0},
      {"/tmp", "/www/tm", 1},  // relative path shorter than the pattern
      {"/cgi-bin", "/www/cgi-bin2/x.html", 0},
      {"*old*", "/www/a/bold/x.html", 0},
      {"*old", "/www/x.older", 0},
      {"*old*", "/www/a/new.html", 1},
      {"*OLD*", "/www/a/old.html", 1},  // case-sensitive
      {"*", "/www/a.html", 1},
      {"**", "/www/a.html", 1},
      {"a", "/www/a.html", 1},    // one character: never
      {"/a*b", "/www/a*b/x", 0},  // an inner "*" is an ordinary character
      {"/a*b", "/www/axb/x", 1},
      {"/none;*old*", "/www/old.html", 0},
  };
  for (const Case &c : cases) {
    conf.setExcludeDirs(c.patterns);
    EXPECT_EQ(c.ok, conf.bOkToProcess(c.path))
        << "patterns \"" << c.patterns << "\" path " << c.path;
  }
  // The relative part is cut by length: a root written with "/" at the end
  // leaves the relative path without its leading "/".
  conf.docRoot = "/www/";
  conf.setExcludeDirs("/tmp");
  EXPECT_EQ(1, conf.bOkToProcess("/www/tmp/x.html"));
  conf.setExcludeDirs("tmp");
  EXPECT_EQ(0, conf.bOkToProcess("/www/tmp/x.html"));
}

TEST(VTconfFilterTest, OkMimeVCS) {
  VTconf conf(nullptr);
  struct Case {
    const char *type;
    int ok;
  } cases[] = {{"html", 1},       {"vrml", 1},  {"text/plain", 1},  {"text/html", 1},
               {"x-imagemap", 1}, {"text", 0},  {"image/gif", 0},   {"HTML", 0},
               {"", 0},           {nullptr, 0}, {"application", 0}, {"other", 0}};
  for (const Case &c : cases)
    EXPECT_EQ(c.ok, conf.bOkMimeVCS(c.type)) << (c.type ? c.type : "(null)");
}

}  // namespace
