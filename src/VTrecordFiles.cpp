// Recording many documents with their analysis on worker threads (see
// VTrecordFiles.h).  The work pool (VTworkPool.h) hands the analyses back
// in the order of the paths; putFile() then records each one on the
// calling thread exactly as it records a file it has analysed itself.
#include "VTrecordFiles.h"

#include <sys/stat.h>

#include <string>
#include <thread>

#include "VT.h"
#include "VTconf.h"
#include "VTdocAnalysis.h"
#include "VTstatus.h"
#include "VTworkPool.h"

namespace {

// What a worker finds out about one document ahead of its recording.
struct Prepared {
  bool analysed = false;  // `analysis` was made from the file with attributes `st`
  struct stat st {};
  VTdocAnalysis analysis;
};

// Documents read ahead of the one being recorded: enough that the workers,
// woken when a quarter of these has been recorded, are back at work before
// the recording thread runs out, even on a busy machine where a woken
// thread waits milliseconds for a processor; few enough that the analyses
// in flight take little memory (a few megabytes).
size_t aheadFor(int threads) {
  size_t n = 16 * static_cast<size_t>(threads);
  return n < 256 ? 256 : n;
}

}  // namespace

int VTcoreCount() {
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

int VTrecordFiles(VT &vt, const std::vector<const char *> &paths, const char *msg, int threads,
                  const std::function<bool(size_t)> &before,
                  const std::function<void(size_t, int)> &after) {
  if (vt.conf == nullptr || vt.conf->docRoot.length() == 0) {
    vt.status = VT_EBADARG;
    return -1;
  }
  if (threads <= 0) threads = VTcoreCount();
  // Copies for the workers, made before any starts: they read nothing of
  // the site object.
  const std::string root = vt.conf->docRoot.data;
  VTanalysisSettings settings;
  vt.analysisSettings(&settings);

  VTworkPool<Prepared> pool(
      paths.size(), threads, aheadFor(threads), [&root, &paths, &settings](size_t i, Prepared *p) {
        std::string file = root + paths[i];
        if (stat(file.c_str(), &p->st) != 0 || !S_ISREG(p->st.st_mode) || p->st.st_size < 1) return;
        p->analysed = VTanalyseFile(file.c_str(), static_cast<long long>(p->st.st_size), settings,
                                    &p->analysis) == 0;
      });
  std::string file;
  for (size_t i = 0; i < paths.size(); ++i) {
    Prepared &p = pool.take(i);
    if (before && !before(i)) continue;
    file.assign(root).append(paths[i]);
    int r = p.analysed ? vt.putFile(paths[i], file.c_str(), msg, nullptr, &p.analysis, &p.st)
                       : vt.putFile(paths[i], file.c_str(), msg, nullptr);
    if (after) after(i, r);
  }
  return 0;
}
