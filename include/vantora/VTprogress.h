// Progress of the site object's change calls: rename(), mv(), copyDir(),
// sed() and the keeping of moved documents' own links.  Each of them is
// one call that may work through thousands of documents; a client that
// shows a progress bar, or a summary of what was rewritten, sets a
// function that the library calls after each document.
//
// The function runs on the thread that makes the change call, between two
// documents; it must not call the site object.  Without one set, nothing
// is counted and nothing is called.
#ifndef VANTORA_VTPROGRESS_H
#define VANTORA_VTPROGRESS_H

#include <cstddef>
#include <functional>

class VT;

// Where a change call stands.
struct VTchangeProgress {
  // The work under way: "move" (documents moved or renamed), "copy"
  // (documents copied), "links" (the moved or copied documents' own
  // relative links) or "rewrite" (links that name old places, sed()).  A
  // constant text.
  const char *stage = "";
  size_t done = 0;   // documents of this stage done
  size_t total = 0;  // documents of this stage in all
  // Since the function was set, over every call: the links rewritten and
  // the documents saved with rewritten links (each counted once).
  size_t links = 0;
  size_t documents = 0;
  // The site path of the document this step saved with rewritten links, or
  // null; valid during the call.
  const char *saved = nullptr;
};

typedef std::function<void(const VTchangeProgress &)> VTchangeProgressFn;

// Sets the function that the change calls of `vt` call after each document
// (an empty function: none), and sets the counts of links and documents to
// 0.  The function is kept, by copy, until it is set again or `vt` is
// destroyed.
void VTsetChangeProgress(VT &vt, VTchangeProgressFn fn);

#endif
