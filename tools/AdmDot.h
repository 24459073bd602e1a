// The link view as a Graphviz graph (vtadmin links --dot).
//
// Nodes are the documents, folders and external sites of the view, each
// written once, shaped and coloured by class (html, image, vrml, ...) and
// by kind: external sites dashed, the orphan section inside its own
// cluster.  Edges follow the view's tree: a link from a page is a solid
// edge, a folder holding an orphan a dotted one.  Output order follows the
// view, so the same site gives the same bytes.
#ifndef VTADMIN_ADMDOT_H
#define VTADMIN_ADMDOT_H

#include <cstdio>
#include <string>

#include "AdmLinkView.h"

// Writes the graph of `view` to `fp`.
void admWriteDot(FILE *fp, const AdmLinkView &view);

// The DOT string literal of `text`, quotes included.
std::string admDotQuote(const std::string &text);

#endif
