// The readable link view as vtadmin prints it, and the site-level pieces
// its commands share: the ignore list and the roots of the view.
//
// Text form, one line per line of the tree (VTlinkGraph.h):
//   INDENT PATH "  " CLASS [ "  [" MARK "]" ]
// INDENT is two blanks per level; past kMaxIndent levels the indentation
// stays at kMaxIndent and the line begins "(depth N) " instead, so that a
// chain of thousands of pages costs a line per page, not a square.  MARK is
// "seen" (expanded elsewhere), "missing" (no such document), "external",
// or "+N links" (cut by --depth).  The main section comes first; the orphan
// section follows after a line "orphans:".
#ifndef VTADMIN_ADMTREE_H
#define VTADMIN_ADMTREE_H

#include <string>
#include <vector>

#include "AdmCommand.h"
#include "VTignore.h"
#include "VTlinkGraph.h"

enum { kMaxIndent = 40 };

// Appends the text line of `line` (with its newline) to `*out`.
void admRenderTreeLine(const VTlinkGraph &graph, const VTtreeLine &line, std::string *out);

// The words of a line's mark ("seen", "+3 links"), or "" for none.
std::string admTreeMark(const VTtreeLine &line);

// Loads the site's ignore file and the --ignore patterns into `*list`.
// Returns ADM_EXIT_OK, or reports the bad line and returns ADM_EXIT_USAGE.
int admLoadIgnore(const AdmContext &ctx, VTignoreList *list);

// Loads the link graph of the open site.  Returns ADM_EXIT_OK or the exit
// status after the message.
int admLoadGraph(AdmContext &ctx, VTlinkGraph *graph);

// The roots of the whole-site view: every configured home page (each must
// be a recorded document, else the message names it), or without a
// configured list the first of /index.html, /home.html, /welcome.html that
// is recorded.  Returns ADM_EXIT_OK or ADM_EXIT_USAGE after the message.
int admHomeRoots(AdmContext &ctx, const VTlinkGraph &graph, std::vector<VTlinkGraph::Id> *roots);

#endif
