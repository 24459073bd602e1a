// vtadmin validate: the external checkers over documents of the site, or
// over every HTML and VRML document when none is named.
//
// The library runs the checkers (VT::validate, VTcheckers.h) one file at a
// time, so that a progress bar can follow and one file that cannot be
// checked does not hide the others.  A checker's output for a file is its
// finding: any line it prints is a problem, which makes the exit status 1.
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
#include "AdmProgress.h"
#include "AdmReport.h"
#include "AdmSite.h"
#include "VT.h"
#include "VTcheckers.h"

namespace {

// The name to give the library for `arg`: relative to the document root
// when the file lies below it (the library runs the checkers there),
// otherwise absolute.  Empty when there is no such file.
std::string checkerName(const std::string &arg, const std::string &docRoot) {
  char buf[PATH_MAX];
  std::string file;
  struct stat st;
  if (!arg.empty() && arg[0] == '/' && stat((docRoot + arg).c_str(), &st) == 0 &&
      realpath((docRoot + arg).c_str(), buf)) {
    file = buf;  // a site path first: "/index.html" is the site's
  } else if (stat(arg.c_str(), &st) == 0 && realpath(arg.c_str(), buf)) {
    file = buf;
  } else {
    return "";
  }
  std::string root = realpath(docRoot.c_str(), buf) ? std::string(buf) : docRoot;
  if (file.compare(0, root.size() + 1, root + "/") == 0) return file.substr(root.size() + 1);
  return file;
}

bool isVrmlName(const std::string &name) {
  return name.find(".vrm") != std::string::npos || name.find(".wrl") != std::string::npos;
}

struct Section {
  std::string file;
  std::vector<std::string> lines;  // the checkers' lines: each one a problem
  bool skipped = false;            // a VRML file without a VRML checker
};

// The checker lines of one file's report: its section without the "**"
// header and without the "[[SP]]" line that opens the spelling words.
std::vector<std::string> problemLines(const std::string &report, const std::string &file) {
  std::vector<std::string> lines;
  for (const std::string &l : admSplitLines(report.c_str()))
    if (l != "**" + file && l != "[[SP]]") lines.push_back(l);
  return lines;
}

}  // namespace

int admCmdValidate(AdmContext &ctx) {
  bool html = ctx.flag("html"), spell = ctx.flag("spell");
  std::string checker = ctx.opt("checker", "weblint");
  if (checker != "weblint" && checker != "tidy")
    return admUsage(ctx, "--checker takes weblint or tidy, not '%s'", checker.c_str());
  if (checker == "tidy" && spell) return admUsage(ctx, "--checker tidy runs no spelling check");
  int mode = checker == "tidy" ? VT_VALIDATE_TIDY
             : spell           ? (html ? VT_VALIDATE_HTML_SPELL : VT_VALIDATE_SPELL)
                               : VT_VALIDATE_HTML;
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  std::string docRoot = admDocRoot(ctx);

  // Debian installs weblint as /usr/bin/weblint, where the library does
  // not look by itself.
  if (mode == VT_VALIDATE_HTML || mode == VT_VALIDATE_HTML_SPELL) VTuseHostWeblint();

  // The checker must be there before anything is run.
  const char *kind = mode == VT_VALIDATE_TIDY    ? "tidy"
                     : mode == VT_VALIDATE_SPELL ? "spell"
                                                 : "html";
  if (VTcheckerPath(kind).empty()) {
    // A program the user named that cannot be run is named back.
    const char *variable = VTcheckerVariable(kind);
    const char *named = variable ? getenv(variable) : nullptr;
    if (named && *named)
      admError("%s names %s, which cannot be run as the checker", variable, named);
    else if (mode == VT_VALIDATE_TIDY)
      admError("HTML Tidy is not installed (Debian package tidy; %s names another program)",
               VTcheckerVariable("tidy"));
    else if (mode == VT_VALIDATE_SPELL)
      admError("the spelling checker spell is not installed (%s names another program)",
               VTcheckerVariable("spell"));
    else
      admError(
          "the HTML checker weblint is not installed (Debian package weblint-perl; %s names "
          "another program%s)",
          VTcheckerVariable("html"),
          VTcheckerPath("tidy").empty() ? "" : ", or give --checker tidy");
    return ADM_EXIT_USAGE;
  }
  bool vrmlChecker = !VTcheckerPath("vrml").empty();

  // Names first: the library moves the working directory to the document
  // root when it runs the checkers.
  std::vector<std::string> names;
  size_t failed = 0, refused = 0;
  if (ctx.operands().empty()) {
    std::vector<AdmDoc> docs;
    if ((rc = admFetchDocs(ctx, &docs))) return rc;
    for (const AdmDoc &d : docs) {
      if (!admIsHyperType(d.type)) continue;
      std::string name = checkerName(d.path, docRoot);
      if (name.empty()) continue;  // recorded, but its file is gone
      if (name.find_first_of(" \t\n") != std::string::npos) {
        admError("%s: cannot be checked: the checkers take file names without blanks",
                 d.path.c_str());
        refused++;
        continue;
      }
      names.push_back(name);
    }
  }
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

  std::vector<Section> sections;
  AdmProgress bar(stderr, "validate", admStderrIsTerminal() && !ctx.quiet);
  bar.start(names.size());
  size_t done = 0;
  for (const std::string &name : names) {
    Section sec;
    sec.file = name;
    if (isVrmlName(name) && !vrmlChecker && mode != VT_VALIDATE_SPELL &&
        mode != VT_VALIDATE_HTML_SPELL) {
      sec.skipped = true;
      sections.push_back(sec);
      bar.update(++done);
      continue;
    }
    admResetStatus(vt);
    char *report = nullptr;
    if (vt->validate(name.c_str(), &report, mode) != 0) {
      free(report);
      admLibraryError(vt, name, "cannot be checked");
      failed++;
    } else {
      sec.lines = problemLines(admTake(report), name);
      sections.push_back(sec);
    }
    bar.update(++done);
  }
  bar.finish();

  size_t problems = 0, withProblems = 0, skipped = 0;
  for (const Section &s : sections) {
    problems += s.lines.size();
    withProblems += !s.lines.empty();
    skipped += s.skipped;
  }
  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.member("checker", checker);
    j.member("checked", static_cast<long long>(sections.size() - skipped));
    j.member("problems", static_cast<long long>(problems));
    j.member("skipped", static_cast<long long>(skipped));
    j.key("files");
    j.beginArray();
    for (const Section &s : sections) {
      j.beginObject();
      j.member("file", s.file);
      j.member("skipped", s.skipped);
      j.member("lines", s.lines);
      j.endObject();
    }
    j.endArray();
    j.endObject();
    j.finish();
  } else {
    for (const Section &s : sections) {
      if (s.skipped) {
        printf("**%s\nskipped: no VRML checker is installed (%s names one)\n\n", s.file.c_str(),
               VTcheckerVariable("vrml"));
        continue;
      }
      if (s.lines.empty() && !ctx.verbose) continue;
      printf("**%s\n", s.file.c_str());
      for (const std::string &l : s.lines) printf("%s\n", l.c_str());
      putchar('\n');
    }
    if (!ctx.quiet)
      printf("%zu problem%s in %zu of %zu file%s checked%s\n", problems, problems == 1 ? "" : "s",
             withProblems, sections.size() - skipped, sections.size() - skipped == 1 ? "" : "s",
             skipped ? (", " + std::to_string(skipped) + " skipped").c_str() : "");
  }
  if (failed) return ADM_EXIT_FAILURE;
  if (refused) return ADM_EXIT_USAGE;
  return problems ? ADM_EXIT_FINDING : ADM_EXIT_OK;
}
