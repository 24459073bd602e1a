// Tests of vtadmin's JSON writer: layout, escapes, and file names that are
// not UTF-8, which must stay distinct from every text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "AdmJson.h"

namespace {

std::string jsonOf(const std::string &bytes) {
  std::string out;
  AdmJson::quote(bytes.data(), bytes.size(), &out);
  return out;
}

TEST(AdmJsonTest, StringsAreEscapedAsJsonWantsThem) {
  struct Case {
    std::string in;
    const char *out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},             // UTF-8 stays as it is
      {"caf\xe9", "\"caf\\udce9\""},                  // a lone byte: its surrogate
      {"\xc3", "\"\\udcc3\""},                        // a cut sequence
      {"\xc0\xaf", "\"\\udcc0\\udcaf\""},             // an overlong form
      {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},  // an encoded surrogate
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},   // four bytes
  };
  for (const Case &c : cases) EXPECT_EQ(jsonOf(c.in), c.out) << c.in;
}

TEST(AdmJsonTest, TheByteAndTheCharacterNeverCollide) {
  // "caf\xe9" (Latin-1 bytes) and "café" (UTF-8) are two names; a reader
  // decodes the first to U+DCE9, which no UTF-8 text can hold.
  EXPECT_NE(jsonOf("caf\xe9"), jsonOf("caf\xc3\xa9"));
  EXPECT_NE(jsonOf("caf\xe9"), jsonOf("caf\\u00e9"));
  for (int b = 0x80; b < 0x100; b++) {
    std::string lone(1, static_cast<char>(b));
    char want[16];
    snprintf(want, sizeof want, "\"\\udc%02x\"", b);
    EXPECT_EQ(jsonOf(lone), want) << b;
  }
}

TEST(AdmJsonTest, DocumentsAreIndentedWithCommasKeptTrackOf) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *fp = open_memstream(&buf, &len);
  {
    AdmJson j(fp);
    j.beginObject();
    j.member("n", 3);
    j.key("empty");
    j.beginArray();
    j.endArray();
    j.member("list", std::vector<std::string>{"a", "b"});
    j.key("none");
    j.null();
    j.member("yes", true);
    j.endObject();
    j.finish();
  }
  fclose(fp);
  std::string out(buf, len);
  free(buf);
  EXPECT_EQ(out,
            "{\n  \"n\": 3,\n  \"empty\": [],\n  \"list\": [\n    \"a\",\n    \"b\"\n  ],\n"
            "  \"none\": null,\n  \"yes\": true\n}\n");
}

}  // namespace
