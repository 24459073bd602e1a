// Tests of VTdb's files: construction with and without a fresh database,
// opening stores on demand, closing, flushing, the stored file formats, files
// that are not databases, and the lock order that keeps two processes from
// waiting for each other.  Records and listings have test files of their
// own (VTdbRecordsTest, VTdbListingsTest).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DBapiMarks.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "VTdb.h"
#include "VTexternal.h"
#include "VTspawn.h"
#include "VTstatus.h"

namespace {

bool exists(const std::string &f) { return access(f.c_str(), F_OK) == 0; }

bool isOpen(VTdb &db, int which) { return db.dbs[which] != nullptr && db.dbs[which]->isOpen(); }

// The Berkeley DB metadata page starts with an 8-byte LSN, a 4-byte page
// number, the magic number and the version, then the page size, all in the
// byte order of the machine that wrote it.
uint32_t metaWord(const std::string &bytes, size_t offset) {
  uint32_t w = 0;
  if (bytes.size() >= offset + 4) memcpy(&w, bytes.data() + offset, 4);
  return w;
}

TEST(VTdbTest, ConstructWithoutDirectory) {
  for (const char *d : {static_cast<const char *>(nullptr), ""}) {
    VTdb db(d, 1);
    EXPECT_EQ(VT_EDBUNUSABLE, db.status) << (d ? "empty" : "null");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(nullptr, db.dbs[i]);
    EXPECT_STREQ("VTdb", db.className());
  }
}

TEST(VTdbTest, ConstructWithoutCreateOnMissingDatabase) {
  TempDir dir;
  VTdb db(dir.path().c_str(), 0);
  EXPECT_EQ(VT_EDBMISSING, db.status);
  EXPECT_EQ(1, db.updateStates);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(nullptr, db.dbs[i]);
  EXPECT_EQ(-1, db.VTdbOpen(0, O_RDWR));
  EXPECT_EQ(VT_EDBMISSING, db.status);
  EXPECT_FALSE(exists(dir.file("vtdb.tr")));
}

TEST(VTdbTest, CreateMakesDirectoryAndEmptyStores) {
  TempDir dir;
  std::string control = dir.file("site/.vantora");
  ASSERT_EQ(0, mkdir(dir.file("site").c_str(), 0755));
  mode_t old = umask(022);
  {
    VTdb db(control.c_str(), 1);
    EXPECT_EQ(VT_OK, db.status);
    EXPECT_EQ(0, db.updateStates);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(isOpen(db, i)) << i;
    struct stat st;
    ASSERT_EQ(0, stat(control.c_str(), &st));
    EXPECT_EQ(0755u, st.st_mode & 0777);
    for (const char *f : {"vtdb.tr", "vtdb.st", "vtdb.lk"}) {
      ASSERT_EQ(0, stat((control + "/" + f).c_str(), &st)) << f;
      EXPECT_EQ(0644u, st.st_mode & 0777) << f;  // 0666 less the umask
    }
    EXPECT_FALSE(exists(control + "/vtdb.nt"));
    EXPECT_EQ(0, db.VTadd("/a.html", "f000:\nf110:/a.html\n", 0));
  }
  umask(old);
  // An ordinary open of the database just made.
  {
    VTdb db(control.c_str(), 0);
    EXPECT_EQ(VT_OK, db.status);
    EXPECT_EQ(1, db.updateStates);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(nullptr, db.dbs[i]);  // lazy
    EXPECT_EQ(0, db.VTsearchField("/a.html", 110));
  }
  // Rebuilding starts empty again.
  {
    VTdb db(control.c_str(), 1);
    EXPECT_EQ(VT_OK, db.status);
    EXPECT_EQ(-1, db.VTsearchField("/a.html", 110));
    EXPECT_EQ(VT_ENOTFOUND, db.status);
  }
}

TEST(VTdbTest, CreateFailsWhereNoDirectoryCanBeMade) {
  TempDir dir;
  writeFile(dir.file("plain"), "x");
  VTdb db(dir.file("plain/sub").c_str(), 1);
  EXPECT_EQ(VT_EDBUNUSABLE, db.status);
}

TEST(VTdbTest, RecreateWhileStoresAreOpen) {
  // Rebuilding a database whose stores this object holds open must start
  // from empty files, not keep writing into the deleted ones.
  TempDir dir;
  VTdb db(dir.path().c_str(), 1);
  ASSERT_EQ(0, db.VTadd("/a.html", "f000:\n", 0));
  ASSERT_EQ(0, db.VTdbCreate());
  EXPECT_EQ(-1, db.VTsearchField("/a.html", 110));
  ASSERT_EQ(0, db.VTadd("/b.html", "f000:\n", 0));
  ASSERT_EQ(0, db.VTclose(9));
  VTdb again(dir.path().c_str(), 0);
  EXPECT_EQ(0, again.VTsearchField("/b.html", 110));
  EXPECT_EQ(-1, again.VTsearchField("/a.html", 110));
}

TEST(VTdbTest, OpenCloseSync) {
  TempDir dir;
  { VTdb make(dir.path().c_str(), 1); }
  VTdb db(dir.path().c_str(), 0);
  ASSERT_EQ(VT_OK, db.status);

  for (int bad : {3, -1, 100}) {
    EXPECT_EQ(-1, db.VTdbOpen(bad, O_RDWR)) << bad;
    EXPECT_EQ(VT_EDBUNUSABLE, db.status) << bad;
  }
  // A second open of an open store changes nothing, whatever its flags.
  ASSERT_EQ(0, db.VTdbOpen(1, O_RDWR));
  DBapi *store = db.dbs[1];
  DB *handle = store->db;
  EXPECT_EQ(0, db.VTdbOpen(1, 0));
  EXPECT_EQ(store, db.dbs[1]);
  EXPECT_EQ(handle, db.dbs[1]->db);
  EXPECT_EQ(VT_OK, db.status);

  ASSERT_EQ(0, db.VTdbOpen(0, O_RDWR));
  ASSERT_EQ(0, db.VTdbOpen(2, O_RDWR));
  EXPECT_EQ(0, db.VTsync(1));
  EXPECT_EQ(0, db.VTsync(-5));
  EXPECT_EQ(0, db.VTclose(1));
  EXPECT_FALSE(isOpen(db, 1));
  EXPECT_TRUE(isOpen(db, 0));
  EXPECT_TRUE(isOpen(db, 2));
  // Closing or flushing closed stores is no failure.
  EXPECT_EQ(0, db.VTclose(1));
  EXPECT_EQ(0, db.VTsync(1));
  EXPECT_EQ(0, db.VTclose(7));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(isOpen(db, i)) << i;
  // A closed store opens again on its next use.
  EXPECT_EQ(0, db.VTadd("/a.html", "x", 1));
  EXPECT_TRUE(isOpen(db, 1));
}

// The files are ordinary Berkeley DB files with the access methods and page
// sizes the site database has always used; a site's LinkPages setting
// changes the link store's pages only, and a size Berkeley DB would not
// take means the usual one.
TEST(VTdbTest, StoreFileFormats) {
  struct Case {
    unsigned int linkPages;  // 0: the two-argument constructor
    uint32_t linkPageSize;
  } cases[] = {{0, 1024}, {1024, 1024}, {8192, 8192}, {65536, 65536}, {3000, 1024}, {256, 1024}};
  for (const Case &c : cases) {
    TempDir dir;
    if (c.linkPages == 0) {
      VTdb db(dir.path().c_str(), 1);
    } else {
      VTdb db(dir.path().c_str(), 1, c.linkPages);
    }
    struct File {
      const char *name;
      uint32_t magic;
      uint32_t pageSize;
    } files[] = {{"vtdb.tr", 0x061561, 512},
                 {"vtdb.st", 0x061561, 512},
                 {"vtdb.lk", 0x053162, c.linkPageSize}};
    for (const File &f : files) {
      std::string bytes = readFile(dir.file(f.name));
      EXPECT_EQ(f.magic, metaWord(bytes, 12)) << f.name << " " << c.linkPages;
      EXPECT_EQ(f.pageSize, metaWord(bytes, 20)) << f.name << " " << c.linkPages;
    }
  }
}

// Link stores of older sites were made with 1,024-byte pages: they keep
// them, and their records, when this version writes to them.
TEST(VTdbTest, ALinkStoreKeepsThePageSizeItWasMadeWith) {
  TempDir dir;
  { VTdb db(dir.path().c_str(), 1); }
  std::string lk = dir.file("vtdb.lk");
  ASSERT_EQ(unlink(lk.c_str()), 0);
  unlink((lk + ".seal").c_str());
  {
    BTREEINFO info;
    memset(&info, 0, sizeof info);
    info.psize = 1024;
    info.minkeypage = 2;
    DBapi old(lk.c_str());
    old.setType(DB_BTREE);
    old.setOpenInfo(&info);
    old.setFlags(O_RDWR | O_CREAT);
    ASSERT_EQ(old.open(), 0);
    ASSERT_EQ(old.put("/old.html", "f310:;/a.html;\n"), 0);
    ASSERT_EQ(old.close(), 0);
  }
  ASSERT_EQ(metaWord(readFile(lk), 20), 1024u);
  const std::string big = "f310:;" + std::string(3000, 'x') + ";\n";
  {
    VTdb db(dir.path().c_str(), 0, 8192);
    for (int i = 0; i < 300; ++i)
      ASSERT_EQ(db.VTadd(("/p" + std::to_string(i) + ".html").c_str(), big.c_str(), 2), 0);
  }
  EXPECT_EQ(metaWord(readFile(lk), 20), 1024u);
  VTdb db(dir.path().c_str(), 0);
  char *v = nullptr;
  ASSERT_EQ(db.VTget("/old.html", &v, 0, 2), 0);
  EXPECT_STREQ(v, "f310:;/a.html;\n\n");
  free(v);
  ASSERT_EQ(db.VTget("/p299.html", &v, 0, 2), 0);
  EXPECT_EQ(std::string(v), big + "\n");
  free(v);

  // The other way round: a store made with 8,192-byte pages keeps them
  // when an object that would make 1,024-byte ones writes to it.
  TempDir large;
  { VTdb made(large.path().c_str(), 1, 8192); }
  {
    VTdb plain(large.path().c_str(), 0);
    for (int i = 0; i < 300; ++i)
      ASSERT_EQ(plain.VTadd(("/p" + std::to_string(i) + ".html").c_str(), big.c_str(), 2), 0);
  }
  EXPECT_EQ(metaWord(readFile(large.file("vtdb.lk")), 20), 8192u);
}

// Berkeley DB's own dump tool finds the records under their keys.
TEST(VTdbTest, DumpToolReadsTheStores) {
  if (!VTspawnIsExecutable("/usr/bin/db5.3_dump")) GTEST_SKIP() << "db5.3_dump is not installed";
  TempDir dir;
  const char *doc = "f000:\nf110:/a b.html\nf150:text/html\nf130:42\nf120:A & B\nf160:kim\n";
  const char *state = "f210:10\nf220:946684800\nf230:\n";
  const char *links = "f310:;/x.html;/d/y.html;\nf320:;http://e.org/;\n";
  {
    VTdb db(dir.path().c_str(), 1);
    ASSERT_EQ(0, db.VTadd("/a b.html", doc, state, links, nullptr));
    ASSERT_EQ(0, db.VTadd("/z.html", "f000:\nf110:/z.html\n", 0));
  }
  // The printable form: printable bytes as they are, a backslash doubled,
  // every other byte as a backslash and two hex digits; each item on a line
  // of its own after one blank.
  auto printable = [](const std::string &s) {
    std::string out = " ";
    char hex[4];
    for (unsigned char c : s) {
      if (c == '\\') {
        out += "\\\\";
      } else if (isprint(c)) {
        out += static_cast<char>(c);
      } else {
        snprintf(hex, sizeof hex, "\\%02x", c);
        out += hex;
      }
    }
    return out + "\n";
  };
  struct Case {
    const char *file;
    const char *key;
    const char *value;
  } cases[] = {{"vtdb.tr", "/a b.html", doc},
               {"vtdb.tr", "/z.html", "f000:\nf110:/z.html\n"},
               {"vtdb.st", "/a b.html", state},
               {"vtdb.lk", "/a b.html", links}};
  for (const Case &c : cases) {
    std::string out;
    ASSERT_EQ(0, VTspawnCapture({"/usr/bin/db5.3_dump", "-p", dir.file(c.file)}, &out)) << c.file;
    std::string pair = printable(c.key) + printable(c.value);
    EXPECT_NE(std::string::npos, out.find(pair)) << c.file << ": " << pair << "\nin:\n" << out;
  }
}

// A store whose file is not a database fails to open with 202, quietly.
TEST(VTdbTest, UnusableStoreFile) {
  TempDir dir;
  { VTdb db(dir.path().c_str(), 1); }
  std::string good = readFile(dir.file("vtdb.st"));
  struct Case {
    const char *name;
    int which;
    std::string bytes;
  } cases[] = {
      {"garbage document store", 0, std::string(4096, '\x5a')},
      {"text as state store", 1, "f210:10\nf220:1\n"},
      {"truncated state store", 1, good.substr(0, good.size() / 2)},
      {"garbage link store", 2, std::string(3000, '\xff')},
  };
  for (const Case &c : cases) {
    TempDir site;
    { VTdb db(site.path().c_str(), 1); }
    std::string file = site.file(std::string("vtdb.") + VTdb::_dbExts[c.which]);
    writeFile(file, c.bytes);
    VTdb db(site.path().c_str(), 0);
    fflush(stderr);
    std::string errName;
    int errFd = tempFile("vtdbtest-stderr.", &errName);
    int saved = dup(2);
    dup2(errFd, 2);
    int r = db.VTdbOpen(c.which, O_RDWR);
    int status = db.status;
    char *value = nullptr;
    int g = db.VTget("/a.html", &value, 0, 3);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    struct stat st;
    fstat(errFd, &st);
    close(errFd);
    unlink(errName.c_str());
    EXPECT_EQ(-1, r) << c.name;
    EXPECT_EQ(VT_EDBDAMAGED, status) << c.name;
    EXPECT_EQ(-1, g) << c.name;
    EXPECT_EQ(nullptr, value) << c.name;
    EXPECT_EQ(0, st.st_size) << c.name << ": something was printed";
  }
}

// Runs `f` in a child process; returns the child's pid.
template <class F>
pid_t inChild(F f) {
  pid_t pid = fork();
  if (pid == 0) {
    int code = f();
    _exit(code);
  }
  return pid;
}

void sendByte(int fd) {
  char c = 'x';
  if (write(fd, &c, 1) != 1) _exit(9);
}

void waitByte(int fd) {
  char c;
  if (read(fd, &c, 1) != 1) _exit(8);
}

// Waits for `pid` at most `seconds`; kills it when it does not finish.
// Returns its exit code, or -1 when it had to be killed.
int finishWithin(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
    struct timespec ts = {0, 50000000};
    nanosleep(&ts, nullptr);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// Two processes that open the stores in opposite orders both finish: one
// writes a state record and then needs the document store (a document lookup,
// or a state update, which takes the state, link and document stores in that
// order), the other lists the tree (document store, then state store).  Each
// gets its first store before either asks for its second.
TEST(VTdbTest, OppositeStoreOrdersDoNotDeadlock) {
  struct Case {
    const char *name;
    bool stateUpdate;
  } cases[] = {{"document lookup", false}, {"state update", true}};
  for (const Case &c : cases) {
    TempDir dir;
    {
      VTdb db(dir.path().c_str(), 1);
      for (int i = 0; i < 50; ++i) {
        std::string key = "/d" + std::to_string(i) + ".html";
        ASSERT_EQ(0, db.VTadd(key.c_str(), ("f000:\nf110:" + key + "\n").c_str(),
                              "f210:10\nf220:1\nf230:\n", "f310:;/d0.html;\n", nullptr));
      }
      ASSERT_EQ(0, db.VTadd("/d2.html", "f310:;/d0.html;/missing.html;\n", 2));
    }
    int toWriter[2];
    int toLister[2];
    ASSERT_EQ(0, pipe(toWriter));
    ASSERT_EQ(0, pipe(toLister));
    std::string site = dir.path();

    pid_t writer = inChild([&] {
      VTdb db(site.c_str(), 0);
      if (db.VTadd("/d1.html", "f210:11\nf220:2\nf230:kim\n", 1) != 0) return 1;  // holds store 1
      sendByte(toLister[1]);
      waitByte(toWriter[0]);  // the lister holds store 0 now
      char *v = nullptr;
      if (c.stateUpdate) {
        if (db.VTupdateState(nullptr) != 0) return 2;  // needs stores 2 and 0
        if (db.VTget("/d2.html", &v, 210, 0) != 0 || v == nullptr || strcmp(v, "00") != 0) return 3;
      } else {
        if (db.VTsearchField("/d1.html", 110) != 0) return 2;  // needs store 0
        if (db.VTget("/d1.html", &v, 210, 0) != 0 || v == nullptr || strcmp(v, "11") != 0) return 3;
      }
      free(v);
      return 0;
    });
    pid_t lister = inChild([&] {
      waitByte(toLister[0]);  // the writer holds store 1
      VTdb db(site.c_str(), 0);
      if (db.VTdbOpen(0, 0) != 0) return 1;  // holds store 0
      sendByte(toWriter[1]);
      struct timespec ts = {0, 200000000};
      nanosleep(&ts, nullptr);  // let the writer ask for store 0 first
      char *tree = nullptr;
      if (db.VTgetTree(&tree, nullptr) != 0 || tree == nullptr) return 2;  // needs store 1
      bool ok = strstr(tree, "f210:11\nf220:2\nf230:kim\n") != nullptr;
      free(tree);
      return ok ? 0 : 3;
    });
    ASSERT_GT(writer, 0);
    ASSERT_GT(lister, 0);
    EXPECT_EQ(0, finishWithin(lister, 30)) << c.name << ": tree listing";
    EXPECT_EQ(0, finishWithin(writer, 30)) << c.name << ": writer";
    for (int fd : {toWriter[0], toWriter[1], toLister[0], toLister[1]}) close(fd);
  }
}

// Opening a lower store gives the higher ones back and takes them again:
// they stay usable, with the flags they were opened with.
TEST(VTdbTest, HigherStoresReopenAfterLowerOpen) {
  TempDir dir;
  { VTdb make(dir.path().c_str(), 1); }
  VTdb db(dir.path().c_str(), 0);
  ASSERT_EQ(0, db.VTadd("/a.html", "f310:;/b.html;\n", 2));
  ASSERT_EQ(0, db.VTdbOpen(1, 0));  // read-only
  ASSERT_EQ(0, db.VTdbOpen(0, O_RDWR));
  EXPECT_TRUE(isOpen(db, 1));
  EXPECT_TRUE(isOpen(db, 2));
  EXPECT_EQ(0, db.dbs[1]->getFlags());
  EXPECT_EQ(O_RDWR, db.dbs[2]->getFlags());
  char *v = nullptr;
  ASSERT_EQ(0, db.VTget("/a.html", &v, 310, 0));
  EXPECT_STREQ(";/b.html;", v);
  free(v);
}

TEST(VTdbTest, FolderInPlaceOfAStore) {
  // A folder in place of a store gave "the site cannot be opened" for ever:
  // neither a fresh database nor a record could bring the site back.
  for (int which = 0; which < 3; ++which) {
    TempDir dir;
    { VTdb db(dir.path().c_str(), 1); }
    std::string file = dir.file(std::string("vtdb.") + VTdb::_dbExts[which]);
    ASSERT_EQ(0, unlink(file.c_str()));
    ASSERT_EQ(0, mkdir(file.c_str(), 0755));
    writeFile(file + "/kept", "what the folder held");
    {
      VTdb db(dir.path().c_str(), 0);
      EXPECT_EQ(-1, db.VTdbOpen(which, O_RDWR)) << which;
      EXPECT_EQ(VT_EDBDAMAGED, db.status) << which;
    }
    // A fresh database puts the folder aside, with what it holds.
    VTdb db(dir.path().c_str(), 1);
    EXPECT_EQ(VT_OK, db.status) << which;
    EXPECT_EQ(0, db.VTadd("/a.html", "f000:\n", which)) << which;
    struct stat st;
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    bool found = false;
    std::string prefix = std::string("vtdb.") + VTdb::_dbExts[which] + ".damaged.";
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
      std::string n = e.path().filename().string();
      if (n.rfind(prefix, 0) == 0)
        found = readFile(e.path().string() + "/kept") == "what the folder held";
    }
    EXPECT_TRUE(found) << which;
  }
}

// Spoils store `which` of the database in `dir` beneath its seal, as a
// failing disk would (the file changes, its seal still matches), in a way
// that makes every walk of it end early without an error from Berkeley DB:
// a hash file counts one record more than its buckets hold, the B-tree's
// first leaf page names itself as the next one.
void cutWalksBeneathTheSeal(const std::string &dir, int which) {
  std::string file = dir + "/vtdb." + VTdb::_dbExts[which];
  std::string bytes = readFile(file);
  ASSERT_GT(bytes.size(), 2048u);
  if (which < 2) {
    uint32_t count = metaWord(bytes, 88) + 1;  // the hash meta page's record count
    memcpy(&bytes[88], &count, 4);
  } else {
    bool done = false;
    for (size_t page = 1024; !done && page + 1024 <= bytes.size(); page += 1024) {
      if (bytes[page + 25] != 5) continue;  // P_LBTREE: a leaf page
      uint32_t self = metaWord(bytes, page + 8);
      memcpy(&bytes[page + 16], &self, 4);  // next_pgno
      done = true;
    }
    ASSERT_TRUE(done) << "no leaf page in " << file;
  }
  writeFile(file, bytes);
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  DBapiWriteSeal(file, fd);
  close(fd);
}

TEST(VTdbTest, ACutWalkIsADamagedStoreNeverAHalfAnswer) {
  // A store whose walk stopped early was read as if it ended there: the
  // listings, counts and whole-site passes answered from half a store with
  // status 0.  Every operation that walks a store fails with
  // VT_EDBDAMAGED instead, and a pass that would write writes nothing.
  alarm(120);
  struct Walker {
    const char *name;
    std::vector<int> stores;  // the stores it walks
    std::function<int(VTdb &)> run;
  };
  auto text = [](std::function<int(char **)> f) {
    char *t = nullptr;
    int r = f(&t);
    free(t);
    return r;
  };
  FILE *sink = fopen("/dev/null", "w");
  ASSERT_NE(nullptr, sink);
  const std::vector<Walker> walkers = {
      {"list", {0}, [&](VTdb &db) { return text([&](char **t) { return db.VTgetList(t, ""); }); }},
      {"list to a stream", {0}, [&](VTdb &db) { return db.VTgetList(sink, ""); }},
      {"tree", {0}, [&](VTdb &db) { return text([&](char **t) { return db.VTgetTree(t, ""); }); }},
      {"tree to a stream", {0}, [&](VTdb &db) { return db.VTgetTree(sink, ""); }},
      {"state", {1}, [&](VTdb &db) { return text([&](char **t) { return db.VTgetState(t); }); }},
      {"state to a stream", {1}, [&](VTdb &db) { return db.VTgetState(sink); }},
      {"linked from",
       {2},
       [&](VTdb &db) { return text([&](char **t) { return db.VTget("/b.html", t, 330, 0); }); }},
      {"search", {0}, [&](VTdb &db) { return db.VTsearchField("title", 120); }},
      {"search states", {1}, [&](VTdb &db) { return db.VTsearchField("10", 210); }},
      {"search links", {2}, [&](VTdb &db) { return db.VTsearchField("b.html", 310); }},
      {"each document",
       {0, 1},
       [&](VTdb &db) {
         return db.VTeachDocument([](const char *, const char *, const char *) {});
       }},
      {"all states", {0, 1, 2}, [&](VTdb &db) { return db.VTupdateAllStates(); }},
      {"link view",
       {0, 2},
       [&](VTdb &db) {
         unlink((std::string(db.dir) + "/vtdb.lv").c_str());  // built afresh, not from the cache
         return db.VTprivGetHyperTree(sink, "", "http://x", "/a.html");
       }},
      {"link view, document store on a second thread",
       {0, 2},
       [&](VTdb &db) {
         unlink((std::string(db.dir) + "/vtdb.lv").c_str());
         FILE *f = db.VTopenHyperTree("http://x", "/a.html", 2);
         if (f == nullptr) return -1;
         fclose(f);
         return 0;
       }},
      {"external links",
       {2},
       [&](VTdb &db) {
         std::vector<VTexternalLink> links;
         return VTexternalCollect(&db, {}, &links);
       }},
  };
  TempDir dir;
  {
    VTdb db(dir.path().c_str(), 1);
    ASSERT_EQ(VT_OK, db.status);
    for (int i = 0; i < 200; ++i) {
      std::string key = "/d" + std::to_string(i % 9) + "/p" + std::to_string(i) + ".html";
      ASSERT_EQ(
          0, db.VTadd(key.c_str(), ("f000:\nf110:" + key + "\nf120:Title\n").c_str(),
                      "f210:10\nf220:1\n", "f310:;/b.html;\nf320:;http://e.example/;\n", nullptr));
    }
  }
  for (const Walker &w : walkers) {  // sound: every one answers
    VTdb db(dir.path().c_str(), 0);
    db.VTsetCacheSize(1);
    EXPECT_LE(0, w.run(db)) << w.name;
    EXPECT_EQ(VT_OK, db.status) << w.name;
  }
  const std::string good[3] = {readFile(dir.file("vtdb.tr")), readFile(dir.file("vtdb.st")),
                               readFile(dir.file("vtdb.lk"))};
  for (int which = 0; which < 3; ++which) {
    cutWalksBeneathTheSeal(dir.path(), which);
    for (const Walker &w : walkers) {
      bool walks = std::find(w.stores.begin(), w.stores.end(), which) != w.stores.end();
      if (!walks) continue;
      VTdb db(dir.path().c_str(), 0);
      db.VTsetCacheSize(1);  // the smallest cache: a walk that goes round ends sooner
      EXPECT_EQ(-1, w.run(db)) << w.name << ", store " << which;
      EXPECT_EQ(VT_EDBDAMAGED, db.status) << w.name << ", store " << which;
    }
    // The pass that writes states wrote none.
    if (which != 1) {
      EXPECT_TRUE(good[1] == readFile(dir.file("vtdb.st"))) << "store " << which;
    }
    std::string file = dir.file(std::string("vtdb.") + VTdb::_dbExts[which]);
    writeFile(file, good[which]);
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    DBapiWriteSeal(file, fd);
    close(fd);
  }
  fclose(sink);
  alarm(0);
}

TEST(VTdbTest, StoresOpenOnTwoThreadsAtOnce) {
  // The access-method parameters were one record per store for the whole
  // process: two database objects opening stores on two threads at once
  // wrote the same records while Berkeley DB read them.  Each object has
  // its own now (ThreadSanitizer runs this test).
  TempDir a, b;
  auto work = [](std::string dir, int *failures) {
    for (int round = 0; round < 20; ++round) {
      {
        VTdb db(dir.c_str(), 1);
        db.VTsetCacheSize(static_cast<unsigned long>(round + 1) * 65536);
        if (db.status != VT_OK) ++*failures;
        for (int i = 0; i < 20; ++i) {
          std::string key = "/p" + std::to_string(i) + ".html";
          if (db.VTadd(key.c_str(), ("f000:\nf110:" + key + "\n").c_str(), "f210:10\nf220:1\n",
                       "f310:;/p0.html;\n", nullptr) != 0)
            ++*failures;
        }
      }
      VTdb db(dir.c_str(), 0);
      char *list = nullptr;
      if (db.VTgetList(&list, "") != 0 || list == nullptr ||
          std::count(list, list + strlen(list), '\n') != 20)
        ++*failures;
      free(list);
      if (db.VTupdateAllStates() != 0) ++*failures;
    }
  };
  int failuresA = 0, failuresB = 0;
  std::thread ta(work, a.path(), &failuresA);
  std::thread tb(work, b.path(), &failuresB);
  ta.join();
  tb.join();
  EXPECT_EQ(0, failuresA);
  EXPECT_EQ(0, failuresB);
}

}  // namespace
