// The site configuration: the file ".vantora/vt.cfg" of a site, held in
// memory, read, written back, and the two processing filters that decide
// which files the library handles and which go under version control.
//
// The site object (VT) owns one VTconf, built from the full name of the
// site's configuration file.  The class keeps no process-wide state and
// takes no lock: the file is read once, when the object is built, and
// written only by save().
//
// Configuration file format (stored in every site; it must not change).
// Plain text, lines ended by one line feed, no carriage returns.  save()
// writes exactly these ten lines, in this order:
//
//   #
//   # Vantora Configuration File
//   #
//   Version <version>
//   ServerName <serverName>
//   LogDir <logDir>
//   HomePgs <every home page followed by ";">
//   ExcludeDirs <every exclusion pattern followed by ";">
//   SiteServerName <siteServerName>
//   SiteUseVCS <siteUseVCS as a signed decimal number>
//
// A site that scans links the modern way has one more line after these:
//
//   LinkScan modern
//
// A file without it is a classic site, and its file is written back
// exactly as it was read (the ten lines above).  Sites made by vtadmin
// also keep their link records in larger pages, which a last line says:
//
//   LinkPages 8192
//
// (a power of two from 512 to 65,536; without the line, or with another
// value, link stores are made with 1,024-byte pages, as they always were).
//
// Each key is followed by exactly one blank and its value; an empty value
// leaves the line ending in that blank.  On reading, blank lines and lines
// beginning with "#" are skipped, the key runs to the first blank, the value
// starts after the run of blanks and runs unchanged to the end of the line,
// keys are compared case-sensitively, unknown keys are ignored and a key
// without a value changes nothing.
#ifndef VANTORA_VTCONF_H
#define VANTORA_VTCONF_H

#include <string>

#include "RyStr.h"
#include "RyStrArray.h"

// The page size of a link store when no LinkPages line gives another.
enum : unsigned int { VT_LINK_PAGES_USUAL = 1024 };

class VTconf {
 public:
  // The settings.  Other parts of the library read them directly.
  RyStr cfgPath;              // full name of the configuration file
  RyStr version;              // Version: the file's format version ("1.1" now)
  RyStr excludeDirsText;      // text last built by excludeDirs()
  RyStr homePgsText;          // text last built by homePgs()
  RyStr serverName;           // ServerName: host, optionally followed by "/path"
  RyStr logDir;               // LogDir: reported to clients only
  RyStr siteServerName;       // SiteServerName: address of the site server
  RyStr siteDir;              // the directory holding the control directory
  RyStr docRoot;              // the document root
  RyStr cfgDir;               // the control directory (directory part of cfgPath)
  RyStrArray homePgList;      // HomePgs: paths beginning with "/", no duplicates
  RyStrArray excludeDirList;  // ExcludeDirs: exclusion patterns, no duplicates
  int siteUseVCS;             // SiteUseVCS: nonzero when documents are under RCS
  int badVersion;             // 1 when Version is missing or not "1.1"
  int linkScan;               // LinkScan: VT_LINKSCAN_CLASSIC (no line) or VT_LINKSCAN_MODERN
  unsigned int
      linkPages;  // LinkPages: page size of link stores made for the site (VT_LINK_PAGES_USUAL: no line)

  // Builds the object with the defaults of initPriv() and, when `path` is
  // neither null nor empty, reads that file with init(path).  The result of
  // init() is not reported; callers judge the outcome from the members.
  explicit VTconf(const char *path);

  // Empties both lists and releases everything.
  ~VTconf();

  VTconf(const VTconf &) = delete;
  VTconf &operator=(const VTconf &) = delete;

  // Returns the constant text "VTconf".
  const char *className() const { return "VTconf"; }

  // Applies the defaults: every string empty except docRoot, which takes the
  // value of the environment variable VT_DOC_ROOT when that is set;
  // siteUseVCS 1; both lists empty; badVersion 0; linkScan classic.
  void initPriv();

  // Reads the configuration file `path` and settles the directories:
  // cfgPath = path, cfgDir = its part before the last "/", siteDir = the part
  // of cfgDir before its last "/" (set even when reading fails).  Every line
  // is applied with determineParm(), then checkVersion() runs.  When docRoot
  // is still empty it becomes siteDir, unless serverName holds a "/" (a site
  // in a user's directory needs VT_DOC_ROOT), in which case -1 is returned
  // and docRoot stays empty.
  // Returns 0 when the resulting docRoot is an existing directory, else -1
  // (also for a null or empty path and for a file that cannot be read).
  // Values read before a failure stay in the object.
  int init(const char *path);

  // Applies one line of the file (see the format above).  Lines that are
  // not understood are ignored without a message.  A value is kept as the
  // file holds it (a carriage return or a tab stays part of it); such a
  // value is refused again by save().
  void determineParm(RyStr line);

  // Says whether `value` may be the value of a setting: 1 when it holds no
  // control character (no byte below 0x20 and no DEL), else 0.  Settings are
  // lines of the file: a line feed or carriage return in one would end it
  // and start a setting of its own.  Every setting goes through this test,
  // whoever gives it (the file, initDB, a client).  Null counts as empty: 1.
  static int bOkSetting(const char *value);

  // 1 when `size` may be the LinkPages setting: a power of two from 512 to
  // 65,536 bytes, the page sizes Berkeley DB's B-tree accepts; else 0.
  static int bOkLinkPages(unsigned int size);

  // Sets badVersion: 0 when version equals "1.1", else 1.
  void checkVersion();

  // Writes all settings to cfgPath in the format above, then sets cfgDir
  // and siteDir again from cfgPath.  The text goes to a new file in the same
  // directory which then replaces the old file in one rename, so the file
  // is never left half written or empty; the old file's permission bits are
  // kept (0644 for a new file).
  // A missing directory is created first ("mkdir -p" semantics, mode 0755
  // subject to the umask).  Returns 0, or -1 when the file cannot be
  // written or a setting holds a control character (nothing is written
  // then).
  int save();

  // Clears the place of the configuration file `path` when something else
  // than a regular file lies there (a folder, a FIFO, a device, or a link
  // to one of those), so that a new file can be written: a folder is
  // renamed to `path` + ".damaged." + the time (and a number when that is
  // taken), keeping what it holds; anything else is removed (a link, not
  // what it leads to).  Returns 0 when there was nothing to do (a regular
  // file, a link to one, or nothing), 1 when the place was cleared, -1
  // when it cannot be.  *what (may be null) says in words what was there
  // ("a folder"), *aside (may be null) the new name of a folder, "" when
  // something was removed.
  static int clearIrregular(const char *path, std::string *what, std::string *aside);

  // 1 when `name` (may be null: none) may be stored as ServerName or
  // SiteServerName: empty, or a host name with an optional "http://" or
  // "https://" in front (kept as given) and an optional ":port"; 0 for a
  // path, a blank, a control character or anything else no host name holds.
  static int serverNameOk(const char *name);

  // Returns the home-page list as one text, every entry followed by ";"
  // ("" for an empty list).  The text belongs to the object (homePgsText)
  // and stays valid until the next call of homePgs().
  const char *homePgs();

  // The same for the exclusion list (excludeDirsText).
  const char *excludeDirs();

  // Replaces the home-page list with the entries of `list` (may be null):
  // entries are separated by runs of ";", ",", ":" and blanks; empty ones
  // are skipped; an entry that does not begin with "/" gets one in front;
  // an entry equal to an earlier one is dropped.
  void setHomePgs(const char *list);

  // Replaces the exclusion list the same way, without adding "/".
  void setExcludeDirs(const char *list);

  // Says whether the file `path` (an absolute name beginning with docRoot)
  // may be saved and recorded: 0 for a path containing "/RCS/" or
  // ".vantora/", or whose part after docRoot (cut by length alone) matches
  // an exclusion pattern; 1 otherwise.  A pattern "*text" or "*text*"
  // matches when text occurs anywhere in that part; "text" or "text*" when
  // the part begins with text.  Patterns shorter than 2 characters, and
  // "*"/"**", never match.  A null path gives 0.  Reads docRoot and
  // excludeDirList only.
  int bOkToProcess(const char *path) const;

  // Says whether a document of kind or media type `type` goes under version
  // control: 1 when it contains "html", "vrml", "text/" or "imagemap"
  // (case-sensitive), 0 otherwise and for a null or empty `type`.
  int bOkMimeVCS(const char *type) const;
};

#endif
