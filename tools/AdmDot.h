// The link view as a Graphviz graph (vtadmin links --dot).
//
// Nodes are the documents, folders and external sites of the view, each
// written once, shaped and coloured by class (html, image, vrml, ...) and
// kind: external sites dashed, missing documents red, the nodes first met in the orphan section
// inside their own cluster.  Edges are the links of each page as its link
// record gives them (solid), and, in the orphan section, each folder's
// orphans and subfolders (dotted).  Output follows the order of the view,
// so the same site gives the same bytes.
#ifndef VTADMIN_ADMDOT_H
#define VTADMIN_ADMDOT_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "AdmLinkView.h"

// Gives the link targets of the page `path` as node names: site paths, and
// external sites in the view's form "http://host/".
typedef std::function<void(const std::string &path, std::vector<std::string> *targets)> AdmLinksOf;

// Whether the site path names a recorded document.
typedef std::function<bool(const std::string &path)> AdmIsDocument;

// Writes the graph of the view read by `view` (opened, not yet read) to `fp`.
// Local nodes that are not documents (targets of broken links) are drawn
// in red.
void admWriteDot(FILE *fp, AdmLinkViewReader &view, const AdmLinksOf &linksOf,
                 const AdmIsDocument &isDocument);

// The view's form of an external link: scheme and host, ending in "/".
std::string admExternalNode(const std::string &url);

// The DOT string literal of `text`, quotes included.
std::string admDotQuote(const std::string &text);

#endif
