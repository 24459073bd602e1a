// The media type of a document's path and the media class it sorts into,
// for the state records, the link view and the site object's saves and
// moves.  The types come from the media-type service (Nub.h).
#include <cstring>

#include "Nub.h"
#include "VTdb.h"

const char *VTdb::VTgetMime(const char *path) {
  if (path == nullptr || *path == '\0') return "other";
  const char *dot = std::strrchr(path, '.');
  if (dot == nullptr || dot[1] == '\0') return "application/";
  return NubGetMimeType(dot + 1, NubMimeTypeField);
}

const char *VTdb::VTgetHyperMime(const char *type) {
  if (type == nullptr || *type == '\0') return "other";
  // The first text the type contains decides, in this order: "text/html"
  // is html, and a VRML type filed under "application/" is application.
  static const char *const kRules[][2] = {
      {"html", "html"},    {"image/", "image"}, {"audio/", "audio"},
      {"video/", "video"}, {"text/", "text"},   {"application/", "application"},
      {"vrml", "vrml"},
  };
  for (const auto &rule : kRules)
    if (std::strstr(type, rule[0]) != nullptr) return rule[1];
  return "other";
}
