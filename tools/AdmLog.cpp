// The revision history as records (see AdmLog.h).
#include "AdmLog.h"

#include <cstdio>

namespace {

// Turns the text of rlog into the head revision and one record per revision. The text is cut into
// lines, and admParseLog() walks them with one index that only moves forward: first the header up
// to a line of 28 dashes, then one block per revision. Each block's date line is picked apart by
// field() and isoDate(). Records are appended to the caller's vector, which is not emptied first.
std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    lines.push_back(text.substr(at, eol - at));
    at = eol + 1;
  }
  return lines;
}

// "2026/12/25 05:24:09" or "2026-12-25 05:24:09+00" as ISO 8601 UTC.
std::string isoDate(const std::string &d) {
  int y, mo, da, h, mi, s;
  char a, b;
  // All eight conversions must succeed and both separators must agree, else the text is returned
  // as it came. Whatever follows the seconds, such as "+00", is not read.
  if (sscanf(d.c_str(), "%d%c%d%c%d %d:%d:%d", &y, &a, &mo, &b, &da, &h, &mi, &s) == 8 &&
      (a == '/' || a == '-') && a == b) {
    char buf[32];
    snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", y, mo, da, h, mi, s);
    return buf;
  }
  return d;
}

// The value of `name: value;` in a line of fields separated by ";".
std::string field(const std::string &line, const std::string &name) {
  // The search includes ": ", so the value starts name.size() + 2 further on: "author" in "date:
  // x;  author: kim;" gives "kim". A last field without ";" runs to the end of the line.
  size_t p = line.find(name + ": ");
  if (p == std::string::npos) return "";
  p += name.size() + 2;
  size_t end = line.find(';', p);
  return line.substr(p, end == std::string::npos ? std::string::npos : end - p);
}

}  // namespace

std::string admParseLog(const std::string &text, std::vector<AdmRevision> *revisions) {
  const std::string separator(28, '-'), end(77, '=');
  std::vector<std::string> lines = linesOf(text);
  std::string head;
  size_t i = 0;
  for (; i < lines.size(); i++) {
    if (lines[i].compare(0, 6, "head: ") == 0) head = lines[i].substr(6);
    // Without a separator the index reaches the end, the loop below is skipped and only the head
    // is returned.
    if (lines[i] == separator) break;
  }
  while (i < lines.size() && lines[i] == separator) {
    i++;
    if (i >= lines.size() || lines[i].compare(0, 9, "revision ") != 0) break;
    AdmRevision r;
    r.revision = lines[i].substr(9);
    size_t tab = r.revision.find_first_of(" \t");
    if (tab != std::string::npos) r.revision.erase(tab);  // "locked by: ..." follows
    i++;
    if (i < lines.size() && lines[i].compare(0, 6, "date: ") == 0) {
      r.date = isoDate(field(lines[i], "date"));
      r.user = field(lines[i], "author");
      i++;
    }
    // The branches line is optional; passing over it here keeps it out of the message.
    if (i < lines.size() && lines[i].compare(0, 9, "branches:") == 0) i++;
    // Stopping at the line of 77 "=" also ends the outer loop, since that line is not a separator.
    for (; i < lines.size() && lines[i] != separator && lines[i] != end; i++)
      r.message += (r.message.empty() ? "" : "\n") + lines[i];
    revisions->push_back(r);
  }
  return head;
}
