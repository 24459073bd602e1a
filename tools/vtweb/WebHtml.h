// HTML writing: escaping, the page frame, responses and error pages.
//
// Every text that comes from the site (paths, titles, authors, link
// targets, log messages, checker reports, user names) goes through
// webEsc() or webAttr() on its way into a page; nothing else writes site
// text.  Every response carries the same security headers: a
// Content-Security-Policy that allows scripts and styles only from the
// program itself (no inline script can run, whatever a document holds),
// X-Frame-Options DENY and X-Content-Type-Options nosniff.
#ifndef VTWEB_WEBHTML_H
#define VTWEB_WEBHTML_H

#include <cstdio>
#include <string>

// The text with &, <, >, " and ' replaced by character references, so
// that it reads as text in element content and in quoted attributes alike.
// Bytes below 0x20 other than tab and line feed show as U+FFFD.
std::string webEsc(const std::string &text);
// The text escaped as webEsc does, with a line break element at every line
// feed: for element content whose lines must stay apart (log messages).
std::string webEscLines(const std::string &text);
// Same as webEsc (kept apart so that attribute uses read as such).
inline std::string webAttr(const std::string &text) { return webEsc(text); }
// The text percent-encoded for a query parameter value.
std::string webUrlEnc(const std::string &text);

// The HTTP reason phrase of `status` ("Not Found").
const char *webReason(int status);

// A page being built: its title and body; the frame (header with the
// site name and the navigation, the signed-in user) is added when sent.
struct WebPage {
  std::string title;
  std::string body;
  std::string section;  // navigation entry to mark: "overview", "browse", "reports"

  WebPage &operator<<(const std::string &html) {
    body += html;
    return *this;
  }
};

// Where the frame's texts come from.
struct WebFrame {
  std::string base;      // address of the program, for links ("/vtweb")
  std::string siteName;  // shown in the header
  std::string user;      // signed-in user, or empty
};

// Writes the response headers (status, the security headers, `type`, no
// caching unless `cacheable`) to `out`.
void webHeaders(FILE *out, int status, const char *type, bool cacheable = false);
// Writes the page in its frame as a complete HTML response.
void webSendPage(FILE *out, const WebFrame &frame, const WebPage &page, int status = 200);
// Writes a plain page for a refused or failed request: the status, its
// reason and the cause in words.
void webSendError(FILE *out, const WebFrame &frame, int status, const std::string &cause);
// Writes a "303 See Other" to `location` (a path of this program).
void webRedirect(FILE *out, const std::string &location);

// Small helpers for page bodies.
std::string webLink(const WebFrame &f, const std::string &page, const std::string &query,
                    const std::string &text);
// The address of a page of the program with a query ("" for none).
std::string webHref(const WebFrame &f, const std::string &page, const std::string &query);
// A human size: "512 B", "3.4 kB", "1.2 MB".
std::string webSize(long long bytes);
// UTC time "2024-05-01 10:00".
std::string webTime(long long seconds);

#endif
