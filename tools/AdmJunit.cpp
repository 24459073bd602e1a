// JUnit XML for CI systems (see AdmJunit.h).
#include "AdmJunit.h"

#include "AdmJson.h"

// Writes check results as XML in two passes over the cases: the first counts failures, because the
// opening tags carry the totals, and the second prints each case. Every text passes through the
// escaper, which takes one character at a time and borrows the UTF-8 test of the JSON writer.
std::string admXmlEscape(const std::string &text) {
  std::string out;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(text.data());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = s[i];
    char buf[8];
    switch (c) {
      case '&':
        out += "&amp;";
        i++;
        continue;
      case '<':
        out += "&lt;";
        i++;
        continue;
      case '>':
        out += "&gt;";
        i++;
        continue;
      case '"':
        out += "&quot;";
        i++;
        continue;
      case '\'':
        out += "&apos;";
        i++;
        continue;
      default: break;
    }
    // Control characters must be caught here, since utf8Length gives 1 for any ASCII byte. Tab and
    // newline pass through; a carriage return becomes \x0D and a stray E9 becomes \xE9.
    size_t n = c == '\t' || c == '\n'  ? 1
               : c < 0x20 || c == 0x7f ? 0
                                       : AdmJson::utf8Length(s, i, text.size());
    if (n == 0) {
      snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
      i++;
      continue;
    }
    out.append(text, i, n);
    i += n;
  }
  return out;
}

void admWriteJunit(FILE *fp, const std::string &suite, const std::vector<AdmJunitCase> &cases) {
  size_t failures = 0;
  for (const AdmJunitCase &c : cases) failures += c.failed;
  fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", fp);
  fprintf(fp, "<testsuites name=\"%s\" tests=\"%zu\" failures=\"%zu\">\n",
          admXmlEscape(suite).c_str(), cases.size(), failures);
  fprintf(fp,
          "  <testsuite name=\"%s\" tests=\"%zu\" failures=\"%zu\" errors=\"0\" skipped=\"0\">\n",
          admXmlEscape(suite).c_str(), cases.size(), failures);
  for (const AdmJunitCase &c : cases) {
    // The start tag is left open: a passed case ends it with "/>", a failed one with ">" and a
    // failure element inside.
    fprintf(fp, "    <testcase classname=\"%s\" name=\"%s\"", admXmlEscape(c.className).c_str(),
            admXmlEscape(c.name).c_str());
    if (!c.failed) {
      fputs("/>\n", fp);
      continue;
    }
    fprintf(fp, ">\n      <failure type=\"%s\" message=\"%s\">%s</failure>\n    </testcase>\n",
            admXmlEscape(c.type).c_str(), admXmlEscape(c.message).c_str(),
            admXmlEscape(c.message).c_str());
  }
  fputs("  </testsuite>\n</testsuites>\n", fp);
}
