// Messages and exit statuses of vtadmin.
//
// Every diagnostic is one line on standard error beginning "vtadmin: ";
// it names the document (or the site) and says what happened in words.
// The library's status code follows in parentheses only with --verbose or
// --json (admShowCodes), where scripts and bug reports want it.  The exit
// statuses are the tool's contract with scripts.
#ifndef VTADMIN_ADMREPORT_H
#define VTADMIN_ADMREPORT_H

#include <string>

class VT;

// Exit statuses (documented in vtadmin(1); they must not change).
enum AdmExit {
  ADM_EXIT_OK = 0,       // success
  ADM_EXIT_FINDING = 1,  // the command found something: broken links, orphans
  ADM_EXIT_USAGE = 2,    // a usage error, or a request that cannot be met as asked
  ADM_EXIT_FAILURE = 3   // the library (or the system) failed
};

// Whether messages carry the library's status code (--verbose, --json).
extern bool admShowCodes;

// The exit status for a failure the library reported with `status`: 2 for
// what the user can mend (no database yet, no such document, a lock held
// by another, a bad revision, a missing checker, a refused name), 3 for
// failures of the library or the system, 1 for broken links.
int admExitFor(int status);

// Prints "vtadmin: " and the formatted text as one line on standard error.
void admError(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Prints a summary or note line (no "vtadmin: " in front) on standard
// error, clearing a progress bar first.
void admNote(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The words for a library status about `doc`: "DOC is locked by kim (115)".
// `msg` is the text the library gave with the status (may be null or
// empty).  `fallback` is used when the status is 0, which the library
// leaves for a few failures it does not classify.
std::string admStatusText(const std::string &doc, int status, const char *msg,
                          const char *fallback = nullptr);

// " (N)" for the status code N when codes are shown, else "".
std::string admCode(int status);

// Reports the failure the site object `vt` has just had with `doc`, and
// returns admExitFor() of its status.  Drains the object's status message.
int admLibraryError(VT *vt, const std::string &doc, const char *fallback = nullptr);

// Resets the site object's status and message before a call, so that a
// failure is never reported with the status of an earlier one.
void admResetStatus(VT *vt);

// While alive, standard error goes to /dev/null, so that the messages of
// the programs the library runs (co prints its own complaint) do not add
// lines to the tool's one-line report.
class AdmQuietStderr {
 public:
  AdmQuietStderr();
  ~AdmQuietStderr();
  AdmQuietStderr(const AdmQuietStderr &) = delete;
  AdmQuietStderr &operator=(const AdmQuietStderr &) = delete;

 private:
  int saved_;
};

#endif
