// Ignore lists (see VTignore.h).
//
// Globs go to fnmatch(3) without FNM_PATHNAME, so that "*" crosses folder
// boundaries as people expect of "/_sources/*"; regular expressions to
// regcomp(3) with REG_EXTENDED and REG_NOSUB, since only whether they
// match is asked.
#include "VTignore.h"

#include <fnmatch.h>
#include <regex.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

struct VTignoreList::Pattern {
  bool regex = false;
  std::string glob;     // the glob, anchored: "/x/*" or "*/x/*"
  std::string anyGlob;  // for a glob without "/" in front: the form at the root
  regex_t re;
  Pattern() = default;
  Pattern(const Pattern &) = delete;
  Pattern &operator=(const Pattern &) = delete;
  ~Pattern() {
    if (regex) regfree(&re);
  }
};

VTignoreList::VTignoreList() = default;
VTignoreList::~VTignoreList() = default;
VTignoreList::VTignoreList(VTignoreList &&) noexcept = default;
VTignoreList &VTignoreList::operator=(VTignoreList &&) noexcept = default;

static std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool VTignoreList::add(std::string_view line, std::string *error) {
  std::string_view p = trim(line);
  if (p.empty() || p[0] == '#') return true;
  auto pat = std::make_unique<Pattern>();
  bool prefixed = p.substr(0, 3) == "re:";
  if (prefixed || p.find_first_of("^$()+|\\{") != std::string_view::npos) {
    std::string expr(p.substr(prefixed ? 3 : 0));
    int rc = regcomp(&pat->re, expr.c_str(), REG_EXTENDED | REG_NOSUB);
    if (rc != 0) {
      char buf[256];
      regerror(rc, &pat->re, buf, sizeof buf);
      if (error) *error = "bad regular expression '" + expr + "': " + buf;
      return false;
    }
    pat->regex = true;
  } else {
    std::string g(p);
    if (g.back() == '/') g += '*';
    if (g[0] == '/') {
      pat->glob = g;
    } else {
      pat->glob = "*/" + g;
      pat->anyGlob = g;
    }
  }
  patterns_.push_back(std::move(pat));
  return true;
}

bool VTignoreList::load(const std::string &file, std::string *error) {
  // A control file is read only when it is a regular file, and opening it
  // never waits (a fifo put in its place must not hang a report).
  int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    if (error) *error = file + ": " + strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    if (error) *error = file + ": not a regular file";
    return false;
  }
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      close(fd);
      if (error) *error = file + ": " + strerror(e);
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  size_t start = 0;
  for (size_t n = 1; start < text.size(); n++) {
    size_t eol = text.find('\n', start);
    if (eol == std::string::npos) eol = text.size();
    std::string why;
    if (!add(std::string_view(text).substr(start, eol - start), &why)) {
      if (error) *error = file + ":" + std::to_string(n) + ": " + why;
      return false;
    }
    start = eol + 1;
  }
  return true;
}

bool VTignoreList::matches(std::string_view path) const {
  if (patterns_.empty()) return false;
  std::string p(path);
  for (const auto &pat : patterns_) {
    if (pat->regex) {
      if (regexec(&pat->re, p.c_str(), 0, nullptr, 0) == 0) return true;
      continue;
    }
    if (fnmatch(pat->glob.c_str(), p.c_str(), 0) == 0) return true;
    if (!pat->anyGlob.empty() && fnmatch(pat->anyGlob.c_str(), p.c_str(), 0) == 0) return true;
  }
  return false;
}

bool VTignoreList::empty() const { return patterns_.empty(); }
size_t VTignoreList::size() const { return patterns_.size(); }

std::string VTignoreList::siteFile(const std::string &controlDir) { return controlDir + "/ignore"; }
