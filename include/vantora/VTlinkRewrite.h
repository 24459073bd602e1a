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
// run on the thread that owns it.  The ones that change documents report
// to the site object's progress function (VTprogress.h).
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

// A change that is planned and not made, as a dry run leaves it: the
// documents `docs` (site paths before and after) are still at their old
// places; the change will move them there (their old places go) or, with
// `copies`, copy them (their old places stay).  The planning functions
// below that take one answer as the real run will once the change is made:
// links resolve against the site as the change leaves it.
struct VTpendingChange {
  std::vector<VTmovedDoc> docs;
  bool copies = false;
};

// Fills `*change` from `moves`, lines "old;new" as VT::moves holds them
// (URLs as the caller named them, also full URLs of the site), each side
// resolved to its site path; `copies` as above.  Lines that are no move,
// or whose names do not resolve, are passed over.  Returns 0, or -1 with
// vt.status VT_EBADARG for a missing argument (VT_ENOSITE on a site that
// is not open).
int VTpendingFromMoves(VT &vt, const char *moves, bool copies, VTpendingChange *change);

// Appends to `*plan` every edit that VT::sed(docs, moves, byPattern) would
// make, document by document in the order of `docs`, each document's edits
// in text order; writes nothing.  Returns 0, or -1 with vt.status
// VT_EBADARG for a missing argument (VT_ENOSITE on a site that is not
// open).  Documents that cannot be read are passed over, as sed() does.
int VTplanLinkRewrite(VT &vt, const char *docs, const char *moves, int byPattern,
                      std::vector<VTlinkEdit> *plan);

// The same for sed() run after the pending `change` is made: `docs` names
// the documents as they will be (a moved or copied document by its new
// place, and read at its old place with its own links already kept, as the
// change will leave it), and every link resolves against the site as the
// change leaves it.  This is the preview of a move followed by link
// rewriting; its edits are those that the real run makes.
int VTplanLinkRewrite(VT &vt, const char *docs, const char *moves, int byPattern,
                      const VTpendingChange &change, std::vector<VTlinkEdit> *plan);

// Rewrites links as VT::sed(docs, moves, byPattern) does, for the site
// user `user` (may be null: no site user), and first checks every document
// it is to save: while one of them is locked by another user, nothing is
// saved and the result is -1 with vt.status VT_ELOCKED, the holder in
// vt.statusMsg and the document in vt.urlPath.  Saved documents keep their
// locks.  Returns 0, or -1 with VT_EBADARG, VT_EBADUSER, VT_ELOCKED or the
// status of the first put() that failed (later documents are not saved).
int VTrewriteLinks(VT &vt, const char *docs, const char *moves, int byPattern, const char *user);

// The check a change makes before it starts when its link rewriting is to
// follow: returns 0 when no document that `plan` edits is locked by a
// site user other than `user` (may be null), else -1 with vt.status
// VT_ELOCKED, the holder in vt.statusMsg and the document in vt.urlPath.
// The documents that the pending `change` puts in place are left to the
// change, which checks their sources.
int VTcheckPlanLocks(VT &vt, const std::vector<VTlinkEdit> &plan, const VTpendingChange &change,
                     const char *user);

// Appends to `*plan` the edits of the relative links of the documents
// `moved` (now at their new places) that VTkeepOwnLinks() would make;
// writes nothing.  Returns 0, or -1 with the status of the site object.
int VTplanOwnLinks(VT &vt, const std::vector<VTmovedDoc> &moved, std::vector<VTlinkEdit> *plan);

// The edits of the documents' own relative links that the pending `change`
// will make (VT::rename(), VT::mv() and VT::copyDir() keep them after the
// move): each document is read at its old place, its links resolved as
// there, and each edit is given for the document at its new place.  These
// are the edits the real run makes.  Returns 0, or -1 with the status of
// the site object (VT_EBADARG for a null `plan`).
int VTplanChangeOwnLinks(VT &vt, const VTpendingChange &change, std::vector<VTlinkEdit> *plan);

// Rewrites the relative links of the documents `moved` (now at their new
// places) so that they name the same documents as before, targets that
// moved with them at their new places, and saves each changed document
// with VT::put() on behalf of `user` (may be null; checked in where version
// control applies).  Returns 0, or -1 with the status of the first put()
// that failed (later documents are not edited).
int VTkeepOwnLinks(VT &vt, const std::vector<VTmovedDoc> &moved, const char *user = nullptr);

#endif
