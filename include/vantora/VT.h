// The site object: the facade that clients of the library call.
//
// A client creates one VT for a site directory, reads the outcome with
// VTerrno(), and then calls its operations.  The object owns the site's
// configuration (VTconf), its site database (VTdb) and, once started, the
// media-type service object (Nub).  It also owns the working buffers that
// the document-analysis methods share (docText, parsed, markers, fname,
// urlPath); every top-level operation leaves docText, parsed and markers
// empty when it ends.
//
// Results and status.  Operations return 0 on success and -1 on failure and
// leave the reason in `status` (the codes of VTstatus.h); the client reads it
// with VTerrno().  Texts handed to the caller (through char ** out-parameters)
// are new allocations that the caller releases with free().  Forms with a
// FILE * write the same text to the stream.
//
// Open objects only.  Construction ends in one of four states: open
// (status 0), no database yet (117), being initialised (119) or unusable
// (100).  Every operation that needs an open site (all of the revision, file,
// validation, query and rewriting operations, and the database update)
// refuses on an object that is not open: it sets status VT_ENOSITE (100) and
// returns -1 (a count-returning operation returns -1 as well).  initDB() is
// the one way from "no database yet" to open.
//
// Threads and processes: one thread per object.  The database files an
// object has opened stay locked (flock, exclusively) until the object is
// destroyed; a second process opening the same site blocks meanwhile.
#ifndef VANTORA_VT_H
#define VANTORA_VT_H

#include <cstdio>
#include <sys/stat.h>

#include "RyStr.h"
#include "VTmarker.h"
#include "VTstatus.h"

class VTdb;
class VTconf;
class Nub;
struct VTanalysisSettings;
struct VTdocAnalysis;

// Sizes of the fname and urlPath buffers, the URL target buffers of the file
// operations and the document record buffer.  A name that does not fit is
// refused; nothing is ever cut short or written past a buffer.
enum { VT_PATH_BUFSIZE = 1024 };

// Flags of the file operations (remove, rename, mv, copyDir).
enum VTchangeFlags {
  VT_CHANGE_FORCE = 1,   // replace existing documents; remove documents others link to
  VT_CHANGE_DRYRUN = 2,  // check and record the moves, change nothing
  // rename, mv, copyDir with move: also rewrite the links of every document
  // that name the old places (as sed() does), all checked before the first
  // change, each document saved once
  VT_CHANGE_FIXLINKS = 4
};

class VT {
 public:
  // ---- Members (public, in this order) ----------------------------------

  VTdb *db;       // site database, owned; null until construction gets that far
  VTconf *conf;   // site configuration, owned
  Nub *nub;       // media-type service, owned; created by nubObj() on first use
  RyStr parsed;   // output of the last parse: a title, a header field, a link record
  RyStr docText;  // full text of the document under analysis
  // Every rename, move and moving copy made through this object appends
  // "old URL;new URL\n".  The library never reads it; its lines are the
  // form that sed() takes as its list of moves.  Persistent format: clients
  // store and replay these lines, so it must not change.
  RyStr moves;
  VTmarkerArray markers;  // link markers found in docText
  int uniqueMarkers;      // while > 0 the scanners record each distinct link once; starts at 1
  char *fname;      // VT_PATH_BUFSIZE bytes, owned: absolute file name of the current document
  char *urlPath;    // VT_PATH_BUFSIZE bytes, owned: its site path ("/..."), its database key
  char **homePgs;   // null-terminated list of owned home-page paths, owned; may be null
  int status;       // status of the last operation (VTstatus.h)
  char *statusMsg;  // owned text that goes with some codes, or null

  // ---- Lifecycle and status ---------------------------------------------

  // Opens the site in directory `root`.  The outcome is in `status`:
  // 0 open; VT_ENODB (117) the database files do not exist yet (initDB()
  // creates them); VT_EINITIALISING (119) ".vantora/vt.init" exists, and
  // statusMsg holds its first line (at most 254 characters, newline
  // included if it fits); VT_ENOSITE (100) `root` is null, empty or names
  // nothing, or the database could not be set up.  Creates nothing on disk.
  explicit VT(const char *root);
  // Releases everything the object owns, closing the database (which
  // releases its file locks).
  ~VT();
  VT(const VT &) = delete;
  VT &operator=(const VT &) = delete;

  // Returns "VT".
  const char *className() const { return "VT"; }

  // The site description: eight lines, "http://" SiteServerName, SiteUseVCS,
  // LogDir, the exclude list, the configured home-page list, 1 or 0 for
  // usable RCS tools, Version, "http://" and the host part of ServerName.
  // On success `*info` is a new text that the caller releases with free();
  // on failure it is untouched and the result is -1 with status VT_ENOSITE (no
  // configuration or database) or VT_ENODB (no database files yet).
  // Requires: info != nullptr (else VT_EBADARG)
  int init(char **info);

  // Returns `status` (reading it does not reset it).  When `msg` is not
  // null and statusMsg holds a non-empty text, `*msg` becomes that text
  // (released by the caller with free()) and statusMsg is cleared; `*msg`
  // is not touched otherwise.
  int VTerrno(char **msg);

  // The media-type service object, started on first use: puts
  // "WDEFAULTS=/tmp/__vtsite" into the environment, initialises the
  // service and creates the object.  Later calls return the same object.
  // Owned by this object.
  Nub *nubObj();

  // Rebuilds homePgs from the configuration: the configured home pages,
  // each with the path part of ServerName (from its first "/") in front
  // when it does not begin with it; "<path part>/index.html" when none are
  // configured.  Does nothing without a configuration.
  void initHomePgs();
  // Releases homePgs and sets it to null.
  void freeHomePgs();

  // 0 when the object is open (constructed with status 0, or made open by
  // initDB()).  Otherwise sets status to VT_ENOSITE and returns -1.
  int requireOpen();

  // ---- Revisions and saving ---------------------------------------------

  // A file holding a version of the document at `url`: `rev` null or empty (or
  // version control off) gives the working file's own name and *isTemp 0; a
  // revision gives a temporary file (*isTemp 1) that the caller removes.  With
  // `lock` 1 the document is also locked for `user` (refused with VT_ELOCKED
  // and the holder in statusMsg when another holds it).  On success *fileName
  // is a new text released with free().  Failures: VT_ENOTFOUND
  // unresolvable/unreadable, VT_ENOREVISION revision not checked out
  // (statusMsg "file : rev"), VT_EFAILED, VT_ELOCKED, VT_EBADARG.
  int getVer(const char *url, char **fileName, int *isTemp, const char *rev, const char *user,
             int lock);
  // The RCS history of the document.  `text` (optional) receives a new text
  // released with free(), set to null first; with a null `text` and `fp`
  // the standard output, the history goes to standard output.
  // Failures: VT_ENOTFOUND (no version control, no tools, no such file, no RCS
  // file), VT_ENOHISTORY (the history could not be produced).
  int getLog(const char *url, char **text, FILE *fp);
  // The difference between the working file and revision `rev`, as getLog.
  int getDiff(const char *url, const char *rev, char **text, FILE *fp);
  // The difference between two versions of the document in unified format:
  // from revision `fromRev` (null or empty: the head) to revision `toRev`
  // (null or empty: the working file).  The header lines name the document
  // by its site path.  An unchanged document gives an empty text.  `text`
  // and `fp` as getLog.  Failures as getLog, and VT_ENOREVISION (statusMsg
  // the site path) when a revision is not in the history.
  int getUnifiedDiff(const char *url, const char *fromRev, const char *toRev, char **text,
                     FILE *fp);
  // Locks (`lock` non-zero) or unlocks the document for `user` in RCS and in
  // the database; without version control it only records an unlock.  Failures:
  // VT_ELOCKED (holder in statusMsg), VT_EFAILED, and the database's result.
  int handleLock(const char *url, int lock, const char *user);
  // Breaks the lock that another site user holds on the document, on
  // behalf of `user`, for the one-line `reason`: the RCS lock is released
  // and the note "lock of HOLDER broken by USER at TIME: REASON" is added
  // to the log message of the head revision and, as field 240, to the
  // state record, which says unlocked.  Failures: VT_EBADUSER, VT_EBADARG
  // (no reason, or one with control characters), VT_ENOTFOUND (not
  // locked), VT_EBADNAME, VT_EOUTSIDE, VT_EFAILED, and the database's codes.
  int breakLock(const char *url, const char *user, const char *reason);
  // Brings the link digit of the state records up to date, for the
  // document at `url` or, when `url` is null or empty, for all documents.
  // On failure the status is the database's.
  int updateState(const char *url);
  // The state listing.  `*text` is set to null first; on success it is a
  // new text released with free().  On failure the status is the
  // database's.  Requires: text != nullptr
  int getState(char **text);
  // Writes the same listing to `fp`.
  int getState(FILE *fp);
  // Saves `len` bytes of `data` as the document at `url` (checking it in
  // with message `msg` when version control applies to it) and brings its
  // records up to date.  `perm` gives the mode of a new file (0: 0644).
  // Sets status 0 first.  Failures: VT_EFAILED, VT_ESHORTWRITE, VT_ELOCKED,
  // VT_EEXCLUDED, and those of updateDB().
  int put(const char *url, char *data, long len, const char *msg, const char *user,
          const unsigned long perm);
  // Saves a copy of the file `src` as the document at `url`, as put().
  // Failures: VT_ENOTFOUND (src unreadable), VT_EFAILED, VT_ESHORTWRITE,
  // VT_ELOCKED, VT_EEXCLUDED, and those of updateDB().
  int putFile(const char *url, const char *src, const char *msg, const char *user);
  // putFile() with an analysis of the document made beforehand (on another
  // thread, say): `analysed` from VTanalyseFile() with this site's
  // settings, of the file whose attributes were `*analysedFrom` at the
  // time.  Where putFile() would read and analyse the file it records
  // `analysed` instead (recordAnalysis()), provided the file is the
  // document's own (`src` names it), is not checked in, and still has the
  // same inode, size and modification time; otherwise it reads the file as
  // putFile() does.  Either way the records are the same.  Null `analysed`
  // or `analysedFrom`: putFile().
  int putFile(const char *url, const char *src, const char *msg, const char *user,
              const VTdocAnalysis *analysed, const struct stat *analysedFrom);

  // ---- File operations --------------------------------------------------
  //
  // Every file operation checks all it will touch before it changes
  // anything: the names and real paths of sources and targets (VT_EBADNAME, VT_EOUTSIDE),
  // the locks (VT_ELOCKED: a document locked by another site user is neither
  // moved, renamed nor removed, and `statusMsg` names the holder), and the
  // targets (VT_EEXISTS: an existing document is replaced only with
  // VT_CHANGE_FORCE, and then its RCS history is kept aside as
  // "NAME.replaced-SECONDS,v").  A refusal changes nothing.  With
  // VT_CHANGE_DRYRUN the checks run and the moves are appended to `moves`
  // as a real run would, but no file, record or RCS file changes.  A
  // document's lock moves with it when its holder moves it.  The moved and
  // copied documents' own relative links are rewritten to name what they
  // named.  With VT_CHANGE_FIXLINKS the links that name the old places are
  // rewritten in every document too; a document to rewrite that another
  // site user locked refuses the change with VT_ELOCKED (`urlPath` names
  // it), in a dry run too.  The forms
  // without `user` and `flags` act for no site user, with the flags 0
  // (remove: VT_CHANGE_FORCE).

  // Removes the document and its records (the records also when the file is
  // already gone).  A document that neither exists nor is recorded gives
  // VT_ENOTFOUND.  Without VT_CHANGE_FORCE a document that other documents
  // link to is refused with VT_ELINKED, and `statusMsg` lists them, each followed by ";".
  // Returns the database removal's result, or -1 with VT_ENOTFOUND,
  // VT_EFAILED, VT_ELOCKED, VT_EBADNAME, VT_EOUTSIDE, VT_ELINKED.
  int remove(const char *url, const char *user, int flags);
  int remove(const char *url);
  // Gives the document a new name (a folder when `url` ends in "/": all its
  // documents move), carrying its RCS history to the new name.  Appends
  // "url;newUrl\n" to `moves` per document moved.  Failures: VT_EBADARG
  // (url shorter than 2 characters, empty new name), VT_EFAILED, VT_ELOCKED,
  // VT_EBADNAME, VT_EOUTSIDE, VT_EEXISTS and those of putFile() and remove().
  int rename(const char *url, const char *newUrl, const char *user, int flags);
  int rename(const char *url, const char *newUrl);
  // Moves the document into the folder `dest`, dropping the first `depth`
  // "/"-separated steps of its path (0..1,024), carrying its RCS history
  // where version control applies.  Appends "url;target\n" to `moves`.
  // Failures: VT_EFAILED, VT_EBADARG, VT_ELOCKED, VT_EBADNAME, VT_EOUTSIDE,
  // VT_EEXISTS and those of putFile().
  int mv(const char *url, const char *dest, int depth, const char *user, int flags);
  int mv(const char *url, const char *dest, int depth);
  // Copies (and with `move` non-zero moves) every document below the folder
  // URL `url` to the same relative place below `dest`.  Every document is
  // checked before the first is copied; a copy that fails stops the run.
  // Failures: VT_EBADARG (a folder URL null or empty), VT_EFAILED, VT_ELOCKED,
  // VT_EBADNAME, VT_EOUTSIDE, VT_EEXISTS, and those of putFile().
  int copyDir(const char *url, const char *dest, short move, const char *user, int flags);
  int copyDir(const char *url, const char *dest, short move);

  // ---- Validation and queries -------------------------------------------

  // Mode 0: checks the local links of the document `what` against the
  // database (VT_EBROKENLINKS with the broken links in statusMsg, each
  // followed by ";"; the database's status when its link record cannot be
  // read).  Modes 2 (HTML/VRML checkers), 3 (spelling), 4 (both), 5 (HTML
  // Tidy in place of the HTML checker, and the VRML checker; see
  // VTcheckers.h): runs the
  // checkers over the blank-separated file names in `what` and returns
  // their report in `*report` (null first; a new text released with free(),
  // or null when empty).  Sets status 0 first.  Failures: VT_ENOTFOUND,
  // VT_EBROKENLINKS, and those of the database.
  // Requires: report != nullptr
  int validate(const char *what, char **report, int mode);
  // The database's search: for field 110, 0 when a document with the path
  // `text` exists, else -1; for other fields, the number of records of that
  // field's store that contain `text` in any letter case.
  int search(const char *text, const int field);
  // The value of record field `field` of the document at `url`.  `*value`
  // is set to null first; on success it is a new text released with free()
  // (null when the field is empty).  Failures: VT_ENOTFOUND (unresolvable or
  // unreadable, except for field 330), and the database's codes.
  int getMeta(const char *url, char **value, int field);
  // The tree listing of the folder `dir`.  `*text` is null first, then a
  // new text released with free().  Failures: the database's codes.
  int getTree(char **text, const char *dir);
  // Writes the same listing to `fp`.
  int getTree(FILE *fp, const char *dir);
  // The flat list of document paths beginning with `dir`, as getTree().
  int getList(char **text, const char *dir);
  // Writes the same list to `fp`.
  int getList(FILE *fp, const char *dir);
  // The link view from the document `url`, or of the whole site when `url`
  // is null or empty.  `*text` is null first, then a new text released with
  // free().  Failures: the database's codes.
  int getHyperTree(char **text, const char *url);
  // Writes the same view to `fp`.
  int getHyperTree(FILE *fp, const char *url);
  // The whole-site view as a stream to read at the caller's own pace,
  // positioned at its header line: the valid cache, or a view built into
  // the cache first (VTdb::VTopenHyperTree).  The caller closes it.  Null
  // on failure, with `status` set; VT_ENOWRITE when the cache cannot be
  // written, and then getHyperTree(fp, nullptr) still builds the view.
  // `threads` as for VTdb::VTopenHyperTree (2 or more: a second thread
  // reads the document store while the view is built; 1: none).
  FILE *openHyperTree(int threads = 1);

  // ---- Document header parsing ------------------------------------------
  // The scanners read NUL-terminated texts: nothing after the first NUL
  // byte of a text is looked at.  None reports a result.

  // Carries out the allowed exec directives of docText in place: each
  // directive is replaced by the output of its command (at most 1 MiB per
  // command, the rest discarded) or removed.  Commands run with an argument
  // vector, never through a shell.  At most 64 directives are carried out
  // per text; further directives are removed without running anything.
  void execCmds();
  // Removes every complete "<!--" ... "-->" comment from docText; from an
  // unterminated "<!--" on, the text stays as it is.
  void rmComments();
  // Sets `parsed` to the document's title followed by a line feed (line
  // feeds in it turned into blanks, &amp; &gt; &lt; decoded), or to an
  // empty text when `text` has none.
  void parseTitle(const char *text);
  // Sets `parsed` to the content of the META field called `name` (letter
  // case ignored, matching field names that begin with `name`) followed by
  // a line feed, or to an empty text.
  void parseMeta(const char *text, const char *name);
  // Appends a marker with the text `pattern` for each non-empty match of the
  // regular expression `pattern` in `text` (only the first while
  // uniqueMarkers > 0).
  void parsePattern(const char *text, const char *pattern);
  // After each match of the expression `tag` in `text`, finds the next match
  // of `attr` and appends a marker for the value that follows it, up to the
  // first of the characters `delims`.  A relative value (no leading "/", no
  // ":") gets `base` in front when `base` is given (it may be null).  While
  // uniqueMarkers > 0 a text already marked is not marked again.
  void parseEtc(const char *text, const char *base, const char *tag, const char *attr,
                const char *delims);

  // ---- URL resolution ---------------------------------------------------

  // Resolves a client's URL (a site path "/..." or a full URL of any scheme
  // and host) into fname (docRoot + path) and urlPath (the site path); a
  // folder maps to its first known home page.  Both buffers are emptied
  // first.  Returns 0, or -1: without a status for a null or empty URL, one
  // holding "..", "/." or beginning with ".", or one whose names would not fit
  // the buffers; with VT_EEXCLUDED for a URL into ".vantora/"; with VT_EFAILED
  // for a file outside the site directory; with VT_ENOSITE on an object
  // without configuration.
  int fnameFromURL(const char *url);
  // Resolves the link `link` found in the document `docUrl` (its folder
  // `dirUrl`, ending in "/") to a site path in `parsed`, or leaves `parsed`
  // empty when the link is dropped (links into CGI programs, to the
  // document itself or a folder containing it, or too long to resolve).
  // The path ends at a "?" or "#": a query or fragment is not part of it.
  void fixURL(const char *link, const char *docUrl, const char *dirUrl);

  // ---- Link extraction --------------------------------------------------

  // Finds every link in `text` (HTML, or VRML when `vrml` is non-zero),
  // leaves one marker per link in `markers` with its resolved site path as
  // text (length 0 for links that are not local), and sets `parsed` to the
  // link record: "f310:" and the local list, and "f320:" and the external
  // list when there is one, each list ";"-separated.  `db` may be null;
  // `docRoot` is not consulted.  Returns 1 when no local link target is
  // missing from the database (only tested while db->updateStates is
  // non-zero), else 0.
  int parseLinks(VTdb *db, const char *text, const char *docUrl, const char *dirUrl,
                 const char *serverName, const char *docRoot, short vrml);

  // ---- Database update --------------------------------------------------

  // Replaces the site database by a fresh, empty one (link tests and state
  // updates stay off while the site is recorded) and rebuilds homePgs.
  // The object is then open.  Returns 0, or -1 with status VT_ENOSITE.
  int initDB();
  // Stores new settings in the configuration file (a `useVCS` request on a
  // host without usable RCS tools is stored as 0), then initDB().  Sets
  // status 0 first.  Returns 0, or -1 with VT_EBADARG (a server name that
  // VTconf::serverNameOk() refuses; nothing saved), VT_EFAILED (settings
  // not saved) or VT_ENOSITE.
  int initDB(char *serverName, char *siteServerName, int useVCS, char *logDir, char *excludeDirs,
             char *homePgs);
  // Records the document file `fname` (absolute, below the document root)
  // whose attributes are `*attributes` (required).  HTML and VRML files are
  // read and analysed.  Returns the result of the four-argument form, or -1
  // for an empty or unreadable file, or one outside the document root.
  int updateDB(const char *fname, struct stat *attributes);
  // Writes the three records of the document with site path `url` and
  // content `text` of `len` bytes (null allowed), with file attributes
  // `attributes` (may be null: the current time, no author).  Returns the
  // result of the database's VTadd(), or -1 for a 0-byte file, on an
  // object that is not open (100), or when a path, media type or author
  // does not fit the record buffer (206, nothing written).
  int updateDB(const char *url, const char *text, unsigned int len, struct stat *attributes);
  // The settings that document analysis of this site depends on
  // (VTdocAnalysis.h): ServerName, SiteServerName, the document root, the
  // site directory, the home pages and LinkScan.  Replaces `*settings`.
  // Requires: settings != nullptr
  void analysisSettings(VTanalysisSettings *settings) const;
  // Writes the three records of the document that `analysis` describes (from
  // VTanalyseDocument() or VTanalyseFile(), with this site's settings), as
  // updateDB() does after its analysis: the document record with the owner
  // of `attributes` (may be null: the current time, no owner) as author when
  // the document names none, the state record with the links digit tested
  // against the database, and the link record.  Returns the database's
  // VTadd() result, or -1: for a 0-byte file, on an object that is not open
  // (100), for an analysis without a site path or a record that would not
  // fit (206, nothing written).  Call it on the thread that owns the object.
  int recordAnalysis(const VTdocAnalysis &analysis, struct stat *attributes);

  // ---- Link rewriting ---------------------------------------------------

  // Rewrites, in each HTML document of the ";"-separated list `docs`, the
  // links (byPattern 0) or the texts (byPattern non-zero: old names taken as
  // regular expressions) that name an old place of the list of moves
  // `moves` ("old;new" lines), and saves each changed document with put().
  // Returns 0, or -1 with VT_EBADARG (missing argument) or the failing put()'s
  // status (later documents are not edited).
  int sed(const char *docs, const char *moves, int byPattern);

 private:
  // Implementation state (whether the site is open, caches), owned; see
  // src/VTimpl.h.
  struct VTimpl *impl_;
  friend struct VTimpl;
};

#endif
