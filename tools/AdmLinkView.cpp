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

static int depthOf(std::string_view f) {
  int d = 0;
  bool neg = !f.empty() && f[0] == '-';
  for (size_t i = neg ? 1 : 0; i < f.size() && f[i] >= '0' && f[i] <= '9'; i++)
    d = d < 100000000 ? d * 10 + (f[i] - '0') : d;
  return neg ? -d : d;
}

AdmLinkViewReader::~AdmLinkViewReader() {
  if (fp_) fclose(fp_);
  free(buf_);
}

bool AdmLinkViewReader::readLine(std::string_view *line, bool *newline) {
  if (!fp_) return false;
  ssize_t n = getline(&buf_, &cap_, fp_);
  if (n <= 0) return false;
  size_t len = static_cast<size_t>(n);
  // A line ends at its newline; a NUL (never written by the library) ends
  // it too, as it would end a text.
  size_t nul = strnlen(buf_, len);
  *newline = nul == len && buf_[len - 1] == '\n';
  if (nul < len)
    len = nul;
  else if (*newline)
    len--;
  *line = std::string_view(buf_, len);
  return true;
}

bool AdmLinkViewReader::open(FILE *fp) {
  if (fp_) fclose(fp_);
  fp_ = fp;
  orphans_ = false;
  std::string_view line;
  bool newline = false;
  std::string_view f[6];
  if (!readLine(&line, &newline) || !splitLine(line, f) || f[0] != "-1") return false;
  header_.assign(line.data(), line.size());
  if (newline) header_.push_back('\n');
  site_.assign(f[1].data(), f[1].size());
  if (!site_.empty() && site_.back() == '/') site_.pop_back();
  return true;
}

bool AdmLinkViewReader::next(AdmLinkNode *n) {
  std::string_view f[6];
  std::string_view line;
  bool newline;
  while (readLine(&line, &newline)) {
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

void AdmLinkViewReader::copyRest(FILE *out) {
  if (!fp_) return;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp_)) > 0) fwrite(buf, 1, n, out);
}
