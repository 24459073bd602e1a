// Broken-link findings: where in a document a link names something that is
// not there, in the form people fix sites from ("document:line: target").
//
// The site database records, for every document, the targets of its local
// links (field 310), but not where the links stand.  A finding is made from
// the database's answer (a target without a document record) and placed by
// reading the document again: every link in it that names that target
// gives one finding, with the line it stands on, its element, and its text
// when that is short.  Links inside comments are not findings, as they are
// not recorded.
//
// No process-wide state.  The functions leave the site object's working
// members (markers, parsed) empty.  Those that take a number of threads
// start them for the call and end them before they return; with one
// thread they start none.
#ifndef VANTORA_VTFINDINGS_H
#define VANTORA_VTFINDINGS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "VTlinkGraph.h"

class VT;

// What is wrong with a link.
enum VTfindingKind {
  VT_FINDING_MISSING_DOCUMENT = 0,  // the target has no document record
  VT_FINDING_MISSING_ANCHOR = 1     // the target exists, the fragment is not in it
};

// "missing document", "missing anchor": a constant text.
const char *VTfindingKindText(VTfindingKind kind);

struct VTbrokenLink {
  std::string document;  // site path of the document holding the link
  unsigned line = 0;     // line of the link in the document, from 1; 0: not found in its text
  std::string target;    // the site path the link resolves to
  std::string element;   // the element holding it ("a", "img", ...); empty when unknown
  std::string text;      // the link's text (or an image's alt text) when short, else empty
  VTfindingKind kind = VT_FINDING_MISSING_DOCUMENT;
};

// Longest link text kept in a finding, in bytes; longer texts are cut at a
// character boundary and end with "...".
enum { VT_FINDING_TEXT_MAX = 60 };

// Appends to `*out` one finding of `kind` for every link of the document
// at site path `path` that resolves to one of `targets`, in the order they
// stand in the document.  A target that no link of the text names (a link
// made by an exec directive) gives one finding with line 0.  Returns 0, or
// -1 with vt->status VT_ENOTFOUND when the document cannot be read (the
// targets are then appended with line 0).
int VTlocateLinks(VT *vt, const std::string &path, const std::vector<std::string> &targets,
                  VTfindingKind kind, std::vector<VTbrokenLink> *out);

// One document for VTlocateLinksOfMany: its site path, the targets to
// place, and (may be empty) broken fragment links to place as well, as
// VTfindGraphBrokenFragments places them (entries path "#" name, in byte
// order, each once; see VTgraphBrokenFragments): a document with both is
// then read and scanned once.
struct VTlocateRequest {
  std::string path;
  std::vector<std::string> targets;
  std::vector<std::string> anchors;
};

// VTlocateLinks for each request in turn, its findings appended to `*out`
// in the order of the requests, as that many calls would append them, each
// followed by the findings of its `anchors` (kind VT_FINDING_MISSING_ANCHOR,
// in text order, then one without a line for each entry no link names).  The
// documents are read and scanned on `threads` threads (see
// VTplacingThreads; 1: on the calling thread alone), the database is asked
// from one of them at a time, and the findings are handed over in order;
// `done` (may be null) is called on the calling thread with the number of
// documents placed so far.  Returns the number of documents with targets
// that could not be read (their targets and anchors are appended with line
// 0, and vt->status is then VT_ENOTFOUND).
size_t VTlocateLinksOfMany(VT *vt, const std::vector<VTlocateRequest> &requests, VTfindingKind kind,
                           int threads, const std::function<void(size_t)> *done,
                           std::vector<VTbrokenLink> *out);

// The threads a placing function uses for `threads`: that many (at most
// 1,024), or one per core when `threads` is 0 or less.
int VTplacingThreads(int threads);

// The broken links of the document at `path`: the targets of its link
// record that have no document record, located by VTlocateLinks.  Returns
// 0 (no finding is no failure), or -1 with vt->status (the database's
// codes; VT_ENOTFOUND when the document cannot be read).
int VTfindBrokenLinks(VT *vt, const std::string &path, std::vector<VTbrokenLink> *out);

// The broken fragments of the document at `path`, on a site that scans
// links the modern way (on others there are none): its links "page#name"
// (and "#name") whose target document exists and is HTML but has no anchor
// `name`, each located in the document, with the target written as
// path "#" name and the kind VT_FINDING_MISSING_ANCHOR.  Appends to `*out`
// in text order.  Returns 0, or -1 (a null argument; a site that is not
// open, VT_ENOSITE).
int VTfindBrokenFragments(VT *vt, const std::string &path, std::vector<VTbrokenLink> *out);

// The broken fragments of many documents at once: for each of `docs` (ids
// of `graph`, in that order) what VTfindBrokenFragments finds for it,
// appended to `*out`.  `graph` must have been loaded from vt's site with
// keepFragments(true): the anchors and fragment links come from it, read in
// its one walk of the link store, and the documents are read again only
// when they have a broken fragment, on `threads` threads as
// VTlocateLinksOfMany reads them.  Returns 0, or -1 as
// VTfindBrokenFragments does.
int VTfindGraphBrokenFragments(VT *vt, const VTlinkGraph &graph,
                               const std::vector<VTlinkGraph::Id> &docs,
                               std::vector<VTbrokenLink> *out, int threads = 1);

// The first half of VTfindGraphBrokenFragments: for each of `docs` that has
// broken fragment links, its index in `docs` and those links (entries path
// "#" name, in byte order), appended to `*broken` in the order of `docs`,
// without reading any document; VTlocateLinksOfMany places them.  Returns
// 0, or -1 as VTfindGraphBrokenFragments does.
int VTgraphBrokenFragments(VT *vt, const VTlinkGraph &graph,
                           const std::vector<VTlinkGraph::Id> &docs,
                           std::vector<std::pair<size_t, std::vector<std::string>>> *broken);

// Findings grouped by target: each target once, in byte order, with the
// indexes into `links` of its findings in their order.
struct VTbrokenTarget {
  std::string target;
  std::vector<size_t> links;
};
std::vector<VTbrokenTarget> VTgroupByTarget(const std::vector<VTbrokenLink> &links);

#endif
