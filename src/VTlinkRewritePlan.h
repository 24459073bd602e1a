// The own-link edits of a move or copy, planned before the change is made
// and made after it: the file operations (VTfileOps.cpp) plan them while
// every document still stands at its old place, so that the links are read
// as they were written, and the real run makes exactly the edits that its
// dry run lists (VTplanChangeOwnLinks).  Private to the
// library.
#ifndef VT_LINK_REWRITE_PLAN_H
#define VT_LINK_REWRITE_PLAN_H

#include <cstddef>
#include <string>
#include <vector>

#include "VTlinkRewrite.h"

class VT;

// One replacement in a document's text: `length` characters at `start`
// become `text`; `line` is the line of `start`, from 1.
struct VTtextEdit {
  size_t start = 0, length = 0;
  std::string text;
  unsigned int line = 0;
};

// The planned edits of one document that a change moves or copies: read at
// `from`, saved at `to`.  `size` and `digest` describe the text the edits
// were planned on.
struct VTownLinkDoc {
  std::string from, to;
  size_t size = 0, digest = 0;
  std::vector<VTtextEdit> edits;
};

// Plans the own-link edits of the pending `change`: appends one entry per
// document that has edits to `*out`.  Returns 0, or -1 with the status of
// the site object.
int VTplanOwnLinkEdits(VT &vt, const VTpendingChange &change, std::vector<VTownLinkDoc> *out);

// Makes the planned edits once the change is made: each document is read
// at its new place, edited and saved with put() on behalf of `user`, its
// lock kept.  A document whose text is no longer the planned one is edited
// as VTkeepOwnLinks() would edit it.  Returns 0, or -1 with the status of
// the first put() that failed.
int VTmakeOwnLinkEdits(VT &vt, const std::vector<VTownLinkDoc> &planned, const char *user);

#endif
