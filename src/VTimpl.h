// The implementation state of a VT that its public class does not show:
// whether the site is open and the author cache of the database update.
// Clients compile against the fixed members of VT only; the library reaches
// this state through VTimpl::of().
//
// Private to the library.  One per VT, made by its constructor and
// destroyed with it.
#ifndef VT_IMPL_H
#define VT_IMPL_H

#include <string>

#include "VT.h"
#include "VTprogress.h"

struct VTimpl {
  bool siteOpen = false;  // construction or initDB() left the site open
  // The file owner last looked up in the user database and the author text
  // it gave: the files of a site mostly share one owner.
  long authorUid = -1;
  std::string authorText;
  // While a rebuild runs (VTrebuild.h): the folder of the new database.
  std::string rebuildDir;
  // The progress function of the change calls (VTprogress.h) and its
  // counts.
  VTchangeProgressFn progress;
  VTchangeProgress counts;

  // Tells the progress function, when there is one, that `done` of `total`
  // documents of `stage` are done; `links` links were rewritten in the last
  // document (which counts as saved when it is more than 0).
  static void report(VT &vt, const char *stage, size_t done, size_t total, size_t links = 0) {
    VTimpl &i = of(vt);
    if (!i.progress) return;
    i.counts.stage = stage;
    i.counts.done = done;
    i.counts.total = total;
    i.counts.links += links;
    if (links > 0) i.counts.documents++;
    i.progress(i.counts);
  }

  // The state of `vt`.
  static VTimpl &of(VT &vt) { return *vt.impl_; }
};

#endif
