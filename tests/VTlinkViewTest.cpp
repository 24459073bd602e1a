// Tests of the link view: the node order of the main and orphan sections
// (checked against a literal, slow rendering of the construction rules on
// generated sites), the text format, the cache vtdb.lv (written, reused,
// invalidated, damaged), the pacing of the cache copy, the BSD checksum and
// the two entry points.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "VTdb.h"
#include "VTdbImpl.h"
#include "VTdbPriv.h"
#include "VTlinkView.h"
#include "VTspawn.h"
#include "VTstatus.h"

namespace {

const char kAddr[] = "http://www.example.com";

std::string readFile(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The rest of the stream `f`, which is closed.
std::string readAndClose(FILE *f) {
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

void writeFile(const std::string &name, const std::string &content) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << content;
}

// A site's records as the view reads them.
struct Site {
  std::set<std::string> docs;                // keys of the document store
  std::map<std::string, std::string> links;  // link store: key -> record
};

std::string docRecord(const std::string &path) {
  return "f000:\nf110:" + path + "\nf150:text/html\nf130:1\n";
}

// Stores `site` in `db`.
void store(VTdb &db, const Site &site) {
  for (const std::string &d : site.docs) ASSERT_EQ(0, db.VTadd(d.c_str(), docRecord(d).c_str(), 0));
  for (const auto &l : site.links) ASSERT_EQ(0, db.VTadd(l.first.c_str(), l.second.c_str(), 2));
}

// The construction rules of the view carried out literally: linear
// searches for the anchor and for directories, children inserted into the
// middle of an array.  Quadratic, and the reference for the fast builder.
class LiteralView {
 public:
  LiteralView(VTdb &db, const Site &site) : db_(db), site_(site) {}

  std::string build(const char *url, const char *siteAddr, const char *homeText) {
    const bool whole = url == nullptr || *url == '\0';
    std::vector<std::string> candidates;
    if (!whole) {
      candidates.push_back(url);
    } else if (homeText == nullptr || *homeText == '\0') {
      candidates = {"/index.html", "/home.html", "/welcome.html"};
    } else {
      std::string h = homeText, piece;
      std::stringstream ss(h);
      while (std::getline(ss, piece, ';'))
        if (!piece.empty()) candidates.push_back(piece);
    }
    std::string start;
    for (const std::string &c : candidates)
      if (site_.docs.count(c)) {
        start = c;
        break;
      }
    visited_.clear();
    nodes_.clear();
    kind_ = 0;
    visited_.insert(start);
    if (!start.empty()) {
      nodes_.push_back({start, 0, 0});
      walk(start, 0);
    }
    std::string out = "-1 " + std::string(siteAddr) + "/ 0 host host statsbase\n";
    out += output(siteAddr);
    nodes_.clear();
    if (!whole && !start.empty()) return out;

    kind_ = 1;
    std::vector<std::string> orphans, dirs;
    auto gather = [&](const std::string &key) {
      if (visited_.count(key)) return;
      orphans.push_back(key);
      size_t slash = key.rfind('/');
      if (slash == std::string::npos) return;
      std::string d = key.substr(0, slash + 1);
      while (d != "/" && std::find(dirs.begin(), dirs.end(), d) == dirs.end()) {
        dirs.push_back(d);
        std::string up = d.substr(0, d.size() - 1);
        size_t s = up.rfind('/');
        if (s == std::string::npos) break;
        d = up.substr(0, s + 1);
      }
    };
    for (const auto &l : site_.links) gather(l.first);
    for (const std::string &d : site_.docs) gather(d);
    if (!orphans.empty()) {
      std::sort(orphans.begin(), orphans.end());
      std::sort(dirs.begin(), dirs.end());
      nodes_.push_back({"/", 0, 1});
      for (const std::string &d : dirs)
        nodes_.push_back({d, static_cast<int>(std::count(d.begin(), d.end(), '/')) - 1, 1});
      std::vector<bool> handled(orphans.size());
      for (size_t i = 0; i < orphans.size(); ++i) {
        if (visited_.count(orphans[i])) continue;
        for (const std::string &c : candidates)
          if (orphans[i].find(c) != std::string::npos) {
            place(orphans[i]);
            handled[i] = true;
            break;
          }
      }
      for (size_t i = 0; i < orphans.size(); ++i)
        if (!handled[i] && !visited_.count(orphans[i])) place(orphans[i]);
    }
    return out + output(siteAddr);
  }

 private:
  struct Node {
    std::string path;
    int depth, kind;
  };

  bool hyper(const std::string &p) {
    const char *t = db_.VTgetMime(p.c_str());
    return t != nullptr && (strstr(t, "html") != nullptr || strstr(t, "vrml") != nullptr);
  }

  void place(const std::string &orphan) {
    int d = static_cast<int>(std::count(orphan.begin(), orphan.end(), '/'));
    if (addOrphan(orphan, d)) walk(orphan, d);
  }

  void walk(const std::string &page, int depth) {
    auto it = site_.links.find(page);
    if (page.empty() || it == site_.links.end() || it->second.empty()) return;
    const std::string record = it->second + "\n";
    int cd = depth + 1;
    int anchor = -1;
    if (!nodes_.empty() && nodes_.back().path == page) {
      anchor = -1;
    } else if (visited_.count(page)) {
      for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].path == page) {
          anchor = static_cast<int>(i);
          break;
        }
    }
    std::vector<std::string> expand;
    bool local = true;
    std::string piece;
    for (size_t i = 0; i <= record.size(); ++i) {
      if (i < record.size() && record[i] != ';' && record[i] != '\n') {
        piece += record[i];
        continue;
      }
      if (piece.empty()) continue;
      std::string p = piece;
      piece.clear();
      if (p == "f310:") {
        local = true;
        continue;
      }
      if (p == "f320:") {
        local = false;
        continue;
      }
      if (!local && p.size() >= 8 && strncasecmp(p.c_str(), "http://", 7) == 0) {
        size_t slash = p.find('/', 8);
        if (slash != std::string::npos) p.resize(slash);
        if (p.back() != '/') p += '/';
      }
      if (local && !visited_.count(p)) {
        if (hyper(p)) expand.push_back(p);
        visited_.insert(p);
      }
      if (anchor >= 0 && anchor != static_cast<int>(nodes_.size()) - 1) {
        nodes_.insert(nodes_.begin() + anchor + 1, Node{p, cd, kind_});
      } else {
        nodes_.push_back({p, cd, kind_});
        if (local && p == page) anchor = static_cast<int>(nodes_.size()) - 1;
      }
    }
    for (const std::string &e : expand) walk(e, cd);
  }

  bool addOrphan(const std::string &page, int depth) {
    size_t slash = page.rfind('/');
    std::string dir = slash == std::string::npos ? "/" : page.substr(0, slash + 1);
    int found = -1;
    for (size_t i = nodes_.size(); i-- > 0;)
      if (nodes_[i].path == dir) {
        found = static_cast<int>(i);
        break;
      }
    if (found < 0) {
      nodes_.push_back({dir, depth - 1, kind_});
      nodes_.push_back({page, depth, kind_});
    } else if (found == static_cast<int>(nodes_.size()) - 1) {
      nodes_.push_back({page, depth, kind_});
    } else {
      nodes_.insert(nodes_.begin() + found + 1, Node{page, depth, kind_});
    }
    visited_.insert(page);
    return hyper(page);
  }

  std::string output(const char *siteAddr) {
    std::string out;
    char line[4096];
    for (const Node &n : nodes_) {
      bool ext = n.path.find(':') != std::string::npos;
      const char *cls = ext                    ? "host"
                        : n.path.back() == '/' ? "html"
                                               : db_.VTgetHyperMime(db_.VTgetMime(n.path.c_str()));
      const char *kind = ext ? "external" : n.kind ? "orphan" : "main";
      snprintf(line, sizeof line, "%d %s%s 0 %s %s statsbase\n", n.depth, ext ? "" : siteAddr,
               n.path.c_str(), cls, kind);
      out += line;
    }
    return out;
  }

  VTdb &db_;
  const Site &site_;
  std::vector<Node> nodes_;
  std::set<std::string> visited_;
  int kind_ = 0;
};

int gPauses = 0;
void countPause() { ++gPauses; }

class VTlinkViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = new VTdb(dir_.path().c_str(), 1);
    ASSERT_EQ(VT_OK, db_->status);
    savedPause_ = VTdbPauseFn;
    VTdbPauseFn = countPause;
    gPauses = 0;
  }
  void TearDown() override {
    VTdbPauseFn = savedPause_;
    delete db_;
  }

  void doc(const std::string &path, const std::string &links = "") {
    ASSERT_EQ(0, db_->VTadd(path.c_str(), docRecord(path).c_str(), nullptr,
                            links.empty() ? nullptr : links.c_str(), nullptr));
  }

  // The view as text; whole-site views are built afresh unless `useCache`.
  std::string view(const char *url = nullptr, const char *home = nullptr, bool useCache = false,
                   int *rc = nullptr) {
    if (!useCache) unlink(cacheFile().c_str());
    char *text = reinterpret_cast<char *>(1);
    int r = db_->VTgetHyperTree(&text, url, kAddr, home);
    if (rc != nullptr) *rc = r;
    std::string s = text != nullptr ? text : "(null)";
    free(text);
    return s;
  }

  // The view through the stream form.
  std::string streamView(const char *url = nullptr, const char *home = nullptr, int *rc = nullptr) {
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    int r = db_->VTgetHyperTree(f, url, kAddr, home);
    if (rc != nullptr) *rc = r;
    fclose(f);
    std::string s(buf, size);
    free(buf);
    return s;
  }

  std::string cacheFile() const { return dir_.path() + "/vtdb.lv"; }
  std::string storeFile() const { return dir_.path() + "/vtdb.tr"; }
  std::string checksum() {
    std::string s;
    EXPECT_TRUE(VTlvStoreChecksum(*db_, s));
    return s;
  }

  TempDir dir_;
  VTdb *db_ = nullptr;
  void (*savedPause_)() = nullptr;
};

std::string header() { return std::string("-1 ") + kAddr + "/ 0 host host statsbase\n"; }
std::string line(int depth, const std::string &path, const char *cls, const char *kind) {
  bool ext = path.find(':') != std::string::npos;
  return std::to_string(depth) + " " + (ext ? "" : kAddr) + path + " 0 " + cls + " " + kind +
         " statsbase\n";
}
std::string linkRec(const std::vector<std::string> &local,
                    const std::vector<std::string> &ext = {}) {
  std::string r = "f310:;";
  for (const std::string &l : local) r += l + ";";
  r += "\n";
  if (!ext.empty()) {
    r += "f320:;";
    for (const std::string &e : ext) r += e + ";";
    r += "\n";
  }
  return r;
}

// ---- Node order and text, small sites with known answers ----

TEST_F(VTlinkViewTest, HomePageLinksInOrder) {
  doc("/index.html", linkRec({"/a.html", "/b.html"}));
  doc("/a.html");
  doc("/b.html");
  EXPECT_EQ(header() + line(0, "/index.html", "html", "main") + line(1, "/a.html", "html", "main") +
                line(1, "/b.html", "html", "main"),
            view());
}

TEST_F(VTlinkViewTest, SingleHomePageWithoutLinks) {
  doc("/index.html");
  EXPECT_EQ(header() + line(0, "/index.html", "html", "main"), view());
}

TEST_F(VTlinkViewTest, PageLinkedTwiceIsExpandedOnce) {
  doc("/index.html", linkRec({"/a.html", "/b.html"}));
  doc("/a.html", linkRec({"/c.html"}));
  doc("/b.html", linkRec({"/c.html"}));
  doc("/c.html", linkRec({"/d.gif"}));
  doc("/d.gif");
  // /a.html is not the last node when it is expanded, so its child goes
  // right after it; /c.html's own link follows its first node only.
  EXPECT_EQ(header() + line(0, "/index.html", "html", "main") + line(1, "/a.html", "html", "main") +
                line(2, "/c.html", "html", "main") + line(3, "/d.gif", "image", "main") +
                line(1, "/b.html", "html", "main") + line(2, "/c.html", "html", "main"),
            view());
}

TEST_F(VTlinkViewTest, SelfLinkIsListedNotExpandedAgain) {
  doc("/index.html", linkRec({"/index.html", "/a.html"}));
  doc("/a.html");
  EXPECT_EQ(header() + line(0, "/index.html", "html", "main") +
                line(1, "/index.html", "html", "main") + line(1, "/a.html", "html", "main"),
            view());
}

TEST_F(VTlinkViewTest, SubSiteHomePageComesFirstAmongOrphans) {
  doc("/index.html");
  doc("/sub/index.html", linkRec({"/sub/p.html"}));
  doc("/sub/p.html");
  doc("/sub/a.html");
  // /sub/index.html is placed and expanded in the first pass; /sub/a.html,
  // placed in the second, goes between /sub/ and it.
  EXPECT_EQ(header() + line(0, "/index.html", "html", "main") + line(0, "/", "html", "orphan") +
                line(1, "/sub/", "html", "orphan") + line(2, "/sub/a.html", "html", "orphan") +
                line(2, "/sub/index.html", "html", "orphan") +
                line(3, "/sub/p.html", "html", "orphan"),
            view());
}

TEST_F(VTlinkViewTest, OrphansUnderTheRoot) {
  doc("/x.html");
  doc("/y.gif");
  EXPECT_EQ(header() + line(0, "/x.html", "html", "main") + line(0, "/", "html", "orphan") +
                line(1, "/y.gif", "image", "orphan"),
            view(nullptr, "/x.html"));
}

TEST_F(VTlinkViewTest, NodeClassesAndExternalNodes) {
  doc("/index.html",
      linkRec({"/pics/a.gif", "/README", "/f.zzqq", "/w.wrl", "/dir/"},
              {"http://Other.ORG/x/y.html", "HTTP://h", "ftp://f.org/z", "http://a/"}));
  for (const char *p : {"/pics/a.gif", "/README", "/f.zzqq", "/w.wrl"}) doc(p);
  EXPECT_EQ(
      header() + line(0, "/index.html", "html", "main") + line(1, "/pics/a.gif", "image", "main") +
          line(1, "/README", "application", "main") + line(1, "/f.zzqq", "other", "main") +
          line(1, "/w.wrl", "vrml", "main") + line(1, "/dir/", "html", "main") +
          line(1, "http://Other.ORG/", "host", "external") +
          line(1, "HTTP://h/", "host", "external") + line(1, "ftp://f.org/z", "host", "external") +
          line(1, "http://a/", "host", "external"),
      view());
}

TEST_F(VTlinkViewTest, NoOrphansNoOrphanRoot) {
  doc("/index.html", linkRec({"/a.html"}));
  doc("/a.html");
  EXPECT_EQ(std::string::npos, view().find("orphan"));
}

TEST_F(VTlinkViewTest, NoHomePageListsEverythingAsOrphans) {
  doc("/a.html");
  doc("/d/b.html");
  EXPECT_EQ(header() + line(0, "/", "html", "orphan") + line(1, "/a.html", "html", "orphan") +
                line(1, "/d/", "html", "orphan") + line(2, "/d/b.html", "html", "orphan"),
            view());
}

TEST_F(VTlinkViewTest, OneDocumentView) {
  doc("/index.html", linkRec({"/a.html"}));
  doc("/a.html", linkRec({"/b.html"}));
  doc("/b.html");
  doc("/lonely.html");
  // No orphan section, and the cache is neither read nor written.
  EXPECT_EQ(header() + line(0, "/a.html", "html", "main") + line(1, "/b.html", "html", "main"),
            view("/a.html"));
  EXPECT_NE(0, access(cacheFile().c_str(), F_OK));
  // A document the database does not know: header, then every document as
  // an orphan, the asked-for path counting as a sub-site home page.
  std::string v = view("/nothere.html");
  EXPECT_EQ(0u, v.find(header() + line(0, "/", "html", "orphan"))) << v;
  EXPECT_NE(std::string::npos, v.find("/lonely.html 0 html orphan"));
}

TEST_F(VTlinkViewTest, StreamAndTextFormsAgree) {
  doc("/index.html", linkRec({"/a.html"}, {"http://e.org/"}));
  doc("/a.html");
  doc("/o.html");
  int rc1 = -1, rc2 = -1;
  std::string text = view(nullptr, nullptr, false, &rc1);
  unlink(cacheFile().c_str());
  std::string stream = streamView(nullptr, nullptr, &rc2);
  EXPECT_EQ(0, rc1);
  EXPECT_EQ(0, rc2);
  EXPECT_EQ(text, stream);
  EXPECT_EQ('\n', text.back());
}

TEST_F(VTlinkViewTest, NeitherStreamNorCacheFails) {
  doc("/index.html");
  EXPECT_EQ(-1, db_->VTprivGetHyperTree(nullptr, "/index.html", kAddr, nullptr));
  EXPECT_EQ(VT_ENOWRITE, db_->status);
  // A whole-site view without a stream still writes the cache.
  EXPECT_EQ(0, db_->VTprivGetHyperTree(nullptr, nullptr, kAddr, nullptr));
  EXPECT_EQ("-99 " + checksum() + "\n" + header() + line(0, "/index.html", "html", "main"),
            readFile(cacheFile()));
}

TEST_F(VTlinkViewTest, MissingLinkStoreFails) {
  doc("/index.html");
  db_->VTclose(7);
  unlink((dir_.path() + "/vtdb.lk").c_str());
  int rc = 0;
  view(nullptr, nullptr, false, &rc);
  EXPECT_EQ(-1, rc);
  EXPECT_EQ(VT_EDBMISSING, db_->status);
}

// Without a view in progress, placing an orphan and expanding a page work
// on the public node arrays.
TEST_F(VTlinkViewTest, OrphanAndWalkOutsideAView) {
  doc("/d/x.html", linkRec({"/d/y.gif", "/d/x.html"}));
  db_->lvKind = 1;
  EXPECT_EQ(1, db_->VTaddOrphan("/d/x.html", 2));
  EXPECT_EQ(0, db_->VTaddOrphan("/d/z.gif", 2));
  db_->VTwalkHyperTree("/d/x.html", 2);
  std::vector<std::string> got;
  for (unsigned i = 0; i < db_->lvPaths.length(); ++i)
    got.push_back(std::string(db_->lvPaths[i]) + "@" + std::to_string(db_->lvDepths[i]) + "/" +
                  std::to_string(db_->lvKinds[i]));
  // /d/z.gif goes right after /d/, before /d/x.html; /d/x.html is the last
  // node when it is expanded, so its links are appended.
  EXPECT_EQ((std::vector<std::string>{"/d/@1/1", "/d/z.gif@2/1", "/d/x.html@2/1", "/d/y.gif@3/1",
                                      "/d/x.html@3/1"}),
            got);
}

// ---- The fast builder against the literal rules ----

struct GenOptions {
  int docs = 30;
  int maxLinks = 8;
  size_t longName = 0;  // > 0: some paths of about this length
  bool selfLinks = false;
};

Site randomSite(std::mt19937 &rng, const GenOptions &o) {
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  std::vector<std::string> dirs = {"/", "/", "/sub/", "/sub/deep/", "/a/", "/a/b/c/", "/x y/"};
  if (o.longName > 0) dirs.push_back("/" + std::string(o.longName, 'L') + "/");
  std::vector<std::string> names = {"index.html", "home.html", "welcome.html",  "p.html",
                                    "q.htm",      "i.gif",     "w.wrl",         "t.txt",
                                    "noext",      "z.zzqq",    "index.html.bak"};
  Site s;
  std::vector<std::string> all;
  for (int i = 0; i < o.docs; ++i) {
    std::string n = names[pick(names.size())];
    if (pick(3) == 0) n = std::to_string(i) + n;
    std::string p = dirs[pick(dirs.size())] + n;
    if (s.docs.insert(p).second) all.push_back(p);
  }
  // Some link records of documents the document store lacks.
  for (int i = 0; i < o.docs / 8 + 1; ++i) all.push_back("/ghost" + std::to_string(i) + ".html");
  std::vector<std::string> extras = {"/", "/sub/", "/a/", "/missing.html", "/a:b.html"};
  std::vector<std::string> hosts = {
      "http://e.org/x", "HTTP://Up.Case", "http://a", "ftp://f/", "http://www.example.com/p.html",
      "mailto:x"};
  for (const std::string &p : all) {
    if (pick(4) == 0 && s.docs.count(p)) continue;  // no link record
    std::vector<std::string> local;
    size_t n = pick(o.maxLinks + 1);
    for (size_t k = 0; k < n; ++k) {
      size_t r = pick(10);
      if (r == 0)
        local.push_back(extras[pick(extras.size())]);
      else if (r == 1 || o.selfLinks)
        local.push_back(p);
      else
        local.push_back(all[pick(all.size())]);
    }
    if (o.selfLinks) local.push_back(p);
    std::vector<std::string> ext;
    if (pick(3) == 0)
      for (size_t k = pick(3) + 1; k > 0; --k) ext.push_back(hosts[pick(hosts.size())]);
    s.links[p] = linkRec(local, ext);
  }
  return s;
}

void compareWithLiteral(const Site &site, const std::vector<const char *> &urls,
                        const std::vector<const char *> &homes, const std::string &label) {
  TempDir dir;
  VTdb db(dir.path().c_str(), 1);
  ASSERT_EQ(VT_OK, db.status);
  store(db, site);
  LiteralView literal(db, site);
  for (const char *url : urls)
    for (const char *home : homes) {
      unlink((dir.path() + "/vtdb.lv").c_str());
      char *text = nullptr;
      ASSERT_EQ(0, db.VTgetHyperTree(&text, url, kAddr, home));
      std::string got = text != nullptr ? text : "";
      free(text);
      std::string want = literal.build(url, kAddr, home);
      ASSERT_EQ(want, got) << label << " url=" << (url ? url : "(null)")
                           << " home=" << (home ? home : "(null)");
    }
}

// Up to 45 documents with up to 10 links each.
GenOptions smallSiteOptions(std::mt19937 &rng) {
  GenOptions o;
  o.docs = 1 + static_cast<int>(rng() % 45);
  o.maxLinks = 1 + static_cast<int>(rng() % 10);
  return o;
}

TEST(VTlinkViewLiteralTest, RandomSites) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 150; ++round) {
    Site s = randomSite(rng, smallSiteOptions(rng));
    std::string someDoc = *std::next(s.docs.begin(), rng() % s.docs.size());
    compareWithLiteral(s, {nullptr, someDoc.c_str(), "/nothere.html", "/sub/"},
                       {nullptr, "/home.html;;/index.html", "/missing.html", someDoc.c_str()},
                       "round " + std::to_string(round));
  }
}

// With a second thread reading the document store, the view and the cache
// it leaves are those of one thread: with no cache (the thread sums the
// store, and the checksum line is filled in at the end) and with a stale
// one (whose test took the sum already).
TEST(VTlinkViewLiteralTest, SecondThreadGivesTheSameViewAndCache) {
  std::mt19937 rng(2468);
  for (int round = 0; round < 60; ++round) {
    const Site site = randomSite(rng, smallSiteOptions(rng));
    TempDir dir;
    VTdb db(dir.path().c_str(), 1);
    ASSERT_EQ(VT_OK, db.status);
    store(db, site);
    LiteralView literal(db, site);
    std::string sum;
    ASSERT_TRUE(VTlvStoreChecksum(db, sum));
    const std::string cache = dir.path() + "/vtdb.lv";
    for (const char *home : {static_cast<const char *>(nullptr), "/home.html;;/index.html"}) {
      const std::string want = literal.build(nullptr, kAddr, home);
      for (int threads : {1, 2, 4})
        for (bool stale : {false, true}) {
          const std::string label = "round " + std::to_string(round) + ", " +
                                    std::to_string(threads) + " threads" +
                                    (stale ? ", stale cache" : ", no cache");
          if (stale)
            writeFile(cache, "-99 " + std::to_string(std::stoll(sum) % 65535 + 1) + "\nX\n");
          else
            unlink(cache.c_str());
          FILE *f = db.VTopenHyperTree(kAddr, home, threads);
          ASSERT_NE(nullptr, f) << label << ": status " << db.status;
          ASSERT_EQ(want, readAndClose(f)) << label;
          ASSERT_EQ("-99 " + sum + "\n" + want, readFile(cache)) << label;
        }
    }
  }
}

// The links of placed pages are dropped from the preloaded records as the
// view goes on; the pages still to be placed, orphans among them, must keep
// theirs.
TEST(VTlinkViewLiteralTest, PlacedLinksDroppedEarly) {
  const size_t saved = VTlvCompactAfter;
  VTlvCompactAfter = 1;
  std::mt19937 rng(4242);
  for (int round = 0; round < 60; ++round) {
    GenOptions o;
    o.docs = 1 + static_cast<int>(rng() % 60);
    o.maxLinks = 1 + static_cast<int>(rng() % 8);
    o.selfLinks = (round % 3) == 0;
    compareWithLiteral(randomSite(rng, o), {nullptr}, {nullptr, "/home.html;;/index.html"},
                       "round " + std::to_string(round));
  }
  VTlvCompactAfter = saved;
}

TEST(VTlinkViewLiteralTest, LongPathsAndSelfLinksEverywhere) {
  std::mt19937 rng(777);
  for (int round = 0; round < 20; ++round) {
    GenOptions o;
    o.docs = 40;
    o.longName = 1000;
    o.selfLinks = (round % 2) == 0;
    compareWithLiteral(randomSite(rng, o), {nullptr}, {nullptr}, "round " + std::to_string(round));
  }
}

// Thousands of children inserted after one anchor, many times over: every
// relabelling path of the node list is taken.
TEST(VTlinkViewLiteralTest, LinkRecordsWithThousandsOfEntries) {
  Site s;
  std::vector<std::string> pages;
  for (int i = 0; i < 1500; ++i) pages.push_back("/p/" + std::to_string(i) + ".html");
  s.docs.insert("/index.html");
  s.docs.insert(pages.begin(), pages.end());
  std::vector<std::string> homeLinks(pages.begin(), pages.begin() + 1000);
  homeLinks.push_back("/index.html");
  s.links["/index.html"] = linkRec(homeLinks);
  std::mt19937 rng(99);
  for (size_t i = 0; i < pages.size(); i += 7) {
    std::vector<std::string> l;
    for (int k = 0; k < 3; ++k) l.push_back(pages[rng() % pages.size()]);
    l.push_back("/index.html");
    s.links[pages[i]] = linkRec(l);
  }
  // A page with 3,000 links, reached late, so that its links are inserted
  // after its first node.
  std::vector<std::string> wide;
  for (int i = 0; i < 3000; ++i) wide.push_back(pages[(i * 13) % pages.size()]);
  s.links[pages[999]] = linkRec(wide);
  compareWithLiteral(s, {nullptr}, {nullptr}, "wide");
}

// A chain of pages, each linking to the next, is expanded without
// recursion: the deepest node is as deep as the chain is long.
TEST_F(VTlinkViewTest, LongChainOfPages) {
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    std::string p = i == 0 ? "/index.html" : "/c" + std::to_string(i) + ".html";
    doc(p, i + 1 < n ? linkRec({"/c" + std::to_string(i + 1) + ".html"}) : "");
  }
  std::string v = view();
  EXPECT_EQ(static_cast<size_t>(n + 1), static_cast<size_t>(std::count(v.begin(), v.end(), '\n')));
  EXPECT_NE(std::string::npos, v.find(std::to_string(n - 1) + " " + kAddr + "/c" +
                                      std::to_string(n - 1) + ".html 0 html main"));
}

// ---- Writing the view as it is built ----

// Sites in the shapes where a line written before it is final shows:
// chains (each page the last node when it is expanded), trees with links
// back up, wide pages (their links go after an anchor that is not the last
// node, in reverse), pages that link to themselves first, last or in
// between, the same link repeated in one record, folders linked as pages,
// links to documents without records, sub-site home pages among the
// orphans, and orphans that link to other orphans.
Site shapedSite(std::mt19937 &rng, int pages) {
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const std::vector<std::string> folders = {"/", "/a/", "/a/b/", "/c/", "/c/d/e/", "/z/", "/z/y/"};
  Site s;
  std::vector<std::string> all, orphans;
  for (const std::string &f : folders) all.push_back(f + "index.html");
  for (int i = 0; i < pages; ++i) {
    const std::string &f = folders[pick(folders.size())];
    const size_t r = pick(20);
    all.push_back(f + (r == 0   ? "i" + std::to_string(i) + ".gif"
                       : r == 1 ? "w" + std::to_string(i) + ".wrl"
                                : "p" + std::to_string(i) + ".html"));
  }
  for (const std::string &p : all) {
    // Some sub-site home pages, and a few other pages, that nothing links to.
    const bool home = p.size() > 10 && p.compare(p.size() - 10, 10, "index.html") == 0;
    if (p != "/index.html" && pick(home ? 3 : 12) == 0) orphans.push_back(p);
    if (pick(15) != 0) s.docs.insert(p);  // the rest are linked, but have no document
  }
  auto isOrphan = [&](const std::string &p) {
    return std::find(orphans.begin(), orphans.end(), p) != orphans.end();
  };
  std::vector<std::string> linked;
  for (const std::string &p : all)
    if (!isOrphan(p)) linked.push_back(p);
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string &p = all[i];
    if (p.back() != 'l' || pick(10) == 0) continue;  // images, and pages without links
    std::vector<std::string> l;
    const size_t shape = pick(6);
    const std::string folder = p.substr(0, p.rfind('/') + 1);
    if (shape == 0 && i + 1 < all.size()) {  // a chain
      l.push_back(all[i + 1]);
    } else if (shape == 1) {  // a tree: the folder's pages, its index, the home page
      for (const std::string &q : linked)
        if (q.compare(0, folder.size(), folder) == 0 && pick(3) == 0) l.push_back(q);
      l.push_back(folder + "index.html");
      l.push_back("/index.html");
    } else if (shape == 2) {  // a wide page
      for (size_t k = 20 + pick(40); k > 0; --k) l.push_back(linked[pick(linked.size())]);
    } else {
      for (size_t k = pick(6); k > 0; --k) l.push_back(linked[pick(linked.size())]);
    }
    if (pick(4) == 0) l.insert(l.begin() + static_cast<long>(pick(l.size() + 1)), p);
    if (pick(5) == 0 && !l.empty()) l.insert(l.end(), pick(3) + 1, l[pick(l.size())]);
    if (pick(6) == 0) l.push_back(folders[pick(folders.size())]);
    if (isOrphan(p) || pick(20) == 0)
      for (size_t k = pick(3) + 1; k > 0; --k)
        l.push_back(orphans.empty() ? p : orphans[pick(orphans.size())]);
    std::vector<std::string> ext;
    if (pick(5) == 0) ext.push_back("http://e" + std::to_string(pick(3)) + ".org/x");
    s.links[p] = linkRec(l, ext);
  }
  return s;
}

// The view (and the cache it writes) with lines written every `every`
// placed nodes, 0 for at the end of each section.
std::string viewWithFlushEvery(VTdb &db, const std::string &dir, size_t every, const char *url,
                               std::string *cache) {
  const size_t saved = VTlvFlushEvery;
  VTlvFlushEvery = every;
  unlink((dir + "/vtdb.lv").c_str());
  char *text = nullptr;
  EXPECT_EQ(0, db.VTgetHyperTree(&text, url, kAddr, nullptr));
  VTlvFlushEvery = saved;
  std::string got = text != nullptr ? text : "";
  free(text);
  if (cache != nullptr) *cache = readFile(dir + "/vtdb.lv");
  return got;
}

TEST(VTlinkViewStreamTest, WritingAsItGoesGivesTheSameView) {
  std::mt19937 rng(2027);
  for (int round = 0; round < 120; ++round) {
    Site s = shapedSite(rng, 1 + static_cast<int>(rng() % 160));
    TempDir dir;
    VTdb db(dir.path().c_str(), 1);
    ASSERT_EQ(VT_OK, db.status);
    store(db, s);
    const std::string label = "round " + std::to_string(round);
    std::string wantCache, gotCache;
    const std::string want = viewWithFlushEvery(db, dir.path(), 0, nullptr, &wantCache);
    ASSERT_EQ(want, LiteralView(db, s).build(nullptr, kAddr, nullptr)) << label;
    for (size_t every : {1, 3}) {
      ASSERT_EQ(want, viewWithFlushEvery(db, dir.path(), every, nullptr, &gotCache))
          << label << " every " << every;
      ASSERT_EQ(wantCache, gotCache) << label << " every " << every;
    }
    // A view of one document, and of one without a record (orphans too).
    const std::string one = *std::next(s.docs.begin(), rng() % s.docs.size());
    for (const char *url : {one.c_str(), "/nothere.html"})
      ASSERT_EQ(viewWithFlushEvery(db, dir.path(), 0, url, nullptr),
                viewWithFlushEvery(db, dir.path(), 1, url, nullptr))
          << label << " url " << url;
  }
}

// Written as it goes, a view holds only what can still change: a chain
// holds its last node or two, a tree of folders a part of one branch, the
// orphans the folders still to be filled.
TEST(VTlinkViewStreamTest, ChainsAndTreesAreNotHeld) {
  const size_t saved = VTlvFlushEvery;
  VTlvFlushEvery = 1;
  struct Case {
    const char *name;
    Site site;
    size_t nodes;  // nodes of the view
    size_t held;   // the most it may hold
  };
  std::vector<Case> cases;
  {
    Site chain;
    for (int i = 0; i < 3000; ++i) {
      std::string p = i == 0 ? "/index.html" : "/c" + std::to_string(i) + ".html";
      chain.docs.insert(p);
      chain.links[p] = linkRec({"/c" + std::to_string(i + 1) + ".html", "/index.html"});
    }
    cases.push_back({"chain", chain, 6001, 4});
  }
  {
    // Ten sections of ten chapters of ten pages; every page links to its
    // chapter, its section and the home page.
    Site tree;
    std::vector<std::string> sections;
    for (int a = 0; a < 10; ++a) {
      std::string sec = "/s" + std::to_string(a) + "/";
      sections.push_back(sec + "index.html");
      std::vector<std::string> chapters;
      for (int b = 0; b < 10; ++b) {
        std::string ch = sec + "c" + std::to_string(b) + "/";
        chapters.push_back(ch + "index.html");
        std::vector<std::string> leaves;
        for (int c = 0; c < 10; ++c) {
          std::string leaf = ch + "p" + std::to_string(c) + ".html";
          leaves.push_back(leaf);
          tree.links[leaf] = linkRec({ch + "index.html", sec + "index.html", "/index.html"});
        }
        tree.links[ch + "index.html"] = linkRec(leaves);
      }
      tree.links[sec + "index.html"] = linkRec(chapters);
    }
    tree.links["/index.html"] = linkRec(sections);
    for (const auto &l : tree.links) tree.docs.insert(l.first);
    cases.push_back({"tree", tree, 1 + 10 + 100 + 1000 + 3000, 600});
  }
  {
    // Five orphans in each of 200 folders: a folder's nodes are final once
    // its last orphan is placed.
    Site orphans;
    orphans.docs.insert("/index.html");
    for (int f = 0; f < 200; ++f)
      for (int k = 0; k < 5; ++k)
        orphans.docs.insert("/f" + std::to_string(1000 + f) + "/o" + std::to_string(k) + ".gif");
    cases.push_back({"orphans", orphans, 1 + 1 + 200 + 1000, 250});
  }
  for (const Case &c : cases) {
    TempDir dir;
    VTdb db(dir.path().c_str(), 1);
    ASSERT_EQ(VT_OK, db.status);
    store(db, c.site);
    char *text = nullptr;
    ASSERT_EQ(0, db.VTgetHyperTree(&text, nullptr, kAddr, nullptr));
    std::string v = text;
    free(text);
    EXPECT_EQ(c.nodes + 1, static_cast<size_t>(std::count(v.begin(), v.end(), '\n'))) << c.name;
    EXPECT_LE(VTdbImpl::of(db).lvPeakNodes, c.held) << c.name;
  }
  VTlvFlushEvery = saved;
}

// ---- The cache ----

TEST_F(VTlinkViewTest, CacheIsWrittenReusedAndInvalidated) {
  doc("/index.html", linkRec({"/a.html"}));
  doc("/a.html");
  std::string v = view();
  ASSERT_EQ("-99 " + checksum() + "\n" + v, readFile(cacheFile()));

  // Reused: the cache body comes back as it stands.
  writeFile(cacheFile(), "-99 " + checksum() + "\nCACHED\n");
  EXPECT_EQ("CACHED\n", view(nullptr, nullptr, true));
  EXPECT_EQ("CACHED\n", streamView());

  // A change to the document store invalidates it; the rebuilt view is
  // cached again.
  doc("/b.html");
  std::string v2 = view(nullptr, nullptr, true);
  EXPECT_NE(std::string::npos, v2.find("/b.html 0 html orphan")) << v2;
  EXPECT_EQ("-99 " + checksum() + "\n" + v2, readFile(cacheFile()));

  // Views of one document leave it alone.
  view("/a.html", nullptr, true);
  EXPECT_EQ("-99 " + checksum() + "\n" + v2, readFile(cacheFile()));
}

// The stores are closed in between, as when the next client process asks.
TEST_F(VTlinkViewTest, CacheReusedAfterReopening) {
  doc("/index.html", linkRec({"/a.html"}));
  doc("/a.html");
  const std::string v = view();
  delete db_;
  db_ = new VTdb(dir_.path().c_str(), 0);
  ASSERT_EQ(VT_OK, db_->status);
  const std::string cached = readFile(cacheFile());
  ASSERT_EQ(0u, cached.find("-99 " + checksum() + "\n"));
  writeFile(cacheFile(), cached + "MARK\n");
  EXPECT_EQ(v + "MARK\n", view(nullptr, nullptr, true));
}

// Regression: the cache was judged by the checksum of vtdb.tr on disk while
// records saved by this process could still be in the store's own cache,
// so a view asked for right after a save was the stale cached one.
TEST_F(VTlinkViewTest, ViewAfterSaveInSameProcessIsFresh) {
  doc("/index.html");
  std::string before = view();
  EXPECT_EQ(std::string::npos, before.find("/new.html"));
  doc("/new.html");
  EXPECT_NE(std::string::npos, view(nullptr, nullptr, true).find("/new.html 0 html orphan"));
}

TEST_F(VTlinkViewTest, CheckCacheWithoutStream) {
  doc("/index.html");
  view();
  EXPECT_EQ(-1, db_->VTcheckHyperTreeCache(nullptr));
  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buf, &size);
  EXPECT_EQ(0, db_->VTcheckHyperTreeCache(f));
  fclose(f);
  EXPECT_EQ(header() + line(0, "/index.html", "html", "main"), std::string(buf, size));
  free(buf);
}

// The open cache gives the view's lines after the checksum line, without
// pauses; a stale, damaged or missing cache gives no stream.
TEST_F(VTlinkViewTest, OpenCacheForReading) {
  doc("/index.html");
  const std::string v = view();
  auto opened = [this]() -> std::string {
    FILE *f = db_->VTopenHyperTreeCache();
    return f == nullptr ? "(null)" : readAndClose(f);
  };
  EXPECT_EQ(v, opened());
  EXPECT_EQ(0, gPauses);
  writeFile(cacheFile(), "-99 " + std::to_string(std::stoll(checksum()) % 65535 + 1) + "\nX\n");
  EXPECT_EQ("(null)", opened());
  writeFile(cacheFile(), "X\n");
  EXPECT_EQ("(null)", opened());
  view();
  doc("/b.html");
  EXPECT_EQ("(null)", opened()) << "a change to the document store";
  unlink(cacheFile().c_str());
  EXPECT_EQ("(null)", opened());
}

// A database made afresh leaves no cache of the old one behind.
TEST_F(VTlinkViewTest, DatabaseMadeAfreshDropsTheCache) {
  doc("/index.html");
  view();
  ASSERT_EQ(0, access(cacheFile().c_str(), F_OK));
  ASSERT_EQ(0, db_->VTdbCreate());
  EXPECT_NE(0, access(cacheFile().c_str(), F_OK));
}

// The view to read at one's own pace: a valid cache as it stands, else a
// view built into a new cache and read back; a view that no cache can keep
// is a failure, since it went nowhere else.
TEST_F(VTlinkViewTest, OpenViewReadsOrBuildsTheCache) {
  doc("/index.html", linkRec({"/a.html"}));
  doc("/a.html");
  const std::string fresh = view();
  auto opened = [this]() -> std::string {
    FILE *f = db_->VTopenHyperTree(kAddr, nullptr);
    return f == nullptr ? "(null " + std::to_string(db_->status) + ")" : readAndClose(f);
  };
  const std::string dated = "-99 " + checksum() + "\n";

  writeFile(cacheFile(), dated + fresh + "MARK\n");
  EXPECT_EQ(fresh + "MARK\n", opened()) << "a valid cache is read as it stands";
  EXPECT_EQ(0, gPauses);

  for (const char *stale : {"", "X\n", "-99 1\nX\n"}) {
    writeFile(cacheFile(), stale);
    EXPECT_EQ(fresh, opened()) << "cache '" << stale << "'";
    EXPECT_EQ(dated + fresh, readFile(cacheFile()));
  }
  unlink(cacheFile().c_str());
  EXPECT_EQ(fresh, opened()) << "no cache";
  EXPECT_EQ(dated + fresh, readFile(cacheFile()));

  doc("/b.html");
  const std::string changed = opened();
  EXPECT_NE(std::string::npos, changed.find("/b.html 0 html orphan")) << changed;
  EXPECT_EQ(0, gPauses);

  // A folder in the cache's place: the view is built, but cannot become
  // the cache, and leaves no scratch file.
  unlink(cacheFile().c_str());
  ASSERT_EQ(0, mkdir(cacheFile().c_str(), 0755));
  EXPECT_EQ("(null " + std::to_string(VT_ENOWRITE) + ")", opened());
  // Asked for without a stream, such a view went nowhere: not a success.
  EXPECT_EQ(-1, db_->VTprivGetHyperTree(nullptr, nullptr, kAddr, nullptr));
  EXPECT_EQ(VT_ENOWRITE, db_->status);
  std::string out;
  VTspawnCapture({"/bin/ls", "-a", dir_.path()}, &out);
  EXPECT_EQ(std::string::npos, out.find("vtdb.lv.")) << out;
  rmdir(cacheFile().c_str());
}

TEST_F(VTlinkViewTest, DamagedCacheFiles) {
  doc("/index.html");
  const std::string fresh = view();
  const std::string sum = checksum();
  struct Case {
    const char *label;
    std::string content;
    std::string want;  // the view the request gives
  } cases[] = {
      {"empty file", "", fresh},
      {"binary", std::string("\0\x01\xff-99\n\0\0garbage", 15), fresh},
      {"huge number", "-99 99999999999999999999999999999999\nX\n", fresh},
      {"number beyond int", "-99 " + std::to_string(65536LL * 65536 + std::stoll(sum)) + "\nX\n",
       fresh},
      {"negative", "-99 -" + sum + "\nX\n", fresh},
      {"no number", "-99\nX\n", fresh},
      {"other checksum", "-99 " + std::to_string(std::stoll(sum) % 65535 + 1) + "\nX\n", fresh},
      {"no checksum line", fresh, fresh},
      {"long first line", std::string(5000, '9') + "\nX\n", fresh},
      {"checksum line only, no newline", "-99 " + sum, ""},
      {"ends mid-line", "-99 " + sum + "\n-1 http://x/ 0 ho", "-1 http://x/ 0 ho"},
  };
  for (const Case &c : cases) {
    writeFile(cacheFile(), c.content);
    EXPECT_EQ(c.want, view(nullptr, nullptr, true)) << c.label;
  }
}

TEST_F(VTlinkViewTest, CacheWithoutChecksumWhenStoreIsEmpty) {
  // An empty hash store still has a header, so its checksum is not 0; a
  // cache line "-99 0" or a zero checksum is never taken as valid.
  writeFile(cacheFile(), "-99 0\nX\n");
  EXPECT_NE("X\n", view(nullptr, nullptr, true));
}

// The cache is replaced in one step when the view is complete: while a
// view is being written, vtdb.lv still holds the previous one.
TEST_F(VTlinkViewTest, CacheIsReplacedWhenComplete) {
  doc("/index.html");
  writeFile(cacheFile(), "OLD\n");
  struct Probe {
    std::string cache;
    std::string seen;
  } probe{cacheFile(), ""};
  cookie_io_functions_t io = {};
  io.write = [](void *c, const char *buf, size_t n) -> ssize_t {
    Probe *p = static_cast<Probe *>(c);
    if (p->seen.empty()) p->seen = readFile(p->cache);
    (void)buf;
    return static_cast<ssize_t>(n);
  };
  FILE *f = fopencookie(&probe, "w", io);
  setvbuf(f, nullptr, _IONBF, 0);
  EXPECT_EQ(0, db_->VTgetHyperTree(f, nullptr, kAddr, nullptr));
  fclose(f);
  EXPECT_EQ("OLD\n", probe.seen);
  EXPECT_EQ("-99 " + checksum() + "\n" + header() + line(0, "/index.html", "html", "main"),
            readFile(cacheFile()));
  // No scratch file is left beside it.
  std::string out;
  VTspawnCapture({"/bin/ls", "-a", dir_.path()}, &out);
  EXPECT_EQ(std::string::npos, out.find("vtdb.lv.")) << out;
  struct stat st;
  ASSERT_EQ(0, stat(cacheFile().c_str(), &st));
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(0666 & ~mask, st.st_mode & 0777);
}

// The copy pauses after every piece that takes the bytes since the last
// pause past 8,192: pieces are 8,192 bytes, so every second full piece.
TEST_F(VTlinkViewTest, CacheCopyPacing) {
  struct Case {
    size_t bytes;
    int pauses;
  } cases[] = {{0, 0},
               {100, 0},
               {8192, 0},
               {8193, 1},
               {16384, 1},
               {16385, 1},
               {3 * 8192 + 100, 2},
               {4 * 8192, 2},
               {10 * 8192 + 1, 5}};
  for (const Case &c : cases) {
    FILE *src = tmpfile();
    fwrite(std::string(c.bytes, 'x').data(), 1, c.bytes, src);
    rewind(src);
    char *buf = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buf, &size);
    gPauses = 0;
    EXPECT_EQ(c.bytes, VTlvCopyPaced(src, out, true)) << c.bytes;
    fclose(src);
    fclose(out);
    EXPECT_EQ(c.bytes, size);
    free(buf);
    EXPECT_EQ(c.pauses, gPauses) << c.bytes;
  }

  // Through the stream entry point a cached view is paced; the text form,
  // which nobody reads while it is written, is not.
  doc("/index.html");
  view();
  writeFile(cacheFile(), "-99 " + checksum() + "\n" + std::string(5 * 8192, 'y'));
  gPauses = 0;
  EXPECT_EQ(5u * 8192, streamView().size());
  EXPECT_EQ(2, gPauses);
  gPauses = 0;
  EXPECT_EQ(5u * 8192, view(nullptr, nullptr, true).size());
  EXPECT_EQ(0, gPauses);
}

// ---- The checksum ----

TEST_F(VTlinkViewTest, ChecksumMatchesSumCommand) {
  std::string sumTool = access("/bin/sum", X_OK) == 0 ? "/bin/sum" : "/usr/bin/sum";
  if (access(sumTool.c_str(), X_OK) != 0) GTEST_SKIP() << "no sum command";
  doc("/index.html", linkRec({"/a.html"}));
  db_->VTsync(7);
  std::mt19937 rng(5);
  std::string random(300000, '\0');
  for (char &c : random) c = static_cast<char>(rng());
  struct Case {
    const char *name;
    std::string content;
  } cases[] = {{"empty", ""},
               {"one byte", "\xff"},
               {"text", "hello, world\n"},
               {"random 300 KB", random},
               {"1024 bytes", std::string(1024, 'a')}};
  std::vector<std::string> files = {storeFile()};
  for (const Case &c : cases) {
    files.push_back(dir_.path() + "/sum-" + std::to_string(files.size()));
    writeFile(files.back(), c.content);
  }
  for (const std::string &f : files) {
    std::string out;
    ASSERT_EQ(0, VTspawnCapture({sumTool, "-r", f}, &out));
    unsigned int sum = 0;
    unsigned long long bytes = 0;
    ASSERT_TRUE(VTlvBsdSum(f.c_str(), sum, bytes)) << f;
    char text[16];
    snprintf(text, sizeof text, "%05u", sum);
    EXPECT_EQ(out.substr(0, out.find(' ')), text) << f;
  }
  std::string out;
  ASSERT_EQ(0, VTspawnCapture({sumTool, "-r", storeFile()}, &out));
  EXPECT_EQ(out.substr(0, out.find(' ')), checksum());
  unsigned int sum;
  unsigned long long bytes;
  EXPECT_FALSE(VTlvBsdSum((dir_.path() + "/absent").c_str(), sum, bytes));
}

}  // namespace
