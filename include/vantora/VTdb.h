// The site database: DBapi, one keyed Berkeley DB file behind a small
// interface of text keys and text values, and VTdb, the three stores of a
// site with their records, listings, state records and the link view.
//
// Locking.  Every DBapi holds an exclusive flock on its database file from
// open() to close(): another process that opens the same file blocks until
// then.  VTdb opens its stores lazily, on first use, and keeps them open (and
// locked) until VTclose() or destruction.  So that two processes can never
// wait for each other, VTdb takes the store locks in one fixed order, by
// store index (0 document store, 1 state store, 2 link store): a process only
// ever blocks on the lock of store k while holding no lock of a store above
// k.  When VTdbOpen(k) finds a higher-numbered store already open it closes
// that store first and reopens it, with the flags it had, after store k is
// open.  Consequence for callers: open every store an operation uses before
// starting a cursor walk on any of them, since opening a lower-numbered
// store restarts the cursor of a higher one.
//
// Two VTdb objects of one process on the same directory lock each other out
// like two processes would: the second one blocks in VTdbOpen for ever.  A
// process works on a site through one object at a time.
//
// Threads: an object is used by one thread at a time.  Objects of different
// sites may open and use their stores on different threads at once: each
// keeps its own access-method parameters.  Nothing here prints.
//
// Persistent formats (stored in every site; they must not change):
//   vtdb.tr  hash, bucket 512 bytes: document records
//   vtdb.st  hash, bucket 512 bytes: state records
//   vtdb.lk  B-tree, page 1,024 bytes, minimum 2 keys per page: link
//            records (a site whose configuration has a LinkPages line gets
//            link stores with pages of that size when they are made; the
//            page size is kept in the file, and a store keeps its own)
// (The stores' caches are memory only, not part of the files: see
// VTsetCacheSize.)
//   vtdb.lv  plain text: the link-view cache
// Every record is stored under the document's path below the document root
// ("/dir/page.html"), without a terminating NUL; values are stored without
// their NUL.  A record value is a sequence of field lines "f%d:" + value +
// "\n"; the hundreds digit of the field number names the store
// (store index = field / 100 - 1).  Fields, in the order they are written:
//   document record: f000 (empty, starts every record), f110 path,
//                    f150 media type, f130 size in bytes, f120 title (only
//                    when there is one), f160 author (when known)
//   state record:    f210 two digits (links digit: 1 all local links known,
//                    0 not; lock digit: 1 locked, 0 not), f220 time in
//                    seconds since the epoch, f230 lock holder (may be empty)
//   link record:     f310 local links ";" + path + ";" ... (may be empty),
//                    f320 external links in the same form (only when any)
//   field 330 (documents linking here) is computed, never stored.
#ifndef VANTORA_VTDB_H
#define VANTORA_VTDB_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "berkDB85.h"
#include "RyIntArray.h"
#include "RyStr.h"
#include "RyStrArray.h"
#include "VTrecord.h"

// The default cache of each store, in bytes (see VTdb::VTsetCacheSize).
enum : unsigned long { VT_STORE_CACHE_DEFAULT = 4UL << 20 };

// One Berkeley DB file with text keys and text values.
//
// Return values are those of the Berkeley DB calls unless said otherwise:
// 0 success, 1 not found / no more records, -1 error.  Strings returned by
// get(), seqKey() and seqData() belong to the object: they stay valid until
// the next call that refills the same buffer (get() for the first, any
// cursor operation for the other two), freeResults(), or destruction.
// Buffers hold the bytes plus a NUL and grow to the smallest multiple of
// 1,024 bytes greater than the length when a value does not fit.
class DBapi {
 public:
  DB *db;                      // handle from dbopen; null before the first open
  short openStatus;            // outcome of the last open(): 0 ok, 1 failure
  short opened;                // 1 while open (and locked)
  char *resultBuf;             // value of the last get()
  unsigned int resultBufSize;  // capacity of resultBuf, 0 when none
  char *filename;              // the database file
  int flags;                   // open(2) flags given to dbopen
  int mode;                    // permission bits of a file dbopen creates
  DBTYPE type;                 // DB_BTREE, DB_HASH or DB_RECNO
  void *openInfo;              // HASHINFO/BTREEINFO, not owned; null: defaults
  char *keyBuf;                // key at the cursor
  unsigned int keyBufSize;
  char *dataBuf;  // value at the cursor
  unsigned int dataBufSize;

  // Keeps a copy of `filename`.  For a null `filename` the object makes a
  // scratch store of its own: a fresh directory "DB_" + unique suffix in the
  // temporary directory ($TMPDIR or /tmp), created exclusively so that no
  // one else can have made the name first, and the file "db" inside it,
  // which open() creates when O_CREAT is in the flags.  The scratch file and
  // its directory are removed by the destructor (or by setFilename).
  // Defaults: flags 0, mode 0600, type DB_HASH, openInfo null, closed, no
  // buffers.
  explicit DBapi(const char *filename = nullptr);

  // Closes the database if it is open (releasing the lock) and frees the
  // file name and the buffers.
  ~DBapi();

  DBapi(const DBapi &) = delete;
  DBapi &operator=(const DBapi &) = delete;

  // Takes an exclusive flock on the file, blocking until it is granted, and
  // opens it with dbopen(filename, flags, mode, type, openInfo).  The lock
  // comes first: the handle reads the file's header pages as it opens, and
  // must not read them while another process may still change them.  A file
  // that does not exist yet is locked right after dbopen has created it.
  // Under the lock, before the file is handed to the access methods: it
  // must be a regular file (a FIFO or device would block or never end), it
  // must not have a repair marker (a process stopped half way through a
  // change), and unless it still matches its seal it must pass Berkeley
  // DB's verifier.  A store that fails is refused, never read.
  // Returns 0 (also when already open: nothing happens then), or 1 when the
  // file cannot be opened as a database of that type (openStatus 1;
  // problem() says why).  Nothing is printed, also for a file that is not
  // a database.
  short open();

  // Why the last open() failed, or why the last walk was cut short.
  enum Problem {
    kNoProblem = 0,
    kCannotOpen,   // missing, not permitted, or not a database of that type
    kNotRegular,   // a folder, FIFO, device or the like in place of the file
    kNeedsRepair,  // the repair marker exists: a change was left half done
    kDamaged       // the verifier refused the file, or a walk could not go on
  };
  Problem problem() const;

  // Closes the handle (which writes back its cache), forces the file to the
  // disk, brings the seal up to date and removes the repair marker when
  // this object changed the store, then releases the lock.  A close that
  // fails leaves the marker.  Returns the close result (0 or -1), or 1 when
  // the database was not open.
  short close();

  // 1 while open, else 0.
  short isOpen() const { return opened; }

  // These take effect at the next open().
  void setFilename(const char *name);
  void setFlags(int f) { flags = f; }
  void setMode(int m) { mode = m; }
  void setType(DBTYPE t) { type = t; }
  void setOpenInfo(void *info) { openInfo = info; }

  const char *getFilename() const { return filename; }
  int getFlags() const { return flags; }
  int getMode() const { return mode; }
  DBTYPE getType() const { return type; }
  void *getOpenInfo() const { return openInfo; }

  // The file descriptor of the open database, or -1 when it is not open.
  int fd();

  // Looks `key` up.  Any earlier result of get() reads as empty afterwards
  // (resultBuf is zero-filled first).  Returns null for a null or empty
  // key, a missing record, an empty value, a closed store or an error.
  // With existsOnly nonzero it returns `key` itself (not a copy) when a
  // non-empty record exists; otherwise a NUL-terminated copy of the value
  // in resultBuf.  `flags` goes to the handle's get (callers pass 0).
  const char *get(const char *key, unsigned int flags, short existsOnly);

  // Stores `data` (null counts as empty) under `key`, replacing any record.
  // The first change of an open store writes its repair marker first.
  // Returns -1 for a null or empty key, a closed store or a marker that
  // cannot be written, else the handle's put result.
  int put(const char *key, const char *data);

  // Appends `data` to the value under `key` (a missing value counts as
  // empty).  Returns 0 without storing anything when `data` is null or
  // empty, else the result of put().
  short append(const char *key, const char *data);

  // Deletes the record of `key` (a change, as for put).  Returns -1 for a
  // null or empty key, a closed store or a marker that cannot be written,
  // else the handle's del result (0 deleted, 1 no such key).
  int del(const char *key, unsigned int flags);

  // Flushes the database to its file and, after changes, forces it to the
  // disk, seals it and removes the repair marker.  Returns the handle's
  // sync result, -1 when the store is not open.
  int sync(unsigned int flags);

  // Cursor walk.  Each returns the handle's seq result: 0 positioned, 1 no
  // more records, -1 error (also for R_PREV, R_LAST, R_CURSOR on a hash
  // database, for a closed store, and for a walk that has visited more
  // records than the file has room for or that Berkeley DB cannot move on:
  // problem() is then kDamaged).  After a result other than 0 the
  // key and data buffers are zero-filled, so seqKey() reads as empty (or is
  // null when it was never filled).  With keyOnly equal to 1 only the key is
  // copied.  The usual walk:
  //   short r = db.seqReset(keyOnly);
  //   while (db.seqKey() && *db.seqKey()) {
  //     ... db.seqKey(), db.seqData() ...
  //     if (r != 0 || (r = db.seqNext(keyOnly)) != 0) break;
  //   }
  short seqReset(short keyOnly) { return doSeq(R_FIRST, keyOnly, nullptr); }
  short seqFirst(short keyOnly) { return doSeq(R_FIRST, keyOnly, nullptr); }
  short seqNext(short keyOnly) { return doSeq(R_NEXT, keyOnly, nullptr); }
  short seqPrev(short keyOnly) { return doSeq(R_PREV, keyOnly, nullptr); }
  short seqLast(short keyOnly) { return doSeq(R_LAST, keyOnly, nullptr); }
  // Positions the cursor at `key` (in a B-tree at the smallest key not less
  // than `key`).
  short seqGoto(const char *key, short keyOnly) { return doSeq(R_CURSOR, keyOnly, key); }
  // Common body of the cursor operations; `key` (may be null) is the input
  // key of R_CURSOR.
  short doSeq(unsigned int flag, short keyOnly, const char *key);
  // A walk for keys only (as seqReset(1) when `first`, else seqNext(1))
  // that also sets *valueBytes to the length of the value at the cursor (0
  // for an empty value, and when there is no record).  A value of at most
  // shortValueMax() bytes, which sits beside its key, comes with it into
  // the data buffer in the same step; a longer one is not read, nor are
  // the pages a big value keeps apart, and seqData() reads as empty for it.
  // The caller tells the two apart by *valueBytes.  Results and buffers
  // otherwise as for seqReset and seqNext.
  short seqKeySized(bool first, size_t *valueBytes);
  // The longest value the store keeps beside its key: a quarter of the
  // bucket size a hash store asks for (Berkeley DB keeps a longer item on
  // pages of its own), 0 for other stores.  A file made with another
  // bucket size only makes seqKeySized read some values it could have left
  // alone, or leave some it could have read.
  size_t shortValueMax() const;

  // The key / value at the cursor; null when never filled.
  char *seqKey() const { return keyBuf; }
  char *seqData() const { return dataBuf; }

  // Frees resultBuf.
  void freeResults();

 private:
  short failOpen(Problem why);
  // Writes the repair marker before the first change; false when it cannot.
  bool beginChange();
  // After the changes are written back: forces the file `fd` to the disk,
  // seals it and removes the marker.
  void endChange(int fd);
  // The most records a walk may visit: one per four bytes of the file and
  // of the handle's cache.
  unsigned long long seqLimit() const;
  // Whether a walk that ended after `visited` records left some out: a
  // hash file whose count of records says otherwise.
  bool walkEndsShort(unsigned long long visited) const;
  // The body of doSeq and seqKeySized; `valueBytes` may be null; values of
  // at most `room` bytes are read with their keys (seqKeySized's, 0 for
  // doSeq).
  short seqStep(unsigned int flag, short keyOnly, const char *key, size_t *valueBytes,
                 size_t room);

  // Implementation state (the lock's descriptor, whether the file is our
  // own scratch store, the repair marker, the last problem), owned.
  struct DBapiImpl *impl_;
};

// The site database of one site: stores 0 (vtdb.tr), 1 (vtdb.st) and
// 2 (vtdb.lk) in one directory.
//
// Operations return 0 on success and -1 on failure with the reason in
// `status` (codes of VTstatus.h: VT_ENOTFOUND, VT_EDBMISSING,
// VT_EDBUNUSABLE, VT_ESHORTREAD, VT_ENOWRITE, VT_EBADARG, VT_ENOFIELD); a
// few return a count.  Every operation that gets past its argument checks sets
// `status` to 0.  Texts handed out through `char **` are released by the
// caller with free(); the out-parameter is set to null first and stays null
// on failure.  The FILE * twin of a listing writes the same text to the
// stream and flushes it; when the stream refuses a write it stops there and
// returns -1 with status VT_ENOWRITE.
class VTdb {
 public:
  DBapi *dbs[3];       // stores 0, 1, 2; null until first opened
  char *dir;           // the database directory
  int status;          // status of the last operation
  short updateStates;  // 1 normally; 0 when this object created the database
  // Link view working data.  A view (VTprivGetHyperTree) builds its nodes
  // in a list of its own and leaves the three arrays empty; the arrays hold
  // the nodes that VTwalkHyperTree and VTaddOrphan place when called
  // outside a view, and are what VToutputHyperTree writes.
  int lvKind;           // kind of nodes being added: 0 main, 1 orphan
  FILE *lvCache;        // the cache file being written, or null
  RyStrArray lvPaths;   // node paths in output order
  RyIntArray lvDepths;  // depth of each node
  RyIntArray lvKinds;   // kind of each node
  RyStr localTag;       // "f310:" once a view or walk has begun
  RyStr externalTag;    // "f320:" once a view or walk has begun

  // File extensions of the stores, by index: "tr", "st", "lk", "nt" (the
  // fourth is never opened).
  static const char *const _dbExts[4];

  // Opens the database in directory `dir`; nothing is opened yet unless
  // `create` is nonzero, which builds a fresh empty database (creating the
  // directory with mode 0755 when needed, replacing the three files, leaving
  // the three stores open and setting updateStates to 0).  Status: 0 all well;
  // VT_EDBUNUSABLE no directory given or it cannot be created; VT_EDBMISSING
  // vtdb.tr is not readable; a failure of VTdbCreate() leaves its code.
  VTdb(const char *dir, const int create);
  // The same, with the page size of a link store this object makes (now or
  // later, when a store is made again): the site's LinkPages setting
  // (VTconf::linkPages).  A size VTconf::bOkLinkPages() refuses means the
  // usual 1,024 bytes.  Stores that exist keep the size they were made with.
  VTdb(const char *dir, const int create, unsigned int linkPageSize);

  // Closes the stores in the order 2, 1, 0 (releasing their locks) and
  // frees everything.
  ~VTdb();

  VTdb(const VTdb &) = delete;
  VTdb &operator=(const VTdb &) = delete;

  // Returns the constant text "VTdb".
  const char *className() const { return "VTdb"; }

  // Replaces the three database files by empty ones (deleting existing
  // writable files, then opening each with O_RDWR|O_CREAT, mode 0666 less
  // the umask).  The stores stay open.  Returns 0, or -1 when a file cannot
  // be created (files made so far stay).
  int VTdbCreate();

  // Makes sure store `which` is open: returns 0 at once when it is (the flags
  // are then ignored), except that a store open for reading only is opened
  // again when `flags` ask for writing (a change on a read-only handle would
  // fail); otherwise opens it with `flags` (O_RDWR for writing, 0
  // for reading only, O_RDWR|O_CREAT to create) and its access-method
  // parameters, taking its lock in store order (see the top of this
  // file).  Returns -1 with status VT_EDBUNUSABLE for an index other than 0..2
  // or a file that cannot be opened as a database, VT_EDBMISSING when the file
  // is not readable and O_CREAT is not given.
  int VTdbOpen(int which, int flags);

  // Examines store `which` (0..2) of the database in directory `dir` as it
  // lies on the disk, under the store's lock, without opening it for use:
  // VT_OK when it is sound (*why then says "" or that another program
  // changed it, in which case it is sealed again), VT_EDBMISSING when it is
  // missing, VT_EDBDAMAGED when something else than a regular file is in its
  // place or Berkeley DB's verifier finds it damaged, VT_EDBREPAIR when its
  // repair marker says a change was left half done, VT_EDBUNUSABLE when it
  // cannot be read.  *why says it in words.
  static int VTdbExamine(const char *dir, int which, std::string *why);

  // Puts the three store files of the database in `fromDir` in place of
  // those in `dir`, under the old stores' locks (taken in store order), by
  // renaming; the repair markers stand while the files are a mix of old
  // and new.  What is in place of an old store and is no regular file is
  // put aside (a folder) or removed.  The link-view cache is removed.
  // Returns 0, or -1 when a file cannot be moved (the markers then stay).
  static int VTdbInstall(const char *dir, const char *fromDir);

  // Closes store `which` (0..2), or all open stores for any other value.
  // Returns 0, or -1 when a close failed.  Leaves status alone.
  int VTclose(int which);

  // Flushes store `which` (0..2), or all open stores, to disk.  Returns 0,
  // or -1 when a flush failed.  Leaves status alone.
  int VTsync(int which);

  // Sets the cache of each store opened from now on to `bytes` (0: the
  // default, VT_STORE_CACHE_DEFAULT for a store opened for writing and a
  // small cache of 64 KB, which suits walks best, for one opened read-only;
  // Berkeley DB raises a very small size to its own minimum).  A store that
  // is open keeps its cache until it is closed.  The cache is memory of this process only: no file and no
  // result depends on it, only the speed of walks and of bulk recording.
  // It is the same whatever the size of the site, so memory stays flat.
  // Unless a size is set here, bulk recording (VTrecordFiles) gives the two
  // hash stores a small cache of its own, which writes them fastest.
  void VTsetCacheSize(unsigned long bytes);
  // The cache size in bytes that the next store opened will get.
  unsigned long VTcacheSize() const;

  // ---- Document records ----

  // Stores `data` under `key` in store `which` (0..2), replacing any
  // record.  Returns -1 with status VT_EBADARG for a missing key or a bad
  // index, VT_ENOWRITE when the record cannot be stored, or the code of
  // VTdbOpen.
  int VTadd(const char *key, const char *data, int which);

  // Writes the three records of one document: each non-empty text is stored
  // in its store (0 doc, 1 state, 2 links); a null or empty text deletes
  // that store's record.  `reserved` is ignored.  A failed store ends the
  // call with -1 (records of lower stores stay written); a store that cannot
  // be opened for a delete is skipped with its status left set.
  int VTadd(const char *key, const char *doc, const char *state, const char *links,
            const char *reserved);

  // Deletes the record of `key` in store `which` (0..2), or in all three
  // stores for any other value; a missing record is no failure.  Returns 0,
  // or -1 with VT_EBADARG for a null or empty key, the open's status, or
  // VT_ENOWRITE when a store refuses the delete.
  int VTremove(const char *key, int which);

  // Reads a field or whole records of `key`.  *value is set to null first.
  //   field 330: "f330:" followed by every key whose link record contains
  //              ";key;", each followed by ";" (never null on success);
  //   field 0:   the record of store `which`, or of stores 0, 1, 2 in turn
  //              when `which` is not 0..2, each followed by "\n";
  //   201, 301:  the whole state / link record followed by "\n";
  //   others:    the value of that field (null for an empty value);
  //              -1 with status VT_ENOFIELD when the record lacks it.
  // For 0, 201 and 301 a missing record gives 0 and a null *value.  `which` is
  // ignored unless field is 0.  A field naming no store: VT_EBADARG.
  int VTget(const char *key, char **value, int field, int which);

  // Extracts field `field` from the record text `record`: *value becomes a
  // new text (released with free()) holding the value, or stays null for an
  // empty value.  Returns -1 with status VT_ENOFIELD when the field is absent.
  int VTprivGetField(const char *record, char **value, int field);

  // With field 110: 0 when a document record with key `text` exists, else -1
  // with status VT_ENOTFOUND.  With another field: the number of records of
  // that field's store (0 for field 0) whose text contains `text`, ignoring
  // letter case; the whole record is searched.  -1 with VT_EBADARG for an
  // empty text or a field naming no store.
  int VTsearchField(const char *text, const int field);

  // ---- State records and locks ----

  // Records `key` as locked (flag 1) by `user` or unlocked (flag 0, user
  // null or empty), keeping the record's links digit and time (a new record
  // gets links digit 1 and the current time).
  int VTupdateLock(const char *key, short flag, const char *user);

  // Recomputes the links digit of `key`, or of every document with local
  // links when `key` is null or empty; does nothing while updateStates is 0.
  // Opens the state, link and document stores.
  int VTupdateState(const char *key);

  // Recomputes the links digit of `key` from `links` (field 310 text), or
  // from its link record when `links` is null or empty; writes the state
  // record only when the digit changes.
  // Requires: stores 0, 1 and 2 are open.
  int VTprivUpdateState(const char *key, const char *links);

  // Lists the state of every document: per document "f110:" + key + "\n"
  // followed by its state record.  *text is null when there is nothing.
  int VTgetState(char **text);
  int VTgetState(FILE *fp);
  // Common body; exactly one of `text` and `fp` is given (206 otherwise).
  int VTprivGetState(char **text, FILE *fp);

  // ---- Tree and list listings ----

  // The tree listing: for `key` non-empty that document's record, followed
  // by its state record and one "\n" when it has one (-1 with status 0 when
  // it has no document record); otherwise, for every document in the order
  // of the hash store, its document record and then its state record.
  // *text is null when there is nothing to list.  The stream form writes
  // record by record and pauses a fifth of a second after every stretch of
  // more than 8,192 bytes, so that a slow reader keeps up.
  int VTgetTree(char **text, const char *key);
  int VTgetTree(FILE *fp, const char *key);
  // Common body; exactly one of `text` and `fp` is given (206 otherwise).
  int VTprivGetTree(char **text, FILE *fp, const char *key);

  // The list listing: every document path that begins with `prefix` (all
  // for null or empty), one per line, in the order of the hash store.
  int VTgetList(char **text, const char *prefix);
  int VTgetList(FILE *fp, const char *prefix);
  // Common body; exactly one of `text` and `fp` is given (206 otherwise).
  int VTprivGetList(char **text, FILE *fp, const char *prefix);

  // ---- Whole-site passes ----
  // Each reads the stores it needs once, from start to end, instead of
  // looking records up one by one, and keeps what it needs between the
  // walks in memory (about the characters of every path plus a few bytes
  // per path and per link).  They open the document store and the link
  // store read-write; the texts given to `fn` are valid during the call
  // only.  Each returns 0, or -1 with the status of VTdbOpen.

  // Calls fn(path, doc, state) for every non-empty document record, in the
  // document store's order, with its state record ("" when it has none):
  // what the whole-site tree listing holds, read in one walk of the state
  // store and one of the document store.
  int VTeachDocument(
      const std::function<void(const char *path, const char *doc, const char *state)> &fn);

  // The links digit of every state record brought up to date, as
  // VTupdateState(nullptr) does page by page: for every link record with
  // local links, the digit is 1 when all its targets have a document record
  // and 0 otherwise; a page without a state record gets one.  Read in one
  // walk of each store, then the records that change are written in the
  // link store's order and the state store is flushed.
  int VTupdateAllStates();

  // ---- Link view ----

  // Builds the link view from `url` (the whole site for null or empty,
  // using and refreshing the cache vtdb.lv) and writes it to `fp` (may be
  // null) and, for the whole site, to the cache.  `siteAddr` is put in
  // front of every local path; `homeText` lists the home pages separated
  // by ";" (null or empty: /index.html, /home.html, /welcome.html).  With
  // a null `fp`, a whole-site view whose cache cannot be made or kept went
  // nowhere: -1 with VT_ENOWRITE.
  int VTprivGetHyperTree(FILE *fp, const char *url, const char *siteAddr, const char *homeText);

  // Places the links of `page` (whose node has depth `depth`) as its
  // children and expands the HTML and VRML pages among them once.
  void VTwalkHyperTree(const char *page, int depth);

  // Places the orphan `page` at `depth` under its directory's node.
  // Returns 1 when it is an HTML or VRML page to expand, else 0.
  int VTaddOrphan(const char *page, int depth);

  // The link view as a new text (released with free()), or written to `fp`.
  int VTgetHyperTree(char **text, const char *url, const char *siteAddr, const char *homeText);
  int VTgetHyperTree(FILE *fp, const char *url, const char *siteAddr, const char *homeText);

  // Copies a valid whole-site cache to `fp` and returns 0; -1 when there is
  // no stream or no valid cache.  Sets no status.
  int VTcheckHyperTreeCache(FILE *fp);

  // Opens the cache vtdb.lv for reading when it holds a whole-site view
  // that VTcheckHyperTreeCache would copy (its checksum line matches the
  // document store), positioned after the checksum line, so that a client
  // reads the view's lines at its own pace.  The caller closes the stream.
  // Null when there is no valid cache.  Sets no status.
  FILE *VTopenHyperTreeCache();

  // Opens the whole-site view for reading, positioned at its header line:
  // the cache vtdb.lv when it is valid, else a view built afresh into the
  // cache (as VTprivGetHyperTree with a null stream) and read back from
  // it.  The document store is summed once either way, where a test of
  // the cache, a build and a second test would sum it two or three times.
  // The caller closes the stream.  Null on failure, with `status` set:
  // VT_ENOWRITE when the cache cannot be made or kept (a client may then
  // build the view into a stream of its own), else the codes of the build.
  // With `threads` of 2 or more, a view that is built reads the document
  // store (its checksum, when the test of the cache did not take it, and
  // its keys for the orphans) on a second thread while this one reads the
  // link store and places the main section; 1 starts no thread.  The view
  // and the cache are the same either way.
  FILE *VTopenHyperTree(const char *siteAddr, const char *homeText, int threads = 1);

  // Writes the node lines of the current node list to `fp` and to lvCache,
  // those that exist.
  void VToutputHyperTree(FILE *fp, const char *siteAddr);

  // The media type of `path` from its file-name extension: "other" for a
  // null or empty path, "application/" without an extension, else what the
  // media-type service gives (null when it does not know the extension).
  // The text is constant or owned by the service: do not free it.
  const char *VTgetMime(const char *path);

  // The media class of media type `type`: "html", "image", "audio",
  // "video", "text", "application", "vrml" or "other" (also for null).
  // A constant text.
  const char *VTgetHyperMime(const char *type);

 private:
  // Implementation state (the link view's working data, the cache size),
  // owned; see src/VTdbImpl.h.
  struct VTdbImpl *impl_;
  friend struct VTdbImpl;
};

#endif
