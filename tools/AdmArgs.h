// Command-line parsing for vtadmin.
//
// Options may stand anywhere among the operands (GNU style) until "--".
// Long options take their value as "--name=value" or as the next argument;
// short ones as "-xVALUE" or the next argument; short flags may be grouped
// ("-qv").  A lone "-" is an operand (standard input or output).  Each
// command declares its own options; the global ones (-C, --json, --quiet,
// --verbose, --help) are accepted by every command.
#ifndef VTADMIN_ADMARGS_H
#define VTADMIN_ADMARGS_H

#include <map>
#include <string>
#include <vector>

// One option of a command.  Tables of options end with a null longName.
struct AdmOption {
  const char *longName;   // "server-name": given as --server-name
  char shortName;         // 'r' for -r, or 0
  const char *valueName;  // "NAME" when the option takes a value, else null
  const char *help;       // one line for the command's --help
};

// The parsed command line of one command.
class AdmArgs {
 public:
  // True when the option (by long name) was given at least once.
  bool has(const char *longName) const;
  // The last value given for the option, or `fallback` when it was not
  // given.  The text stays valid as long as this object.
  const char *get(const char *longName, const char *fallback = nullptr) const;

  std::vector<std::string> operands;                       // in order
  std::map<std::string, std::vector<std::string>> values;  // by long name
};

// The edit distance of two short words: insertions, deletions,
// substitutions and swaps of neighbours each count 1.
size_t admEditDistance(const std::string &a, const std::string &b);

// The one name of `names` that the mistyped `word` is close to: within an
// edit distance of 2 and shorter than the name itself, or a prefix of it
// three letters or more long (counted as 1).  Returns its index, or -1 when
// no name is close or two different names are equally close.
int admSuggest(const std::string &word, const std::vector<const char *> &names);

// Parses argv[start..argc) against the options of `tables` (one or more
// tables, each ended by a null longName), adding to `*out`.  Returns true,
// or false with a one-line `*error` for an unknown option (naming the
// option meant when one long option is close: admSuggest), a missing value
// or a value given to a flag.
bool admParseArgs(int argc, char **argv, int start, const std::vector<const AdmOption *> &tables,
                  AdmArgs *out, std::string *error);

#endif
