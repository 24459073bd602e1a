// Colour in vtadmin's output.
//
// --color auto (the default) colours standard output only when it is a
// terminal and TERM is not "dumb" and NO_COLOR is not set; --color always
// and never force it.  Nothing else changes with colour: the words and the
// bytes between the escapes are the same, so pipes and files never see an
// escape unless asked.
#ifndef VTADMIN_ADMCOLOR_H
#define VTADMIN_ADMCOLOR_H

#include <string>

enum AdmColorRole {
  ADM_C_PLACE,    // document:line, as compilers print it
  ADM_C_TARGET,   // a missing target
  ADM_C_MISSING,  // [missing]
  ADM_C_DIM,      // [seen], [external]: less important
  ADM_C_ERROR     // "vtadmin:" in front of an error on standard error
};

// Decides colour from the --color value ("auto", "always", "never").
// Returns false for any other value.
bool admSetColor(const char *when);

// Whether standard output is coloured; and standard error.
bool admColorOn();
bool admColorOnStderr();

// `text` in the colour of `role` when standard output is coloured, else
// `text` itself.
std::string admPaint(AdmColorRole role, const std::string &text);

// The same for standard error.
std::string admPaintStderr(AdmColorRole role, const std::string &text);

#endif
