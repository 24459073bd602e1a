// The record format of the site database: tags, field lookup and the
// builders of the three records (format in VTrecordFormat.h).
#include "VTrecordFormat.h"

#include <cstdio>

const char VTrecStartLine[] = "f000:\n";

int VTrecStoreOf(int field) {
  // Integer division drops the last two digits: 230 gives 1, 99 gives -1, and 400 gives 3, which
  // the range check also turns into -1.
  int which = field / 100 - 1;
  return (which >= 0 && which <= 2) ? which : -1;
}

std::string VTrecTag(int field) {
  // Room for "f", the longest int with its sign, ":" and the NUL, so the tag is never cut.
  char tag[32];
  std::snprintf(tag, sizeof tag, "f%d:", field);
  return tag;
}

void VTrecAppend(std::string *record, int field, std::string_view value) {
  record->append(VTrecTag(field));
  record->append(value.data(), value.size());
  record->push_back('\n');
}

std::string VTrecOneLine(std::string_view text) {
  std::string s(text);
  for (char &c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

const char *VTrecFindTag(const char *record, const std::string &tag) {
  if (record == nullptr || tag.empty()) return nullptr;
  for (const char *at = std::strstr(record, tag.c_str()); at != nullptr;
       at = std::strstr(at + 1, tag.c_str())) {
    // The first test also guards the second: at[-1] is read only when a character precedes the
    // match.
    if (at == record || at[-1] == '\n') return at;
  }
  return nullptr;
}

bool VTrecField(const char *record, int field, std::string *value) {
  std::string tag = VTrecTag(field);
  const char *at = VTrecFindTag(record, tag);
  if (at == nullptr) return false;
  at += tag.size();
  // strcspn also stops at the NUL, so a last line without a newline still gives its value.
  value->assign(at, std::strcspn(at, "\n"));
  return true;
}

std::string VTrecDocument(const VTrecDoc &doc) {
  std::string r;
  // The 64 covers six tags with their newlines (36 characters) and the digits of the size.
  r.reserve(64 + doc.path.size() + doc.mimeType.size() + doc.title.size() + doc.author.size());
  r += VTrecStartLine;
  VTrecAppend(&r, VT_F_DOCPATH, doc.path);
  VTrecAppend(&r, VT_F_MIMETYPE, doc.mimeType);
  VTrecAppend(&r, VT_F_SIZE, std::to_string(doc.size));
  if (!doc.title.empty()) VTrecAppend(&r, VT_F_TITLE, doc.title);
  if (!doc.author.empty()) VTrecAppend(&r, VT_F_AUTHOR, doc.author);
  return r;
}

namespace {

std::string digits(int linksOk, int locked) {
  char d[32];
  std::snprintf(d, sizeof d, "%d%d", linksOk, locked);
  return d;
}

}  // namespace

std::string VTrecStateNoHolder(int linksOk, int locked, std::string_view when) {
  std::string r;
  // Must come first: the five characters of "f210:" put the two digits at positions 5 and 6, where
  // they are read and rewritten. Each argument must therefore be a single digit.
  VTrecAppend(&r, VT_F_STATEFLAGS, digits(linksOk, locked));
  VTrecAppend(&r, VT_F_STATETIME, when);
  return r;
}

std::string VTrecState(int linksOk, int locked, std::string_view when, std::string_view holder) {
  std::string r = VTrecStateNoHolder(linksOk, locked, when);
  VTrecAppend(&r, VT_F_LOCKUSER, holder);
  return r;
}

std::string VTrecLinks(const std::string &local, const std::string &external) {
  std::string r;
  // The leading ";" encloses the first entry on both sides like the others, so a search for ";/a;"
  // finds it: "/a;/b;" is stored as "f310:;/a;/b;".
  if (!local.empty() || !external.empty())
    VTrecAppend(&r, VT_F_LOCALLINKS, local.empty() ? std::string() : ";" + local);
  if (!external.empty()) VTrecAppend(&r, VT_F_EXTERNALLINKS, ";" + external);
  return r;
}
