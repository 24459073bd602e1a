// Tests of DBapi, the keyed record store over Berkeley DB: results and their
// buffers, the cursor walk, opening and closing, files that are not
// databases, and the exclusive lock between processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TempDir.h"
#include "TestFiles.h"
#include "DBapiLookups.h"
#include "VTdb.h"

namespace {

HASHINFO hashInfo() {
  HASHINFO h;
  memset(&h, 0, sizeof h);
  h.bsize = 512;
  h.cachesize = 8192;
  return h;
}

BTREEINFO btreeInfo() {
  BTREEINFO b;
  memset(&b, 0, sizeof b);
  b.psize = 1024;
  b.cachesize = 8192;
  b.minkeypage = 2;
  return b;
}

// A store on `file`, created when missing.
struct Store {
  HASHINFO h = hashInfo();
  BTREEINFO b = btreeInfo();
  DBapi db;
  Store(const std::string &file, DBTYPE type, int flags = O_RDWR | O_CREAT) : db(file.c_str()) {
    db.setType(type);
    db.setOpenInfo(type == DB_BTREE ? static_cast<void *>(&b) : static_cast<void *>(&h));
    db.setFlags(flags);
  }
};

// Everything written to file descriptor 2 while `f` runs.
template <class F>
std::string stderrOf(F f) {
  fflush(stderr);
  std::string name;
  int fd = tempFile("dbapi-stderr.", &name);
  int saved = dup(2);
  dup2(fd, 2);
  f();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string out;
  lseek(fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  unlink(name.c_str());
  return out;
}

std::vector<std::string> walkKeys(DBapi &db, short keyOnly,
                                  std::vector<std::string> *values = nullptr) {
  std::vector<std::string> keys;
  short r = db.seqReset(keyOnly);
  while (db.seqKey() != nullptr && *db.seqKey() != '\0') {
    keys.push_back(db.seqKey());
    if (values != nullptr) values->push_back(db.seqData() != nullptr ? db.seqData() : "(null)");
    if (r != 0 || (r = db.seqNext(keyOnly)) != 0) break;
  }
  return keys;
}

TEST(DBapiTest, GetResults) {
  TempDir dir;
  Store s(dir.file("a.db"), DB_HASH);
  ASSERT_EQ(0, s.db.open());
  ASSERT_EQ(0, s.db.put("/full", "value"));
  ASSERT_EQ(0, s.db.put("/empty", ""));

  // An empty value reads like a missing key.
  EXPECT_EQ(nullptr, s.db.get("/empty", 0, 0));
  EXPECT_EQ(nullptr, s.db.get("/missing", 0, 0));
  EXPECT_EQ(nullptr, s.db.get("/empty", 0, 1));

  // existsOnly answers with the very pointer passed in.
  const char *key = "/full";
  EXPECT_EQ(key, s.db.get(key, 0, 1));

  // A failed lookup empties the text of the previous one.
  const char *a = s.db.get("/full", 0, 0);
  ASSERT_STREQ("value", a);
  EXPECT_EQ(nullptr, s.db.get("/missing", 0, 0));
  EXPECT_STREQ("", a);

  // Null and empty keys never reach the database.
  EXPECT_EQ(nullptr, s.db.get(nullptr, 0, 0));
  EXPECT_EQ(nullptr, s.db.get("", 0, 0));
  EXPECT_EQ(-1, s.db.put(nullptr, "x"));
  EXPECT_EQ(-1, s.db.put("", "x"));
  EXPECT_EQ(-1, s.db.del(nullptr, 0));
  EXPECT_EQ(-1, s.db.del("", 0));

  // put replaces; del reports whether the key was there.
  EXPECT_EQ(0, s.db.put("/full", "other"));
  EXPECT_STREQ("other", s.db.get("/full", 0, 0));
  EXPECT_EQ(0, s.db.del("/full", 0));
  EXPECT_EQ(1, s.db.del("/full", 0));
  EXPECT_EQ(nullptr, s.db.get("/full", 0, 0));
}

TEST(DBapiTest, ResultBufferGrowsInSteps) {
  TempDir dir;
  Store s(dir.file("a.db"), DB_HASH);
  ASSERT_EQ(0, s.db.open());
  // Lengths in the order they are read, with the capacity expected after.
  struct Case {
    size_t len;
    unsigned int cap;
  } cases[] = {{500, 1024},  {1023, 1024}, {1024, 2048}, {10, 2048},
               {2047, 2048}, {2048, 3072}, {5000, 5120}, {1, 5120}};
  for (const Case &c : cases) {
    std::string value(c.len, 'v');
    value[c.len - 1] = 'z';
    ASSERT_EQ(0, s.db.put("/k", value.c_str()));
    const char *got = s.db.get("/k", 0, 0);
    ASSERT_NE(nullptr, got) << "length " << c.len;
    EXPECT_EQ(value, std::string(got)) << "length " << c.len;
    EXPECT_EQ(c.cap, s.db.resultBufSize) << "length " << c.len;
  }
  s.db.freeResults();
  EXPECT_EQ(nullptr, s.db.resultBuf);
  EXPECT_EQ(0u, s.db.resultBufSize);
}

TEST(DBapiTest, Append) {
  TempDir dir;
  Store s(dir.file("a.db"), DB_HASH);
  ASSERT_EQ(0, s.db.open());
  EXPECT_EQ(0, s.db.append("/k", "abc"));
  EXPECT_STREQ("abc", s.db.get("/k", 0, 0));
  EXPECT_EQ(0, s.db.append("/k", "def"));
  EXPECT_STREQ("abcdef", s.db.get("/k", 0, 0));
  // Empty data stores nothing, not even a record for a missing key.
  EXPECT_EQ(0, s.db.append("/none", ""));
  EXPECT_EQ(0, s.db.append("/none", nullptr));
  EXPECT_EQ(nullptr, s.db.get("/none", 0, 1));
  // Longer than any buffer so far: the current value must survive the
  // growth of the result buffer it was read into.
  std::string big(3000, 'x');
  EXPECT_EQ(0, s.db.append("/k", big.c_str()));
  EXPECT_EQ("abcdef" + big, std::string(s.db.get("/k", 0, 0)));
}

TEST(DBapiTest, OpenAndClose) {
  TempDir dir;
  Store s(dir.file("a.db"), DB_HASH);
  EXPECT_EQ(0, s.db.isOpen());
  EXPECT_EQ(-1, s.db.fd());
  EXPECT_EQ(1, s.db.close());
  ASSERT_EQ(0, s.db.open());
  DB *handle = s.db.db;
  EXPECT_EQ(1, s.db.isOpen());
  EXPECT_GE(s.db.fd(), 0);
  // A second open changes nothing.
  EXPECT_EQ(0, s.db.open());
  EXPECT_EQ(handle, s.db.db);
  EXPECT_EQ(0, s.db.put("/k", "v"));
  EXPECT_EQ(0, s.db.close());
  EXPECT_EQ(0, s.db.isOpen());
  EXPECT_EQ(1, s.db.close());
  // A closed store refuses work instead of touching a dead handle.
  EXPECT_EQ(-1, s.db.put("/k", "v"));
  EXPECT_EQ(nullptr, s.db.get("/k", 0, 0));
  EXPECT_EQ(-1, s.db.seqReset(0));
  EXPECT_EQ(-1, s.db.sync(0));
  // Reopened, the record is on disk.
  ASSERT_EQ(0, s.db.open());
  EXPECT_STREQ("v", s.db.get("/k", 0, 0));
  EXPECT_EQ(0, s.db.openStatus);

  // A missing file without O_CREAT fails and says so.
  Store missing(dir.file("none.db"), DB_HASH, O_RDWR);
  EXPECT_EQ(1, missing.db.open());
  EXPECT_EQ(1, missing.db.openStatus);
  EXPECT_EQ(0, missing.db.isOpen());
}

TEST(DBapiTest, DefaultsAndScratchStore) {
  std::string name;
  {
    DBapi db(nullptr);
    EXPECT_EQ(0, db.getFlags());
    EXPECT_EQ(0600, db.getMode());
    EXPECT_EQ(DB_HASH, db.getType());
    EXPECT_EQ(nullptr, db.getOpenInfo());
    name = db.getFilename();
    EXPECT_NE(std::string::npos, name.find("/DB_")) << name;
    db.setFlags(O_RDWR | O_CREAT);
    ASSERT_EQ(0, db.open());
    EXPECT_EQ(0, db.put("/k", "v"));
    struct stat st;
    ASSERT_EQ(0, stat(name.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
  }
  // The scratch store goes with its object, and so do its seal and its
  // directory.
  EXPECT_NE(0, access(name.c_str(), F_OK));
  EXPECT_NE(0, access((name + ".seal").c_str(), F_OK));
  EXPECT_NE(0, access(name.substr(0, name.rfind('/')).c_str(), F_OK));
}

TEST(DBapiTest, WalkHash) {
  TempDir dir;
  Store s(dir.file("a.db"), DB_HASH);
  ASSERT_EQ(0, s.db.open());

  // Empty database: nothing to visit.
  EXPECT_EQ(1, s.db.seqReset(0));
  EXPECT_TRUE(s.db.seqKey() == nullptr || *s.db.seqKey() == '\0');
  EXPECT_TRUE(walkKeys(s.db, 0).empty());

  std::set<std::string> expected;
  for (int i = 0; i < 500; ++i) {
    std::string key = "/doc" + std::to_string(i) + ".html";
    ASSERT_EQ(0, s.db.put(key.c_str(), ("value of " + key).c_str()));
    expected.insert(key);
  }
  std::vector<std::string> values;
  std::vector<std::string> keys = walkKeys(s.db, 0, &values);
  EXPECT_EQ(expected.size(), keys.size());
  EXPECT_EQ(expected, std::set<std::string>(keys.begin(), keys.end()));
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ("value of " + keys[i], values[i]);

  // keyOnly 1 copies keys only.
  values.clear();
  keys = walkKeys(s.db, 1, &values);
  EXPECT_EQ(expected.size(), keys.size());
  for (const std::string &v : values) EXPECT_TRUE(v == "" || v == "(null)") << v;

  // A hash database has only first and next.
  EXPECT_EQ(-1, s.db.seqPrev(0));
  EXPECT_EQ(-1, s.db.seqLast(0));
  EXPECT_EQ(-1, s.db.seqGoto("/doc1.html", 0));
}

TEST(DBapiTest, WalkBtreeInKeyOrder) {
  TempDir dir;
  Store s(dir.file("a.db"), DB_BTREE);
  ASSERT_EQ(0, s.db.open());
  for (const char *k : {"/m", "/b", "/z", "/a", "/q"}) ASSERT_EQ(0, s.db.put(k, k));
  EXPECT_EQ((std::vector<std::string>{"/a", "/b", "/m", "/q", "/z"}), walkKeys(s.db, 0));
  EXPECT_EQ(0, s.db.seqLast(0));
  EXPECT_STREQ("/z", s.db.seqKey());
  EXPECT_EQ(0, s.db.seqPrev(0));
  EXPECT_STREQ("/q", s.db.seqKey());
  // Goto lands on the smallest key not less than the one given.
  EXPECT_EQ(0, s.db.seqGoto("/c", 0));
  EXPECT_STREQ("/m", s.db.seqKey());
  EXPECT_STREQ("/m", s.db.seqData());
  EXPECT_EQ(0, s.db.seqNext(0));
  EXPECT_STREQ("/q", s.db.seqKey());
  EXPECT_EQ(0, s.db.seqNext(0));
  EXPECT_STREQ("/z", s.db.seqKey());
  // Past the end the buffers are emptied: the walk's stop signal.
  EXPECT_EQ(1, s.db.seqNext(0));
  EXPECT_STREQ("", s.db.seqKey());
}

// A walk for keys only reads no values (big ones sit on pages of their
// own), yet visits the same records in the same order as a full walk, in
// either kind of store, and a value asked for in the middle of it comes.
TEST(DBapiTest, KeysOnlyWalkKeepsTheOrderOfTheFullWalk) {
  for (DBTYPE type : {DB_HASH, DB_BTREE}) {
    TempDir dir;
    Store s(dir.file("a.db"), type);
    ASSERT_EQ(0, s.db.open());
    for (int i = 0; i < 400; ++i) {
      std::string key = "/d" + std::to_string(i % 13) + "/p" + std::to_string(i) + ".html";
      // Small values, values bigger than a page, empty ones, and values of
      // just a quarter of a hash page (128 bytes) and one byte more.
      std::string value = i % 3 == 0   ? std::string(3000 + i, 'v')
                          : i % 7 == 0 ? ""
                          : i % 5 == 1 ? std::string(128 + i % 2, 'q')
                                       : key;
      ASSERT_EQ(0, s.db.put(key.c_str(), value.c_str()));
    }
    std::vector<std::string> values;
    std::vector<std::string> full = walkKeys(s.db, 0, &values);
    ASSERT_EQ(400u, full.size());
    EXPECT_EQ(full, walkKeys(s.db, 1)) << type;
    ASSERT_EQ(0, s.db.sync(0));
    ASSERT_EQ(0, s.db.close());
    Store ro(dir.file("a.db"), type, O_RDONLY);
    ASSERT_EQ(0, ro.db.open());
    EXPECT_EQ(full, walkKeys(ro.db, 1)) << type;
    // The same walk with the lengths of the values; those that sit beside
    // their keys (at most a quarter of a 512-byte hash page) come with
    // them, the others are not read.
    EXPECT_EQ(type == DB_HASH ? 128u : 0u, ro.db.shortValueMax());
    std::vector<std::string> sized;
    size_t bytes = 99;
    for (short r = ro.db.seqKeySized(true, &bytes); r == 0; r = ro.db.seqKeySized(false, &bytes)) {
      sized.push_back(ro.db.seqKey());
      std::string want = values[sized.size() - 1] == "(null)" ? "" : values[sized.size() - 1];
      EXPECT_EQ(want.size(), bytes) << sized.back();
      const char *data = ro.db.seqData();
      EXPECT_EQ(want.size() <= ro.db.shortValueMax() ? want : "", data ? data : "") << sized.back();
    }
    EXPECT_EQ(full, sized) << type;
    EXPECT_EQ(0u, bytes);  // past the last record
    // Keys first, then a value in the same walk.
    ASSERT_EQ(0, ro.db.seqReset(1));
    EXPECT_STREQ(full[0].c_str(), ro.db.seqKey());
    ASSERT_EQ(0, ro.db.seqNext(0));
    EXPECT_STREQ(full[1].c_str(), ro.db.seqKey());
    EXPECT_EQ(values[1], ro.db.seqData() != nullptr ? ro.db.seqData() : "(null)");
    EXPECT_EQ(0, ro.db.close());  // with the walk's cursor still open
  }
}

// Many keys looked up on several threads, each with a handle of its own on
// the store's file, find what the store's own lookups find; a key without
// a record is left to the caller, and so is everything when the store is
// open for writing (its file may lack what the handle holds) or no
// threads are asked for.
TEST(DBapiTest, LookUpAllOnThreadsFindsWhatTheStoreHolds) {
  TempDir dir;
  std::vector<std::string> keys;
  {
    Store s(dir.file("a.db"), DB_HASH);
    ASSERT_EQ(0, s.db.open());
    for (int i = 0; i < 3000; ++i) {
      keys.push_back("/d" + std::to_string(i % 17) + "/p" + std::to_string(i) + ".html");
      std::string value = keys.back() + std::string(i % 4 == 0 ? 700 : 150, 'v');
      ASSERT_EQ(0, s.db.put(keys.back().c_str(), value.c_str()));
    }
    keys.push_back("/not/there.html");
    std::vector<std::string_view> views(keys.begin(), keys.end());
    std::vector<char> found;
    DBapiLookUpAll(s.db, views, 4, [](size_t, const char *, size_t) {}, &found);
    EXPECT_EQ(std::vector<char>(keys.size(), 0), found) << "a store open for writing";
    ASSERT_EQ(0, s.db.close());
  }
  Store ro(dir.file("a.db"), DB_HASH, O_RDONLY);
  ASSERT_EQ(0, ro.db.open());
  std::vector<std::string_view> views(keys.begin(), keys.end());
  std::vector<std::string> got(keys.size());
  std::vector<char> found;
  DBapiLookUpAll(
      ro.db, views, 4,
      [&got](size_t i, const char *value, size_t bytes) { got[i].assign(value, bytes); }, &found);
  ASSERT_EQ(keys.size(), found.size());
  for (size_t i = 0; i + 1 < keys.size(); i++) {
    ASSERT_TRUE(found[i]) << keys[i];
    EXPECT_EQ(ro.db.get(keys[i].c_str(), 0, 0), got[i]) << keys[i];
  }
  EXPECT_FALSE(found.back()) << "no record";
  DBapiLookUpAll(ro.db, views, 1, [](size_t, const char *, size_t) {}, &found);
  EXPECT_EQ(std::vector<char>(keys.size(), 0), found) << "one thread: the caller's own";
}

// Files that are not databases must fail to open, quietly.
TEST(DBapiTest, NotADatabaseFailsQuietly) {
  TempDir dir;
  std::string good = dir.file("good.db");
  {
    Store s(good, DB_HASH);
    ASSERT_EQ(0, s.db.open());
    for (int i = 0; i < 200; ++i)
      s.db.put(("/k" + std::to_string(i)).c_str(), std::string(100, 'v').c_str());
  }
  std::string goodBytes;
  {
    std::ifstream in(good, std::ios::binary);
    goodBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(goodBytes.size(), 1024u);
  std::string garbage;
  srand(7);
  for (int i = 0; i < 9000; ++i) garbage += static_cast<char>(rand() & 0xff);

  struct Case {
    const char *name;
    std::string bytes;
    DBTYPE type;
  } cases[] = {
      {"random bytes as hash", garbage, DB_HASH},
      {"random bytes as btree", garbage, DB_BTREE},
      {"text", std::string("f000:\nf110:/a.html\n"), DB_HASH},
      {"truncated inside the first page", goodBytes.substr(0, 100), DB_HASH},
      {"truncated after the first page", goodBytes.substr(0, 700), DB_HASH},
      {"hash file opened as btree", goodBytes, DB_BTREE},
  };
  for (Case &c : cases) {
    std::string file = dir.file("bad.db");
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << c.bytes;
    }
    Store s(file, c.type, O_RDWR);
    short r = 0;
    std::string printed = stderrOf([&] { r = s.db.open(); });
    EXPECT_EQ(1, r) << c.name;
    EXPECT_EQ("", printed) << c.name;
    EXPECT_EQ(0, s.db.isOpen()) << c.name;
  }
}

// A child process that opens the store `file` (waiting for its lock), runs
// `read` on it and sends the result back through a pipe.
class ChildReader {
 public:
  template <class F>
  ChildReader(const std::string &file, F read) {
    if (pipe(fds_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds_[0]);
      Store c(file, DB_HASH, O_RDWR);
      if (c.db.open() != 0) _exit(2);
      std::string got = read(c.db);
      if (write(fds_[1], got.c_str(), got.size()) < 0) _exit(3);
      _exit(0);
    }
    close(fds_[1]);
  }
  ~ChildReader() {
    if (fds_[0] >= 0) close(fds_[0]);
  }
  bool started() const { return pid_ > 0; }
  // Waits at most `ms` milliseconds until the child is blocked in its open,
  // waiting for the file lock: the kernel lists such a waiter in
  // /proc/locks as "-> FLOCK ... <pid> ...".  A sleep instead would let a
  // slow child reach its open only after the parent is done, and the test
  // would pass without the case it is about.  False when the child was not
  // seen waiting (or /proc/locks cannot be read).
  bool waitingForLock(int ms) {
    const std::string pid = " " + std::to_string(pid_) + " ";
    for (int waited = 0; waited <= ms; waited += 5) {
      std::ifstream locks("/proc/locks");
      if (!locks) return false;
      std::string line;
      while (std::getline(locks, line))
        if (line.find("-> FLOCK") != std::string::npos && line.find(pid) != std::string::npos)
          return true;
      usleep(5000);
    }
    return false;
  }
  // True when the child has sent nothing within `ms` milliseconds.
  bool silentFor(int ms) {
    struct pollfd p = {fds_[0], POLLIN, 0};
    return poll(&p, 1, ms) == 0;
  }
  // What the child sent, waiting at most `ms` milliseconds for it; *ok tells
  // whether the child then ended normally.
  std::string result(int ms, bool *ok) {
    struct pollfd p = {fds_[0], POLLIN, 0};
    char buf[64] = {0};
    ssize_t n = poll(&p, 1, ms) == 1 ? read(fds_[0], buf, sizeof buf - 1) : 0;
    int st = 0;
    waitpid(pid_, &st, 0);
    *ok = WIFEXITED(st) && WEXITSTATUS(st) == 0;
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
  }

 private:
  int fds_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// While one process has the file open, another's open waits for the close.
TEST(DBapiTest, OpenLocksOutOtherProcesses) {
  TempDir dir;
  std::string file = dir.file("a.db");
  Store s(file, DB_HASH);
  ASSERT_EQ(0, s.db.open());
  ASSERT_EQ(0, s.db.put("/k", "parent"));
  ASSERT_EQ(0, s.db.sync(0));

  ChildReader child(file, [](DBapi &db) {
    const char *v = db.get("/k", 0, 0);
    return std::string(v != nullptr ? v : "");
  });
  ASSERT_TRUE(child.started());
  // The child stays blocked in open while the parent holds the lock.
  if (access("/proc/locks", R_OK) != 0) GTEST_SKIP() << "no /proc/locks to see the child wait";
  EXPECT_TRUE(child.waitingForLock(10000));
  EXPECT_TRUE(child.silentFor(100));
  EXPECT_EQ(0, s.db.put("/k", "after"));
  EXPECT_EQ(0, s.db.close());
  bool ok = false;
  EXPECT_EQ("after", child.result(10000, &ok));
  EXPECT_TRUE(ok);
}

TEST(DBapiTest, AWaitingOpenSeesWhatTheHolderWroteMeanwhile) {
  // A process that opened a store while another held it read the file's
  // header before it got the lock: records the holder added meanwhile (with
  // the buckets they split) were then missing from its view of the file.
  TempDir dir;
  std::string file = dir.file("a.db");
  Store s(file, DB_HASH);
  ASSERT_EQ(0, s.db.open());
  ASSERT_EQ(0, s.db.put("/k0", "v"));
  ASSERT_EQ(0, s.db.sync(0));

  ChildReader child(file, [](DBapi &db) {
    int found = 0;
    for (int i = 0; i < 5000; i++) {
      std::string key = "/k" + std::to_string(i);
      if (db.get(key.c_str(), 0, 1) != nullptr) found++;
    }
    return std::to_string(found);
  });
  ASSERT_TRUE(child.started());
  if (access("/proc/locks", R_OK) != 0) GTEST_SKIP() << "no /proc/locks to see the child wait";
  // The writes below must come while the child waits in open().
  ASSERT_TRUE(child.waitingForLock(10000));
  for (int i = 1; i < 5000; i++) {
    std::string key = "/k" + std::to_string(i);
    ASSERT_EQ(0, s.db.put(key.c_str(), "a value long enough to fill the buckets quickly"));
  }
  EXPECT_EQ(0, s.db.close());
  bool ok = false;
  EXPECT_EQ("5000", child.result(20000, &ok));
  EXPECT_TRUE(ok);
}

// ---- Damaged and odd store files ----

bool exists(const std::string &name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

// A store of 300 records of either type, closed.
std::string makeStore(const TempDir &dir, const std::string &name, DBTYPE type) {
  std::string file = dir.file(name);
  Store s(file, type);
  EXPECT_EQ(0, s.db.open());
  for (int i = 0; i < 300; ++i)
    s.db.put(("/d" + std::to_string(i % 7) + "/p" + std::to_string(i) + ".html").c_str(),
             ("f000:\nf110:/p" + std::to_string(i) + "\nf130:" + std::string(i % 90, 'x')).c_str());
  EXPECT_EQ(0, s.db.close());
  return file;
}

TEST(DBapiTest, NoRegularFileIsOpenedAndNothingWaits) {
  // A FIFO or a link to /dev/zero in place of a store made every command
  // wait for ever (or read without end); a folder gave an unclear failure.
  alarm(30);  // a hang fails the test instead of stopping the suite
  TempDir dir;
  ASSERT_EQ(0, mkdir(dir.file("folder").c_str(), 0755));
  ASSERT_EQ(0, mkfifo(dir.file("fifo").c_str(), 0644));
  ASSERT_EQ(0, symlink("/dev/zero", dir.file("zero").c_str()));
  for (const char *name : {"folder", "fifo", "zero"}) {
    for (DBTYPE type : {DB_HASH, DB_BTREE}) {
      for (int flags : {O_RDWR, 0, O_RDWR | O_CREAT}) {
        Store s(dir.file(name), type, flags);
        EXPECT_EQ(1, s.db.open()) << name;
        EXPECT_EQ(DBapi::kNotRegular, s.db.problem()) << name;
        EXPECT_EQ(0, s.db.isOpen()) << name;
      }
    }
  }
  alarm(0);
}

TEST(DBapiTest, RepairMarkerSpansTheChanges) {
  TempDir dir;
  std::string file = makeStore(dir, "a.db", DB_HASH);
  std::string marker = file + ".dirty", seal = file + ".seal";
  EXPECT_FALSE(exists(marker));
  EXPECT_TRUE(exists(seal));
  Store s(file, DB_HASH, O_RDWR);
  ASSERT_EQ(0, s.db.open());
  // Reading changes nothing: no marker.
  EXPECT_NE(nullptr, s.db.get("/d0/p0.html", 0, 0));
  EXPECT_FALSE(exists(marker));
  // The first change writes it before anything reaches the file ...
  ASSERT_EQ(0, s.db.put("/new.html", "f000:\n"));
  EXPECT_TRUE(exists(marker));
  // ... a sync that forced the changes to the disk removes it ...
  ASSERT_EQ(0, s.db.sync(0));
  EXPECT_FALSE(exists(marker));
  // ... and so does the close after further changes (a delete is one).
  ASSERT_EQ(0, s.db.del("/new.html", 0));
  EXPECT_TRUE(exists(marker));
  ASSERT_EQ(0, s.db.close());
  EXPECT_FALSE(exists(marker));
  // The seal then describes the file as it was closed: the next open uses
  // it without further ado.
  ASSERT_EQ(0, s.db.open());
  EXPECT_EQ(nullptr, s.db.get("/new.html", 0, 1));
}

TEST(DBapiTest, AStoreLeftHalfChangedIsRefused) {
  // A process killed while it changed a store left pages of its change in
  // the file and others not; the next process read the torn store as if it
  // were sound.
  TempDir dir;
  std::string file = makeStore(dir, "a.db", DB_BTREE);
  pid_t pid = fork();
  if (pid == 0) {
    Store c(file, DB_BTREE, O_RDWR);
    if (c.db.open() != 0) _exit(2);
    for (int i = 0; i < 2000; ++i) c.db.put(("/more" + std::to_string(i)).c_str(), "value");
    _exit(0);  // stops without closing, like a killed process
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  ASSERT_TRUE(exists(file + ".dirty"));
  for (int flags : {O_RDWR, 0}) {
    Store s(file, DB_BTREE, flags);
    EXPECT_EQ(1, s.db.open());
    EXPECT_EQ(DBapi::kNeedsRepair, s.db.problem());
  }
}

TEST(DBapiTest, DamagedStoresAreRefusedOrReadSafely) {
  // A few flipped bytes in a store made readers die of SIGSEGV or abort
  // with heap corruption inside the access methods.  Whatever the bytes, an
  // open either refuses the store or gives one that every read survives.
  alarm(120);
  TempDir dir;
  int refused = 0, read = 0;
  for (DBTYPE type : {DB_HASH, DB_BTREE}) {
    std::string file = makeStore(dir, type == DB_HASH ? "h.db" : "b.db", type);
    std::string good = readFile(file);
    for (unsigned seed = 0; seed < 40; ++seed) {
      srand(seed);
      std::string bytes = good;
      if (seed % 5 == 4) {
        bytes.resize(static_cast<size_t>(rand()) % bytes.size());
      } else {
        int flips = 1 << (seed % 4 * 2);  // 1, 4, 16, 64 bytes
        for (int i = 0; i < flips; ++i)
          bytes[static_cast<size_t>(rand()) % bytes.size()] = static_cast<char>(rand());
      }
      writeFile(file, bytes);
      Store s(file, type, O_RDWR);
      if (s.db.open() != 0) {
        EXPECT_EQ(DBapi::kDamaged, s.db.problem()) << "seed " << seed;
        refused++;
        continue;
      }
      read++;
      std::vector<std::string> keys = walkKeys(s.db, 0);
      for (int i = 0; i < 300; ++i)
        s.db.get(("/d" + std::to_string(i % 7) + "/p" + std::to_string(i) + ".html").c_str(), 0, 0);
      EXPECT_LE(keys.size(), 300u) << "seed " << seed;
      s.db.close();
      writeFile(file, good);
    }
    // A truncated store whose times are put back is still caught: the
    // change time in the seal cannot be set back.
    std::string sealed = readFile(file + ".seal");
    struct stat before;
    ASSERT_EQ(0, stat(file.c_str(), &before));
    writeFile(file, good.substr(0, good.size() / 3));
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), times, 0));
    writeFile(file + ".seal", sealed);
    Store s(file, type, O_RDWR);
    EXPECT_EQ(1, s.db.open());
    EXPECT_EQ(DBapi::kDamaged, s.db.problem());
  }
  EXPECT_GT(refused, 10);
  EXPECT_GT(read, 10);
  alarm(0);
}

}  // namespace
