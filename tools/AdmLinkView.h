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
// A whole-site view has about as many nodes as the site has links (hundreds
// of megabytes of text on a big site), so the reader takes the view from a
// stream, a line at a time, and keeps only the current line.
#ifndef VTADMIN_ADMLINKVIEW_H
#define VTADMIN_ADMLINKVIEW_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// One node; the views point into the reader's current line and stay valid
// until its next call of next().
struct AdmLinkNode {
  int depth = 0;
  std::string_view address;  // as in the view
  std::string_view path;     // the site path of a local node, else the address
  std::string_view cls;      // html, image, ..., host
  std::string_view kind;     // main, orphan, external
  bool local = false;
  bool orphanSection = false;  // placed in the orphan section
  std::string_view line;       // the whole line, without its newline
};

class AdmLinkViewReader {
 public:
  AdmLinkViewReader() = default;
  AdmLinkViewReader(const AdmLinkViewReader &) = delete;
  AdmLinkViewReader &operator=(const AdmLinkViewReader &) = delete;
  ~AdmLinkViewReader();

  // Takes over the stream `fp` (closed by the reader, also on failure),
  // positioned at the view's header line, and reads that line.  Returns
  // false when the stream is null or does not begin with a header line.
  bool open(FILE *fp);
  // The site address without its final "/".
  const std::string &site() const { return site_; }
  // The header line as it stands in the view, with its newline if it has one.
  const std::string &headerText() const { return header_; }
  // The next node, or false at the end of the view.  Lines that are not
  // node lines are passed over.
  bool next(AdmLinkNode *node);
  // Copies the rest of the view, from the line after the last one read,
  // unchanged to `out`.
  void copyRest(FILE *out);

 private:
  // The next line without its newline, or false at the end of the stream.
  bool readLine(std::string_view *line, bool *newline);

  FILE *fp_ = nullptr;
  char *buf_ = nullptr;  // getline's buffer
  size_t cap_ = 0;
  std::string site_;
  std::string header_;
  bool orphans_ = false;
};

#endif
