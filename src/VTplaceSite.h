// What placing findings needs of a site, taken once on the calling thread
// so that documents can be read again and scanned on several threads: the
// document root, the analysis settings, and the database's answer to "is
// this a document" (for links to folders), asked under a lock, as the
// database serves one thread at a time.  Used by VTfindings.cpp and
// VTanalysisFragments.cpp.
#ifndef VT_PLACE_SITE_H
#define VT_PLACE_SITE_H

#include <mutex>
#include <string>
#include <vector>

#include "VT.h"
#include "VTanalysis.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTfindings.h"
#include "VTrecord.h"

struct VTplaceSite {
  // Requires: `vt` is open; it outlives this object and is not used by
  // another thread meanwhile except through `known`.
  explicit VTplaceSite(VT *vt) : db(vt->db), root(vt->conf->docRoot.data) {
    vt->analysisSettings(&settings);
    settings.serverName = vt->conf->serverName.data;
    known = [this](const std::string &p) {
      std::lock_guard<std::mutex> hold(lock);
      return db != nullptr && db->VTsearchField(p.c_str(), VT_F_DOCPATH) == 0;
    };
  }
  VTplaceSite(const VTplaceSite &) = delete;
  VTplaceSite &operator=(const VTplaceSite &) = delete;

  VTdb *db;
  std::string root;
  VTanalysisSettings settings;
  std::mutex lock;
  VTknownFn known;  // safe to call from several threads at once
};

// Appends the findings of the broken fragment links `broken` (entries path
// "#" name, each once) among `links`, those of the document at `path` as a
// scan gave them: one for each link that names one, in text order, then
// one without a line for each entry no link names.  In
// VTanalysisFragments.cpp.
void VTplaceBrokenFragments(const std::vector<VTfoundLink> &links, const std::string &path,
                            const std::vector<std::string> &broken, std::vector<VTbrokenLink> *out);

#endif
