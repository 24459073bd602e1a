// A document's revision history as records, read from the RCS log the
// library gives (by vtadmin's reader, AdmLog.h), and the site user of each
// revision.
//
// RCS records the login of the process as every revision's author; the
// site user on whose behalf a page saved a revision is kept as the last
// line of its log message, "Site user: NAME" (webCheckInMessage).  Stored
// in the RCS files of the site: the form must not change.
#ifndef VTWEB_WEBHISTORY_H
#define VTWEB_WEBHISTORY_H

#include <string>
#include <vector>

struct WebRevision {
  std::string rev;      // "1.3"
  std::string date;     // ISO 8601 UTC, "2024-05-01T10:00:00Z"
  std::string user;     // the site user, or RCS's author
  std::string message;  // without the site-user line
};

// The revisions in an rlog text, newest first.
std::vector<WebRevision> webParseLog(const std::string &rlog);

// The log message for a check-in by `user`: `message` (a default when
// empty) and the site-user line.
std::string webCheckInMessage(const std::string &message, const std::string &user);

// Whether `rev` looks like an RCS revision number ("1.2", "1.2.1.1").
bool webIsRevision(const std::string &rev);

#endif
