// Reading the library's link-view text, node by node, for the links,
// orphans and DOT outputs.
//
// Link-view text (the library's persistent format): a header line
// "-1 SITE/ 0 host host statsbase", then one line per node,
// "DEPTH ADDRESS 0 CLASS KIND statsbase", where ADDRESS is the site address
// followed by the path for a local node and KIND is main, orphan or
// external.  The main section comes first, then the orphan section, which
// opens with the orphan root "/".  The order of the lines is the tree, so
// nothing here is ever sorted.
//
// A whole-site view has about as many nodes as the site has links, so the
// reader walks the text in place and keeps only the current node.
#ifndef VTADMIN_ADMLINKVIEW_H
#define VTADMIN_ADMLINKVIEW_H

#include <cstddef>
#include <string>

struct AdmLinkNode {
  int depth = 0;
  std::string address;   // as in the view
  std::string path;      // the site path of a local node, else the address
  std::string cls;       // html, image, ..., host
  std::string kind;      // main, orphan, external
  bool local = false;
  bool orphanSection = false;   // placed in the orphan section
  const char *line = nullptr;   // the node's line in the text
  size_t lineLen = 0;
};

class AdmLinkViewReader {
 public:
  // Reads the header of `text`, which must outlive the reader.  Returns
  // false when the text has no header line.
  bool open(const char *text);
  // The site address without its final "/".
  const std::string &site() const { return site_; }
  // The header line.
  const char *header() const { return header_; }
  size_t headerLen() const { return headerLen_; }
  // The next node, or false at the end of the view.  Lines that are not
  // node lines are passed over.
  bool next(AdmLinkNode *node);

 private:
  std::string site_;
  const char *header_ = nullptr;
  size_t headerLen_ = 0;
  const char *p_ = nullptr;
  bool orphans_ = false;
};

#endif
