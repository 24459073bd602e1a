// Tests of vtadmin's command line: the parser of options and operands,
// and the suggestions for a mistyped command or option.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdmArgs.h"
#include "AdmCommand.h"

namespace {

// Table-driven checks of the option parser and the spelling suggestions: each test walks an array
// of cases, and the parsing tests send their words through one helper that runs the parser against
// this table and hands back flags, operands and error text together. Only "message" takes a value,
// and its "MSG" reappears in the expected errors; "json" has no short letter. The all-null entry
// closes the table, so new options go before it.
const AdmOption kOptions[] = {{"json", 0, nullptr, "json"},
                              {"message", 'm', "MSG", "message"},
                              {"quiet", 'q', nullptr, "quiet"},
                              {"verbose", 'v', nullptr, "verbose"},
                              {nullptr, 0, nullptr, nullptr}};

struct Parsed {
  bool ok;
  AdmArgs args;
  std::string error;
};

// Takes the words by value because the argument vector needs writable characters. The pointers
// hold only while the strings are neither resized nor moved, so the vector is built after the list
// is complete. No null pointer ends it: the count alone tells the parser where to stop.
Parsed parse(std::vector<std::string> words) {
  std::vector<char *> argv;
  std::string prog = "vtadmin";
  argv.push_back(&prog[0]);
  for (std::string &w : words) argv.push_back(&w[0]);
  Parsed p;
  // The 1 starts parsing after the program name, which would otherwise come out as the first
  // operand.
  p.ok = admParseArgs(static_cast<int>(argv.size()), argv.data(), 1, {kOptions}, &p.args, &p.error);
  return p;
}

TEST(AdmArgsTest, OptionsAndOperandsInAnyOrder) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> operands;
    const char *message;  // null: not given
    bool json, quiet, verbose;
  };
  // Short letters may be bundled, and the first that takes a value ends the bundle: "-mhi" gives
  // "hi", while "-qm" "m" "a" sets quiet, takes the next word "m" as the message and leaves "a" as
  // operand. A long option is split at its first "=", so "x=y" survives whole.
  const Case cases[] = {
      {{"a", "--json", "b"}, {"a", "b"}, nullptr, true, false, false},
      {{"-m", "hi", "a"}, {"a"}, "hi", false, false, false},
      {{"-mhi", "a"}, {"a"}, "hi", false, false, false},
      {{"--message=x=y"}, {}, "x=y", false, false, false},
      {{"--message", "-q"}, {}, "-q", false, false, false},  // a value may begin with "-"
      {{"-qv", "a"}, {"a"}, nullptr, false, true, true},
      {{"-qm", "m", "a"}, {"a"}, "m", false, true, false},
      {{"-", "a"}, {"-", "a"}, nullptr, false, false, false},  // "-" is an operand
      {{"--", "--json", "-q"}, {"--json", "-q"}, nullptr, false, false, false},
      {{"-m", "one", "-m", "two"}, {}, "two", false, false, false},  // the last value counts
  };
  for (const Case &c : cases) {
    std::string label;
    for (const std::string &w : c.words) label += w + " ";
    Parsed p = parse(c.words);
    // Stops the whole test, as the checks below mean nothing after a refused parse.
    ASSERT_TRUE(p.ok) << label << p.error;
    EXPECT_EQ(p.args.operands, c.operands) << label;
    EXPECT_EQ(p.args.has("json"), c.json) << label;
    EXPECT_EQ(p.args.has("quiet"), c.quiet) << label;
    EXPECT_EQ(p.args.has("verbose"), c.verbose) << label;
    if (c.message)
      EXPECT_STREQ(p.args.get("message"), c.message) << label;
    else
      EXPECT_EQ(p.args.get("message"), nullptr) << label;
  }
}

TEST(AdmArgsTest, RefusedCommandLinesSayWhy) {
  struct Case {
    std::vector<std::string> words;
    const char *error;
  };
  // Errors repeat the option as it was typed, "-m" or "--message", but without an attached value:
  // "--json=yes" is reported as "--json".
  const Case cases[] = {
      {{"--frob"}, "unknown option --frob"},
      {{"-Z"}, "unknown option -Z"},
      {{"--json=yes"}, "option --json takes no value"},
      {{"--message"}, "option --message needs a value (MSG)"},
      {{"-m"}, "option -m needs a value (MSG)"},
  };
  for (const Case &c : cases) {
    Parsed p = parse(c.words);
    EXPECT_FALSE(p.ok) << c.words[0];
    EXPECT_EQ(p.error, c.error) << c.words[0];
  }
}

TEST(AdmArgsTest, MistypedLongOptionsNameTheOneMeant) {
  struct Case {
    std::vector<std::string> words;
    const char *error;
  };
  // "--verb" lacks three letters of "verbose", yet matches as its beginning. In "--mesage=hi" only
  // the part before "=" is compared and reported.
  const Case cases[] = {
      {{"--jsno"}, "unknown option --jsno; did you mean --json?"},
      {{"--quite"}, "unknown option --quite; did you mean --quiet?"},  // swapped letters
      {{"--mesage=hi"}, "unknown option --mesage; did you mean --message?"},
      {{"--verb"}, "unknown option --verb; did you mean --verbose?"},  // a prefix
      {{"--xyzzy"}, "unknown option --xyzzy"},
      {{"--j"}, "unknown option --j"},  // too short to mean anything
      {{"-Q"}, "unknown option -Q"},    // one letter: nothing to guess from
  };
  for (const Case &c : cases) {
    Parsed p = parse(c.words);
    EXPECT_FALSE(p.ok) << c.words[0];
    EXPECT_EQ(p.error, c.error) << c.words[0];
  }
  // Two names equally close: no guess rather than a wrong one.
  EXPECT_EQ(admSuggest("dit", {"dot", "dir"}), -1);
  // The result is an index into the list, here 0 for the exact match; -1 means no suggestion.
  EXPECT_EQ(admSuggest("dot", {"dot", "dir"}), 0);
}

TEST(AdmArgsTest, MistypedCommandsGetTheirSuggestion) {
  struct Case {
    const char *word;
    const char *suggestion;  // null: none
  };
  // No candidate list is passed in, so the expected words must be command names the program itself
  // knows, and renaming one means changing its row.
  const Case cases[] = {
      {"recrod", "record"}, {"chekc", "check"},      {"orphan", "orphans"}, {"rec", "record"},
      {"lnks", "links"},    {"valdate", "validate"}, {"xyzzy", nullptr},    {"a", nullptr},
  };
  for (const Case &c : cases) {
    const char *got = admSuggestCommand(c.word);
    if (c.suggestion)
      EXPECT_STREQ(got, c.suggestion) << c.word;
    else
      EXPECT_EQ(got, nullptr) << c.word << " gave " << (got ? got : "");
  }
}

}  // namespace
