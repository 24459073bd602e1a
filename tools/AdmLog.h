// The revision history of a document as records (vtadmin log).
//
// The library hands out the history as the RCS tool rlog prints it; this
// reads the head revision and one record per revision from that text:
// its number, date (as ISO 8601 UTC), the site user who made it (the
// revision's author) and its message.
#ifndef VTADMIN_ADMLOG_H
#define VTADMIN_ADMLOG_H

#include <string>
#include <vector>

struct AdmRevision {
  std::string revision;  // "1.2"
  std::string date;      // "2026-12-25T05:24:09Z", or as printed when it cannot be read
  std::string user;      // the author
  std::string message;   // lines joined by newlines
};

// The head revision ("" when none is named) and the revisions of an rlog
// text, newest first as rlog lists them.
std::string admParseLog(const std::string &text, std::vector<AdmRevision> *revisions);

#endif
