// Reading the CGI request (see WebRequest.h).
#include "WebRequest.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Turns the CGI environment and the request body into a WebRequest. webReadRequest takes the
// environment first, decodes the query, and for a POST checks the announced length, reads that
// many bytes and hands them to one of two parsers by content type. Text fields go into multimaps,
// so a repeated name keeps all its values, while a repeated upload name keeps the last file. A
// variable that is not set reads as an empty text.
std::string env(const char *name) {
  const char *v = getenv(name);
  return v ? v : "";
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one name or value: "+" is a blank, "%XX" a byte.
bool decode(const std::string &in, std::string *out) {
  out->clear();
  for (size_t i = 0; i < in.size(); i++) {
    char c = in[i];
    if (c == '+') {
      *out += ' ';
    } else if (c == '%') {
      // Two more characters must follow the percent sign: in "%4" i + 2 is 2, the size, so it is
      // refused, while "%41" passes and gives 4 * 16 + 1 = 65, "A".
      if (i + 2 >= in.size()) return false;
      int h = hexValue(in[i + 1]), l = hexValue(in[i + 2]);
      if (h < 0 || l < 0) return false;
      char b = static_cast<char>(h * 16 + l);
      // A NUL would cut the text short wherever it is later used as a C string.
      if (b == '\0') return false;
      *out += b;
      i += 2;
    } else {
      *out += c;
    }
  }
  return true;
}

// The value of parameter `name` in a header value such as
// `form-data; name="text"; filename="a.html"`; empty when absent.
std::string headerParam(const std::string &value, const std::string &name) {
  size_t pos = 0;
  while ((pos = value.find(name + "=", pos)) != std::string::npos) {
    // The name must start a parameter: a search for name= also hits the tail of filename=, where
    // the character before it is an "e".
    bool atStart = pos == 0 || value[pos - 1] == ' ' || value[pos - 1] == ';';
    pos += name.size() + 1;
    if (!atStart) continue;
    if (pos < value.size() && value[pos] == '"') {
      size_t end = value.find('"', pos + 1);
      if (end == std::string::npos) return std::string();
      return value.substr(pos + 1, end - pos - 1);
    }
    size_t end = value.find(';', pos);
    return value.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  }
  return std::string();
}

}  // namespace

std::string WebRequest::get(const std::string &name, const std::string &fallback) const {
  // A POST asks the form first and then the query, so a form field hides a query parameter of the
  // same name. Uploads are not looked at.
  const auto &m = isPost() ? form : query;
  auto it = m.find(name);
  if (it != m.end()) return it->second;
  if (isPost()) {
    it = query.find(name);
    if (it != query.end()) return it->second;
  }
  return fallback;
}

bool WebRequest::has(const std::string &name) const {
  return form.count(name) > 0 || query.count(name) > 0;
}

bool webParseUrlEncoded(const std::string &text, std::multimap<std::string, std::string> *out) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t amp = text.find('&', pos);
    if (amp == std::string::npos) amp = text.size();
    std::string pair = text.substr(pos, amp - pos);
    pos = amp + 1;
    // Empty pairs, as in "a=1&&b=2" or after a trailing "&", are skipped.
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string name, value;
    if (!decode(pair.substr(0, eq), &name)) return false;
    // A bare name such as "a" has no "=" and is kept with an empty value. Only the first "="
    // splits, so "a=b=c" gives the value "b=c".
    if (eq != std::string::npos && !decode(pair.substr(eq + 1), &value)) return false;
    out->emplace(name, value);
  }
  return true;
}

bool webParseMultipart(const std::string &contentType, const std::string &body,
                       std::multimap<std::string, std::string> *form,
                       std::map<std::string, WebUpload> *uploads) {
  std::string boundary = headerParam(contentType, "boundary");
  if (boundary.empty() || boundary.size() > 200) return false;
  const std::string delim = "--" + boundary;
  size_t pos = body.find(delim);
  if (pos == std::string::npos) return false;
  pos += delim.size();
  // At the top of each round pos stands just after a delimiter, where either "--" or a line end
  // must follow.
  for (;;) {
    if (body.compare(pos, 2, "--") == 0) return true;  // the closing delimiter
    if (body.compare(pos, 2, "\r\n") != 0) return false;
    pos += 2;
    size_t headEnd = body.find("\r\n\r\n", pos);
    if (headEnd == std::string::npos) return false;
    std::string name, fileName;
    bool isFile = false;
    size_t line = pos;
    while (line < headEnd) {
      size_t eol = body.find("\r\n", line);
      if (eol == std::string::npos || eol > headEnd) eol = headEnd;
      std::string h = body.substr(line, eol - line);
      if (strncasecmp(h.c_str(), "Content-Disposition:", 20) == 0) {
        name = headerParam(h, "name");
        isFile = h.find("filename=") != std::string::npos;
        fileName = headerParam(h, "filename");
      }
      line = eol + 2;
    }
    size_t dataStart = headEnd + 4;
    // The line end before a delimiter belongs to the delimiter and not to the data. A body that
    // stops before the next delimiter is refused.
    size_t next = body.find("\r\n" + delim, dataStart);
    if (next == std::string::npos) return false;
    std::string data = body.substr(dataStart, next - dataStart);
    if (!name.empty()) {
      if (isFile)
        (*uploads)[name] = WebUpload{fileName, data};
      else
        form->emplace(name, data);
    }
    pos = next + 2 + delim.size();
  }
}

int webReadRequest(FILE *body, WebRequest *req, std::string *why) {
  req->method = env("REQUEST_METHOD");
  req->user = env("REMOTE_USER");
  req->scriptName = env("SCRIPT_NAME");
  std::string pathInfo = env("PATH_INFO");
  while (!pathInfo.empty() && pathInfo[0] == '/') pathInfo.erase(0, 1);
  req->page = pathInfo;
  if (!webParseUrlEncoded(env("QUERY_STRING"), &req->query)) {
    *why = "The address holds a malformed parameter.";
    return 400;
  }
  if (req->method != "POST") return 0;

  // The size first: nothing is read from a body that is too large.
  std::string lengthText = env("CONTENT_LENGTH");
  char *end = nullptr;
  // strtoll reports overflow through errno, so it is cleared first; *end catches trailing text as
  // in "12x".
  errno = 0;
  long long length = strtoll(lengthText.c_str(), &end, 10);
  if (lengthText.empty() || *end || errno || length < 0) {
    *why = "The request does not say how long its body is.";
    return lengthText.empty() ? 411 : 400;
  }
  if (length > WEB_BODY_LIMIT) {
    *why = "The request is larger than " + std::to_string(WEB_BODY_LIMIT / (1024 * 1024)) +
           " MB and was not read.";
    return 413;
  }
  std::string data(static_cast<size_t>(length), '\0');
  size_t got = length ? fread(&data[0], 1, data.size(), body) : 0;
  if (got != data.size()) {
    *why = "The request body ended early.";
    return 400;
  }
  std::string type = env("CONTENT_TYPE");
  // Only the first 33 characters, the length of the type name, are compared, so a parameter such
  // as a charset may follow. An empty body without a type counts as an empty form.
  if (strncasecmp(type.c_str(), "application/x-www-form-urlencoded", 33) == 0 ||
      (type.empty() && data.empty())) {
    if (!webParseUrlEncoded(data, &req->form)) {
      *why = "The form holds a malformed field.";
      return 400;
    }
    return 0;
  }
  if (strncasecmp(type.c_str(), "multipart/form-data", 19) == 0) {
    if (!webParseMultipart(type, data, &req->form, &req->uploads)) {
      *why = "The uploaded form is malformed.";
      return 400;
    }
    return 0;
  }
  *why = "The request body is of a type this program does not take.";
  return 415;
}
