// HTML writing (see WebHtml.h).
#include "WebHtml.h"

#include <ctime>

// Builds and writes the program's HTTP responses. Handlers escape site text with webEsc() and its
// relatives and collect it in a WebPage; webSendPage() then writes the headers followed by the
// page inside the common frame. webSendError() takes the same path with a page it makes itself,
// while webRedirect() writes its own short header block. The frame escapes its title, site name
// and user, but the body is inserted as it stands, so whoever fills it must have escaped it
// already.
std::string webEsc(const std::string &text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // Unsigned matters: as negative chars, the bytes of UTF-8 sequences would fall below 0x20 and be
  // replaced.
  for (unsigned char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Tab, line feed and carriage return pass; other control bytes become the three UTF-8
        // bytes of U+FFFD.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
          out += "\xEF\xBF\xBD";
        else
          out += static_cast<char>(c);
    }
  }
  return out;
}

// Splits before escaping, so the added elements are not escaped themselves. The text after the
// last line feed gets no break: "a\nb" gives "a<br>b".
std::string webEscLines(const std::string &text) {
  std::string out;
  size_t at = 0;
  for (size_t eol; (eol = text.find('\n', at)) != std::string::npos; at = eol + 1)
    out += webEsc(text.substr(at, eol - at)) + "<br>";
  return out + webEsc(text.substr(at));
}

// Works byte by byte, so a UTF-8 letter becomes several escapes. The slash is kept, which leaves
// paths readable: "/a b&c" gives "/a%20b%26c".
std::string webUrlEnc(const std::string &text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // The shift and mask below index the digit table, which needs a value from 0 to 255.
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Statuses outside this list still get a phrase, so the status line is never left without one.
const char *webReason(int status) {
  switch (status) {
    case 200: return "OK";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 500: return "Internal Server Error";
    default: return "Error";
  }
}

// Writes the complete header block in CGI form, where the web server takes the response status
// from the Status line. It must come before any body output and run once per response.
void webHeaders(FILE *out, int status, const char *type, bool cacheable) {
  fprintf(out, "Status: %d %s\r\n", status, webReason(status));
  fprintf(out, "Content-Type: %s\r\n", type);
  // Scripts and styles only from this program; images from it and data:
  // addresses; no frames, plugins, foreign forms or base rewrites.
  fputs(
      "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
      "img-src 'self' data:; form-action 'self'; frame-ancestors 'none'; base-uri 'none'\r\n"
      "X-Frame-Options: DENY\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Referrer-Policy: same-origin\r\n",
      out);
  fputs(cacheable ? "Cache-Control: max-age=3600\r\n" : "Cache-Control: no-store\r\n", out);
  // The empty line ends the headers; whatever is written next is body.
  fputs("\r\n", out);
}

// The query must arrive already percent-encoded, as only the "?" is added: base "/vtweb", page
// "browse" and query "dir=/a%20b/" give "/vtweb/browse?dir=/a%20b/".
std::string webHref(const WebFrame &f, const std::string &page, const std::string &query) {
  std::string h = f.base + "/" + page;
  if (!query.empty()) h += "?" + query;
  return h;
}

// The address is escaped for the attribute as a whole, which also turns an "&" between parameters
// into its reference; the caller passes plain text.
std::string webLink(const WebFrame &f, const std::string &page, const std::string &query,
                    const std::string &text) {
  return "<a href=\"" + webAttr(webHref(f, page, query)) + "\">" + webEsc(text) + "</a>";
}

void webSendPage(FILE *out, const WebFrame &frame, const WebPage &page, int status) {
  webHeaders(out, status, "text/html; charset=utf-8");
  std::string nav;
  const char *entries[][2] = {
      {"overview", "Overview"}, {"browse", "Browse"}, {"reports", "Reports"}};
  for (auto &e : entries) {
    nav += "<a href=\"" + webAttr(webHref(frame, e[0], "")) + "\"";
    // A page whose section is empty or names no entry leaves the navigation unmarked.
    if (page.section == e[0]) nav += " class=\"current\"";
    nav += ">" + std::string(e[1]) + "</a>";
  }
  std::string who =
      frame.user.empty()
          ? std::string("<span class=\"user\">not signed in: read only</span>")
          : "<span class=\"user\">signed in as <b>" + webEsc(frame.user) + "</b></span>";
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>" +
      webEsc(page.title) + " · " + webEsc(frame.siteName) +
      "</title>"
      "<link rel=\"stylesheet\" href=\"" +
      webAttr(frame.base) +
      "/asset/app.css\">"
      "<script src=\"" +
      webAttr(frame.base) +
      "/asset/app.js\" defer></script>"
      "</head><body><header><div class=\"site\">" +
      webEsc(frame.siteName) + "</div><nav>" + nav + "</nav>" + who + "</header><main><h1>" +
      webEsc(page.title) + "</h1>\n" + page.body + "\n</main></body></html>\n";
  fwrite(html.data(), 1, html.size(), out);
}

// The status serves as both the response code and the title, so 404 is headed "404 Not Found". The
// cause is escaped here and must be passed as plain text.
void webSendError(FILE *out, const WebFrame &frame, int status, const std::string &cause) {
  WebPage page;
  page.title = std::to_string(status) + " " + webReason(status);
  page << "<p class=\"error\" id=\"cause\">" + webEsc(cause) + "</p>"
       << "<p><a href=\"" + webAttr(webHref(frame, "overview", "")) +
              "\">Back to the overview</a></p>";
  webSendPage(out, frame, page, status);
}

// A 303 makes the browser fetch the location with GET, so reloading the page after a form post
// does not send the form again.
void webRedirect(FILE *out, const std::string &location) {
  fprintf(out, "Status: 303 See Other\r\nLocation: %s\r\n", location.c_str());
  fputs(
      "X-Frame-Options: DENY\r\nX-Content-Type-Options: nosniff\r\n"
      "Content-Type: text/plain\r\nCache-Control: no-store\r\n\r\n",
      out);
}

// Units step by 1024 and keep one decimal: 1536 gives "1.5 kB". A negative size shows as "?".
std::string webSize(long long bytes) {
  char buf[32];
  if (bytes < 0) return "?";
  if (bytes < 1024) {
    snprintf(buf, sizeof buf, "%lld B", bytes);
  } else if (bytes < 1024 * 1024) {
    snprintf(buf, sizeof buf, "%.1f kB", bytes / 1024.0);
  } else {
    snprintf(buf, sizeof buf, "%.1f MB", bytes / (1024.0 * 1024.0));
  }
  return buf;
}

// Zero and negative times count as not set and give an empty text; 86400 gives "1970-01-02 00:00
// UTC".
std::string webTime(long long seconds) {
  if (seconds <= 0) return "";
  time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
  return buf;
}
