// The media-type service: the media type (a "type/subtype" text) of a
// file-name extension.
//
// A small component of its own with three entry points: NubVaInit starts the
// service, a Nub object stands for a started service, and NubGetMimeType
// answers for one extension from a fixed table of the usual web types.  The
// site object starts it once (VT::nubObj()) before it asks for types.
//
// The table is constant and the answers are static texts, so the service
// holds no state that needs locking; NubVaInit only records that it ran.
#ifndef VANTORA_NUB_H
#define VANTORA_NUB_H

// Which property of an extension NubGetMimeType reports.  Only the media
// type exists; its selector value is 10.
enum NubMediaField { NubMimeTypeField = 10 };

// Starts the service.  `level` and `appName` name the caller (the site
// object passes 6 and "VT"); `reserved` is passed as 0.  Returns 0.  Safe to
// call more than once.
int NubVaInit(int level, const char *appName, void *reserved);

// A started media-type service.  The site object owns one and destroys it
// through the virtual destructor.
class Nub {
 public:
  Nub();
  virtual ~Nub();
  Nub(const Nub &) = delete;
  Nub &operator=(const Nub &) = delete;
};

// The media type for the file-name extension `ext` (without its dot; letter
// case is ignored), for `field` NubMimeTypeField.  The result is a static
// NUL-terminated text that the caller neither frees nor changes; null for a
// null or unknown extension or another field.  HTML types contain "html",
// VRML types contain "vrml" (and none of "image/", "audio/", "video/",
// "text/", "application/"), and the others carry the prefix of their kind.
const char *NubGetMimeType(const char *ext, NubMediaField field);

#endif
