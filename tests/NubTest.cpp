// Tests of the media-type service: the table answers for the usual web
// extensions, each type sorts into the right kind, unknown ones give null.
#include "Nub.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The kind a type sorts into, by the first of the texts it contains.
std::string kindOf(const char *type) {
  // Without this test a null type would reach strstr, which needs a real string.
  if (type == nullptr) return "other";
  // Order decides the kind: "text/html" contains both "html" and "text/", and the earlier row
  // wins, so it sorts as html and not as text.
  static const char *const marks[][2] = {{"html", "html"},    {"image/", "image"},
                                         {"audio/", "audio"}, {"video/", "video"},
                                         {"text/", "text"},   {"application/", "application"},
                                         {"vrml", "vrml"}};
  for (auto &m : marks)
    if (std::strstr(type, m[0])) return m[1];
  return "other";
}

// Walks a table of extensions, so a new one needs just a row here. Three exact strings are pinned
// at the end because kindOf accepts any type that contains the right mark.
TEST(NubTest, EveryExtensionSortsIntoItsKind) {
  struct Case {
    const char *ext;
    const char *kind;
  };
  const Case cases[] = {
      {"html", "html"},       {"htm", "html"},          {"shtml", "html"},
      {"gif", "image"},       {"jpg", "image"},         {"jpeg", "image"},
      {"png", "image"},       {"svg", "image"},         {"ico", "image"},
      {"bmp", "image"},       {"tif", "image"},         {"tiff", "image"},
      {"au", "audio"},        {"wav", "audio"},         {"mp3", "audio"},
      {"mid", "audio"},       {"midi", "audio"},        {"aiff", "audio"},
      {"mpg", "video"},       {"mpeg", "video"},        {"mp4", "video"},
      {"mov", "video"},       {"avi", "video"},         {"qt", "video"},
      {"txt", "text"},        {"text", "text"},         {"css", "text"},
      {"csv", "text"},        {"js", "application"},    {"pdf", "application"},
      {"ps", "application"},  {"zip", "application"},   {"gz", "application"},
      {"tar", "application"}, {"class", "application"}, {"jar", "application"},
      {"doc", "application"}, {"xls", "application"},   {"wrl", "vrml"},
      {"vrml", "vrml"},
  };
  for (const Case &c : cases) {
    const char *t = NubGetMimeType(c.ext, NubMimeTypeField);
    // ASSERT stops the test on null, since strchr on the next line would otherwise read through a
    // null pointer.
    ASSERT_NE(t, nullptr) << c.ext;
    EXPECT_NE(std::strchr(t, '/'), nullptr) << c.ext << " -> " << t;
    // kindOf returns a std::string, so this compares characters and not the addresses of two
    // literals.
    EXPECT_EQ(kindOf(t), c.kind) << c.ext << " -> " << t;
    // The text is stable: the same pointer every time.
    EXPECT_EQ(t, NubGetMimeType(c.ext, NubMimeTypeField)) << c.ext;
  }
  EXPECT_STREQ(NubGetMimeType("html", NubMimeTypeField), "text/html");
  EXPECT_STREQ(NubGetMimeType("gif", NubMimeTypeField), "image/gif");
  EXPECT_STREQ(NubGetMimeType("txt", NubMimeTypeField), "text/plain");
}

TEST(NubTest, UnknownOrMissingExtensionGivesNull) {
  // The whole extension has to match: "ht" is too short, "htmlx" and "html " too long, ".html"
  // still has its dot, and "tar.gz" fails although "tar" and "gz" are both known.
  const char *refused[] = {"", "xyz", "htmlx", "ht", "/docs/readme", "html ", ".html", "tar.gz"};
  for (const char *e : refused)
    EXPECT_EQ(NubGetMimeType(e, NubMimeTypeField), nullptr) << "'" << e << "'";
  EXPECT_EQ(NubGetMimeType(nullptr, NubMimeTypeField), nullptr);
  // A field value other than NubMimeTypeField gives null even for a known extension.
  EXPECT_EQ(NubGetMimeType("html", static_cast<NubMediaField>(11)), nullptr);
}

TEST(NubTest, LetterCaseIsIgnored) {
  EXPECT_STREQ(NubGetMimeType("GIF", NubMimeTypeField), "image/gif");
  EXPECT_STREQ(NubGetMimeType("Html", NubMimeTypeField), "text/html");
}

TEST(NubTest, StartUpAndObject) {
  EXPECT_EQ(NubVaInit(6, "VT", nullptr), 0);
  // The second call shows that start-up may be repeated and still returns 0.
  EXPECT_EQ(NubVaInit(6, "VT", nullptr), 0);
  Nub *n = new Nub();
  delete n;  // through the virtual destructor
}

}  // namespace
