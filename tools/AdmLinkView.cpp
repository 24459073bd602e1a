// Reading the link view (see AdmLinkView.h).
#include "AdmLinkView.h"

#include <cstdlib>
#include <cstring>

// Splits a line into its six fields.  The address may hold blanks (file
// names do), so the depth is taken from the front and the last four fields
// from the back.
static bool splitLine(std::string_view line, std::string_view f[6]) {
  size_t a = line.find(' ');
  if (a == std::string_view::npos) return false;
  f[0] = line.substr(0, a);
  size_t end = line.size();
  for (int k = 5; k >= 2; k--) {
    size_t b = end;
    while (b > a + 1 && line[b - 1] != ' ') b--;
    if (b <= a + 1) return false;
    f[k] = line.substr(b, end - b);
    end = b - 1;
  }
  f[1] = line.substr(a + 1, end - a - 1);
  return true;
}

static std::string_view nextLine(const char **p) {
  const char *s = *p;
  const char *e = strchr(s, '\n');
  if (!e) e = s + strlen(s);
  *p = *e ? e + 1 : e;
  return std::string_view(s, e - s);
}

static int depthOf(std::string_view f) {
  int d = 0;
  bool neg = !f.empty() && f[0] == '-';
  for (size_t i = neg ? 1 : 0; i < f.size() && f[i] >= '0' && f[i] <= '9'; i++)
    d = d < 100000000 ? d * 10 + (f[i] - '0') : d;
  return neg ? -d : d;
}

bool AdmLinkViewReader::open(const char *text) {
  if (!text) return false;
  const char *p = text;
  std::string_view line = nextLine(&p);
  std::string_view f[6];
  if (!splitLine(line, f) || f[0] != "-1") return false;
  header_ = line;
  site_.assign(f[1].data(), f[1].size());
  if (!site_.empty() && site_.back() == '/') site_.pop_back();
  p_ = p;
  orphans_ = false;
  return true;
}

bool AdmLinkViewReader::next(AdmLinkNode *n) {
  std::string_view f[6];
  while (p_ && *p_) {
    std::string_view line = nextLine(&p_);
    if (!splitLine(line, f)) continue;
    n->depth = depthOf(f[0]);
    if (n->depth < 0) n->depth = 0;
    n->address = f[1];
    n->cls = f[3];
    n->kind = f[4];
    n->line = line;
    size_t s = site_.size();
    n->local = n->kind != "external" && n->address.size() > s &&
               n->address.compare(0, s, site_) == 0 && n->address[s] == '/';
    n->path = n->local ? n->address.substr(s) : n->address;
    if (n->kind == "orphan") orphans_ = true;
    n->orphanSection = orphans_;
    return true;
  }
  return false;
}
