// Site paths as the pages take them.
//
// Every document or folder named in a request is a site path: it begins
// with "/", and holds no "..", no "." step, no ".vantora" or "RCS" step, no
// control characters, no backslash and no ";" (the library's link lists
// and move lines are ";"-separated).  Absolute file names of the host and
// full URLs are refused.  What passes is then resolved by the library,
// which has the last word.
#ifndef VTWEB_WEBPATH_H
#define VTWEB_WEBPATH_H

#include <string>

// Whether `path` is an acceptable site path; when not, `*why` says why in
// words for the error page.  A folder path ends in "/" (`folder` true
// requires that; false refuses it).
bool webCheckPath(const std::string &path, bool folder, std::string *why);

// The folder part of a site path, ending in "/" ("/a/b.html" gives "/a/").
std::string webFolderOf(const std::string &path);

#endif
