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

// The planned edits of one document of a change: read at `from` (its old
// place, for a document the change moves or copies), saved at `to`.
// `size` and `digest` describe the text read; `edits` are the edits of its
// own relative links on that text, `links` the edits of its links to old
// places on the text that `edits` leave.
struct VTownLinkDoc {
  std::string from, to;
  size_t size = 0, digest = 0;
  std::vector<VTtextEdit> edits;
  std::vector<VTtextEdit> links;
};

// Plans the own-link edits of the pending `change`: appends one entry per
// document that has edits to `*out`.  Returns 0, or -1 with the status of
// the site object.
int VTplanOwnLinkEdits(VT &vt, const VTpendingChange &change, std::vector<VTownLinkDoc> *out);

// Plans every edit of the pending `change` followed by link rewriting: the
// own-link edits, and the edits of the links that name the old places of
// `moves` (lines "old;new" of site paths) in every recorded document as
// the change leaves them.  Appends one entry per document with edits.
// Returns 0, or -1 with the status of the site object.
int VTplanChangeEdits(VT &vt, const VTpendingChange &change, const std::string &moves,
                      std::vector<VTownLinkDoc> *out);

// Refuses the planned edits while a document they save, other than those
// the change puts in place, is locked by a site user other than `user`:
// returns -1 with VT_ELOCKED (statusMsg the holder, urlPath the document),
// else 0.
int VTrefuseLockedEdits(VT &vt, const std::vector<VTownLinkDoc> &planned, const char *user);

// Makes the planned edits once the change is made: each document is read
// at its new place, edited and saved once with put() on behalf of `user`,
// its lock kept.  A document whose text is no longer the planned one is
// edited as VTkeepOwnLinks() and VTrewriteLinks() (with `moves`) would edit
// it.  Returns 0, or -1 with the status of the first put() that failed.
int VTmakeOwnLinkEdits(VT &vt, const std::vector<VTownLinkDoc> &planned, const char *user,
                       const std::string &moves = std::string());

#endif
