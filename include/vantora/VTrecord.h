// The records of the site database as a client reads them: the field
// numbers, their names, and a reader of the record texts that VTdb hands
// out (VTget, the tree and state listings), so that no client parses the
// format again.
//
// Record text.  A record is a sequence of field lines "fNNN:value", each
// ended by a newline, NNN the three-digit field number; a document record
// opens with an empty "f000:" line, which also separates the documents of a
// tree listing, and a state listing opens each document with its "f110:"
// line.  The first occurrence of a field in a record counts.
//
// Escaping.  There is none: a value is the rest of its line, byte for byte.
// The library never writes a newline into a value (line breaks in titles,
// authors and lock holders are stored as blanks), so a value read here is
// exactly what was stored.  A link list (fields 310, 320, 330) is ";"
// followed by each entry and ";"; an entry holding ";" cannot be told from
// two entries, and the library records none.
//
// No state; nothing is printed.
#ifndef VANTORA_VTRECORD_H
#define VANTORA_VTRECORD_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Record field numbers.  The hundreds digit names the store: 1xx document
// records (vtdb.tr), 2xx state records (vtdb.st), 3xx link records
// (vtdb.lk).
enum VTdbField {
  VT_F_RECORDSTART = 0,      // document record: empty first line
  VT_F_DOCPATH = 110,        // document record: the document's path
  VT_F_TITLE = 120,          // document record: title
  VT_F_SIZE = 130,           // document record: size in bytes
  VT_F_MIMETYPE = 150,       // document record: media type
  VT_F_AUTHOR = 160,         // document record: author or owner
  VT_F_STATERECORD = 201,    // VTget: the whole state record
  VT_F_STATEFLAGS = 210,     // state record: links digit, lock digit
  VT_F_STATETIME = 220,      // state record: time
  VT_F_LOCKUSER = 230,       // state record: lock holder
  VT_F_LOCKBROKEN = 240,     // state record: who broke the last lock, when and why (only then)
  VT_F_LINKRECORD = 301,     // VTget: the whole link record
  VT_F_LOCALLINKS = 310,     // link record: links to documents of the site
  VT_F_EXTERNALLINKS = 320,  // link record: links to other hosts
  VT_F_LINKEDFROM = 330,     // computed: documents whose links name this one
  // Sites that scan links the modern way (LinkScan modern) only:
  VT_F_ANCHORS = 340,       // link record: the document's anchors (ids, names of A elements)
  VT_F_FRAGMENTLINKS = 350  // link record: local links with a fragment, as path "#" fragment
};

// Walks the field lines of a record text or listing, in order; lines that
// are not field lines are passed over.  The reader keeps a pointer into the
// text, which must outlive it and not change meanwhile.
//   VTrecordReader r(text);
//   while (r.next()) ... r.field(), r.value() ...
class VTrecordReader {
 public:
  // Reads `text` (null reads as empty).
  explicit VTrecordReader(const char *text) : VTrecordReader(std::string_view(text ? text : "")) {}
  explicit VTrecordReader(std::string_view text) : rest_(text) {}

  // Moves to the next field line.  Returns false, and stays there, at the
  // end of the text.
  bool next();

  // The field number of the current line (0 for "f000:").
  int field() const { return field_; }

  // The value of the current line, without its newline; a view into the
  // text.
  std::string_view value() const { return value_; }

 private:
  std::string_view rest_;
  int field_ = -1;
  std::string_view value_;
};

// The value of the first field `field` of `record` (may be null): true and
// the value in *value, or false (*value untouched) when the record lacks
// the field.
bool VTrecordFind(const char *record, int field, std::string *value);

// The entries of the ";"-list `value` (";a;b;"), in order, without empty
// ones.
std::vector<std::string> VTrecordSplitList(std::string_view value);

// The field number that `name` names, ignoring letter case: "path",
// "title", "size", "type" (also "mimetype"), "author", "state", "time",
// "lockuser", "links", "external", "linkedfrom", or a number of one to
// three digits.  -1 when it names none.
int VTrecordFieldNumber(std::string_view name);

// The name of field `field` ("title"; "type" for 150), or null for a field
// without a name.  A constant text.
const char *VTrecordFieldName(int field);

#endif
