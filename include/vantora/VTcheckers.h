// The external checkers that validation runs, as a client finds them.
//
// Each checker is a program of the host.  An environment variable, when it
// is set and not empty, names the program to use; otherwise the usual
// places are tried in order:
//   html   VT_WEBLINT   /usr/local/bin/weblint, /usr/vantora/bin/weblint
//                       (Debian's weblint-perl, /usr/bin/weblint, runs when
//                       VT_WEBLINT names it: see VTuseHostWeblint)
//   tidy   VT_TIDY      /usr/bin/tidy, /usr/local/bin/tidy (HTML Tidy, for HTML5)
//   vrml   VT_VRMLLINT  /usr/local/bin/vrmllint, /usr/vantora/bin/vrmllint
//   spell  VT_SPELL     /bin/spell, /usr/bin/spell
// A weblint built on HTML::Lint (weblint 2, Debian's weblint-perl) takes
// no -x option, so it gets the file name alone; the classic weblint gets
// "-x Netscape,Java,netscape,java" before it.  HTML Tidy runs as
// "tidy -q -e --gnu-emacs yes FILE" with its messages on standard output,
// one "FILE:LINE:COLUMN: Warning: ..." line each.
//
// No process-wide state.
#ifndef VANTORA_VTCHECKERS_H
#define VANTORA_VTCHECKERS_H

#include <string>

// The modes of VT::validate.
enum VTvalidateMode {
  VT_VALIDATE_LINKS = 0,       // the document's links against the database
  VT_VALIDATE_HTML = 2,        // the HTML checker (weblint) and the VRML checker
  VT_VALIDATE_SPELL = 3,       // the spelling checker
  VT_VALIDATE_HTML_SPELL = 4,  // both
  VT_VALIDATE_TIDY = 5         // HTML Tidy in place of weblint, and the VRML checker
};

// The program that checks `kind` ("html", "tidy", "vrml", "spell"), or ""
// when none is installed (or the variable names one that cannot be run).
std::string VTcheckerPath(const char *kind);

// The environment variable that names the checker of `kind`, or null.
const char *VTcheckerVariable(const char *kind);

// For clients that want the host's weblint: when VT_WEBLINT is unset and
// the library's own places hold no weblint, sets VT_WEBLINT to Debian's
// /usr/bin/weblint if that can be run.  Returns 1 when it set the
// variable, else 0.  Changes the process's environment.
int VTuseHostWeblint();

#endif
