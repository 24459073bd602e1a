// Revision records from the RCS log, with the site user of each.
#include <gtest/gtest.h>

#include "WebHistory.h"

// Feeds hand-written rlog output to webParseLog and checks that the records come back in the log's
// order with date, user and message, then checks which strings webIsRevision takes. Two of the
// messages are built with webCheckInMessage, so writing the site user and reading it back are
// tested as a pair.
TEST(WebHistory, RevisionsWithSiteUsers) {
  const std::string rlog =
      "\nRCS file: /s/news/RCS/a.html,v\nWorking file: /s/news/a.html\nhead: 1.3\n"
      "description:\ninitial\n"
      "----------------------------\nrevision 1.3\tlocked by: root;\n"
      "date: 2024/05/02 10:00:00;  author: root;  state: Exp;  lines: +2 -1\n" +
      webCheckInMessage("Opening hours\r\n& a map\n", "kim") +
      "\n----------------------------\nrevision 1.2\n"
      "date: 2024/05/01 09:00:00;  author: root;  state: Exp;  lines: +1 -0\n"
      "recorded by a tool\n"
      "----------------------------\nrevision 1.1\n"
      "date: 2024/04/30 08:00:00;  author: root;  state: Exp;\n" +
      webCheckInMessage("", "lee") +
      "\n=============================================================================\n";
  std::vector<WebRevision> revs = webParseLog(rlog);
  // Stops the test here on a wrong count, since the checks below index up to revs[2].
  ASSERT_EQ(revs.size(), 3u);
  EXPECT_EQ(revs[0].rev, "1.3");
  EXPECT_EQ(revs[0].date, "2024-05-02T10:00:00Z") << "ISO 8601, as elsewhere on the pages";
  EXPECT_EQ(revs[0].user, "kim");
  // The carriage return and the final newline given to webCheckInMessage are gone after the round
  // trip.
  EXPECT_EQ(revs[0].message, "Opening hours\n& a map");
  EXPECT_EQ(revs[1].user, "root") << "no site user: RCS's author";
  EXPECT_EQ(revs[1].message, "recorded by a tool");
  EXPECT_EQ(revs[2].user, "lee");
  EXPECT_EQ(revs[2].message, "saved from the web pages");
  EXPECT_TRUE(webParseLog("").empty());
}

TEST(WebHistory, RevisionNumbers) {
  for (const char *ok : {"1.1", "1.12", "1.2.1.4"}) EXPECT_TRUE(webIsRevision(ok)) << ok;
  // "-r1.1" and "1.1;rm" contain a good number, so the whole string has to match, not a part of
  // it.
  for (const char *bad : {"", "1", "1.", ".1", "1..2", "1.a", "-r1.1", "1.1;rm"})
    EXPECT_FALSE(webIsRevision(bad)) << bad;
}
