// The link view as a Graphviz graph (vtadmin links --dot).
//
// Nodes are the documents, missing targets and external sites that the
// readable tree shows (up to --depth), each once, shaped and coloured by
// class: external sites dashed, missing documents red, orphans inside their
// own cluster.  Edges are the links between the nodes shown, each once.
// With folders, a node stands for a folder (labelled with the number of its
// documents shown), one node "other servers" for all external sites, and
// an edge for the links from one folder to another, labelled with their
// number.  Output follows the order
// of the tree, so the same site gives the same bytes.
#ifndef VTADMIN_ADMDOT_H
#define VTADMIN_ADMDOT_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "VTlinkGraph.h"

// Above this many nodes dot takes minutes; vtadmin says so.
enum { kDotSlowNodes = 2000 };

// Writes the graph to `fp` and returns the number of nodes written.  The
// orphans are drawn when `withOrphans` (the whole site's view), as the
// text view lists them.
size_t admWriteDot(FILE *fp, const std::string &site, const VTlinkGraph &graph,
                   const VTlinkTree &tree, int maxDepth, bool folders, bool withOrphans);

// The DOT string literal of `text`, quotes included.
std::string admDotQuote(const std::string &text);

// The folder of a site path: up to and including its last "/".
std::string admFolderOf(const std::string &path);

#endif
