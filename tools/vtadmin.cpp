// vtadmin: the administration tool of libvtsvr.
//
// Parses the command line, finds the command, decides the site directory
// and runs the command; the command's result is the exit status (0
// success, 1 a finding, 2 a usage error, 3 a failure: AdmReport.h).  Every
// failure is reported as one line on standard error; nothing escapes as an
// exception.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "AdmColor.h"
#include "AdmCommand.h"
#include "AdmReport.h"
#include "VT.h"

#ifndef VTADMIN_VERSION
#define VTADMIN_VERSION "unknown"
#endif

static const AdmOption versionOption[] = {{"version", 0, nullptr, "print the version and exit"},
                                          {nullptr, 0, nullptr, nullptr}};

static bool isDirectory(const std::string &name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool hasControlDir(const std::string &dir) { return isDirectory(dir + "/.vantora"); }

// Whether the option word `a` (one argument beginning with "-") takes the
// next argument as its value in some command or globally.  The command is
// not known yet when options come before it, and no option name takes a
// value in one command and none in another.
static bool takesNextValue(const char *a) {
  auto lookup = [](auto match) {
    for (const AdmOption *o = admGlobalOptions; o->longName; o++)
      if (match(o)) return o;
    for (const AdmCommand *c = admCommands; c->name; c++)
      for (const AdmOption *o = c->options; o->longName; o++)
        if (match(o)) return o;
    return static_cast<const AdmOption *>(nullptr);
  };
  if (a[1] == '-') {
    if (strchr(a, '=')) return false;
    std::string name = a + 2;
    const AdmOption *o = lookup([&](const AdmOption *x) { return name == x->longName; });
    return o && o->valueName;
  }
  for (const char *p = a + 1; *p; p++) {
    char c = *p;
    const AdmOption *o = lookup([&](const AdmOption *x) { return x->shortName == c; });
    if (o && o->valueName) return p[1] == '\0';  // the rest of the word is its value
  }
  return false;
}

// Index in argv of the command word: the first argument that is neither an
// option nor an option's value.
static int findCommand(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (strcmp(a, "--") == 0) return i + 1 < argc ? i + 1 : -1;
    if (a[0] == '-' && a[1] != '\0') {
      if (takesNextValue(a)) i++;
      continue;
    }
    return i;
  }
  return -1;
}

// The directory holding the site that `start` lies in: `start` itself or
// the nearest directory above it with a ".vantora", as git finds ".git".
// Empty when there is none up to the root.
static std::string findSiteAbove(const std::string &start) {
  char buf[PATH_MAX];
  if (!realpath(start.c_str(), buf)) return std::string();
  std::string dir = buf;
  for (;;) {
    if (hasControlDir(dir)) return dir;
    if (dir == "/" || dir.empty()) return std::string();
    size_t s = dir.rfind('/');
    dir = s == 0 ? "/" : dir.substr(0, s);
  }
}

// Creates the site directory that init was given, when it is missing.
static int makeSiteDir(const std::string &dir) {
  if (mkdir(dir.c_str(), 0755) == 0) return ADM_EXIT_OK;
  if (errno == ENOENT)
    admError("%s does not exist, nor does the folder it would be made in", dir.c_str());
  else
    admError("%s: cannot create the site directory: %s", dir.c_str(), strerror(errno));
  return ADM_EXIT_USAGE;
}

// Decides the site directory.  init: -C, else its operand, else the
// current directory (made when missing).  Other commands: -C, else the
// first operand when it names a site directory, else the nearest site at
// or above the current directory (or above -C's directory).
static int chooseSite(AdmContext &ctx) {
  std::vector<std::string> &ops = ctx.args.operands;
  const char *c = ctx.opt("directory");
  if (ctx.cmd->init) {
    if (c) {
      ctx.siteArg = c;
    } else if (!ops.empty()) {
      ctx.siteArg = ops[0];
      ops.erase(ops.begin());
    } else {
      ctx.siteArg = ".";
    }
    if (ctx.siteArg.empty()) return admUsage(ctx, "the site directory name is empty");
    struct stat st;
    if (stat(ctx.siteArg.c_str(), &st) != 0 && errno == ENOENT) {
      int rc = makeSiteDir(ctx.siteArg);
      if (rc) return rc;
    }
  } else if (!c && !ops.empty() && isDirectory(ops[0]) && hasControlDir(ops[0])) {
    ctx.siteArg = ops[0];
    ops.erase(ops.begin());
  } else {
    std::string from = c ? c : ".";
    if (from.empty()) return admUsage(ctx, "the site directory name is empty");
    if (!isDirectory(from)) {
      admError("%s: cannot use the site directory: %s", from.c_str(),
               access(from.c_str(), F_OK) == 0 ? "not a directory" : strerror(ENOENT));
      return ADM_EXIT_USAGE;
    }
    std::string found = findSiteAbove(from);
    if (found.empty()) {
      if (!ops.empty() && isDirectory(ops[0]) && !c)
        admError("%s: not a site directory: it has no .vantora (run vtadmin init %s)",
                 ops[0].c_str(), ops[0].c_str());
      else
        admError(
            "%s: not inside a site: no .vantora here or in any folder above (run "
            "vtadmin init DIR to make one)",
            from == "." ? "the current directory" : from.c_str());
      return ADM_EXIT_USAGE;
    }
    // Messages name the site as the user typed it when it is the
    // directory they named, else by the directory found above it.
    char here[PATH_MAX];
    ctx.siteArg = realpath(from.c_str(), here) && found == here ? from : found;
  }
  char buf[PATH_MAX];
  if (!realpath(ctx.siteArg.c_str(), buf)) {
    admError("%s: cannot use the site directory: %s", ctx.siteArg.c_str(), strerror(errno));
    return ADM_EXIT_USAGE;
  }
  if (!isDirectory(buf)) {
    admError("%s: the site is not a directory", ctx.siteArg.c_str());
    return ADM_EXIT_USAGE;
  }
  ctx.siteDir = buf;
  return ADM_EXIT_OK;
}

static int run(int argc, char **argv) {
  AdmContext ctx;
  int ci = findCommand(argc, argv);
  std::string error;

  if (ci < 0) {
    // No command: only --help and --version make sense.
    AdmArgs args;
    if (!admParseArgs(argc, argv, 1, {admGlobalOptions, versionOption}, &args, &error))
      return admUsage(ctx, "%s", error.c_str());
    if (args.has("version")) {
      printf("vtadmin %s\n", VTADMIN_VERSION);
      return ADM_EXIT_OK;
    }
    if (args.has("help")) {
      admPrintHelp(stdout);
      return ADM_EXIT_OK;
    }
    admPrintHelp(stderr);
    return ADM_EXIT_USAGE;
  }

  ctx.cmd = admFindCommand(argv[ci]);
  if (!ctx.cmd) {
    if (strcmp(argv[ci], "help") == 0) {
      const AdmCommand *c = ci + 1 < argc ? admFindCommand(argv[ci + 1]) : nullptr;
      if (c)
        admPrintCommandHelp(stdout, c);
      else
        admPrintHelp(stdout);
      return ADM_EXIT_OK;
    }
    // A mistyped option before the command takes the next word for the
    // command ("--sever-name www.example.com init"): name the option.
    std::vector<const AdmOption *> every = {admGlobalOptions, versionOption};
    for (const AdmCommand *c = admCommands; c->name; c++) every.push_back(c->options);
    AdmArgs before;
    if (!admParseArgs(ci, argv, 1, every, &before, &error) &&
        error.compare(0, 15, "unknown option ") == 0)
      return admUsage(ctx, "%s", error.c_str());
    if (const char *guess = admSuggestCommand(argv[ci]))
      return admUsage(ctx, "unknown command '%s'; did you mean '%s'?", argv[ci], guess);
    return admUsage(ctx, "unknown command '%s'", argv[ci]);
  }

  // Everything but the command word, parsed against the command's options.
  std::vector<char *> rest;
  rest.push_back(argv[0]);
  for (int i = 1; i < argc; i++)
    if (i != ci) rest.push_back(argv[i]);
  rest.push_back(nullptr);
  if (!admParseArgs(static_cast<int>(rest.size()) - 1, rest.data(), 1,
                    {admGlobalOptions, ctx.cmd->options, versionOption}, &ctx.args, &error))
    return admUsage(ctx, "%s", error.c_str());
  if (ctx.flag("help")) {
    admPrintCommandHelp(stdout, ctx.cmd);
    return ADM_EXIT_OK;
  }
  if (ctx.flag("version")) {
    printf("vtadmin %s\n", VTADMIN_VERSION);
    return ADM_EXIT_OK;
  }
  if (!admSetColor(ctx.opt("color", "auto")))
    return admUsage(ctx, "--color takes auto, always or never, not '%s'", ctx.opt("color"));
  ctx.json = ctx.flag("json");
  ctx.quiet = ctx.flag("quiet");
  ctx.verbose = ctx.flag("verbose") && !ctx.quiet;
  admShowCodes = ctx.flag("verbose") || ctx.json;
  if (ctx.json && !ctx.cmd->json) return admUsage(ctx, "this command takes no --json");

  int rc = chooseSite(ctx);
  if (rc != ADM_EXIT_OK) return rc;

  int n = static_cast<int>(ctx.operands().size());
  if (n < ctx.cmd->minOperands) return admUsage(ctx, "missing operand: %s", ctx.cmd->synopsis);
  if (ctx.cmd->maxOperands >= 0 && n > ctx.cmd->maxOperands)
    return admUsage(ctx, "too many operands ('%s')", ctx.operands()[ctx.cmd->maxOperands].c_str());

  return ctx.cmd->run(ctx);
}

int main(int argc, char **argv) {
  static char outBuf[1 << 16];
  setvbuf(stdout, outBuf, _IOFBF, sizeof outBuf);
  int rc;
  try {
    rc = run(argc, argv);
  } catch (const std::bad_alloc &) {
    admError("out of memory");
    rc = ADM_EXIT_FAILURE;
  } catch (const std::exception &e) {
    admError("unexpected failure: %s", e.what());
    rc = ADM_EXIT_FAILURE;
  }
  if (fflush(stdout) != 0 || ferror(stdout)) {
    admError("cannot write the output: %s", strerror(errno));
    rc = ADM_EXIT_FAILURE;
  }
  return rc;
}
