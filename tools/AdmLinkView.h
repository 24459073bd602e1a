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
#include <string_view>

// One node; the views point into the link-view text.
struct AdmLinkNode {
  int depth = 0;
  std::string_view address;   // as in the view
  std::string_view path;      // the site path of a local node, else the address
  std::string_view cls;       // html, image, ..., host
  std::string_view kind;      // main, orphan, external
  bool local = false;
  bool orphanSection = false;   // placed in the orphan section
  std::string_view line;      // the whole line
};

class AdmLinkViewReader {
 public:
  // Reads the header of `text`, which must outlive the reader.  Returns
  // false when the text has no header line.
  bool open(const char *text);
  // The site address without its final "/".
  const std::string &site() const { return site_; }
  // The header line.
  std::string_view header() const { return header_; }
  // The next node, or false at the end of the view.  Lines that are not
  // node lines are passed over.
  bool next(AdmLinkNode *node);

 private:
  std::string site_;
  std::string_view header_;
  const char *p_ = nullptr;
  bool orphans_ = false;
};

#endif
