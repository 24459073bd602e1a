// The site's server name (the ServerName and SiteServerName settings) taken
// apart: an optional scheme ("http://" or "https://"), a host, an optional
// port.  Shared by the configuration, URL resolution and the site's
// address in listings.  Private to the library; no state.
#ifndef VT_SERVER_NAME_H
#define VT_SERVER_NAME_H

#include <string>
#include <string_view>

struct VTserverParts {
  std::string scheme;  // "http" or "https"; empty when the name has none
  std::string host;    // lower case
  std::string port;    // digits, or empty
  std::string path;    // a path after the host ("/~joe"), or empty
};

// Splits `name` into its parts.  False when it is not a server name: an
// empty host, a scheme other than http and https, a character that no host
// name holds, a port that is not digits.  A path is split off, not judged:
// VTserverNameValid() refuses it.
bool VTsplitServerName(std::string_view name, VTserverParts *parts);

// True when `name` may be stored as a server name: empty, or a host name
// with an optional http/https scheme and an optional port, and nothing
// else (no path, no query, no blank or control character).
bool VTserverNameValid(std::string_view name);

// The site's address as listings show it: the scheme ("http" when the name
// has none), "://" and the rest of the name up to its first "/".
std::string VTsiteAddress(std::string_view serverName);

// `name` with "http://" in front unless it has a scheme of its own.
std::string VTwithScheme(std::string_view name);

// The part of `name` after its scheme ("www.example.com/~joe" for
// "https://www.example.com/~joe").
std::string_view VTwithoutScheme(std::string_view name);

#endif
