// Reading CGI requests: form decoding, multipart bodies, the body limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "WebRequest.h"

// Checks how CGI input becomes names and values: webParseUrlEncoded on a string, webParseMultipart
// on a whole body in memory, and webReadRequest on environment variables with a stream. The two
// parsers return a bool and fill maps of the caller; webReadRequest returns an HTTP status for a
// refused request. Variables set for it belong to the whole process, so most of them stay set
// after its test.
TEST(WebRequest, UrlEncodedForms) {
  struct Case {
    const char *text;
    bool ok;
    const char *name, *value;
  } cases[] = {
      {"path=%2Fnews%2Fa+b.html", true, "path", "/news/a b.html"},
      {"a=1&&b=2", true, "b", "2"},
      {"flag", true, "flag", ""},
      {"t=%3Cscript%3E", true, "t", "<script>"},
      {"x=%zz", false, "", ""},
      {"x=%4", false, "", ""},
      {"x=%00", false, "", ""},
  };
  for (const Case &c : cases) {
    std::multimap<std::string, std::string> m;
    // An empty piece, as in "a=1&&b=2", is skipped and a name without "=" gets an empty value.
    // "%00" is refused although its hex digits are well formed.
    EXPECT_EQ(webParseUrlEncoded(c.text, &m), c.ok) << "text: " << c.text;
    if (c.ok) {
      ASSERT_EQ(m.count(c.name), 1u) << "text: " << c.text;
      EXPECT_EQ(m.find(c.name)->second, c.value) << "text: " << c.text;
    }
  }
}

TEST(WebRequest, MultipartBodies) {
  // Delimiter lines in the body put two more dashes before the boundary, hence six there against
  // four here.
  const std::string type = "multipart/form-data; boundary=----b0undary";
  const std::string body =
      "------b0undary\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\nabc\r\n"
      "------b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.html\"\r\n"
      "Content-Type: text/html\r\n\r\n<html>\r\n--x</html>\r\n"
      "------b0undary--\r\n";
  std::multimap<std::string, std::string> form;
  std::map<std::string, WebUpload> up;
  ASSERT_TRUE(webParseMultipart(type, body, &form, &up));
  EXPECT_EQ(form.find("token")->second, "abc");
  EXPECT_EQ(up["file"].fileName, "a.html");
  // The line break before the closing delimiter is not part of the data, while "\r\n--x" inside it
  // is kept because it does not continue as the boundary.
  EXPECT_EQ(up["file"].data, "<html>\r\n--x</html>");

  // Malformed bodies are refused, not half read.
  for (const std::string &bad :
       {std::string("no delimiter"), body.substr(0, body.size() - 22),
        std::string("------b0undary\r\nContent-Disposition: form-data; name=\"a\"\r\n")}) {
    // The second body loses 22 bytes: the 18 of its closing delimiter line, the line break before
    // it and "l>". The third ends before the blank line that closes its headers.
    form.clear();
    up.clear();
    EXPECT_FALSE(webParseMultipart(type, bad, &form, &up)) << bad;
  }
  EXPECT_FALSE(webParseMultipart("multipart/form-data", body, &form, &up)) << "no boundary";
}

TEST(WebRequest, BodiesOverTheLimitAreRefusedUnread) {
  setenv("REQUEST_METHOD", "POST", 1);
  setenv("CONTENT_TYPE", "application/x-www-form-urlencoded", 1);
  setenv("QUERY_STRING", "", 1);
  struct Case {
    const char *length;
    int status;
  } cases[] = {{"16777217", 413}, {"99999999999999999999", 400}, {"-1", 400}, {"12x", 400}};
  // 16777217 is 16 MiB plus one byte. The twenty-digit length does not fit in 64 bits and counts
  // as malformed, 400, not as too large, 413.
  for (const Case &c : cases) {
    setenv("CONTENT_LENGTH", c.length, 1);
    // A stream that fails the test if anything is read from it.
    FILE *body = fopen("/dev/null", "r");
    WebRequest req;
    std::string why;
    EXPECT_EQ(webReadRequest(body, &req, &why), c.status) << "length " << c.length;
    EXPECT_EQ(ftell(body), 0) << "length " << c.length;
    fclose(body);
  }
  // A missing length has its own status, 411, apart from the 400 of a malformed one.
  unsetenv("CONTENT_LENGTH");
  WebRequest req;
  std::string why;
  FILE *body = fopen("/dev/null", "r");
  EXPECT_EQ(webReadRequest(body, &req, &why), 411);
  fclose(body);
}
