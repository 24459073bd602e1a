// The media-type service: a fixed table from file-name extensions to media
// types.  See Nub.h.
//
// The table and its texts are constant, so the service has no state to
// protect; NubVaInit and the Nub object exist for the start-up protocol the
// site object follows.
#include "Nub.h"

#include <cstddef>
#include <strings.h>

namespace {

struct NubEntry {
  const char *ext;
  const char *type;
};

// Extension -> media type.  HTML types contain "html"; VRML types contain
// "vrml" and none of the prefixes of the other kinds, so that the site
// database sorts each into the right class.
const NubEntry kTable[] = {
    {"html", "text/html"},
    {"htm", "text/html"},
    {"shtml", "text/html"},
    {"gif", "image/gif"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"bmp", "image/bmp"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"au", "audio/basic"},
    {"wav", "audio/x-wav"},
    {"mp3", "audio/mpeg"},
    {"mid", "audio/midi"},
    {"midi", "audio/midi"},
    {"aiff", "audio/x-aiff"},
    {"mpg", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"qt", "video/quicktime"},
    {"avi", "video/x-msvideo"},
    {"txt", "text/plain"},
    {"text", "text/plain"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"js", "application/javascript"},
    {"pdf", "application/pdf"},
    {"ps", "application/postscript"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"tar", "application/x-tar"},
    {"class", "application/java-vm"},
    {"jar", "application/java-archive"},
    {"doc", "application/msword"},
    {"xls", "application/vnd.ms-excel"},
    {"wrl", "model/vrml"},
    {"vrml", "model/vrml"},
};

}  // namespace

int NubVaInit(int, const char *, void *) { return 0; }

Nub::Nub() {}

Nub::~Nub() {}

const char *NubGetMimeType(const char *ext, NubMediaField field) {
  if (ext == nullptr || *ext == '\0' || field != NubMimeTypeField) return nullptr;
  for (const NubEntry &e : kTable) {
    if (strcasecmp(ext, e.ext) == 0) return e.type;
  }
  return nullptr;
}
