// The CGI request: method, signed-in user, page name, query and form
// parameters, and uploaded files.
//
// The web server hands the request over in the environment (REQUEST_METHOD,
// PATH_INFO, QUERY_STRING, REMOTE_USER, CONTENT_TYPE, CONTENT_LENGTH) and
// the body on standard input.  The body's size is checked against the limit
// before a byte of it is read, so an oversized upload costs nothing.
#ifndef VTWEB_WEBREQUEST_H
#define VTWEB_WEBREQUEST_H

#include <cstdio>
#include <map>
#include <string>

// Largest request body taken: an edited document or an uploaded file with
// room to spare.  Larger bodies are refused unread (413).
enum { WEB_BODY_LIMIT = 16 * 1024 * 1024 };

struct WebUpload {
  std::string fileName;  // as the browser sent it (never used as a file name)
  std::string data;
};

struct WebRequest {
  std::string method;      // "GET", "POST", ...
  std::string page;        // PATH_INFO without its leading "/" ("" for the overview)
  std::string user;        // REMOTE_USER; empty when nobody signed in
  std::string scriptName;  // SCRIPT_NAME: the address of the program itself
  std::multimap<std::string, std::string> query;  // from QUERY_STRING
  std::multimap<std::string, std::string> form;   // from a POST body
  std::map<std::string, WebUpload> uploads;       // file fields of a multipart body

  // The first value of parameter `name`: the form's for a POST, else the
  // query's; `fallback` when there is none.
  std::string get(const std::string &name, const std::string &fallback = std::string()) const;
  // Whether the request carries parameter `name` at all.
  bool has(const std::string &name) const;
  bool isPost() const { return method == "POST"; }
};

// Reads the request from the environment and `body` (standard input).
// Returns 0, or the HTTP status to refuse it with (400 for a malformed
// body, 413 for one over WEB_BODY_LIMIT, 415 for a body type we do not
// take), with the reason in `*why`.
int webReadRequest(FILE *body, WebRequest *req, std::string *why);

// Decodes an application/x-www-form-urlencoded text into `*out`.  Returns
// false for a malformed escape ("%zz") or a NUL byte.
bool webParseUrlEncoded(const std::string &text, std::multimap<std::string, std::string> *out);

// Parses a multipart/form-data body with the boundary of `contentType`.
// Text fields go to `*form`, file fields to `*uploads`.  Returns false when
// the body does not follow the format.
bool webParseMultipart(const std::string &contentType, const std::string &body,
                       std::multimap<std::string, std::string> *form,
                       std::map<std::string, WebUpload> *uploads);

#endif
