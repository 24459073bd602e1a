// JUnit XML for CI systems (vtadmin check --format junit).
//
// One <testsuite> holding one <testcase> per case; a failed case carries a
// <failure> whose type is the kind of finding and whose message is the
// finding's line as the text report prints it.  CI systems (GitLab,
// Jenkins, GitHub actions' reporters) show each failed case on its own.
// Texts are escaped for XML; bytes that are not UTF-8 and control
// characters, which XML cannot carry, are written as "\xNN".
#ifndef VTADMIN_ADMJUNIT_H
#define VTADMIN_ADMJUNIT_H

#include <cstdio>
#include <string>
#include <vector>

struct AdmJunitCase {
  std::string className;  // the document
  std::string name;       // what was checked
  bool failed;
  std::string type;     // failure type ("missing document")
  std::string message;  // failure message
};

// Writes the document for `suite` with `cases` to `fp`.
void admWriteJunit(FILE *fp, const std::string &suite, const std::vector<AdmJunitCase> &cases);

// `text` escaped for an XML attribute or element.
std::string admXmlEscape(const std::string &text);

#endif
