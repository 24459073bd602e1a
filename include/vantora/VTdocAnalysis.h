// Document analysis as a value: what the library reads from one document
// (its title, its author field, its links and anchors) computed from the
// document's text, its site path and the site's settings alone.
//
// VTanalyseDocument() touches no site object, no database and no
// process-wide state: it may run on many threads at once, each with its own
// VTdocAnalysis.  It reads the file system only to tell folders from files
// (a link written without a trailing "/" to an existing directory, a
// folder's home page that exists as a file) and runs the allowed commands of
// exec directives.  VT::recordAnalysis() then does the part that needs the
// site database, on the thread that owns the site object: the link digit of
// the state record, the home pages of linked folders that only the database
// knows, and the three records.  VT::updateDB() is exactly these two steps,
// so a client that analyses on worker threads and records on one thread
// writes the same records byte for byte.
//
// Settings.  VT::analysisSettings() gives the settings of an open site; a
// client may also fill a VTanalysisSettings itself (tests, tools that read
// documents outside a site).
#ifndef VANTORA_VTDOCANALYSIS_H
#define VANTORA_VTDOCANALYSIS_H

#include <cstddef>
#include <string>
#include <vector>

// How documents are scanned for links: the site setting LinkScan.  Sites
// whose configuration file has no LinkScan line are classic.
enum VTlinkScan {
  VT_LINKSCAN_CLASSIC = 0,  // the classic tag rows (HTML and VRML documents)
  VT_LINKSCAN_MODERN = 1    // every URL-bearing element, CSS, anchors and fragments
};

// The kinds of documents that analysis reads; every other kind is recorded
// without analysis.
enum VTdocKind {
  VT_DOC_OTHER = 0,  // not analysed
  VT_DOC_HTML = 1,   // media type containing "html"
  VT_DOC_VRML = 2,   // media type containing "vrml"
  VT_DOC_CSS = 3     // "text/css", analysed under VT_LINKSCAN_MODERN only
};

// The site's settings that analysis depends on.
struct VTanalysisSettings {
  std::string serverName;      // ServerName: host or scheme://host, optionally with a path
  std::string siteServerName;  // SiteServerName: a second name of the same site
  std::string docRoot;         // the document root (no trailing "/")
  std::string siteDir;         // the site directory: no file name outside it is looked at
  // The home-page candidates of a folder, each beginning with "/", in the
  // order they are tried (the site object's homePgs).
  std::vector<std::string> homePages;
  int linkScan = VT_LINKSCAN_CLASSIC;  // VTlinkScan
};

// What a found link names.
enum VTlinkKind {
  VT_LINK_DROPPED = 0,   // neither recorded nor rewritten (other schemes, "#x" alone, dynamic URLs)
  VT_LINK_LOCAL = 1,     // a document of the site: `target` is its site path
  VT_LINK_EXTERNAL = 2,  // another server: `target` is the URL as the link record holds it
  VT_LINK_FRAGMENT = 3   // "#name" within the document itself (modern scanning)
};

// One link as found in the analysed text.
struct VTfoundLink {
  // The value as the scanner took it (a relative value of the rows that
  // take one has the document's folder in front).
  std::string raw;
  // The characters of the analysed text that name the link's place, to be
  // replaced when the place moves: their offset and count.  A query or a
  // fragment after them is not part of them.  `length` 0: leave it alone.
  unsigned int start = 0;
  unsigned int length = 0;
  unsigned int line = 1;       // the line of `start`, counted from 1
  int kind = VT_LINK_DROPPED;  // VTlinkKind
  // VT_LINK_LOCAL: the site path; VT_LINK_EXTERNAL: the URL.  Otherwise
  // empty, or the raw text when URL resolution dropped a local-looking link.
  std::string target;
  std::string fragment;  // the text after "#" (decoded), when `hasFragment`
  bool hasFragment = false;
  std::string element;    // the element (lower case) or "url"/"import" in CSS
  std::string attribute;  // the attribute (lower case), empty in CSS
  // A link to a folder, resolved to one of its home pages: `folder` is the
  // folder (ending in "/"), `homeIndex` the index in the settings' home
  // pages of the candidate chosen from the files (-1: none existed, the
  // first was taken).  VT::recordAnalysis() takes an earlier candidate that
  // the database holds a record of, as URL resolution does.
  std::string folder;
  int homeIndex = -1;
};

// The result of analysing one document.
struct VTdocAnalysis {
  std::string sitePath;            // the key of the document's records
  std::string mimeType;            // from the file-name extension ("text/plain" when unknown)
  int docKind = VT_DOC_OTHER;      // VTdocKind
  unsigned int length = 0;         // bytes of content given
  std::string title;               // decoded, one line, no line feed; empty when none
  std::string author;              // the META author field, one line; empty when none
  std::vector<VTfoundLink> links;  // in the order the scanners found them
  // The distinct local targets and external URLs, in the order that the
  // link record lists them.
  std::vector<std::string> locals;
  std::vector<std::string> externals;
  // Modern scanning: the anchors of the document (every id, and the name of
  // each A element), distinct, in document order.
  std::vector<std::string> anchors;
  // The link record as far as the files tell (see VTfoundLink::folder);
  // empty when the document has no links.
  std::string linkRecord;
};

// Analyses `len` bytes of `text` (may be null when `len` is 0), the
// content of the document at site path `sitePath`, with `settings`.  The
// document's kind comes from the media type of its file-name extension.
// Exec directives are carried out and comments removed before the title,
// the author and the links are read.  Fills `*out` (its old content is
// replaced).  Returns 0, or -1 when `sitePath` or `out` is null or the path
// does not begin with "/".  Thread-safe: see the top of this file.
int VTanalyseDocument(const char *text, size_t len, const char *sitePath,
                      const VTanalysisSettings &settings, VTdocAnalysis *out);

// Reads the file `file` (an absolute name below settings.docRoot) whose
// attributes report `size` bytes, when its kind is analysed, and analyses
// it as VTanalyseDocument() does; other files get an analysis without a
// text (their media type and path only).  Returns 0, or -1 when the file is
// not below the document root or cannot be read.  Thread-safe.
int VTanalyseFile(const char *file, long long size, const VTanalysisSettings &settings,
                  VTdocAnalysis *out);

// The link record text of `a` with its lists as they stand ("f310:" and
// the local list, "f320:" and the external list when there is one, and
// under modern scanning the anchors and fragment links); empty when the
// document has neither links nor anchors.
std::string VTlinkRecordOf(const VTdocAnalysis &a, int linkScan);

#endif
