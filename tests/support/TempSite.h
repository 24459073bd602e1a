// Temporary sites for tests: a site directory (also the document root) in
// the temporary directory with its configuration file, documents written by
// the test, and helpers to record the site and to run code in a child
// process with fewer rights.
//
// A VT object holds the site database's file locks until it is destroyed,
// and a second VT of the same process on the same site would wait for them
// for ever: open one at a time (record() opens and closes its own).
#ifndef VT_TEST_TEMP_SITE_H
#define VT_TEST_TEMP_SITE_H

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "TempDir.h"

class VT;

class TempSite {
 public:
  struct Options {
    bool vcs = false;  // SiteUseVCS
    std::string serverName = "www.example.com";
    std::string homePgs = "/index.html";
    std::string excludeDirs;
    bool modernLinks = false;  // LinkScan modern
  };

  // Makes a fresh site directory with .vantora/vt.cfg (no database yet).
  // VT_DOC_ROOT is removed from the environment so that the document root
  // is the site directory.
  TempSite();
  explicit TempSite(const Options &opts);
  // Removes the whole directory (leaving it first if it is the working
  // directory).
  ~TempSite() = default;
  TempSite(const TempSite &) = delete;
  TempSite &operator=(const TempSite &) = delete;

  const std::string &root() const { return root_; }
  // The file of the site path `sitePath` ("/a/b.html").
  std::string file(const std::string &sitePath) const { return root_ + sitePath; }

  // Writes `content` as the document `sitePath`, creating its folders.
  void write(const std::string &sitePath, const std::string &content, mode_t mode = 0644) const;
  // The content of the document (empty when it cannot be read).
  std::string read(const std::string &sitePath) const;
  bool exists(const std::string &sitePath) const;
  // Every regular file below the root as a site path, sorted, leaving out
  // the control directory, RCS directories and hidden names.
  std::vector<std::string> documents() const;

  // Builds a fresh database and records every document (putFile of each
  // document onto itself), with its own site object.
  void record() const;
  // A site object on this site; the caller checks its status.
  std::unique_ptr<VT> open() const;

 private:
  TempDir dir_;
  std::string root_;  // dir_.path()
};

// Runs `body` in a child process and returns its result (0..255), or -1
// when the child could not be made or ended abnormally.
int runInChild(const std::function<int()> &body);

// In a child: gives up root for the user "nobody" (group nogroup).  Returns
// false when that is not possible.
bool dropToNobody();

// Writes an executable shell script `path` holding `script`.
void writeScript(const std::string &path, const std::string &script);

#endif
