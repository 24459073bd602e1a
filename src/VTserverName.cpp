// Server names of the site taken apart (VTserverName.h).
#include "VTserverName.h"

namespace {

inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Takes a character already put through lower(): a capital is refused here, and so are brackets,
// "@" and blanks.
bool hostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string_view VTwithoutScheme(std::string_view name) {
  size_t s = name.find("://");
  if (s == std::string_view::npos) return name;
  return name.substr(s + 3);
}

bool VTsplitServerName(std::string_view name, VTserverParts *parts) {
  *parts = VTserverParts();
  size_t s = name.find("://");
  if (s != std::string_view::npos) {
    std::string scheme;
    for (char c : name.substr(0, s)) scheme += lower(c);
    if (scheme != "http" && scheme != "https") return false;
    parts->scheme = scheme;
    name = name.substr(s + 3);
  }
  // The path is cut off before the colon is looked for, so a colon inside the path is not taken
  // for a port. Without a slash, substr(0, npos) keeps the whole name.
  size_t slash = name.find('/');
  std::string_view hostPort = name.substr(0, slash);
  if (slash != std::string_view::npos) parts->path = std::string(name.substr(slash));
  // A second colon falls into the port text, where the digit check refuses it.
  size_t colon = hostPort.find(':');
  for (char c : hostPort.substr(0, colon)) {
    char l = lower(c);
    if (!hostChar(l)) return false;
    parts->host += l;
  }
  if (parts->host.empty()) return false;
  if (colon != std::string_view::npos) {
    std::string_view port = hostPort.substr(colon + 1);
    // "host:" with nothing after the colon is refused.
    if (port.empty()) return false;
    for (char c : port)
      if (c < '0' || c > '9') return false;
    parts->port = std::string(port);
  }
  return true;
}

bool VTserverNameValid(std::string_view name) {
  if (name.empty()) return true;
  VTserverParts p;
  // Even a lone trailing slash counts as a path, so "example.com/" is not valid.
  return VTsplitServerName(name, &p) && p.path.empty();
}

std::string VTwithScheme(std::string_view name) {
  if (name.find("://") != std::string_view::npos) return std::string(name);
  return "http://" + std::string(name);
}

std::string VTsiteAddress(std::string_view serverName) {
  std::string_view rest = VTwithoutScheme(serverName);
  rest = rest.substr(0, rest.find('/'));
  // The split supplies just the scheme; host and port come from the original text, with their case
  // kept. A name that does not split gets "http".
  VTserverParts p;
  std::string scheme = "http";
  if (VTsplitServerName(serverName, &p) && !p.scheme.empty()) scheme = p.scheme;
  return scheme + "://" + std::string(rest);
}
