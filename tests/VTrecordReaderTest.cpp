// Tests of the public record reader: field lines of records and listings,
// field lookup, link lists and field names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VTrecord.h"

namespace {

// The listing mixes field lines with a blank line, a line of plain text and one with a letter
// inside its number; those three are passed over and the walk goes on behind them. The last line
// has no newline and is still returned.
TEST(VTrecordReader, WalksFieldLinesOnly) {
  const char *listing =
      "f000:\nf110:/a.html\nnot a field\nf1x0:bad\nf130:12\nf210:10\n\nf000:\nf110:/b";
  std::string got;
  VTrecordReader r(listing);
  while (r.next()) got += std::to_string(r.field()) + "=" + std::string(r.value()) + "|";
  EXPECT_EQ(got, "0=|110=/a.html|130=12|210=10|0=|110=/b|");
  EXPECT_FALSE(r.next());
  VTrecordReader none(static_cast<const char *>(nullptr));
  EXPECT_FALSE(none.next());
}

TEST(VTrecordReader, FindAndLists) {
  std::string v = "untouched";
  EXPECT_TRUE(VTrecordFind("f000:\nf120:T\nf120:second\n", VT_F_TITLE, &v));
  EXPECT_EQ(v, "T");
  EXPECT_TRUE(VTrecordFind("f000:\nf120:T\n", VT_F_RECORDSTART, &v));
  EXPECT_EQ(v, "");
  // The lookup before this one left an empty value, so the marker is set anew: a failed lookup
  // must not touch the caller's string.
  v = "untouched";
  EXPECT_FALSE(VTrecordFind("f000:\nf120:T\n", VT_F_AUTHOR, &v));
  EXPECT_EQ(v, "untouched");
  EXPECT_EQ(VTrecordSplitList(";/a.html;;/b c.html;"),
            (std::vector<std::string>{"/a.html", "/b c.html"}));
  EXPECT_TRUE(VTrecordSplitList("").empty());
}

TEST(VTrecordReader, FieldNames) {
  struct Case {
    const char *name;
    int field;
  };
  // Upper case is accepted, two names may share one number (150), and a short number stands for
  // itself. Neither 1200 nor 12a is taken as a field.
  const Case cases[] = {
      {"path", 110},     {"TITLE", 120},      {"size", 130}, {"type", 150},     {"mimetype", 150},
      {"author", 160},   {"state", 210},      {"time", 220}, {"lockuser", 230}, {"links", 310},
      {"external", 320}, {"linkedfrom", 330}, {"120", 120},  {"7", 7},          {"1200", -1},
      {"", -1},          {"titles", -1},      {"12a", -1},
  };
  for (const Case &c : cases) EXPECT_EQ(VTrecordFieldNumber(c.name), c.field) << c.name;
  EXPECT_STREQ(VTrecordFieldName(150), "type");
  EXPECT_STREQ(VTrecordFieldName(330), "linkedfrom");
  EXPECT_EQ(VTrecordFieldName(201), nullptr);
}

}  // namespace
