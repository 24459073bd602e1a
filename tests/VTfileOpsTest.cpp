// Tests of the site object's file operations: remove, rename, mv and
// copyDir, with and without version control, on real sites.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TempSite.h"
#include "VT.h"
#include "VTdb.h"
#include "VTlinkGraph.h"

namespace {

// Takes over a string that the site object allocated: copies it, frees it and turns null into an
// empty string. The pointer must not be used afterwards.
std::string take(char *s) {
  std::string r = s ? s : "";
  free(s);
  return r;
}

// Asks the records and not the disk, so a document whose file has been deleted is still known
// until its records are removed.
bool known(VT &vt, const char *path) { return vt.search(path, 110) == 0; }

// Each move is a line of the form "/old.html;/new.html". The text is taken by its length and
// doesn't rely on a closing null.
std::string movesOf(VT &vt) { return std::string(vt.moves.data, vt.moves.length()); }

TEST(VTfileOps, OperationsRefuseOnASiteThatIsNotOpen) {
  TempSite site;
  site.write("/a.html", "a\n");
  VT vt(site.root().c_str());  // no database yet
  EXPECT_EQ(-1, vt.remove("/a.html"));
  EXPECT_EQ(-1, vt.rename("/a.html", "/b.html"));
  EXPECT_EQ(-1, vt.mv("/a.html", "/new", 1));
  EXPECT_EQ(-1, vt.copyDir("/", "/copy/", 0));
  // The calls themselves only return -1; the reason is fetched afterwards and belongs to the last
  // call that failed.
  EXPECT_EQ(VT_ENOSITE, vt.VTerrno(nullptr));
  EXPECT_TRUE(site.exists("/a.html"));
}

TEST(VTfileOps, RemoveDeletesFileAndRecords) {
  TempSite site;
  site.write("/a.html", "<title>A</title>\n");
  site.write("/gone.html", "<title>Gone</title>\n");
  site.record();
  auto vt = site.open();
  ASSERT_EQ(0, vt->remove("/a.html"));
  EXPECT_FALSE(site.exists("/a.html"));
  EXPECT_FALSE(known(*vt, "/a.html"));

  // A file that is already gone still loses its records.
  ASSERT_EQ(0, unlink(site.file("/gone.html").c_str()));
  // The file was deleted behind the site object's back, so its records are still there for the
  // removal to clear.
  ASSERT_TRUE(known(*vt, "/gone.html"));
  ASSERT_EQ(0, vt->remove("/gone.html"));
  EXPECT_FALSE(known(*vt, "/gone.html"));

  // Without its ".." step this would name a document in the root folder, but the path is refused
  // for its form before anything is looked up.
  EXPECT_EQ(-1, vt->remove("/x/../index.html"));
  EXPECT_EQ(VT_EBADNAME, vt->VTerrno(nullptr));

  // Regression: removing a document that was neither a file nor recorded
  // reported it removed.
  EXPECT_EQ(-1, vt->remove("/nonexist.html"));
  EXPECT_EQ(VT_ENOTFOUND, vt->VTerrno(nullptr));
}

// Regression: a listing leaves the stores open for reading, and a removal
// on the same site object then deleted the file, kept the records and
// reported success.
TEST(VTfileOps, RemoveAfterAListingOnTheSameObjectDeletesTheRecords) {
  TempSite site;
  site.write("/a.html", "<title>A</title>\n");
  site.write("/b.html", "<title>B</title>\n");
  site.record();
  auto vt = site.open();
  char *tree = nullptr;
  // This listing and the graph loaded below are the reads that leave the stores open before the
  // removal.
  ASSERT_EQ(0, vt->db->VTgetTree(&tree, nullptr));
  EXPECT_NE(std::string::npos, take(tree).find("/a.html"));
  VTlinkGraph graph;
  ASSERT_EQ(0, graph.load(vt.get()));
  ASSERT_EQ(0, vt->remove("/a.html"));
  EXPECT_FALSE(site.exists("/a.html"));
  EXPECT_FALSE(known(*vt, "/a.html"));
  // Starts as null, so that a lookup that finds nothing leaves null behind and a remaining record
  // shows up as text.
  char *state = nullptr;
  vt->db->VTget("/a.html", &state, 201, 1);
  EXPECT_EQ(nullptr, state) << state;
  free(state);
  // The removal must take only the records of its own document.
  EXPECT_TRUE(known(*vt, "/b.html"));
}

TEST(VTfileOps, RefusedUrlsChangeNothing) {
  TempSite site;
  site.write("/a/b.html", "b\n");
  site.record();
  auto vt = site.open();
  // A parent step, a single-dot step, a path that doesn't start with a slash, the site's own
  // control directory, a newline, and a name of 5001 characters.
  const std::string bad[] = {"/a/../a/b.html",   "/a/./b.html", ".a/b.html",
                             "/.vantora/vt.cfg", "/a/b\n.html", "/" + std::string(5000, 'a')};
  for (const std::string &url : bad) {
    // The last of the names is thousands of characters long, so only its start goes into the
    // failure messages.
    std::string shown = url.substr(0, 30);
    // Every bad name is tried as the source and as the target, because the two are separate
    // arguments and each needs its own check.
    EXPECT_EQ(-1, vt->remove(url.c_str())) << shown;
    EXPECT_EQ(-1, vt->rename(url.c_str(), "/n.html")) << shown;
    EXPECT_EQ(-1, vt->rename("/a/b.html", url.c_str())) << shown;
    EXPECT_EQ(-1, vt->mv(url.c_str(), "/n", 1)) << shown;
    EXPECT_EQ(-1, vt->mv("/a/b.html", url.c_str(), 0)) << shown;
    EXPECT_NE(0, vt->VTerrno(nullptr)) << shown;
  }
  EXPECT_EQ(-1, vt->mv("/a/b.html", nullptr, 1));
  EXPECT_EQ(VT_EFAILED, vt->VTerrno(nullptr));
  // After all these refusals the site must still hold its one document, with its records and
  // without a move on the list.
  EXPECT_EQ(std::vector<std::string>{"/a/b.html"}, site.documents());
  EXPECT_TRUE(known(*vt, "/a/b.html"));
  EXPECT_EQ("", movesOf(*vt));
}

TEST(VTfileOps, RenameMovesOneDocumentAndRecordsTheMove) {
  TempSite site;
  site.write("/old.html", "<title>Old</title>\n");
  site.record();
  auto vt = site.open();
  // The folder /sub doesn't exist yet; the rename has to create it.
  ASSERT_EQ(0, vt->rename("/old.html", "/sub/new.html"));
  EXPECT_FALSE(site.exists("/old.html"));
  EXPECT_EQ("<title>Old</title>\n", site.read("/sub/new.html"));
  EXPECT_FALSE(known(*vt, "/old.html"));
  EXPECT_TRUE(known(*vt, "/sub/new.html"));
  EXPECT_EQ("/old.html;/sub/new.html\n", movesOf(*vt));

  // The root can't be renamed and is refused as a bad argument, whereas a missing document below
  // only counts as a failed operation.
  EXPECT_EQ(-1, vt->rename("/", "/x.html"));
  EXPECT_EQ(VT_EBADARG, vt->VTerrno(nullptr));
  EXPECT_EQ(-1, vt->rename("/missing.html", "/y.html"));
  EXPECT_EQ(VT_EFAILED, vt->VTerrno(nullptr));
}

// Regression: renaming a document to a name of the same file (the same URL,
// or a full URL of it) copied it onto itself and then removed it.
TEST(VTfileOps, RenameOrMoveOntoItselfKeepsTheDocument) {
  TempSite site;
  site.write("/a/b.html", "<title>B</title>\n");
  site.record();
  auto vt = site.open();
  EXPECT_EQ(0, vt->rename("/a/b.html", "/a/b.html"));
  // The host of a full URL is dropped, so this names the same file as the line before.
  EXPECT_EQ(0, vt->rename("/a/b.html", "http://www.example.com/a/b.html"));
  // Depth 2 drops the folder a from the path and the target /a puts it back, which again gives
  // /a/b.html.
  EXPECT_EQ(0, vt->mv("/a/b.html", "/a", 2));
  EXPECT_EQ(0, vt->copyDir("/a/", "/a/", 1));
  EXPECT_EQ("<title>B</title>\n", site.read("/a/b.html"));
  EXPECT_TRUE(known(*vt, "/a/b.html"));
  // Nothing changed its place, so none of the four calls may add a line to the moves, although all
  // of them succeed.
  EXPECT_EQ("", movesOf(*vt));
}

TEST(VTfileOps, MoveDropsTheGivenNumberOfSteps) {
  struct Case {
    // The depth counts slashes from the left. For /a/b/c.html, 2 drops "/a" and 3 drops "/a/b",
    // while 0 and 1 both keep the whole path. There is no fourth slash, so 4 is refused like the
    // values out of range.
    int depth;
    const char *target;  // null: refused with 206
  };
  const Case
      cases
          [] =
              {
                  {0, "/new/a/b/c.html"}, {2, "/new/b/c.html"}, {3, "/new/c.html"},
                  {4, nullptr},           {-1, nullptr},        {1025, nullptr},
                  {1, "/new/a/b/c.html"},  // after depth 0, whose target it is: refused (213) unless forced
              };
  // All rounds share one site, so the targets of earlier rounds remain. The case of depth 1 relies
  // on finding the document that depth 0 put there, so the order of the table matters.
  TempSite site;
  site.record();
  auto vt = site.open();
  for (const Case &c : cases) {
    site.write("/a/b/c.html", "<title>C</title>\n");
    std::string self = site.file("/a/b/c.html");
    // A successful round moves the document away, so it is written and recorded anew each time,
    // with the file itself as the source.
    ASSERT_EQ(0, vt->putFile("/a/b/c.html", self.c_str(), nullptr, nullptr));
    // Cleared so that the comparison at the end of the round sees only the move of this round.
    vt->moves = "";
    if (!c.target) {
      EXPECT_EQ(-1, vt->mv("/a/b/c.html", "/new", c.depth)) << "depth " << c.depth;
      EXPECT_EQ(VT_EBADARG, vt->VTerrno(nullptr)) << "depth " << c.depth;
      EXPECT_TRUE(site.exists("/a/b/c.html")) << "depth " << c.depth;
      continue;
    }
    if (c.depth == 1) {
      // The same target as in the round with depth 0, so the move is refused first and leaves the
      // list of moves empty; only the forced call replaces the document.
      EXPECT_EQ(-1, vt->mv("/a/b/c.html", "/new/", c.depth));
      EXPECT_EQ(VT_EEXISTS, vt->VTerrno(nullptr));
      EXPECT_EQ("", movesOf(*vt));
      ASSERT_EQ(0, vt->mv("/a/b/c.html", "/new/", c.depth, nullptr, VT_CHANGE_FORCE));
    } else {
      ASSERT_EQ(0, vt->mv("/a/b/c.html", "/new/", c.depth)) << "depth " << c.depth;
    }
    EXPECT_TRUE(site.exists(c.target)) << "depth " << c.depth;
    EXPECT_TRUE(known(*vt, c.target)) << "depth " << c.depth;
    EXPECT_FALSE(site.exists("/a/b/c.html")) << "depth " << c.depth;
    EXPECT_FALSE(known(*vt, "/a/b/c.html")) << "depth " << c.depth;
    EXPECT_EQ(std::string("/a/b/c.html;") + c.target + "\n", movesOf(*vt)) << "depth " << c.depth;
  }
}

TEST(VTfileOps, NamesLongerThanTheBuffersAreRefused) {
  TempSite site;
  site.write("/a/b.html", "b\n");
  site.record();
  auto vt = site.open();
  // The names are long because of what is joined to them: these 1021 characters become 1030 once
  // mv appends /a/b.html.
  std::string longDest = "/" + std::string(1020, 'd');
  EXPECT_EQ(-1, vt->mv("/a/b.html", longDest.c_str(), 1));
  EXPECT_EQ(VT_EBADARG, vt->VTerrno(nullptr));
  EXPECT_EQ(-1, vt->copyDir("/a/", (longDest + "/").c_str(), 1));
  EXPECT_EQ(VT_EBADARG, vt->VTerrno(nullptr));
  std::string huge = "/" + std::string(5000, 'n') + ".html";
  EXPECT_EQ(-1, vt->rename("/a/b.html", huge.c_str()));
  // The source must survive all three refusals, in content and records, and no partly named copy
  // may appear beside it.
  EXPECT_EQ("b\n", site.read("/a/b.html"));
  EXPECT_TRUE(known(*vt, "/a/b.html"));
  EXPECT_EQ(std::vector<std::string>{"/a/b.html"}, site.documents());
}

TEST(VTfileOps, FolderRenameMovesEveryDocument) {
  TempSite site;
  // The list includes a document in a subfolder and one that isn't HTML, since a folder rename has
  // to carry both.
  const std::vector<std::string> rel = {"a.html", "b.html", "sub/c.html", "pic.gif"};
  for (const std::string &r : rel) site.write("/docs/" + r, "<title>" + r + "</title>\n");
  site.write("/other.html", "other\n");
  site.record();
  auto vt = site.open();
  ASSERT_EQ(0, vt->rename("/docs/", "/archive/"));
  std::string moves = movesOf(*vt);
  for (const std::string &r : rel) {
    EXPECT_FALSE(site.exists("/docs/" + r)) << r;
    EXPECT_EQ("<title>" + r + "</title>\n", site.read("/archive/" + r)) << r;
    EXPECT_TRUE(known(*vt, ("/archive/" + r).c_str())) << r;
    // Looks for the whole line, old and new name together, wherever it stands: the order of the
    // moves is left open.
    EXPECT_NE(std::string::npos, moves.find("/docs/" + r + ";/archive/" + r + "\n")) << moves;
  }
  // Four documents, four lines: nothing was recorded twice and nothing else was moved.
  EXPECT_EQ(rel.size(), static_cast<size_t>(std::count(moves.begin(), moves.end(), '\n')));
  EXPECT_TRUE(site.exists("/other.html"));
}

TEST(VTfileOps, CopyDirWithoutMoveKeepsSourcesAndRecordsNothing) {
  TempSite site;
  site.write("/s/a.html", "a\n");
  site.write("/s/t/b.html", "b\n");
  site.record();
  auto vt = site.open();
  ASSERT_EQ(0, vt->copyDir("/s/", "/c/", 0));
  EXPECT_EQ("a\n", site.read("/c/a.html"));
  EXPECT_EQ("b\n", site.read("/c/t/b.html"));
  EXPECT_TRUE(site.exists("/s/a.html"));
  EXPECT_TRUE(site.exists("/s/t/b.html"));
  // The sources are still where links expect them, so a copy must not add to the list of moves.
  EXPECT_EQ("", movesOf(*vt));
}

// A copy into the folder's own subfolder ends, copies each document once,
// and copies a document away before another one is copied over it.
TEST(VTfileOps, CopyIntoOwnSubfolder) {
  // Both ways on a fresh site: 0 copies and 1 moves.
  for (short move : {0, 1}) {
    TempSite site;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
      // Each name exists in both folders with a different text, so every target of the outer
      // document is itself a source. /a/b/p0.html has to reach /a/b/b/p0.html before /a/p0.html
      // takes its place; in the wrong order the text "sub" would be lost.
      std::string n = "p" + std::to_string(i) + ".html";
      names.push_back(n);
      site.write("/a/" + n, "top " + n + "\n");
      site.write("/a/b/" + n, "sub " + n + "\n");
    }
    site.record();
    auto vt = site.open();
    // A copy replaces the documents of /a/b/ (each copied away first), and
    // so needs to be forced; a move leaves none of them to replace.
    ASSERT_EQ(0, vt->copyDir("/a/", "/a/b/", move, nullptr, move ? 0 : VT_CHANGE_FORCE))
        << "move " << move;
    for (const std::string &n : names) {
      EXPECT_EQ("top " + n + "\n", site.read("/a/b/" + n)) << n << " move " << move;
      EXPECT_EQ("sub " + n + "\n", site.read("/a/b/b/" + n)) << n << " move " << move;
      // A document that has just been copied into /a/b/ must not be taken for a new source and
      // copied one level deeper.
      EXPECT_FALSE(site.exists("/a/b/b/b/" + n)) << n << " move " << move;
      EXPECT_EQ(move == 0, site.exists("/a/" + n)) << n << " move " << move;
    }
    std::string moves = movesOf(*vt);
    // A move lists both sets of 12 documents, which makes 24 lines; a copy lists none.
    EXPECT_EQ(move ? 2 * names.size() : 0u,
              static_cast<size_t>(std::count(moves.begin(), moves.end(), '\n')));
  }
}

TEST(VTfileOps, CopyIntoParentFolderLosesNothing) {
  TempSite site;
  site.write("/a/b/x.html", "bx\n");
  site.write("/a/b/b/x.html", "bbx\n");
  site.record();
  auto vt = site.open();
  // /a/b/b/x.html would land on /a/b/x.html, which exists, so the whole copy is refused, including
  // the part that has a free target.
  ASSERT_EQ(-1, vt->copyDir("/a/b/", "/a/", 0));
  EXPECT_EQ(VT_EEXISTS, vt->VTerrno(nullptr));
  EXPECT_FALSE(site.exists("/a/x.html")) << "a refused copy copies nothing";
  ASSERT_EQ(0, vt->copyDir("/a/b/", "/a/", 0, nullptr, VT_CHANGE_FORCE));
  EXPECT_EQ("bx\n", site.read("/a/x.html"));
  // This target is also the source of /a/x.html. Its old text has to be copied up before the new
  // one arrives, and the two checks together prove that order.
  EXPECT_EQ("bbx\n", site.read("/a/b/x.html"));
}

TEST(VTfileOps, DocumentsThatVanishBeforeTheCopyAreSkipped) {
  TempSite site;
  site.write("/s/keep.html", "keep\n");
  site.write("/s/vanish.html", "vanish\n");
  site.record();
  // The document stays recorded while its file is gone, so the copy finds it in its list but not
  // on the disk.
  ASSERT_EQ(0, unlink(site.file("/s/vanish.html").c_str()));
  auto vt = site.open();
  ASSERT_EQ(0, vt->copyDir("/s/", "/t/", 1));
  EXPECT_EQ("keep\n", site.read("/t/keep.html"));
  EXPECT_FALSE(site.exists("/t/vanish.html"));
  // The skipped document doesn't make the call fail, and it may not leave a line for a move that
  // never took place.
  EXPECT_EQ("/s/keep.html;/t/keep.html\n", movesOf(*vt));
}

TEST(VTfileOps, MoveUnderVersionControlKeepsTheHistory) {
  TempSite::Options o;
  o.vcs = true;
  TempSite site(o);
  site.record();
  auto vt = site.open();
  // Two versions with different comments, so that the log can show whether both revisions came
  // along. The text is copied to a string because put takes a pointer that isn't const.
  for (const char *text : {"<title>1</title>first\n", "<title>2</title>second\n"}) {
    std::string t = text;
    ASSERT_EQ(0, vt->put("/a/doc.html", &t[0], static_cast<long>(t.size()),
                         t.find("first") != std::string::npos ? "rev one" : "rev two", nullptr, 0));
  }
  ASSERT_EQ(0, vt->mv("/a/doc.html", "/new", 1));
  EXPECT_FALSE(site.exists("/a/doc.html"));
  EXPECT_EQ("<title>2</title>second\n", site.read("/new/a/doc.html"));
  // The history file lies in an RCS folder beside its document and has to follow it; a copy left
  // in the old place would count as a failure.
  EXPECT_TRUE(site.exists("/new/a/RCS/doc.html,v"));
  EXPECT_FALSE(site.exists("/a/RCS/doc.html,v"));
  char *log = nullptr;
  ASSERT_EQ(0, vt->getLog("/new/a/doc.html", &log, nullptr));
  std::string text = take(log);
  EXPECT_NE(std::string::npos, text.find("rev one")) << text;
  EXPECT_NE(std::string::npos, text.find("rev two")) << text;
}

// Regression: a rename started a new history and left the old one behind,
// while mv carried it; both carry it now.
TEST(VTfileOps, RenameUnderVersionControlKeepsTheHistory) {
  TempSite::Options o;
  o.vcs = true;
  TempSite site(o);
  site.record();
  auto vt = site.open();
  std::string t = "<title>x</title>\n";
  ASSERT_EQ(0, vt->put("/x.html", &t[0], static_cast<long>(t.size()), "original", nullptr, 0));
  // Both the folder and the name change, so the history file must be renamed as well as moved.
  ASSERT_EQ(0, vt->rename("/x.html", "/sub/y.html"));
  EXPECT_FALSE(site.exists("/RCS/x.html,v"));
  EXPECT_TRUE(site.exists("/sub/RCS/y.html,v"));
  EXPECT_EQ(t, site.read("/sub/y.html"));
  char *log = nullptr;
  ASSERT_EQ(0, vt->getLog("/sub/y.html", &log, nullptr));
  EXPECT_NE(std::string::npos, take(log).find("original"));
}

// Every file below the site directory (control files and RCS files
// included) with its content, for comparing a site before and after.
std::map<std::string, std::string> snapshot(const TempSite &site) {
  // The keys are paths relative to the site, beginning with a slash. Folders still to be read wait
  // in a list, so there is no recursion.
  std::map<std::string, std::string> files;
  std::vector<std::string> dirs = {""};
  while (!dirs.empty()) {
    std::string d = dirs.back();
    dirs.pop_back();
    DIR *dp = opendir((site.root() + d).c_str());
    if (!dp) continue;
    while (struct dirent *e = readdir(dp)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      std::string rel = d + "/" + n;
      struct stat st;
      // lstat doesn't follow symbolic links, so a link to a folder isn't entered and can't lead
      // the walk in a circle.
      if (lstat((site.root() + rel).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        dirs.push_back(rel);
        // A folder gets a key with a closing slash and no content, so that creating or removing
        // even an empty one shows as a difference.
        files[rel + "/"] = "";
      } else {
        std::ifstream in(site.root() + rel, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        files[rel] = ss.str();
      }
    }
    closedir(dp);
  }
  return files;
}

// The names of the files that differ between two snapshots; empty when
// they are the same.
std::string changes(const std::map<std::string, std::string> &a,
                    const std::map<std::string, std::string> &b) {
  // Each difference is a sign and a path: "-" for a file only in the first snapshot, "~" for other
  // content and "+" for one only in the second. A renamed file thus appears twice, as " -/a.html
  // +/b.html".
  std::string out;
  for (const auto &f : a) {
    auto it = b.find(f.first);
    if (it == b.end())
      out += " -" + f.first;
    else if (it->second != f.second)
      out += " ~" + f.first;
  }
  // The first loop walks only the names in a, so new files need this second pass.
  for (const auto &f : b)
    if (!a.count(f.first)) out += " +" + f.first;
  return out;
}

// Regression: mv, rename and cp onto an existing document replaced it
// without a word (exit 0, the old /sub/index.html gone).
TEST(VTfileOps, ExistingTargetsAreReplacedOnlyWhenForced) {
  for (bool vcs : {false, true}) {
    TempSite::Options o;
    o.vcs = vcs;
    TempSite site(o);
    site.record();
    auto vt = site.open();
    // The text is taken by value, which gives put a buffer of its own that may be written to.
    auto put = [&](const char *url, std::string text) {
      return vt->put(url, &text[0], static_cast<long>(text.size()), "kept", nullptr, 0);
    };
    ASSERT_EQ(0, put("/index.html", "<title>top</title>\n"));
    ASSERT_EQ(0, put("/sub/index.html", "<title>sub</title>\n"));
    ASSERT_EQ(0, put("/a.html", "<title>a</title>\n"));
    ASSERT_EQ(0, put("/plain.html", "<title>plain</title>\n"));
    ASSERT_EQ(0, put("/other/plain.html", "<title>other</title>\n"));
    ASSERT_EQ(0, put("/other/index.html", "<title>other index</title>\n"));
    auto before = snapshot(site);
    // Every case has at least one target that exists. The first, for example, keeps the whole path
    // below /sub/ and so meets /sub/index.html.
    struct Case {
      const char *what;
      std::function<int(int)> run;
    } cases[] = {
        {"mv onto a document",
         [&](int f) { return vt->mv("/index.html", "/sub/", 1, nullptr, f); }},
        {"rename onto a document",
         [&](int f) { return vt->rename("/a.html", "/plain.html", nullptr, f); }},
        {"rename a folder onto a folder",
         [&](int f) { return vt->rename("/sub/", "/other/", nullptr, f); }},
        {"copy a folder onto a folder",
         [&](int f) { return vt->copyDir("/other/", "/", 0, nullptr, f); }},
        {"move a folder onto a folder",
         [&](int f) { return vt->copyDir("/other/", "/", 1, nullptr, f); }},
        {"rename a document onto a folder",
         [&](int f) { return vt->rename("/a.html", "/sub", nullptr, f); }},
    };
    for (const Case &c : cases) {
      // The dry run must be refused for the same reason as the real one. Since no refused call
      // changes anything, all cases can share one site and one snapshot.
      for (int flags : {0, static_cast<int>(VT_CHANGE_DRYRUN)}) {
        EXPECT_EQ(-1, c.run(flags)) << c.what << " vcs " << vcs;
        EXPECT_EQ(VT_EEXISTS, vt->VTerrno(nullptr)) << c.what;
        EXPECT_EQ("", changes(before, snapshot(site)))
            << c.what << ": a refused change changed the site";
        EXPECT_EQ("", movesOf(*vt)) << c.what;
      }
    }
    // Forced: the replaced document's history is kept aside.
    ASSERT_EQ(0, vt->rename("/a.html", "/plain.html", nullptr, VT_CHANGE_FORCE));
    EXPECT_EQ("<title>a</title>\n", site.read("/plain.html"));
    EXPECT_FALSE(site.exists("/a.html"));
    // With version control the overwritten document's history gets a new name beginning with
    // "plain.html.replaced-", while the history that came with /a.html takes the normal name. The
    // search looks for the old title inside it, as the name alone wouldn't show that the content
    // was kept.
    if (vcs) {
      bool kept = false;
      for (const auto &f : snapshot(site))
        if (f.first.find("/RCS/plain.html.replaced-") == 0 &&
            f.second.find("plain</title>") != std::string::npos)
          kept = true;
      EXPECT_TRUE(kept) << "the replaced history is gone";
      EXPECT_TRUE(site.exists("/RCS/plain.html,v"));
    }
    // A document never replaces a folder, forced or not.
    EXPECT_EQ(-1, vt->rename("/plain.html", "/sub", nullptr, VT_CHANGE_FORCE));
    EXPECT_EQ(VT_EEXISTS, vt->VTerrno(nullptr));
  }
}

// A dry run answers as the real run would and changes nothing, byte for
// byte: the documents, the stores and the RCS files.
TEST(VTfileOps, DryRunsChangeNothing) {
  struct Case {
    const char *what;
    std::function<int(VT &, int)> run;
    int status;  // of both runs
  } cases[] = {
      {"mv", [](VT &vt, int f) { return vt.mv("/d/a.html", "/e/", 1, nullptr, f); }, VT_OK},
      {"rename", [](VT &vt, int f) { return vt.rename("/d/a.html", "/n.html", nullptr, f); },
       VT_OK},
      {"rename folder", [](VT &vt, int f) { return vt.rename("/d/", "/e/", nullptr, f); }, VT_OK},
      {"copy", [](VT &vt, int f) { return vt.copyDir("/d/", "/c/", 0, nullptr, f); }, VT_OK},
      {"move", [](VT &vt, int f) { return vt.copyDir("/d/", "/c/", 1, nullptr, f); }, VT_OK},
      {"remove", [](VT &vt, int f) { return vt.remove("/x/d/a.html", nullptr, f); }, VT_OK},
      {"remove forced", [](VT &vt, int f) { return vt.remove("/d/b.html", nullptr, f | 1); },
       VT_OK},
      {"remove linked", [](VT &vt, int f) { return vt.remove("/d/a.html", nullptr, f); },
       VT_ELINKED},
      {"remove missing", [](VT &vt, int f) { return vt.remove("/none.html", nullptr, f); },
       VT_ENOTFOUND},
      {"mv onto a document", [](VT &vt, int f) { return vt.mv("/d/a.html", "/x/", 1, nullptr, f); },
       VT_EEXISTS},
  };
  for (bool vcs : {false, true}) {
    // Each case gets a new site, because the real run at its end changes the one it used.
    for (const Case &c : cases) {
      TempSite::Options o;
      o.vcs = vcs;
      TempSite site(o);
      // The links decide the removals: the index links to /d/a.html, so that one is refused as
      // linked, and nothing links to /x/d/a.html, so it may go. The latter is also the document
      // that stands in the way of the move to /x/.
      site.write("/d/a.html", "<title>a</title><a href=\"b.html\">b</a>\n");
      site.write("/d/b.html", "<title>b</title>\n");
      site.write("/x/d/a.html", "<title>x</title>\n");
      site.write("/index.html", "<a href=\"/d/a.html\">a</a>\n");
      site.record();
      auto before = snapshot(site);
      std::string dryMoves;
      {
        // The object is closed at the end of this block, before the second snapshot, so that
        // anything the stores would write on closing is compared too.
        auto vt = site.open();
        int r = c.run(*vt, VT_CHANGE_DRYRUN);
        // VT_OK is 0, so a case without an error code expects 0 and any other expects -1 together
        // with its code.
        EXPECT_EQ(c.status ? -1 : 0, r) << c.what << " vcs " << vcs;
        EXPECT_EQ(c.status, vt->VTerrno(nullptr)) << c.what;
        dryMoves = movesOf(*vt);
      }
      EXPECT_EQ("", changes(before, snapshot(site))) << c.what << " vcs " << vcs;
      auto vt = site.open();
      EXPECT_EQ(c.status ? -1 : 0, c.run(*vt, 0)) << c.what;
      EXPECT_EQ(c.status, vt->VTerrno(nullptr)) << c.what;
      // The dry run has to list the same moves as the real run, although it carried none of them
      // out.
      EXPECT_EQ(dryMoves, movesOf(*vt)) << c.what;
    }
  }
}

// Who may move, rename and remove a locked document: its holder (and the
// lock goes with it), nobody else; a document nobody locked is free.
TEST(VTfileOps, LocksGuardChanges) {
  // The lock is held by kim, so lee stands for another user and null for a change made without a
  // user name.
  struct Case {
    const char *who;  // the user making the change, null for none
    bool allowed;
  } cases[] = {{"kim", true}, {"lee", false}, {nullptr, false}};
  struct Op {
    const char *what;
    std::function<int(VT &, const char *)> run;
    const char *after;  // where the document is afterwards, null when removed
  } ops[] = {
      {"mv", [](VT &vt, const char *u) { return vt.mv("/d/a.html", "/e/", 1, u, 0); },
       "/e/d/a.html"},
      {"rename", [](VT &vt, const char *u) { return vt.rename("/d/a.html", "/n.html", u, 0); },
       "/n.html"},
      {"rename folder", [](VT &vt, const char *u) { return vt.rename("/d/", "/f/", u, 0); },
       "/f/a.html"},
      {"remove", [](VT &vt, const char *u) { return vt.remove("/d/a.html", u, VT_CHANGE_FORCE); },
       nullptr},
  };
  // A new site for every pair of operation and user. The removal is forced in all of them, so its
  // refusals also show that force doesn't get past a lock.
  for (const Op &op : ops) {
    for (const Case &c : cases) {
      std::string label = std::string(op.what) + " by " + (c.who ? c.who : "nobody");
      TempSite::Options o;
      o.vcs = true;
      TempSite site(o);
      site.write("/d/a.html", "<title>a</title>\n");
      site.record();
      auto vt = site.open();
      ASSERT_EQ(0, vt->handleLock("/d/a.html", 1, "kim"));
      vt.reset();  // the stores reach their files when they are closed
      auto before = snapshot(site);
      // Opened again, so the operation meets the lock as it was read from the files and not as
      // left in memory.
      vt = site.open();
      int r = op.run(*vt, c.who);
      if (!c.allowed) {
        EXPECT_EQ(-1, r) << label;
        EXPECT_EQ(VT_ELOCKED, vt->VTerrno(nullptr)) << label;
        // The message that goes with this error is the name of the holder. The caller gets its own
        // copy, which take frees.
        char *m = nullptr;
        vt->VTerrno(&m);
        EXPECT_EQ("kim", take(m)) << label;
        // Closed before the snapshot for the same reason as above: a change still held in the
        // stores would otherwise go unseen.
        vt.reset();
        EXPECT_EQ("", changes(before, snapshot(site))) << label;
        continue;
      }
      ASSERT_EQ(0, r) << label;
      EXPECT_FALSE(site.exists("/d/a.html")) << label;
      // After a removal there is no document left to hold a lock, so only the missing records are
      // checked.
      if (!op.after) {
        EXPECT_FALSE(known(*vt, "/d/a.html")) << label;
        continue;
      }
      EXPECT_TRUE(site.exists(op.after)) << label;
      char *holder = nullptr;
      // Reads the holder under the new name, which shows that the lock moved with the records of
      // the document.
      vt->getMeta(op.after, &holder, 230);
      EXPECT_EQ("kim", take(holder)) << label << ": the lock stays with the document";
      // The holder may still save it; another user may not.
      std::string t = "<title>new</title>\n";
      EXPECT_EQ(-1, vt->put(op.after, &t[0], static_cast<long>(t.size()), nullptr, "lee", 0));
      EXPECT_EQ(VT_ELOCKED, vt->VTerrno(nullptr)) << label;
    }
  }
}

}  // namespace
