// Escaping of site texts and the security headers of every response.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "WebHtml.h"

// Checks the text that reaches a browser: webEsc and webEscLines for HTML, webUrlEnc for URL
// paths, and the complete response webSendError writes to a stream. The first three are compared
// as exact strings, the response by its status line and by fragments.
TEST(WebHtml, EscapesEveryMarkupCharacter) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"plain", "plain"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"a & b 'c'", "a &amp; b &#39;c&#39;"},
      {"&amp;", "&amp;amp;"},
      {"line\nbreak\ttab", "line\nbreak\ttab"},
      {"bell\x07", "bell\xEF\xBF\xBD"},
  };
  // Escaping does not look for text already escaped, so "&amp;" gains a second layer. Newline and
  // tab pass, while the control byte 0x07 becomes U+FFFD, the bytes EF BF BD.
  for (const Case &c : cases) EXPECT_EQ(webEsc(c.in), c.out) << "input: " << c.in;
  // Lines kept apart by a break element, each line escaped.
  EXPECT_EQ(webEscLines("a <b>\n\nc & d\n"), "a &lt;b&gt;<br><br>c &amp; d<br>");
  EXPECT_EQ(webEscLines("one"), "one");
}

TEST(WebHtml, UrlEncoding) {
  EXPECT_EQ(webUrlEnc("/news/a b&c=d.html"), "/news/a%20b%26c%3Dd.html");
  EXPECT_EQ(webUrlEnc("\"<>#?%"), "%22%3C%3E%23%3F%25");
}

TEST(WebHtml, EveryResponseCarriesTheSecurityHeaders) {
  char *buf = nullptr;
  size_t len = 0;
  // buf and len are only current after a flush or close, so fclose must come before the string is
  // built; the buffer is then the caller's to free.
  FILE *fp = open_memstream(&buf, &len);
  WebFrame frame{"/vtweb", "www.example.com", "kim"};
  WebPage page;
  page.title = "<b>T</b>";
  webSendError(fp, frame, 404, "/x.html <is> missing");
  fclose(fp);
  std::string out(buf, len);
  free(buf);
  // The 22 characters include the carriage return, which proves that nothing follows "Not Found"
  // on the first line.
  EXPECT_EQ(out.compare(0, 22, "Status: 404 Not Found\r"), 0) << out;
  EXPECT_NE(out.find("Content-Security-Policy: default-src 'none'; script-src 'self';"),
            std::string::npos);
  EXPECT_EQ(out.find("unsafe-inline"), std::string::npos);
  EXPECT_NE(out.find("X-Frame-Options: DENY\r\n"), std::string::npos);
  EXPECT_NE(out.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
  EXPECT_NE(out.find("/x.html &lt;is&gt; missing"), std::string::npos);
}
