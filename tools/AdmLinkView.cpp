// Reading the link view (see AdmLinkView.h).
#include "AdmLinkView.h"

#include <cstdlib>
#include <cstring>

// Splits a line into its six fields.  The address may hold blanks (file
// names do), so the depth is taken from the front and the last four fields
// from the back.
static bool splitLine(const char *line, size_t len, std::string f[6]) {
  const char *a = static_cast<const char *>(memchr(line, ' ', len));
  if (!a) return false;
  f[0].assign(line, a - line);
  size_t end = len;
  size_t start = a - line;
  for (int k = 5; k >= 2; k--) {
    size_t b = end;
    while (b > start + 1 && line[b - 1] != ' ') b--;
    if (b <= start + 1) return false;
    f[k].assign(line + b, end - b);
    end = b - 1;
  }
  f[1].assign(line + start + 1, end - start - 1);
  return true;
}

static const char *lineEnd(const char *p) {
  const char *e = strchr(p, '\n');
  return e ? e : p + strlen(p);
}

bool AdmLinkViewReader::open(const char *text) {
  if (!text) return false;
  const char *e = lineEnd(text);
  std::string f[6];
  if (!splitLine(text, e - text, f) || f[0] != "-1") return false;
  header_ = text;
  headerLen_ = e - text;
  site_ = f[1];
  if (!site_.empty() && site_.back() == '/') site_.pop_back();
  p_ = *e ? e + 1 : e;
  orphans_ = false;
  return true;
}

bool AdmLinkViewReader::next(AdmLinkNode *n) {
  static thread_local std::string f[6];
  while (p_ && *p_) {
    const char *line = p_;
    const char *e = lineEnd(line);
    p_ = *e ? e + 1 : e;
    if (!splitLine(line, e - line, f)) continue;
    n->depth = atoi(f[0].c_str());
    if (n->depth < 0) n->depth = 0;
    n->address.swap(f[1]);
    n->cls.swap(f[3]);
    n->kind.swap(f[4]);
    n->line = line;
    n->lineLen = e - line;
    size_t s = site_.size();
    n->local = n->kind != "external" && n->address.size() > s &&
               n->address.compare(0, s, site_) == 0 && n->address[s] == '/';
    if (n->local) n->path.assign(n->address, s, std::string::npos);
    else n->path = n->address;
    if (n->kind == "orphan") orphans_ = true;
    n->orphanSection = orphans_;
    return true;
  }
  return false;
}
