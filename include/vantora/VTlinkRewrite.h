// Link rewriting as a plan and as a change: the edits that make links
// follow moved documents, listed without writing anything, or made and
// saved.
//
// Two jobs share this module.  VTplanLinkRewrite() finds, in the documents
// of a list, the links that name an old place of a list of moves (the lines
// "old;new" that the site object's file operations record in VT::moves)
// and gives the edit of each; VT::sed() makes those same edits.
// VTplanOwnLinks() and VTkeepOwnLinks() look at documents that were just
// moved or copied: their own relative links were written for the old
// place, and each is rewritten so that it names, from the new place, the
// same document as before (or its new place, when it moved too); a
// relative link stays relative.
//
// Which documents are read: HTML and VRML documents, and stylesheets on a
// site that scans links the modern way.  Every link that the site's
// scanning reads is found (for modern scanning srcset candidates, CSS
// url()s, the site's https links too); a replaced link keeps its query and
// fragment, and a new name is written so that a URL holds it and it
// resolves back to that name (blanks, quotes, "#", "~" and the like
// percent-encoded, "&" written as a reference in HTML).
//
// The functions use the site object's database and file operations and so
// run on the thread that owns it.
#ifndef VANTORA_VTLINKREWRITE_H
#define VANTORA_VTLINKREWRITE_H

#include <string>
#include <utility>
#include <vector>

class VT;

// One edit of one document: the characters `oldText` on line `line` (from
// 1) of the document at site path `document` become `newText`.
struct VTlinkEdit {
  std::string document;
  unsigned int line = 0;
  std::string oldText;
  std::string newText;
};

// A document that moved or was copied: its site path before and after.
typedef std::pair<std::string, std::string> VTmovedDoc;

// Appends to `*plan` every edit that VT::sed(docs, moves, byPattern) would
// make, document by document in the order of `docs`, each document's edits
// in text order; writes nothing.  Returns 0, or -1 with vt.status
// VT_EBADARG for a missing argument (VT_ENOSITE on a site that is not
// open).  Documents that cannot be read are passed over, as sed() does.
int VTplanLinkRewrite(VT &vt, const char *docs, const char *moves, int byPattern,
                      std::vector<VTlinkEdit> *plan);

// Appends to `*plan` the edits of the relative links of the documents
// `moved` (now at their new places) that VTkeepOwnLinks() would make;
// writes nothing.  Returns 0, or -1 with the status of the site object.
int VTplanOwnLinks(VT &vt, const std::vector<VTmovedDoc> &moved, std::vector<VTlinkEdit> *plan);

// Rewrites the relative links of the documents `moved` (now at their new
// places) so that they name the same documents as before, targets that
// moved with them at their new places, and saves each changed document
// with VT::put() on behalf of `user` (may be null; checked in where version
// control applies).  Returns 0, or -1 with the status of the first put()
// that failed (later documents are not edited).
int VTkeepOwnLinks(VT &vt, const std::vector<VTmovedDoc> &moved, const char *user = nullptr);

#endif
