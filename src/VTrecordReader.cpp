// The public reader of record texts (VTrecord.h) and the names of the
// fields.
#include "VTrecord.h"

#include "VTrecordFormat.h"

namespace {

// Field number and value of a line "fNNN:value"; false for another line.
bool fieldLine(std::string_view line, int *field, std::string_view *value) {
  // The length test comes first so that the indexes below stay in range. A line of exactly five
  // characters, such as "f000:", is a field with an empty value.
  if (line.size() < 5 || line[0] != 'f' || line[4] != ':') return false;
  for (int i = 1; i <= 3; i++)
    if (line[i] < '0' || line[i] > '9') return false;
  *field = (line[1] - '0') * 100 + (line[2] - '0') * 10 + (line[3] - '0');
  *value = line.substr(5);
  return true;
}

// Searched in both directions. Names must be in lower case, because VTrecordFieldNumber() lowers
// its argument before comparing.
const struct {
  const char *name;
  int number;
} kFieldNames[] = {
    {"path", VT_F_DOCPATH},           {"title", VT_F_TITLE},           {"size", VT_F_SIZE},
    {"type", VT_F_MIMETYPE},          {"author", VT_F_AUTHOR},         {"state", VT_F_STATEFLAGS},
    {"time", VT_F_STATETIME},         {"lockuser", VT_F_LOCKUSER},     {"links", VT_F_LOCALLINKS},
    {"external", VT_F_EXTERNALLINKS}, {"linkedfrom", VT_F_LINKEDFROM},
};

}  // namespace

// Lines that are not fields are skipped. The value is a view into the record's text, not a copy,
// so it is usable only while that text exists.
bool VTrecordReader::next() {
  while (!rest_.empty()) {
    size_t e = rest_.find('\n');
    std::string_view line = rest_.substr(0, e);
    // Without a final newline the rest is the last line; substr(e + 1) would wrap round to 0 and
    // read it again forever.
    rest_ = e == std::string_view::npos ? std::string_view() : rest_.substr(e + 1);
    if (fieldLine(line, &field_, &value_)) return true;
  }
  field_ = -1;
  value_ = std::string_view();
  return false;
}

bool VTrecordFind(const char *record, int field, std::string *value) {
  VTrecordReader r(record);
  while (r.next()) {
    if (r.field() == field) {
      value->assign(r.value());
      return true;
    }
  }
  return false;
}

std::vector<std::string> VTrecordSplitList(std::string_view value) {
  std::vector<std::string> out;
  VTrecForEachEntry(value, [&](std::string_view e) { out.emplace_back(e); });
  return out;
}

int VTrecordFieldNumber(std::string_view name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const auto &f : kFieldNames)
    if (lower == f.name) return f.number;
  // A second spelling for input only: VTrecordFieldName() gives "type" for this field.
  if (lower == "mimetype") return VT_F_MIMETYPE;
  // At most three characters, so the number stays within 999 and cannot overflow. It need not
  // belong to a known field: "7" gives 7.
  if (lower.empty() || lower.size() > 3) return -1;
  int n = 0;
  for (char c : lower) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

const char *VTrecordFieldName(int field) {
  for (const auto &f : kFieldNames)
    if (f.number == field) return f.name;
  return nullptr;
}
