// Reading the library's listings into structures: the tree listing (each
// document record followed by its state record), the state listing, the
// flat list and the ";"-separated link lists.  The listings come in the
// order of the database's hash stores; the tool sorts what it prints.
//
// The record texts are read through the library's record reader
// (VTrecord.h), which owns the format and the field numbers.
#ifndef VTADMIN_ADMRECORDS_H
#define VTADMIN_ADMRECORDS_H

#include <string>
#include <string_view>
#include <vector>

#include "VTrecord.h"

// The tool's names of the record fields.
enum AdmField {
  ADM_F_PATH = VT_F_DOCPATH,
  ADM_F_TITLE = VT_F_TITLE,
  ADM_F_SIZE = VT_F_SIZE,
  ADM_F_TYPE = VT_F_MIMETYPE,
  ADM_F_AUTHOR = VT_F_AUTHOR,
  ADM_F_STATE = VT_F_STATEFLAGS,
  ADM_F_TIME = VT_F_STATETIME,
  ADM_F_LOCKUSER = VT_F_LOCKUSER,
  ADM_F_LINKS = VT_F_LOCALLINKS,
  ADM_F_EXTERNAL = VT_F_EXTERNALLINKS,
  ADM_F_LINKEDFROM = VT_F_LINKEDFROM
};

struct AdmDoc {
  std::string path;
  std::string type;
  long long size = -1;
  bool hasTitle = false;
  std::string title;
  bool hasAuthor = false;
  std::string author;
  bool hasState = false;
  bool linksOk = true;
  bool locked = false;
  long long time = 0;
  std::string lockUser;
};

// What record --changed compares: a document's path, the time of its state
// record and the size in its document record.
struct AdmStamp {
  std::string path;
  long long time = 0;
  long long size = -1;
  bool hasState = false;
};

// The stamp of the document `path` from its document record `doc` and its
// state record `state` ("" when it has none).
AdmStamp admStampOf(const char *path, const char *doc, const char *state);

// The stamps of a whole-site tree listing, sorted by path (admPathLess).
std::vector<AdmStamp> admParseStamps(const char *text);

// Parses a whole-site tree listing (null: no documents).
std::vector<AdmDoc> admParseTree(const char *text);
// Parses a state listing (blocks opened by "f110:path").
std::vector<AdmDoc> admParseState(const char *text);
// Splits text into its lines, without empty ones.
std::vector<std::string> admSplitLines(const char *text);
// The entries of a ";a;b;" list, in order, without empty ones.
std::vector<std::string> admSplitList(const std::string &value);
// The list of the library's linkedfrom answer (field 330, which comes with
// its own field tag), without the tag; any other text as it is.
std::string admLinkedFromList(const std::string &value);

// Order of paths in listings: folder by folder ("/a/x" before "/a-b"),
// names byte by byte within a folder.
bool admPathLess(std::string_view a, std::string_view b);
void admSortPaths(std::vector<std::string> *paths);
void admSortDocs(std::vector<AdmDoc> *docs);

// The field number named `name` (a name such as "title" or a number), or
// -1 when it names none.
int admFieldNumber(const std::string &name);
// The name of field `number` ("title"), or null.
const char *admFieldName(int number);

// UTC time "2024-05-01T10:00:00Z".
std::string admFormatTime(long long seconds);

#endif
