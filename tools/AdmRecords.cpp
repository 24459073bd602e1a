// Reading the library's listings (see AdmRecords.h).
#include "AdmRecords.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

std::vector<std::string> admSplitLines(const char *text) {
  std::vector<std::string> lines;
  if (!text) return lines;
  const char *p = text;
  while (*p) {
    const char *e = strchr(p, '\n');
    size_t n = e ? static_cast<size_t>(e - p) : strlen(p);
    if (n) lines.emplace_back(p, n);
    if (!e) break;
    p = e + 1;
  }
  return lines;
}

std::vector<std::string> admSplitList(const std::string &value) { return VTrecordSplitList(value); }

std::string admLinkedFromList(const std::string &value) {
  VTrecordReader r(value);
  return r.next() && r.field() == VT_F_LINKEDFROM ? std::string(r.value()) : value;
}

// Calls fn(field, value, valueLen) for every field line of `text` (may be
// null), in order; other lines are passed over.
template <class Fn>
static void forEachField(const char *text, Fn fn) {
  VTrecordReader r(text);
  while (r.next()) fn(r.field(), r.value().data(), r.value().size());
}

static void applyState(AdmDoc *d, int field, const std::string &v) {
  switch (field) {
    case ADM_F_STATE:
      if (!d->hasState) {
        d->hasState = true;
        d->linksOk = v.size() < 1 || v[0] != '0';
        d->locked = v.size() >= 2 && v[1] == '1';
      }
      break;
    case ADM_F_TIME: d->time = atoll(v.c_str()); break;
    case ADM_F_LOCKUSER: d->lockUser = v; break;
    default: break;
  }
}

// Walks the lines of `text`; a line with field `opener` starts a new
// document.  The first occurrence of a field in a document counts.
static std::vector<AdmDoc> parse(const char *text, int opener) {
  std::vector<AdmDoc> docs;
  std::vector<int> seen;
  forEachField(text, [&](int field, const char *value, size_t vlen) {
    std::string v(value, vlen);
    if (field == opener) {
      docs.emplace_back();
      seen.clear();
    }
    if (docs.empty() || std::find(seen.begin(), seen.end(), field) != seen.end()) return;
    seen.push_back(field);
    AdmDoc &d = docs.back();
    switch (field) {
      case ADM_F_PATH: d.path = v; break;
      case ADM_F_TYPE: d.type = v; break;
      case ADM_F_SIZE: d.size = atoll(v.c_str()); break;
      case ADM_F_TITLE:
        d.hasTitle = true;
        d.title = v;
        break;
      case ADM_F_AUTHOR:
        d.hasAuthor = true;
        d.author = v;
        break;
      default: applyState(&d, field, v); break;
    }
  });
  return docs;
}

std::vector<AdmDoc> admParseTree(const char *text) { return parse(text, 0); }

AdmStamp admStampOf(const char *path, const char *doc, const char *state) {
  AdmStamp s;
  s.path = path;
  bool haveSize = false, haveTime = false;
  forEachField(doc, [&](int field, const char *value, size_t vlen) {
    if (field == ADM_F_SIZE && !haveSize) {
      s.size = strtoll(std::string(value, vlen).c_str(), nullptr, 10);
      haveSize = true;
    }
  });
  forEachField(state, [&](int field, const char *value, size_t vlen) {
    if (field == ADM_F_TIME && !haveTime) {
      s.time = strtoll(std::string(value, vlen).c_str(), nullptr, 10);
      haveTime = true;
    } else if (field == ADM_F_STATE) {
      s.hasState = true;
    }
  });
  return s;
}

std::vector<AdmStamp> admParseStamps(const char *text) {
  std::vector<AdmStamp> out;
  bool haveSize = false, haveTime = false, havePath = false;
  forEachField(text, [&](int field, const char *value, size_t vlen) {
    if (field == 0) {
      out.emplace_back();
      haveSize = haveTime = havePath = false;
    } else if (!out.empty()) {
      AdmStamp &s = out.back();
      if (field == ADM_F_PATH && !havePath) {
        s.path.assign(value, vlen);
        havePath = true;
      } else if (field == ADM_F_SIZE && !haveSize) {
        s.size = strtoll(std::string(value, vlen).c_str(), nullptr, 10);
        haveSize = true;
      } else if (field == ADM_F_TIME && !haveTime) {
        s.time = strtoll(std::string(value, vlen).c_str(), nullptr, 10);
        haveTime = true;
      } else if (field == ADM_F_STATE) {
        s.hasState = true;
      }
    }
  });
  std::sort(out.begin(), out.end(),
            [](const AdmStamp &a, const AdmStamp &b) { return admPathLess(a.path, b.path); });
  return out;
}
std::vector<AdmDoc> admParseState(const char *text) { return parse(text, ADM_F_PATH); }

bool admPathLess(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t n = std::min(a.size(), b.size());
  // Paths of one site share long folder prefixes, and a million of them
  // are sorted at a time: the common prefix is skipped eight bytes at a
  // step.
  while (i + 8 <= n) {
    uint64_t x, y;
    memcpy(&x, a.data() + i, 8);
    memcpy(&y, b.data() + i, 8);
    if (x != y) break;
    i += 8;
  }
  while (i < n && a[i] == b[i]) i++;
  if (i == n) return a.size() < b.size();
  // At the first difference, the one whose current name ends first (at a
  // "/") sorts first: it belongs to a shorter name or to a folder's
  // contents listed before its later siblings.
  char ca = a[i] == '/' ? '\0' : a[i];
  char cb = b[i] == '/' ? '\0' : b[i];
  return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
}

void admSortPaths(std::vector<std::string> *paths) {
  std::sort(paths->begin(), paths->end(), admPathLess);
}

void admSortDocs(std::vector<AdmDoc> *docs) {
  std::stable_sort(docs->begin(), docs->end(),
                   [](const AdmDoc &x, const AdmDoc &y) { return admPathLess(x.path, y.path); });
}

int admFieldNumber(const std::string &name) { return VTrecordFieldNumber(name); }

const char *admFieldName(int number) { return VTrecordFieldName(number); }

std::string admFormatTime(long long seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  char buf[64];
  if (!gmtime_r(&t, &tm)) return std::to_string(seconds);
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}
