// vtadmin validate: the external checkers over files of the site.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AdmCommand.h"
#include "AdmJson.h"
#include "AdmReport.h"
#include "AdmSite.h"
#include "VT.h"

// The name to give the library for `arg`: relative to the document root
// when the file lies below it (the library runs the checkers there),
// otherwise absolute.  Empty when there is no such file.
static std::string checkerName(const std::string &arg, const std::string &docRoot) {
  char buf[PATH_MAX];
  std::string file;
  struct stat st;
  if (stat(arg.c_str(), &st) == 0 && realpath(arg.c_str(), buf)) {
    file = buf;
  } else if (!arg.empty() && arg[0] == '/' && stat((docRoot + arg).c_str(), &st) == 0 &&
             realpath((docRoot + arg).c_str(), buf)) {
    file = buf;
  } else {
    return "";
  }
  std::string root = realpath(docRoot.c_str(), buf) ? std::string(buf) : docRoot;
  if (file.compare(0, root.size() + 1, root + "/") == 0) return file.substr(root.size() + 1);
  return file;
}

int admCmdValidate(AdmContext &ctx) {
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  bool html = ctx.flag("html"), spell = ctx.flag("spell");
  int mode = spell ? (html ? 4 : 3) : 2;
  std::string docRoot = admDocRoot(ctx);

  // Names first: the library moves the working directory to the document
  // root when it runs the checkers.
  std::vector<std::string> names;
  size_t failed = 0, refused = 0;
  for (const std::string &arg : ctx.operands()) {
    std::string name = checkerName(arg, docRoot);
    if (name.empty()) {
      admError("%s: no such file", arg.c_str());
      refused++;
    } else if (name.find_first_of(" \t\n") != std::string::npos) {
      admError("%s: cannot be checked: the checkers take file names without blanks", arg.c_str());
      refused++;
    } else {
      names.push_back(name);
    }
  }

  struct Section {
    std::string file;
    std::string report;
  };
  std::vector<Section> sections;
  for (const std::string &name : names) {
    admResetStatus(vt);
    char *report = nullptr;
    if (vt->validate(name.c_str(), &report, mode) != 0) {
      free(report);
      if (vt->status == VT_ENOTFOUND) {
        admError("%s: %s%s", name.c_str(),
                 mode == 3 ? "the spelling checker /bin/spell is not installed"
                           : "the HTML checker weblint is not installed in /usr/local/bin "
                             "or /usr/vantora/bin",
                 admCode(VT_ENOTFOUND).c_str());
        return ADM_EXIT_USAGE;
      }
      admLibraryError(vt, name, "cannot be checked");
      failed++;
      continue;
    }
    sections.push_back({name, admTake(report)});
  }

  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.key("files");
    j.beginArray();
    for (const Section &s : sections) {
      j.beginObject();
      j.member("file", s.file);
      j.key("lines");
      j.beginArray();
      for (const std::string &l : admSplitLines(s.report.c_str()))
        if (l != "**" + s.file) j.string(l);
      j.endArray();
      j.endObject();
    }
    j.endArray();
    j.endObject();
    j.finish();
  } else {
    for (const Section &s : sections) fwrite(s.report.data(), 1, s.report.size(), stdout);
  }
  if (failed) return ADM_EXIT_FAILURE;
  return refused ? ADM_EXIT_USAGE : ADM_EXIT_OK;
}
