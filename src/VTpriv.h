// Internals of document analysis shared by its source files
// (VTprivHeader.cpp, VTprivURL.cpp, VTprivLinks.cpp, VTprivUpdate.cpp), the
// tests and the fuzz target.  Private to the library.  No process-wide
// state.
#ifndef VT_PRIV_H
#define VT_PRIV_H

#include <cstddef>
#include <string>
#include <vector>

class VT;

// Bounds on the work one text can cause through exec directives.
enum {
  VT_EXEC_MAX_COMMANDS = 64,           // commands run per execCmds() call
  VT_EXEC_MAX_OUTPUT = 1024 * 1024     // bytes kept of one command's output
};

// True when `cmd`, the command of an exec directive, may be run: it is not
// empty, holds none of the characters `!@#$%^&*()+={}[]|\:;<>,?"' and no
// control character, and is one of the allowed commands.  Then *argv is the
// argument vector to run it with: the program and its blank-separated
// arguments, each passed on unchanged.
bool VTprivExecAllowed(const std::string &cmd, std::vector<std::string> *argv);

// The link scanners' tag rows for HTML documents, in scanning order: tag
// expression, attribute expression, delimiters, and whether the document's
// folder goes in front of relative values.
struct VTprivLinkRow {
  const char *tag;
  const char *attr;
  const char *delims;
  bool withBase;
};
extern const VTprivLinkRow VTprivHtmlRows[7];
extern const VTprivLinkRow VTprivVrml2Row;
extern const VTprivLinkRow VTprivVrml1Row;

// Appends to vt.markers exactly the markers that parseEtc() appends for the
// seven HTML rows called in order on `text` (NUL-terminated) with `dirUrl`
// as the base of the rows that take one, in one pass over the text.
void VTprivCollectHtmlMarkers(VT &vt, const char *text, const char *dirUrl);

#endif
