// The document store read beside a whole-site link view: its checksum and
// its keys, on a thread of its own (see VTlvDocReader in VTlinkView.h).
//
// Process-wide state: none.  The thread touches the store it was given and
// its own members only, until it is joined.
#include "VTlinkView.h"

#include "VTdb.h"
#include "VTdbPriv.h"

VTlvDocReader::VTlvDocReader(DBapi *store, std::string file, bool sum)
    : thread_([this, store, file, sum] { run(store, file, sum); }) {}

VTlvDocReader::~VTlvDocReader() { join(); }

void VTlvDocReader::join() {
  if (thread_.joinable()) thread_.join();
}

void VTlvDocReader::run(DBapi *store, const std::string &file, bool sum) {
  if (sum) {
    summed_.taken = true;
    summed_.ok = VTlvFileChecksum(file.c_str(), summed_.text);
  }
  cut_ = !VTdbWalk(store, 1, [this](const char *key, const char *) {
    keys_.append(key);
    keys_.push_back('\0');
    return true;
  });
}
