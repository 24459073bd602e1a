// The library's link-view text read into nodes, for the links, orphans and
// DOT outputs.
//
// Link-view text (the library's persistent format): a header line
// "-1 SITE/ 0 host host statsbase", then one line per node,
// "DEPTH ADDRESS 0 CLASS KIND statsbase", where ADDRESS is the site address
// followed by the path for a local node, KIND is main, orphan or external.
// The main section comes first, then the orphan section; the order of the
// lines is the tree, so nothing here is ever sorted.
#ifndef VTADMIN_ADMLINKVIEW_H
#define VTADMIN_ADMLINKVIEW_H

#include <string>
#include <vector>

struct AdmLinkNode {
  int depth = 0;
  std::string address;   // as in the view
  std::string path;      // the site path of a local node, else the address
  std::string cls;       // html, image, ..., host
  std::string kind;      // main, orphan, external
  bool local = false;
  bool orphanSection = false;   // placed in the orphan section
  int parent = -1;       // index of the node it hangs from, or -1
};

struct AdmLinkView {
  std::string site;      // the site address without the final "/"
  std::vector<AdmLinkNode> nodes;
  std::vector<std::string> rawLines;   // the lines as the library gave them
};

// Parses `text` into `*view`.  Returns false when the text has no header
// line.  A node's parent is the nearest earlier node of the same section
// one level up.
bool admParseLinkView(const char *text, AdmLinkView *view);

#endif
