// The walk of a site's document tree, for vtadmin record.
//
// The library records documents one by one; finding them is the client's
// job.  The walk lists every regular file below a starting point of the
// document root, in a stable order (the names of each directory sorted
// byte by byte, depth first), and leaves out what the library cannot or
// must not record:
//   - names beginning with "." (the control directory ".vantora" among
//     them: the library refuses site paths holding "/."), RCS directories;
//   - symbolic links to directories (never followed: no loops, nothing
//     outside the site), and symbolic links to files whose target lies
//     outside the document root;
//   - devices, pipes and sockets, empty files (never recorded);
//   - names holding control characters or ".." (reported: the records
//     are lines, and the library refuses "..");
//   - what the caller's filter refuses (the site's exclusion patterns).
// A directory that cannot be read is reported once, through the problem
// callback, and skipped; the walk goes on with the rest of the tree.  Files
// are not opened: whether one can be read matters only to the caller that
// records it (record tests it then), and testing every file of an
// unchanged site would cost as much as the rest of the walk.
#ifndef VTADMIN_ADMWALK_H
#define VTADMIN_ADMWALK_H

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

// One document found.  Its file name is the document root followed by the
// path.  Sites have hundreds of thousands of documents, so an item keeps
// only what recording needs.
struct AdmWalkItem {
  std::string path;  // the site path, "/dir/a.html"
  long long mtime;   // modification time (of the target for a symbolic link)
  long long size;    // size in bytes
};

struct AdmWalkHooks {
  // Whether the file or directory `file` (directories end in "/") may be
  // recorded; a refused directory is not entered.  Null accepts everything.
  std::function<bool(const std::string &file)> accept;
  // Something that should have been recorded cannot be: reported once.
  std::function<void(const std::string &path, const std::string &what)> problem;
  // Something left out on purpose (for --verbose).
  std::function<void(const std::string &path, const std::string &why)> skipped;
};

// Walks the file or directory `start` (a site path: "/" for the whole
// root, "/dir/" or "/dir" for a folder, "/a.html" for one file) below
// `docRoot`, appending the documents found to `*out`.  Returns false when
// `start` itself does not exist or is left out (reported as a problem).
bool admWalk(const std::string &docRoot, const std::string &start, const AdmWalkHooks &hooks,
             std::vector<AdmWalkItem> *out);

#endif
