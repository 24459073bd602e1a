// Ignore lists: the findings a site's administrators have decided not to
// see.
//
// A list is read from the site's file ".vantora/ignore" and from patterns a
// client adds (vtadmin --ignore).  It hides findings in reports: broken
// link targets, documents to check, orphans.  It never changes what is
// recorded and never makes a file count as missing.
//
// File format (one pattern a line; this format is read by the site's own
// files and must stay as it is):
//   - blank lines and lines whose first non-blank character is "#" are
//     comments; blanks at the ends of a line are not part of the pattern;
//   - "re:EXPR" is a POSIX extended regular expression, searched anywhere
//     in the site path (anchor it with ^ and $); so is a line that holds
//     any of the characters ^ $ ( ) + | \ { without the "re:" in front
//     ("^https?://localhost");
//   - anything else is a glob (*, ?, [...]) matched against the whole site
//     path, where "*" also matches "/":
//       - a glob beginning with "/" is anchored at the document root
//         ("/drafts/*", "/_sources/*");
//       - a glob without a leading "/" matches at any depth ("*.txt",
//         "_sources/*" also matches "/lib/_sources/a.txt");
//       - a glob ending in "/" stands for everything below that folder
//         ("/drafts/" is "/drafts/*").
// External addresses ("http://host/...") are matched the same way.
//
// No process-wide state.  A list is used by one thread at a time; matching
// does not change it.
#ifndef VANTORA_VTIGNORE_H
#define VANTORA_VTIGNORE_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class VTignoreList {
 public:
  VTignoreList();
  ~VTignoreList();
  VTignoreList(VTignoreList &&) noexcept;
  VTignoreList &operator=(VTignoreList &&) noexcept;
  VTignoreList(const VTignoreList &) = delete;
  VTignoreList &operator=(const VTignoreList &) = delete;

  // Adds the pattern of one line (comments and blank lines add nothing).
  // Returns true, or false with a one-line reason in *error (may be null)
  // for a regular expression that does not compile; the list is then
  // unchanged.
  bool add(std::string_view line, std::string *error);

  // Adds every line of the file `file`.  A missing file is an empty list:
  // true.  False with *error ("LINE: reason" or the system's reason) when
  // the file cannot be read or a line is refused; the lines before it stay
  // added.
  bool load(const std::string &file, std::string *error);

  // Whether `path` matches one of the patterns.
  bool matches(std::string_view path) const;

  // Whether the list holds no pattern.
  bool empty() const;
  // The number of patterns.
  size_t size() const;

  // The name of a site's ignore file: `controlDir` + "/ignore".
  static std::string siteFile(const std::string &controlDir);

 private:
  struct Pattern;
  std::vector<std::unique_ptr<Pattern>> patterns_;
};

#endif
