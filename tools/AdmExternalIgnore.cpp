// The ignore list of the external link check (see AdmExternalIgnore.h).
#include "AdmExternalIgnore.h"

#include "VTignore.h"

#include <memory>

bool admExternalIgnore(const std::string &siteDir,
                       std::function<bool(const std::string &)> *ignored, std::string *error) {
  *ignored = nullptr;
  // One reader and one set of rules for the site's ignore file, shared
  // with check and orphans (VTignore.h).
  auto list = std::make_shared<VTignoreList>();
  if (!list->load(VTignoreList::siteFile(siteDir + "/.vantora"), error)) return false;
  if (list->empty()) return true;
  *ignored = [list](const std::string &url) { return list->matches(url); };
  return true;
}
