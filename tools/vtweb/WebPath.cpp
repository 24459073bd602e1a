// Site path checks (see WebPath.h).
#include "WebPath.h"

#include "VT.h"

// Refuses unacceptable site paths with a message for the error page, and cuts a path back to its
// folder. webCheckPath goes from tests of the whole text to single characters, then to single
// steps, and last to the folder ending; the first failure sets the message and ends the check. On
// success the message is left untouched.
bool webCheckPath(const std::string &path, bool folder, std::string *why) {
  if (path.empty()) {
    *why = "No document was named.";
    return false;
  }
  if (path[0] != '/') {
    *why =
        "Documents are named by site paths beginning with \"/\", not by file names or addresses.";
    return false;
  }
  if (path.size() >= VT_PATH_BUFSIZE / 2) {
    *why = "The path is too long.";
    return false;
  }
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f) {
      *why = "The path holds a control character.";
      return false;
    } else if (c == '\\' || c == ';') {
      *why = "The path holds a character that site paths may not hold (\\ or ;).";
      return false;
    }
  // Step by step: "..", "." and the control folders are refused wherever
  // they stand.
  size_t pos = 1;
  // The bound is <= so that a trailing slash yields one last empty step: for "/a/" pos reaches 3,
  // the size, and that empty step is accepted.
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string step = path.substr(pos, slash - pos);
    if (step.empty() && slash != path.size()) {
      *why = "The path holds an empty step (\"//\").";
      return false;
    }
    if (step == ".." || step == ".") {
      *why = "The path holds a \"..\" or \".\" step; only paths inside the site are taken.";
      return false;
    }
    if (step == ".vantora" || step == "RCS") {
      *why = "The site's control folders (.vantora, RCS) cannot be reached from here.";
      return false;
    }
    pos = slash + 1;
  }
  bool isFolder = path.back() == '/';
  if (folder && !isFolder) {
    *why = "A folder path ends in \"/\".";
    return false;
  }
  if (!folder && isFolder) {
    *why = "A document was expected, not a folder.";
    return false;
  }
  return true;
}

std::string webFolderOf(const std::string &path) {
  // The slash itself is kept, so "/a/" gives "/a/" again; a text without a slash gives "/".
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
}
