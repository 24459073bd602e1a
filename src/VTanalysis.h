// Internals of document analysis shared by its source files
// (VTanalysisHeader.cpp, VTanalysisURL.cpp, VTanalysisLinks.cpp,
// VTanalysisDoc.cpp, VTanalysisRecord.cpp), the tests and the fuzz target.
// Private to the library.  No process-wide state: every function here works
// on the values it is given, so analysis can run on several threads.
#ifndef VT_ANALYSIS_H
#define VT_ANALYSIS_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "VTdocAnalysis.h"

class VT;

// Bounds on the work one text can cause through exec directives.
enum {
  VT_EXEC_MAX_COMMANDS = 64,        // commands run per execCmds() call
  VT_EXEC_MAX_OUTPUT = 1024 * 1024  // bytes kept of one command's output
};

// True when `cmd`, the command of an exec directive, may be run: it is not
// empty, holds none of the characters `!@#$%^&*()+={}[]|\:;<>,?"' and no
// control character, and is one of the allowed commands.  Then *argv is the
// argument vector to run it with: the program and its blank-separated
// arguments, each passed on unchanged.
bool VTexecAllowed(const std::string &cmd, std::vector<std::string> *argv);

// The link scanners' tag rows for HTML documents, in scanning order: tag
// expression, attribute expression, delimiters, and whether the document's
// folder goes in front of relative values.
struct VTlinkRow {
  const char *tag;
  const char *attr;
  const char *delims;
  bool withBase;
};
extern const VTlinkRow VThtmlLinkRows[7];
extern const VTlinkRow VTvrml2LinkRow;
extern const VTlinkRow VTvrml1LinkRow;

// One value taken by a link scanner: its text (with the base in front where
// the scanner put it), where it stands in the text and how many characters
// it occupies there.
struct VTrawLink {
  std::string raw;
  unsigned int start = 0;
  unsigned int length = 0;
  std::string element;  // where it was found (lower case)
  std::string attribute;
  int row = 0;  // classic scanning: the tag row, the order of the link record
};

// The values that the link scanners take from one text, the same way for
// VTscanEtc() and VTcollectHtmlLinks(): a value runs from the point after an
// attribute to the first delimiter; it is kept only when that delimiter
// comes before the end of the text and the value is not empty; a relative
// value (no leading "/", no ":") gets the base in front.  Every value is
// appended to `out`, repeated ones too.  The object refers to `out`,
// `text`, `delims` and `base`, which must outlive it.
class VTlinkValues {
 public:
  // `text` holds `n` bytes; `delims` (NUL-terminated) are the delimiter
  // characters; `base` (may be null) is what relative values get in front
  // when take() asks for it.
  VTlinkValues(std::vector<VTrawLink> *out, const char *text, size_t n, const char *delims,
               const char *base);
  VTlinkValues(const VTlinkValues &) = delete;
  VTlinkValues &operator=(const VTlinkValues &) = delete;

  // Appends the marker of the value at `p` (p <= n), with the base in front
  // of a relative value when `withBase` is true and there is a base.
  void take(size_t p, bool withBase);

 private:
  std::vector<VTrawLink> *out_;
  const char *text_;
  size_t n_;
  const char *base_;
  size_t baseLen_;
  bool isDelim_[256] = {};
  // The first delimiter at or after delimFrom_ is at delimAt_ (n_ when there
  // is none); take() is asked for points that mostly move forward.
  size_t delimFrom_;
  size_t delimAt_ = 0;
};

// Appends to `out` exactly the values that VTscanEtc() finds for the seven
// HTML rows called in order on `text` (NUL-terminated) with `dirUrl` as the
// base of the rows that take one, in one pass over the text.
void VTcollectHtmlLinks(const char *text, const char *dirUrl, std::vector<VTrawLink> *out);

// Appends to `out` a value for the match of `attr` after each match of
// `tag` in `text`, as parseEtc() describes.
void VTscanEtc(const char *text, const char *base, const char *tag, const char *attr,
               const char *delims, std::vector<VTrawLink> *out);

// Appends the values to vt.markers as markers; while vt.uniqueMarkers > 0 a
// text already among the markers (those there before too) is not appended
// again.
void VTappendMarkers(VT &vt, const std::vector<VTrawLink> &found);

// The markers that the parseEtc() calls of the seven HTML rows would append
// to vt.markers (a wrapper of VTcollectHtmlLinks for the tests).
void VTcollectHtmlMarkers(VT &vt, const char *text, const char *dirUrl);

// ---------------------------------------------------------------------------
// Pure forms of the site object's analysis methods (VT.h describes each by
// the method that wraps it).

// execCmds() on `text`.
void VTexecDirectives(std::string *text);
// rmComments() on the `n` bytes at `b`, in place; returns the new length.
size_t VTremoveComments(char *b, size_t n);
// The text parseTitle() leaves in `parsed`.
std::string VTfindTitle(const char *text);
// The text parseMeta() leaves in `parsed`.
std::string VTfindMeta(const char *text, const char *name);

// Says whether the site database holds a document record of a site path;
// null where no database is consulted.
typedef std::function<bool(const std::string &)> VTknownFn;

// What stands at a site path: VT_DISK_NONE, VT_DISK_FILE or VT_DISK_FOLDER.
// Given where the files are to be seen as they will be after a change that
// is only planned (a dry run); null where the disk itself is asked.
enum { VT_DISK_NONE = 0, VT_DISK_FILE = 1, VT_DISK_FOLDER = 2 };
typedef std::function<int(const std::string &)> VTdiskFn;

// fixURL() with the settings in place of the site object: the site path
// that `link` found in `docUrl` (folder `dirUrl`) resolves to, or "" when it
// is dropped.  A folder's home page is the first candidate that `known`
// says the database holds (when `known` is given) or whose file exists; for
// such a link `*folder` (may be null) becomes the folder and `*homeIndex`
// the index of the candidate taken from the files (-1: none, the first).
// `disk` (may be null) answers in place of the file system.
std::string VTresolveLinkPath(const char *link, const char *docUrl, const char *dirUrl,
                              const VTanalysisSettings &s, const VTknownFn *known,
                              std::string *folder, int *homeIndex, const VTdiskFn *disk = nullptr);

// The rest of link extraction for values that the scanners found in `text`:
// each value resolved (parseLinks() step 4), appended to out->links with
// its kind and target, and the distinct local targets and external URLs
// appended to out->locals and out->externals.  `known` and `disk` as above.
void VTresolveLinks(const std::vector<VTrawLink> &found, const char *text, size_t n,
                    const char *docUrl, const char *dirUrl, const VTanalysisSettings &s,
                    const VTknownFn *known, VTdocAnalysis *out, const VTdiskFn *disk = nullptr);

// ---------------------------------------------------------------------------
// Reading HTML and CSS (VTanalysisTags.cpp, VTanalysisScan.cpp,
// VTanalysisText.cpp)

// One attribute of a start tag: its name in lower case and where its value
// stands in the text (without quotes); hasValue false for a bare name.
struct VTtagAttr {
  std::string name;
  unsigned int valueStart = 0;
  unsigned int valueEnd = 0;
  bool hasValue = false;
};
// Called for each start tag: its name in lower case, its attributes, where
// the tag begins and ends (just past ">"), and for script, style and
// textarea elements where their text ends (the tag's end otherwise).
typedef std::function<void(const std::string &, const std::vector<VTtagAttr> &, unsigned int,
                           unsigned int, unsigned int)>
    VTtagFn;
// Calls `onTag` for every start tag of the `n` bytes at `text`, in order,
// skipping comments, declarations, end tags and the text of script, style
// and textarea elements.
void VTforEachTag(const char *text, size_t n, const VTtagFn &onTag);

// Called for each URL of CSS text: where it begins and ends, and "url" or
// "import".
typedef std::function<void(size_t, size_t, const char *)> VTcssUrlFn;
// Calls `onUrl` for each url(...) and @import "..." of the CSS text, outside
// comments.
void VTforEachCssUrl(const char *text, size_t n, const VTcssUrlFn &onUrl);

// What modern scanning finds besides links: the anchors (id attributes,
// names of A elements) in document order, and the first <base href>.
struct VTscanExtras {
  std::vector<std::string> anchors;
  bool hasBase = false;
  std::string baseHref;
};

// Appends the links of the HTML text to `out`: the classic rows (in row
// order) or every URL-bearing element and attribute (modern, in document
// order).  `extras` (may be null) receives what modern scanning finds
// besides links.  With `fragmentsOnly` (modern scanning only) just the
// values that hold a "#" once decoded are appended, and the others are not
// even decoded: for placing broken fragments, where most links have none.
void VTscanHtml(const char *text, size_t n, const char *dirUrl, int linkScan,
                std::vector<VTrawLink> *out, VTscanExtras *extras, bool fragmentsOnly = false);

// Appends the url() and @import links of a stylesheet to `out`.
void VTscanCss(const char *text, size_t n, std::vector<VTrawLink> *out);

// `s` with its character references decoded as a browser decodes them (in
// an attribute value when `inAttribute`: a name without ";" followed by a
// letter, digit or "=" stays).  The text is UTF-8.
std::string VTdecodeEntities(std::string_view s, bool inAttribute);
// `s` with its "%xx" escapes decoded.
std::string VTpercentDecode(std::string_view s);
// `s` (a site path) written so that a URL holds it and URL resolution reads
// it back: blanks, controls, bytes above 0x7f and the characters
// % ? # ~ " ' < > \ ^ ` { | } percent-encoded.
std::string VTpercentEncodePath(std::string_view s);

// The links of the `len` bytes at `text` (the document at `sitePath`) as
// the site's scanning reads them, on the text exactly as given: no exec
// directive is carried out and no comment removed, so the links' places are
// places in `text`.  No title, author or link record.  `known` and `disk`
// as above.  Returns 0, or -1 for a missing path or `out`.  For link
// rewriting and findings.
int VTscanDocumentLinks(const char *text, size_t len, const char *sitePath,
                        const VTanalysisSettings &settings, const VTknownFn *known,
                        VTdocAnalysis *out, const VTdiskFn *disk = nullptr);

// Says whether a value that a scanner found (VTrawLink::raw, after a
// <base href>) is to be resolved.
typedef std::function<bool(const std::string &)> VTrawFilterFn;

// VTscanDocumentLinks() with only the values that `keep` accepts resolved
// and listed: for placing findings, which want the links to a few targets
// of a document and can tell from a value alone that most name none.
int VTscanDocumentLinksIf(const char *text, size_t len, const char *sitePath,
                          const VTanalysisSettings &settings, const VTknownFn *known,
                          const VTrawFilterFn &keep, VTdocAnalysis *out);

// The links of VTscanDocumentLinks() that have a fragment (hasFragment),
// the same in every field, without the cost of resolving the others.  For
// placing broken fragments.
int VTscanFragmentLinks(const char *text, size_t len, const char *sitePath,
                        const VTanalysisSettings &settings, const VTknownFn *known,
                        VTdocAnalysis *out);

// The values the classic scanners find in `text` for a document of `kind`
// (VT_DOC_HTML or VT_DOC_VRML), in scanning order.
void VTscanClassic(const char *text, int kind, const char *dirUrl, std::vector<VTrawLink> *out);

#endif
