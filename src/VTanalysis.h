// Internals of document analysis shared by its source files
// (VTanalysisHeader.cpp, VTanalysisURL.cpp, VTanalysisLinks.cpp,
// VTanalysisRecord.cpp), the tests and the fuzz target.  Private to the library.  No process-wide
// state.
#ifndef VT_ANALYSIS_H
#define VT_ANALYSIS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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

// The values that the link scanners take from one text and append to
// vt.markers, the same way for parseEtc() and VTcollectHtmlMarkers():
// a value runs from the point after an attribute to the first delimiter; it
// is kept only when that delimiter comes before the end of the text and the
// value is not empty; a relative value (no leading "/", no ":") gets the
// base in front; while vt.uniqueMarkers > 0 a value already among the
// markers (those there before too) is not appended again.  The object
// refers to `vt`, `text`, `delims` and `base`, which must outlive it.
class VTlinkValues {
 public:
  // `text` holds `n` bytes; `delims` (NUL-terminated) are the delimiter
  // characters; `base` (may be null) is what relative values get in front
  // when take() asks for it.
  VTlinkValues(VT &vt, const char *text, size_t n, const char *delims, const char *base);
  VTlinkValues(const VTlinkValues &) = delete;
  VTlinkValues &operator=(const VTlinkValues &) = delete;

  // Appends the marker of the value at `p` (p <= n), with the base in front
  // of a relative value when `withBase` is true and there is a base.
  void take(size_t p, bool withBase);

 private:
  VT &vt_;
  const char *text_;
  size_t n_;
  const char *base_;
  size_t baseLen_;
  bool unique_;
  bool isDelim_[256] = {};
  std::unordered_set<std::string_view> seen_;  // views of the markers' own texts
  // The first delimiter at or after delimFrom_ is at delimAt_ (n_ when there
  // is none); take() is asked for points that mostly move forward.
  size_t delimFrom_;
  size_t delimAt_ = 0;
};

// Appends to vt.markers exactly the markers that parseEtc() appends for the
// seven HTML rows called in order on `text` (NUL-terminated) with `dirUrl`
// as the base of the rows that take one, in one pass over the text.
void VTcollectHtmlMarkers(VT &vt, const char *text, const char *dirUrl);

#endif
