// Colour in vtadmin's output (see AdmColor.h).
#include "AdmColor.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

// Decides, from the --color value, whether each of the two output streams is coloured, and wraps
// text in escapes to match. admSetColor sets this flag and the next; the paint functions only read
// them, so text painted before that call comes back plain.
static bool colorOut = false;
static bool colorErr = false;

static bool terminalWantsColor(int fd) {
  const char *term = getenv("TERM");
  const char *no = getenv("NO_COLOR");
  // An empty TERM counts as no colour and an empty NO_COLOR as not set. Each stream is tested by
  // itself: with output piped, errors on a terminal stay coloured.
  return isatty(fd) == 1 && term && *term && strcmp(term, "dumb") != 0 && !(no && *no);
}

bool admSetColor(const char *when) {
  if (!when || strcmp(when, "auto") == 0) {
    colorOut = terminalWantsColor(STDOUT_FILENO);
    colorErr = terminalWantsColor(STDERR_FILENO);
  } else if (strcmp(when, "always") == 0) {
    colorOut = colorErr = true;
  } else if (strcmp(when, "never") == 0) {
    colorOut = colorErr = false;
  } else {
    // Both flags keep their earlier values here.
    return false;
  }
  return true;
}

bool admColorOn() { return colorOut; }
bool admColorOnStderr() { return colorErr; }

static const char *escapeOf(AdmColorRole role) {
  switch (role) {
    case ADM_C_PLACE: return "\033[35m";     // magenta, as grep prints file names
    case ADM_C_TARGET: return "\033[1;31m";  // bold red
    case ADM_C_MISSING: return "\033[31m";
    case ADM_C_DIM: return "\033[2m";
    case ADM_C_ERROR: return "\033[1;31m";
  }
  return "";
}

static std::string paint(bool on, AdmColorRole role, const std::string &text) {
  // Empty text gets no escapes, so nothing invisible is printed for it.
  if (!on || text.empty()) return text;
  return escapeOf(role) + text + "\033[0m";
}

std::string admPaint(AdmColorRole role, const std::string &text) {
  return paint(colorOut, role, text);
}

std::string admPaintStderr(AdmColorRole role, const std::string &text) {
  return paint(colorErr, role, text);
}
