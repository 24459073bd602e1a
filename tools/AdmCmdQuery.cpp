// The query commands of vtadmin: list, tree, state, info, meta, search.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AdmCommand.h"
#include "AdmJson.h"
#include "AdmReport.h"
#include "AdmSite.h"
#include "VT.h"
#include "VTconf.h"
#include "VTdocAnalysis.h"
#include "VTdb.h"

int admCmdList(AdmContext &ctx) {
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  // Without an operand the prefix is empty, the same request admCmdSearch makes to get the paths
  // it looks through.
  std::string prefix = ctx.operands().empty() ? "" : admSitePathOf(ctx.operands()[0]);
  std::vector<std::string> paths;
  if ((rc = admFetchList(ctx, prefix, &paths))) return rc;
  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.member("prefix", prefix);
    j.member("documents", paths);
    j.endObject();
    j.finish();
    return ADM_EXIT_OK;
  }
  for (const std::string &p : paths) {
    fwrite(p.data(), 1, p.size(), stdout);
    fputc('\n', stdout);
  }
  return ADM_EXIT_OK;
}

// The members of a document's state record.
static void stateMembers(AdmJson &j, const AdmDoc &d) {
  // Writes into an object the caller has already opened and will close, which lets docJson and
  // admCmdState place the same members in their own records.
  j.member("links", d.linksOk ? "ok" : "broken");
  j.member("locked", d.locked);
  // The key is there even for an unlocked document, with null as its value; a locked one whose
  // holder is empty shows "" instead.
  j.key("lockUser");
  if (d.locked)
    j.string(d.lockUser);
  else
    j.null();
  j.member("time", d.time);
}

static void docJson(AdmJson &j, const AdmDoc &d) {
  j.beginObject();
  j.member("path", d.path);
  j.member("type", d.type);
  j.member("size", d.size);
  // Null stands for a document without a title, as distinct from one whose title is empty. The
  // author below follows the same rule.
  j.key("title");
  if (d.hasTitle)
    j.string(d.title);
  else
    j.null();
  j.key("author");
  if (d.hasAuthor)
    j.string(d.author);
  else
    j.null();
  // Without a state record the links, lock and time members are left out altogether, not written
  // as null.
  if (d.hasState) stateMembers(j, d);
  j.endObject();
}

int admCmdTree(AdmContext &ctx) {
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  std::string base = ctx.operands().empty() ? "/" : admSitePathOf(ctx.operands()[0]);
  // The comparisons below need a leading slash, so "docs" becomes "/docs".
  if (base.empty() || base[0] != '/') base = "/" + base;
  std::vector<AdmDoc> all;
  if ((rc = admFetchDocs(ctx, &all))) return rc;

  // The one document `base`, or the documents of the folder `base`.
  std::vector<AdmDoc> docs;
  for (const AdmDoc &d : all)
    if (d.path == base) docs.push_back(d);
  // An exact match wins over a folder of the same name. Only when "/docs" is no document itself is
  // it read as the folder "/docs/".
  bool single = !docs.empty() && base.back() != '/';
  if (!single) {
    // The closing slash keeps the prefix test on a folder boundary: "/docs/" takes in
    // "/docs/a.html" but not "/docs2/a.html".
    if (base.back() != '/') base += '/';
    for (const AdmDoc &d : all)
      if (d.path.compare(0, base.size(), base) == 0) docs.push_back(d);
  }
  // An empty result for "/" is no error: a site without recorded documents prints an empty tree.
  if (docs.empty() && base != "/") {
    admError("%s: no recorded document there", base.c_str());
    return ADM_EXIT_USAGE;
  }

  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.member("path", single ? docs[0].path : base);
    j.key("documents");
    j.beginArray();
    for (const AdmDoc &d : docs) docJson(j, d);
    j.endArray();
    j.endObject();
    j.finish();
    return ADM_EXIT_OK;
  }

  // A single document is shown under its own folder: "/docs/a.html" gives the root "/docs/".
  // Either way each path in `docs` starts with `root`, which the substr in the loop relies on.
  std::string root = single ? base.substr(0, base.rfind('/') + 1) : base;
  printf("%s\n", root.c_str());
  std::vector<std::string> open;  // folder names printed, below root
  for (const AdmDoc &d : docs) {
    std::vector<std::string> parts;
    std::string rest = d.path.substr(root.size());
    size_t s;
    // Cuts the folder names off the front, so that `rest` ends up as the bare file name:
    // "a/b/x.html" leaves the parts "a" and "b" and the rest "x.html".
    while ((s = rest.find('/')) != std::string::npos) {
      parts.push_back(rest.substr(0, s));
      rest.erase(0, s + 1);
    }
    // Counts the leading folders shared with the document before, so that only new ones are
    // printed. After "a/b/x", the path "a/c/y" has same = 1: `open` is cut back to "a" and just
    // "c/" is printed. This counts on the documents of a folder standing together; a folder come
    // back to later would be printed again.
    size_t same = 0;
    while (same < open.size() && same < parts.size() && open[same] == parts[same]) same++;
    open.resize(same);
    for (size_t k = same; k < parts.size(); k++) {
      // An empty string padded to a width makes the indent, two spaces a level: k = 0 gives 2, k =
      // 1 gives 4.
      printf("%*s%s/\n", static_cast<int>(2 * (k + 1)), "", parts[k].c_str());
      open.push_back(parts[k]);
    }
    // One level deeper than the innermost folder: with one part the file stands at 4 spaces, under
    // its folder at 2.
    printf("%*s%s  %s  %lld bytes", static_cast<int>(2 * (parts.size() + 1)), "", rest.c_str(),
           d.type.c_str(), d.size);
    if (d.hasTitle) printf("  \"%s\"", d.title.c_str());
    if (d.hasState && !d.linksOk) printf("  [broken links]");
    if (d.hasState && d.locked) printf("  [locked by %s]", d.lockUser.c_str());
    putchar('\n');
  }
  return ADM_EXIT_OK;
}

int admCmdState(AdmContext &ctx) {
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  std::vector<AdmDoc> docs;
  if ((rc = admFetchState(ctx, &docs))) return rc;
  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.key("documents");
    j.beginArray();
    for (const AdmDoc &d : docs) {
      j.beginObject();
      j.member("path", d.path);
      stateMembers(j, d);
      j.endObject();
    }
    j.endArray();
    j.endObject();
    j.finish();
    return ADM_EXIT_OK;
  }
  for (const AdmDoc &d : docs) {
    // An unlocked document gets "-" so that the column is never blank.
    std::string lock = d.locked ? "locked:" + d.lockUser : "-";
    printf("%-6s %s %-12s %s\n", d.linksOk ? "ok" : "broken", admFormatTime(d.time).c_str(),
           lock.c_str(), d.path.c_str());
  }
  return ADM_EXIT_OK;
}

// The eight lines of the site description, empty ones kept.
static std::vector<std::string> descriptionLines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Empty lines in the middle are kept, and a final newline adds no line of its own: "a\n\nb\n"
  // gives "a", "" and "b".
  while (start < text.size()) {
    size_t e = text.find('\n', start);
    if (e == std::string::npos) e = text.size();
    lines.push_back(text.substr(start, e - start));
    start = e + 1;
  }
  // Pads a short text with empty strings and drops what goes beyond eight lines, so admPrintInfo
  // may index l[0] to l[7] without checking.
  lines.resize(8);
  return lines;
}

// Prints the description of the open site `vt`.
int admPrintInfo(AdmContext &ctx, VT *vt) {
  char *raw = nullptr;
  admResetStatus(vt);
  if (vt->init(&raw) != 0) return admLibraryError(vt, ctx.siteArg);
  std::vector<std::string> l = descriptionLines(admTake(raw));
  std::vector<std::string> homes = admSplitList(l[4]);
  // Has to be noted before the loop below fills `homes` from the site object, or the text form
  // could not mark the pages as defaults.
  bool defaultHomes = homes.empty();
  if (defaultHomes)
    for (char **h = vt->homePgs; h && *h; h++) homes.push_back(*h);
  std::vector<std::string> excludes = admSplitList(l[3]);
  // Any nonzero number counts as on here, while the RCS line below has to be exactly "1".
  bool vcs = atoi(l[1].c_str()) != 0;
  bool rcs = l[5] == "1";
  std::string docRoot = admDocRoot(ctx);
  // The document root is reported only when it is known and differs from the site directory;
  // otherwise neither form of output mentions it.
  bool ownRoot = !docRoot.empty() && docRoot != ctx.siteDir;
  bool modern = vt->conf != nullptr && vt->conf->linkScan == VT_LINKSCAN_MODERN;

  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.member("server", l[7]);
    j.member("siteServer", l[0]);
    // Default pages appear here like configured ones; only the text form says which they are.
    j.member("homePages", homes);
    j.member("excludeDirs", excludes);
    j.member("versionControl", vcs);
    j.member("rcsUsable", rcs);
    j.member("logDir", l[2]);
    j.member("version", l[6]);
    j.member("linkScan", modern ? "modern" : "classic");
    if (ownRoot) j.member("documentRoot", docRoot);
    j.endObject();
    j.finish();
    return ADM_EXIT_OK;
  }
  auto join = [](const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &x : v) s += (s.empty() ? "" : " ") + x;
    return s.empty() ? std::string("(none)") : s;
  };
  printf("server           %s\n", l[7].c_str());
  printf("site server      %s\n", l[0].c_str());
  printf("home pages       %s%s\n", join(homes).c_str(), defaultHomes ? " (default)" : "");
  printf("excluded         %s\n", join(excludes).c_str());
  printf("version control  %s\n", vcs ? "on" : "off");
  printf("RCS tools        %s\n", rcs ? "usable" : "not usable");
  printf("log directory    %s\n", l[2].empty() ? "(none)" : l[2].c_str());
  printf("format version   %s\n", l[6].empty() ? "(none)" : l[6].c_str());
  printf("link scanning    %s\n", modern ? "modern" : "classic");
  if (ownRoot) printf("document root    %s\n", docRoot.c_str());
  return ADM_EXIT_OK;
}

int admCmdInfo(AdmContext &ctx) {
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  return admPrintInfo(ctx, ctx.vt.get());
}

// The member "field": the field's name, or its number when it has none.
static void fieldMember(AdmJson &j, int field) {
  // The caller must have an object open. A reader of the JSON has to accept both types, a string
  // for named fields and a number for the rest.
  const char *name = admFieldName(field);
  j.key("field");
  if (name)
    j.string(name);
  else
    j.number(field);
}

int admCmdMeta(AdmContext &ctx) {
  // Both operands are read without a check, so the command must not be entered with fewer than
  // two.
  const std::string &given = ctx.operands()[0];
  const std::string &fieldName = ctx.operands()[1];
  int field = admFieldNumber(fieldName);
  if (field < 0) return admUsage(ctx, "unknown field '%s'", fieldName.c_str());
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  // From here on the address returned by admFolderHome is used, in messages and in the JSON "url",
  // not the operand as typed.
  std::string url = admFolderHome(ctx, given);
  char *raw = nullptr;
  admResetStatus(vt);
  if (vt->getMeta(url.c_str(), &raw, field) != 0) {
    // A document that lacks the field is told apart from a document that is not there, which goes
    // to the general library error below.
    if (vt->status == VT_ENOFIELD) {
      const char *name = admFieldName(field);
      // The string built for a nameless field is a temporary, but it lives until the whole
      // admError call is done, so its c_str() stays valid there.
      admError("%s has no %s%s", url.c_str(), name ? name : ("field " + fieldName).c_str(),
               admCode(VT_ENOFIELD).c_str());
      return ADM_EXIT_USAGE;
    }
    return admLibraryError(vt, url, "no such document in the site database");
  }
  // Must be read before admTake turns the pointer into a string, after which an absent value and
  // an empty one look the same.
  bool isNull = raw == nullptr;
  std::string value = admTake(raw);
  bool list = field == ADM_F_LINKS || field == ADM_F_EXTERNAL || field == ADM_F_LINKEDFROM;
  // The linked-from value is put into list form first, because admSplitList then splits it like
  // the other two. Only this list is sorted; the others keep the order of the record.
  if (field == ADM_F_LINKEDFROM) value = admLinkedFromList(value);
  std::vector<std::string> items;
  if (list) {
    items = admSplitList(value);
    if (field == ADM_F_LINKEDFROM) admSortPaths(&items);
  }
  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.member("url", url);
    fieldMember(j, field);
    j.key("value");
    if (list) {
      j.beginArray();
      for (const std::string &s : items) j.string(s);
      j.endArray();
    } else if (isNull) {
      j.null();
    } else {
      j.string(value);
    }
    // "value" keeps the time as stored, and "iso" adds the formatted time beside it.
    if (field == ADM_F_TIME && !isNull) j.member("iso", admFormatTime(atoll(value.c_str())));
    // The length test guards the reads of value[0] and value[1]. "10" means links ok and not
    // locked; a shorter value appears only as "value".
    if (field == ADM_F_STATE && value.size() >= 2) {
      j.member("links", value[0] == '1' ? "ok" : "broken");
      j.member("locked", value[1] == '1');
    }
    j.endObject();
    j.finish();
    return ADM_EXIT_OK;
  }
  if (list) {
    for (const std::string &s : items) printf("%s\n", s.c_str());
  } else if (field == ADM_F_TIME && !isNull) {
    printf("%s\n", admFormatTime(atoll(value.c_str())).c_str());
  } else if (field == ADM_F_STATE && value.size() >= 2) {
    // The two digits of the state field, in words.
    printf("links %s, %s\n", value[0] == '1' ? "ok" : "broken",
           value[1] == '1' ? "locked" : "not locked");
  } else if (!isNull) {
    // Written by length, with a newline added only when the value does not end in one. An empty
    // value thus prints a blank line, and a null one prints nothing.
    fwrite(value.data(), 1, value.size(), stdout);
    if (value.empty() || value.back() != '\n') putchar('\n');
  }
  return ADM_EXIT_OK;
}

static std::string admLower(std::string s) {
  // tolower is undefined for negative arguments other than EOF, and a plain char above 127 may be
  // negative, hence the cast to unsigned char first.
  for (char &c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

int admCmdSearch(AdmContext &ctx) {
  const std::string &text = ctx.operands()[0];
  // The title is searched unless a second operand names another field.
  int field = ADM_F_TITLE;
  if (ctx.operands().size() > 1) {
    field = admFieldNumber(ctx.operands()[1]);
    if (field < 0) return admUsage(ctx, "unknown field '%s'", ctx.operands()[1].c_str());
  }
  if (text.empty()) return admUsage(ctx, "the search text is empty");
  int rc = admOpenSite(ctx);
  if (rc) return rc;
  VT *vt = ctx.vt.get();
  admResetStatus(vt);
  int n = vt->search(text.c_str(), field);
  // The search leaves its status in the database, not in the site object.
  if (n < 0 && vt->status == VT_OK && vt->db) vt->status = vt->db->status;
  long long count;
  // For the path field the library's result is a status, not a count: 0 means the one path was
  // found, and VT_ENOTFOUND is an ordinary count of zero rather than an error. For other fields a
  // result from 0 up is the number of matches.
  if (field == ADM_F_PATH) {
    if (n == 0)
      count = 1;
    else if (vt->status == VT_ENOTFOUND)
      count = 0;
    else
      return admLibraryError(vt, ctx.siteArg, "the search failed");
  } else {
    if (n < 0) return admLibraryError(vt, ctx.siteArg, "the search failed");
    count = n;
  }
  // The documents whose records the search counted: each record of the
  // field's store is read and searched as the library does (the whole
  // record, letter case ignored), so that the list and the count agree.
  std::vector<std::string> matches;
  if (field == ADM_F_PATH) {
    // A path search finds at most one document, and the search text is itself that path.
    if (count) matches.push_back(text);
  } else {
    std::vector<std::string> paths;
    if ((rc = admFetchList(ctx, "", &paths))) return rc;
    // The hundreds of the field number select the store, counted from zero: a field from 200 to
    // 299 gives store 1.
    int store = field / 100 - 1;
    std::string needle = admLower(text);
    for (const std::string &p : paths) {
      char *record = nullptr;
      // A path without a readable record in this store is passed over, not treated as a failure.
      // The buffer is freed here because only the successful path hands it to admTake.
      if (vt->db->VTget(p.c_str(), &record, 0, store) != 0 || !record) {
        free(record);
        continue;
      }
      if (admLower(admTake(record)).find(needle) != std::string::npos) matches.push_back(p);
    }
  }
  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    j.member("text", text);
    fieldMember(j, field);
    j.member("count", count);
    j.member("documents", matches);
    j.endObject();
    j.finish();
    return ADM_EXIT_OK;
  }
  for (const std::string &m : matches) printf("%s\n", m.c_str());
  // The number is the library's own count, not the size of the list above, and --quiet drops this
  // line but not the list.
  if (!ctx.quiet) printf("%lld matching record%s\n", count, count == 1 ? "" : "s");
  return ADM_EXIT_OK;
}
