// The commands of vtadmin: their table, the context they run in, and the
// helpers they share for opening the site.
//
// main() (vtadmin.cpp) parses the command line, finds the command in the
// table (AdmCommands.cpp), decides the site directory and calls the
// command's function, whose result is the exit status (AdmReport.h).
// Each group of commands lives in its own file (AdmCmd*.cpp).
#ifndef VTADMIN_ADMCOMMAND_H
#define VTADMIN_ADMCOMMAND_H

#include <memory>
#include <string>
#include <vector>

#include "AdmArgs.h"

class VT;
struct AdmContext;

struct AdmCommand {
  const char *name;          // "record"
  const char *synopsis;      // operands and options after "vtadmin NAME [SITE]"
  const char *summary;       // one line for the command list
  const char *description;   // the paragraph of "vtadmin NAME --help"
  const AdmOption *options;  // the command's own options
  int minOperands;           // operands after the site
  int maxOperands;           // -1: no limit
  bool json;                 // takes --json
  bool init;                 // the site may have no database yet (init)
  int (*run)(AdmContext &ctx);
};

struct AdmContext {
  const AdmCommand *cmd = nullptr;
  AdmArgs args;         // options; operands without the site
  std::string siteArg;  // the site as the user named it
  std::string siteDir;  // its absolute name
  bool json = false;
  bool quiet = false;
  bool verbose = false;
  std::unique_ptr<VT> vt;  // opened by admOpenSite()

  const std::vector<std::string> &operands() const { return args.operands; }
  const char *opt(const char *name, const char *fallback = nullptr) const {
    return args.get(name, fallback);
  }
  bool flag(const char *name) const { return args.has(name); }
};

// The command table, ended by a null name.
extern const AdmCommand admCommands[];
// The options every command takes.
extern const AdmOption admGlobalOptions[];

// The command called `name`, or null.
const AdmCommand *admFindCommand(const char *name);

// The command a mistyped word most likely meant (admSuggest), or null
// when none, or more than one, is close enough.
const char *admSuggestCommand(const char *word);

// Prints the help of the whole tool, or of one command, to `fp`.
void admPrintHelp(FILE *fp);
void admPrintCommandHelp(FILE *fp, const AdmCommand *cmd);

// Reports a usage error about the current command (one line) and returns
// ADM_EXIT_USAGE.
int admUsage(const AdmContext &ctx, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Reads the -j option of `ctx` into *jobs: a number of threads from 1 to
// 1024, or 0 when the option is not given (one per core).  Returns
// ADM_EXIT_OK, or reports a usage error and returns ADM_EXIT_USAGE.
int admJobsOption(const AdmContext &ctx, int *jobs);
// The threads that `jobs` of admJobsOption stands for: itself, or one per
// core for 0.
int admThreadsOf(int jobs);

// Opens the site of `ctx` into ctx.vt.  Returns ADM_EXIT_OK, or reports why
// the site cannot be used and returns ADM_EXIT_FAILURE.  An open site has
// its database and a document root.
int admOpenSite(AdmContext &ctx);

// The document root of the open site.
std::string admDocRoot(const AdmContext &ctx);

// Command functions, by group.
int admCmdInit(AdmContext &ctx);
int admCmdConfig(AdmContext &ctx);
int admCmdInfo(AdmContext &ctx);
int admCmdRecord(AdmContext &ctx);
int admCmdList(AdmContext &ctx);
int admCmdTree(AdmContext &ctx);
int admCmdState(AdmContext &ctx);
int admCmdMeta(AdmContext &ctx);
int admCmdSearch(AdmContext &ctx);
int admCmdLinks(AdmContext &ctx);
int admCmdCheck(AdmContext &ctx);
// check --external (AdmCmdExternal.cpp), and the name of an option given
// that only --external takes (null when none).
int admCmdCheckExternal(AdmContext &ctx);
const char *admExternalOnlyOption(const AdmContext &ctx);
int admCmdOrphans(AdmContext &ctx);
int admCmdValidate(AdmContext &ctx);
int admCmdLock(AdmContext &ctx);
int admCmdUnlock(AdmContext &ctx);
int admCmdLocks(AdmContext &ctx);
int admCmdCheckout(AdmContext &ctx);
int admCmdLog(AdmContext &ctx);
int admCmdDiff(AdmContext &ctx);
int admCmdPut(AdmContext &ctx);
int admCmdRm(AdmContext &ctx);
int admCmdMv(AdmContext &ctx);
int admCmdRename(AdmContext &ctx);
int admCmdCp(AdmContext &ctx);
int admCmdFixLinks(AdmContext &ctx);
int admCmdDoctor(AdmContext &ctx);

#endif
