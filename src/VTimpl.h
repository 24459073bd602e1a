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
#include <unordered_set>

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
  std::unordered_set<std::string> saved;  // the documents counted as saved

  // Tells the progress function, when there is one, that `done` of `total`
  // documents of `stage` are done; the last one, `path`, was saved with
  // `links` links rewritten (when more than 0).
  static void report(VT &vt, const char *stage, size_t done, size_t total, size_t links = 0,
                     const std::string &path = std::string()) {
    VTimpl &i = of(vt);
    if (!i.progress) return;
    i.counts.stage = stage;
    i.counts.done = done;
    i.counts.total = total;
    i.counts.saved = nullptr;
    if (links > 0) {
      i.counts.links += links;
      i.saved.insert(path);
      i.counts.documents = i.saved.size();
      i.counts.saved = path.c_str();
    }
    i.progress(i.counts);
    i.counts.saved = nullptr;
  }

  // The state of `vt`.
  static VTimpl &of(VT &vt) { return *vt.impl_; }
};

#endif
