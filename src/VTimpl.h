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

struct VTimpl {
  bool siteOpen = false;  // construction or initDB() left the site open
  // The file owner last looked up in the user database and the author text
  // it gave: the files of a site mostly share one owner.
  long authorUid = -1;
  std::string authorText;
  // While a rebuild runs (VTrebuild.h): the folder of the new database.
  std::string rebuildDir;

  // The state of `vt`.
  static VTimpl &of(VT &vt) { return *vt.impl_; }
};

#endif
