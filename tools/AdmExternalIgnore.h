// The ignore list of the external link check: the URLs never to try.
//
// Read from SITE/.vantora/ignore, one pattern a line; blank lines and lines
// beginning with "#" are skipped, blanks around a pattern are dropped.  A
// pattern that holds any of ^ $ ( ) + | \ { is a regular expression
// (extended POSIX syntax) searched for anywhere in the URL; any other
// pattern is a glob (*, ?, [...]) that must match the whole URL:
//   ^https?://localhost          every link to the local host
//   http://*.example.com/*       every page of example.com's hosts
// The list belongs to the site's reports as a whole; its patterns for site
// paths ("/_sources/*") match no URL of another server.
#ifndef VTADMIN_ADMEXTERNALIGNORE_H
#define VTADMIN_ADMEXTERNALIGNORE_H

#include <functional>
#include <string>

// The test "is this URL ignored?" for the site in `siteDir`.  A missing
// file ignores nothing.  Returns false with a one-line `*error` (naming the
// file and the line) when a pattern is not a valid regular expression or
// the file exists but cannot be read.
bool admExternalIgnore(const std::string &siteDir,
                       std::function<bool(const std::string &)> *ignored, std::string *error);

#endif
