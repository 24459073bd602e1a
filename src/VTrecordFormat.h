// The record format of the site database, in one place: building the
// document, state and link records, finding their fields and reading the
// parts of a value (the digits of a state, the entries of a link list).
// Every reader and writer of records in the library goes through here.
//
// Persistent format (stored in every site; it must not change).  A record
// is a sequence of field lines, "f" + field number + ":" + value + "\n"
// (the tag is made with "f%d:"), stored without a terminating NUL.  A value
// runs to the end of its line and holds no newline: whoever takes a value
// from a document or a user makes it one line first (VTrecOneLine).  A
// field is found by its first tag at the start of a line.  The hundreds
// digit of a field number names the store: field / 100 - 1 (1xx document
// store, 2xx state store, 3xx link store).  Layouts, in
// the order the fields are written (field numbers in VTrecord.h):
//   document record  "f000:\n" "f110:" path "\n" "f150:" media type "\n"
//                    "f130:" size "\n" [ "f120:" title "\n" ]
//                    [ "f160:" author "\n" ]
//   state record     "f210:" links digit, lock digit "\n" "f220:" time "\n"
//                    "f230:" holder "\n"  (the record the links check makes
//                    for a document without one lacks field 230); after
//                    a lock was broken, "f240:" the note of who broke it,
//                    when and why "\n" follows (until the next lock)
//   link record      "f310:" [ ";" path ";" ... ] "\n"
//                    [ "f320:;" url ";" ... "\n" ]  (no record without links)
//                    and, on sites with modern link scanning only,
//                    [ "f340:;" anchor ";" ... "\n" ] [ "f350:;" path "#" fragment ";" ... "\n" ]
//                    (a document with anchors but no links has "f310:\n" first)
// The "f000:" line opens every document record, so that document records
// written one after another (the tree listing) can be told apart.  The
// links digit of a state record is the character at position 5 and its
// lock digit the one at position 6: a state record always begins with field
// 210, and those digits are read and rewritten in place.
//
// Private to the library; no state.
#ifndef VT_RECORD_FORMAT_H
#define VT_RECORD_FORMAT_H

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "VTrecord.h"

// The line that opens every document record.
extern const char VTrecStartLine[];  // "f000:\n"

// The store index of field `field`: field / 100 - 1, or -1 when that names
// no store (0, 1 or 2).
int VTrecStoreOf(int field);

// The tag of field `field`: "f%d:" ("f110:").
std::string VTrecTag(int field);

// Appends the field line tag + `value` + "\n" to `record`.  `value` is
// written as it is: it must hold no newline.
void VTrecAppend(std::string *record, int field, std::string_view value);

// `text` with every line feed and carriage return turned into a blank, so
// that it fits on one field line: a line break inside a value would end the
// field early and start a field of its own.
std::string VTrecOneLine(std::string_view text);

// The first occurrence of `tag` in `record` (may be null) at the start of a
// line (the record's start or just after a newline), or null.  A tag inside
// a value (a title or a link that holds "f160:", say) is not a field:
// matching only at line starts keeps a document from forging the fields of
// its own record.
const char *VTrecFindTag(const char *record, const std::string &tag);

// The value of the first field `field` of `record` (may be null): true and
// the characters up to the next newline or the end in *value; false (and
// *value untouched) when the record lacks the field.
bool VTrecField(const char *record, int field, std::string *value);

// ---- Document records ----

// The values of a document record.  An empty title or author is left out.
struct VTrecDoc {
  std::string_view path;
  std::string_view mimeType;
  long size = 0;
  std::string_view title;
  std::string_view author;
};

// The document record of `doc`.
std::string VTrecDocument(const VTrecDoc &doc);

// ---- State records ----

// Positions of the two digits in a state record, and the length below
// which a state record has no digits and counts as missing.
const size_t VTrecLinksDigitAt = 5;
const size_t VTrecLockDigitAt = 6;
const size_t VTrecMinState = 6;

// The state record with links digit `linksOk` (1 or 0), lock digit
// `locked`, time text `when` and lock holder `holder` (one line; empty when
// nobody holds a lock).
std::string VTrecState(int linksOk, int locked, std::string_view when, std::string_view holder);

// The same record without field 230: the one the links check makes for a
// document that has no state record.
std::string VTrecStateNoHolder(int linksOk, int locked, std::string_view when);

// True when `record` is long enough to hold the two digits.
inline bool VTrecHasDigits(const std::string &record) { return record.size() >= VTrecMinState; }

// Sets the links digit of a state record that has its digits.
inline void VTrecSetLinksDigit(std::string *record, int linksOk) {
  (*record)[VTrecLinksDigitAt] = linksOk ? '1' : '0';
}

// The links digit of a state record that has its digits: false only for
// the character 0.
inline bool VTrecLinksOk(const std::string &record) { return record[VTrecLinksDigitAt] != '0'; }

// Whether the value of field 210 (may be null) says locked: its second
// character is 1.
inline bool VTrecFlagsLocked(const char *flags) {
  return flags != nullptr && std::strlen(flags) >= 2 && flags[1] == '1';
}

// ---- Link records and lists ----

// Appends `entry` and ";" to a list being built for VTrecLinks.
inline void VTrecListAdd(std::string *list, std::string_view entry) {
  list->append(entry.data(), entry.size());
  list->push_back(';');
}

// The text that a ";"-list holding `entry` contains: ";" + entry + ";".
inline std::string VTrecListNeedle(std::string_view entry) {
  std::string s(1, ';');
  VTrecListAdd(&s, entry);
  return s;
}

// The link record of the local and external lists (each entry followed by
// ";", as VTrecListAdd builds them): field 310 when there is any link
// (empty when there are only external ones), then field 320 when there are
// external links.  Empty when there are none: such a document has no link
// record.
std::string VTrecLinks(const std::string &local, const std::string &external);

// Calls f(entry) for every non-empty entry of the ";"-list `value`, in
// order.
template <class F>
void VTrecForEachEntry(std::string_view value, F f) {
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    if (end > start) f(value.substr(start, end - start));
    start = end + 1;
  }
}

// The targets that the links check of a state looks up, from `text`: a
// value of field 310, or a link record's text from just after that tag on.
// Calls f(target) for each piece between ";" of 2 characters or more, in
// order, until a piece that begins with a newline (the end of the field in
// a whole record) or until f returns false.
template <class F>
void VTrecForEachTarget(const std::string &text, F f) {
  for (size_t pos = 0; pos <= text.size();) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(pos, end - pos);
    pos = end + 1;
    if (piece.size() < 2) continue;
    if (piece[0] == '\n') return;
    if (!f(piece)) return;
  }
}

// VTrecForEachTarget() over the local links of the link record `record`:
// the text after its tag of field 310.  Returns false, calling f for
// nothing, when the record has no such field or the field is empty.
template <class F>
bool VTrecForEachLocalTarget(const char *record, F f) {
  static const std::string tag = VTrecTag(VT_F_LOCALLINKS);
  const char *at = VTrecFindTag(record, tag);
  if (at == nullptr) return false;
  at += tag.size();
  if (*at == '\0' || *at == '\n') return false;
  VTrecForEachTarget(std::string(at), f);
  return true;
}

// Calls f(p, n, local) for every link of the link record `record`, in
// order: local is true for the entries of field 310, false for those of
// field 320.  Entries are the pieces between ";" and newlines; the tags
// themselves switch between the two lists, and the entries of the other
// fields of a link record (anchors, fragment links) are passed over.
template <class F>
void VTrecForEachLink(const char *record, F f) {
  static const char kLocal[] = "f310:";
  static const char kExternal[] = "f320:";
  const size_t tagLen = sizeof kLocal - 1;
  bool local = true, skip = false;
  bool lineStart = true;
  for (const char *p = record; *p != '\0';) {
    size_t n = std::strcspn(p, ";\n");
    if (n == 0) {
      lineStart = *p == '\n';
      ++p;
      continue;
    }
    if (n == tagLen && std::memcmp(p, kLocal, n) == 0) {
      local = true;
      skip = false;
    } else if (n == tagLen && std::memcmp(p, kExternal, n) == 0) {
      local = false;
      skip = false;
    } else if (lineStart && n == tagLen && p[0] == 'f' && p[4] == ':') {
      skip = true;
    } else if (!skip) {
      f(p, n, local);
    }
    lineStart = false;
    p += n;
  }
}

#endif
