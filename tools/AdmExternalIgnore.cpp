// The ignore list of the external link check (see AdmExternalIgnore.h).
#include "AdmExternalIgnore.h"

#include <cerrno>
#include <cstring>
#include <fnmatch.h>
#include <fstream>
#include <memory>
#include <regex.h>
#include <vector>

namespace {

struct Pattern {
  std::string text;
  bool isRegex = false;
  std::shared_ptr<regex_t> re;  // shared: the test is copied around
};

bool looksLikeRegex(const std::string &p) {
  return p.find_first_of("^$()+|\\{") != std::string::npos;
}

}  // namespace

bool admExternalIgnore(const std::string &siteDir,
                       std::function<bool(const std::string &)> *ignored, std::string *error) {
  *ignored = nullptr;
  const std::string file = siteDir + "/.vantora/ignore";
  std::ifstream in(file);
  if (!in) {
    if (errno == ENOENT) return true;
    *error = file + ": cannot be read: " + strerror(errno);
    return false;
  }
  std::vector<Pattern> patterns;
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos || line[b] == '#') continue;
    size_t e = line.find_last_not_of(" \t\r");
    Pattern p;
    p.text = line.substr(b, e - b + 1);
    p.isRegex = looksLikeRegex(p.text);
    if (p.isRegex) {
      std::unique_ptr<regex_t> re(new regex_t);
      if (regcomp(re.get(), p.text.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
        *error =
            file + ":" + std::to_string(number) + ": not a valid regular expression: " + p.text;
        return false;
      }
      p.re = std::shared_ptr<regex_t>(re.release(), [](regex_t *r) {
        regfree(r);
        delete r;
      });
    }
    patterns.push_back(std::move(p));
  }
  if (patterns.empty()) return true;
  *ignored = [patterns](const std::string &url) {
    for (const Pattern &p : patterns) {
      if (p.isRegex ? regexec(p.re.get(), url.c_str(), 0, nullptr, 0) == 0
                    : fnmatch(p.text.c_str(), url.c_str(), 0) == 0)
        return true;
    }
    return false;
  };
  return true;
}
