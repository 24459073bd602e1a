// Messages and exit statuses of vtadmin (see AdmReport.h).
#include "AdmReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AdmColor.h"
#include "AdmProgress.h"
#include "VT.h"

// Turns library statuses into sentences and exit statuses, and prints them on standard error.
// After a failed call admLibraryError() takes the status and message from the site object, has
// admStatusText() word them, prints the line through admError() and returns the exit status.
// admResetStatus() belongs before the library call, so that the status read afterwards is that
// call's own. Both printing functions first clear the progress bar and flush standard output,
// which keeps earlier output ahead of the message.
bool admShowCodes = false;

int admExitFor(int status) {
  switch (status) {
    case VT_EBROKENLINKS: return ADM_EXIT_FINDING;
    case VT_ENOSITE:
    case VT_ENOTFOUND:
    case VT_ENOREVISION:
    case VT_ENOHISTORY:
    case VT_ELOCKED:
    case VT_ENODB:
    case VT_EINITIALISING:
    case VT_EEXCLUDED:
    case VT_EBADARG:
    case VT_ENOFIELD:
    case VT_EBADNAME:
    case VT_EBADUSER:
    case VT_EOUTSIDE:
    case VT_EEXISTS:
    case VT_ELINKED:
    case VT_EFOREIGN: return ADM_EXIT_USAGE;
    // A status not listed above, VT_OK included, counts as a failure of the library.
    default: return ADM_EXIT_FAILURE;
  }
}

std::string admCode(int status) {
  return admShowCodes ? " (" + std::to_string(status) + ")" : std::string();
}

void admError(const char *fmt, ...) {
  admClearProgress();
  fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  std::string line = admPaintStderr(ADM_C_ERROR, "vtadmin:") + " ";
  char buf[4096];
  // Text beyond 4095 characters is cut off here.
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  line += buf;
  // One line, whatever the texts put into it held.
  for (char &c : line)
    if (c == '\n' || c == '\r') c = ' ';
  // Added after the loop, which would have turned it into a space.
  line += '\n';
  fputs(line.c_str(), stderr);
  fflush(stderr);
}

void admNote(const char *fmt, ...) {
  admClearProgress();
  fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  // Unlike in admError(), the text goes out as formatted: it is not cut, and newlines in it stay.
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fputc('\n', stderr);
  fflush(stderr);
}

std::string admStatusText(const std::string &doc, int status, const char *msg,
                          const char *fallback) {
  // A null message is treated as empty, and trailing newlines and spaces go, so that the text can
  // stand inside a sentence.
  std::string m = msg ? msg : "";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  std::string code = admCode(status);
  switch (status) {
    // No code is appended here, as VT_OK would tell the reader nothing about the failure.
    case VT_OK: return doc + ": " + (fallback ? fallback : "the operation failed");
    case VT_ELOCKED: return doc + " is locked by " + (m.empty() ? "another user" : m) + code;
    case VT_ENOTFOUND: return doc + ": not found or not readable" + code;
    case VT_EFAILED:
      return doc +
             ": the operation failed (not inside the site, not writable, or the "
             "version-control command failed)" +
             code;
    case VT_ENOREVISION: {
      // The revision is what follows the last " : " of the message: "a.html : 1.2" gives "1.2".
      // Without that mark the whole message is used, and an empty one shows as "?".
      size_t sep = m.rfind(" : ");
      std::string rev = sep == std::string::npos ? m : m.substr(sep + 3);
      return doc + ": revision " + (rev.empty() ? "?" : rev) + " could not be checked out" + code;
    }
    case VT_EBROKENLINKS: return doc + " has broken links" + (m.empty() ? "" : ": " + m) + code;
    case VT_ENOHISTORY: return doc + ": the history or difference could not be produced" + code;
    case VT_ESHORTWRITE: return doc + " was written incompletely" + code;
    case VT_ENODB:
      return doc + ": the site has no database yet (run vtadmin init, then vtadmin record)" + code;
    case VT_EINITIALISING:
      return doc + " is being initialised by another program" + (m.empty() ? "" : ": " + m) + code;
    case VT_EEXCLUDED:
      return doc + " is excluded from processing by the site's configuration" + code;
    case VT_ENOFIELD: return doc + ": the record has no such field" + code;
    case VT_EDBDAMAGED:
      return doc + ": the site database is damaged" + (m.empty() ? "" : " (" + m + ")") +
             "; run vtadmin doctor" + code;
    case VT_EDBREPAIR:
      return doc + ": a process stopped while changing the site database" +
             (m.empty() ? "" : " (" + m + ")") + "; run vtadmin doctor" + code;
    default: break;
  }
  // Statuses without wording of their own get the library's text, followed by its message if there
  // is one.
  std::string text = doc + ": " + VTstatusText(status);
  if (!m.empty()) text += ": " + m;
  return text + code;
}

int admLibraryError(VT *vt, const std::string &doc, const char *fallback) {
  char *msg = nullptr;
  int status = vt->VTerrno(&msg);
  admError("%s", admStatusText(doc, status, msg, fallback).c_str());
  // The message is the caller's to free, and it is freed only after admStatusText() has used it.
  free(msg);
  return status == VT_OK ? ADM_EXIT_FAILURE : admExitFor(status);
}

void admResetStatus(VT *vt) {
  char *msg = nullptr;
  // Fetching the message drains it from the object; the text itself is not wanted and is freed.
  vt->VTerrno(&msg);
  free(msg);
  vt->status = VT_OK;
}

AdmQuietStderr::AdmQuietStderr() : saved_(-1) {
  // Flushed before the switch, so that text written earlier still reaches the real standard error.
  fflush(stderr);
  int null = open("/dev/null", O_WRONLY);
  if (null < 0) return;
  // The duplicate keeps the original target for the destructor. If it cannot be made, saved_ stays
  // negative and standard error is left as it is.
  saved_ = dup(STDERR_FILENO);
  if (saved_ >= 0) dup2(null, STDERR_FILENO);
  close(null);
}

AdmQuietStderr::~AdmQuietStderr() {
  if (saved_ < 0) return;
  // Anything still buffered must go to /dev/null before the original descriptor is put back.
  fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}
