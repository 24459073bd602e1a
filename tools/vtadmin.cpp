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
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "AdmCommand.h"
#include "AdmReport.h"
#include "VT.h"

#ifndef VTADMIN_VERSION
#define VTADMIN_VERSION "unknown"
#endif

static const AdmOptionSpec versionOption[] = {{"version", 0, nullptr, "print the version and exit"},
                                              {nullptr, 0, nullptr, nullptr}};

static bool isDirectory(const std::string &name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool hasControlDir(const std::string &dir) { return isDirectory(dir + "/.vantora"); }

// Index in argv of the command word: the first argument that is neither an
// option nor the value of -C.
static int findCommand(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (strcmp(a, "--") == 0) return i + 1 < argc ? i + 1 : -1;
    if (strcmp(a, "-C") == 0 || strcmp(a, "--directory") == 0) {
      i++;
      continue;
    }
    if (a[0] == '-' && a[1] != '\0') continue;
    return i;
  }
  return -1;
}

// Decides the site directory: -C, else the first operand when it names a
// site directory (for init, any directory), else the current directory.
static int chooseSite(AdmContext &ctx) {
  std::vector<std::string> &ops = ctx.args.operands;
  if (const char *c = ctx.opt("directory")) {
    ctx.siteArg = c;
  } else if (!ops.empty() && isDirectory(ops[0]) && (ctx.cmd->init || hasControlDir(ops[0]))) {
    ctx.siteArg = ops[0];
    ops.erase(ops.begin());
  } else {
    ctx.siteArg = ".";
    // A directory named first that is not a site (yet): say so rather than
    // complain about the current directory.
    if (!ctx.cmd->init && !ops.empty() && isDirectory(ops[0]) && !hasControlDir(".")) {
      admError("%s: not a site directory: it has no .vantora (run vtadmin init %s)", ops[0].c_str(),
               ops[0].c_str());
      return ADM_EXIT_USAGE;
    }
  }
  if (ctx.siteArg.empty()) return admUsage(ctx, "the site directory name is empty");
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
      const AdmCommandSpec *c = ci + 1 < argc ? admFindCommand(argv[ci + 1]) : nullptr;
      if (c)
        admPrintCommandHelp(stdout, c);
      else
        admPrintHelp(stdout);
      return ADM_EXIT_OK;
    }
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
  ctx.json = ctx.flag("json");
  ctx.quiet = ctx.flag("quiet");
  ctx.verbose = ctx.flag("verbose") && !ctx.quiet;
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
