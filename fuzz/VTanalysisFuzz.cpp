// A libFuzzer target for document analysis: header parsing (exec
// directives, comments, title, META fields), link extraction in HTML and
// VRML, URL resolution and the database update, on a scratch site; and for
// what reads stored and configured bytes: the record reader and the state,
// tree, link and lock operations on records that hold the input, and the
// configuration reader (a configuration it saves must read back the same).
//
// Beyond crashes and sanitizer reports it checks that the one-pass forms
// give what the searches they replace give: the HTML link scanner against
// the seven row-by-row scans, and comment removal against the loop that
// searches from the start again after each removal.  A difference aborts.
//
// Built and run by scripts/fuzz.  Process-wide state: one site object on a
// scratch site made at start-up.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "VT.h"
#include "VTanalysis.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTrecord.h"

namespace {

VT *gVT = nullptr;
std::string gCfg;  // a configuration file of its own, outside the site

struct Mark {
  std::string text;
  unsigned int start, length;
};

std::vector<Mark> takeMarks(VT &vt) {
  std::vector<Mark> out;
  for (unsigned int i = 0; i < vt.markers.length(); i++)
    out.push_back({std::string(vt.markers[i]->data, vt.markers[i]->RyStr::length()),
                   vt.markers[i]->start, vt.markers[i]->length});
  vt.markers.removeMarkers();
  return out;
}

void checkCollector(VT &vt, const char *text) {
  for (int uniq = 1; uniq >= 0; uniq--) {
    vt.uniqueMarkers = uniq;
    vt.markers.removeMarkers();
    for (const VTlinkRow &row : VThtmlLinkRows)
      vt.parseEtc(text, row.withBase ? "/d/" : nullptr, row.tag, row.attr, row.delims);
    std::vector<Mark> rows = takeMarks(vt);
    VTcollectHtmlMarkers(vt, text, "/d/");
    std::vector<Mark> pass = takeMarks(vt);
    bool same = rows.size() == pass.size();
    for (size_t i = 0; same && i < rows.size(); i++)
      same = rows[i].text == pass[i].text && rows[i].start == pass[i].start &&
             rows[i].length == pass[i].length;
    if (!same) {
      fprintf(stderr, "link scanner differs from the row scans (unique %d): %zu vs %zu markers\n",
              uniq, pass.size(), rows.size());
      abort();
    }
  }
  vt.uniqueMarkers = 1;
}

void checkComments(VT &vt, const std::string &text) {
  std::string loop = text;
  for (;;) {
    size_t open = loop.find("<!--");
    if (open == std::string::npos) break;
    size_t end = loop.find("-->", open);
    if (end == std::string::npos) break;
    loop.erase(open, end + 3 - open);
  }
  vt.docText = RyStr(text.data(), static_cast<unsigned int>(text.size()));
  vt.rmComments();
  if (std::string(vt.docText.data, vt.docText.length()) != loop) {
    fprintf(stderr, "comment removal differs from the restarting loop\n");
    abort();
  }
  vt.docText = "";
}

// Hostile bytes as the records of the stores and as the configuration
// file.  A record read from a store can hold anything a damaged or forged
// file gives: the state, tree, link and lock operations must survive every
// value.  The configuration reader must survive every file, and a
// configuration it saves must read back as the same settings (no setting
// may add lines of its own).
void fuzzRecords(VT &vt, const std::string &text) {
  const char *t = text.c_str();
  VTrecordReader r(t);
  while (r.next()) {
  }
  std::string v;
  for (int field : {0, 110, 120, 130, 210, 220, 230, 310, 320}) VTrecordFind(t, field, &v);
  VTdb *db = vt.db;
  // The input as every kind of record of one document, and as a neighbour.
  db->VTadd("/r/a.html", t, 0);
  db->VTadd("/r/a.html", t, 1);
  db->VTadd("/r/a.html", t, 2);
  db->VTadd("/r/b.html", (std::string("f310:;/r/a.html;") + t).c_str(), 2);
  char *out = nullptr;
  for (int field : {0, 120, 210, 230, 310, 330}) {
    db->VTget("/r/a.html", &out, field, 3);
    free(out);
    out = nullptr;
  }
  db->VTupdateLock("/r/a.html", 1, "kim");
  db->VTadd("/r/a.html", t, 1);
  db->VTprivUpdateState("/r/a.html", nullptr);
  db->VTprivUpdateState("/r/b.html", nullptr);
  db->VTgetState(&out);
  free(out);
  out = nullptr;
  db->VTgetTree(&out, "/r/a.html");
  free(out);
  out = nullptr;
  if (text.size() < 4096) {
    db->VTgetHyperTree(&out, "/r/b.html", "http://www.example.com", "/r/b.html");
    free(out);
    out = nullptr;
  }
  db->VTremove("/r/a.html", 3);
  db->VTremove("/r/b.html", 3);
}

void fuzzConfiguration(const std::string &text) {
  FILE *f = fopen(gCfg.c_str(), "w");
  if (f == nullptr) abort();
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  VTconf conf(gCfg.c_str());
  if (conf.save() != 0) return;  // a setting that cannot be written
  VTconf again(gCfg.c_str());
  bool same = std::string(conf.serverName.data) == again.serverName.data &&
              std::string(conf.logDir.data) == again.logDir.data &&
              std::string(conf.siteServerName.data) == again.siteServerName.data &&
              std::string(conf.version.data) == again.version.data &&
              conf.siteUseVCS == again.siteUseVCS &&
              std::string(conf.homePgs()) == again.homePgs() &&
              std::string(conf.excludeDirs()) == again.excludeDirs();
  if (!same) {
    fprintf(stderr, "a saved configuration reads back differently\n");
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char tmpl[] = "/tmp/vtfuzzXXXXXX";
  if (mkdtemp(tmpl) == nullptr) abort();
  std::string root = tmpl;
  mkdir((root + "/.vantora").c_str(), 0755);
  mkdir((root + "/d").c_str(), 0755);
  FILE *f = fopen((root + "/.vantora/vt.cfg").c_str(), "w");
  if (f == nullptr) abort();
  fputs("Version 1.1\nServerName www.example.com\nHomePgs /index.html;/home.html;\nSiteUseVCS 0\n",
        f);
  fclose(f);
  unsetenv("VT_DOC_ROOT");
  mkdir((root + "/cfg").c_str(), 0755);
  mkdir((root + "/cfg/.vantora").c_str(), 0755);
  gCfg = root + "/cfg/.vantora/vt.cfg";
  gVT = new VT(root.c_str());
  if (gVT->initDB() != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VT &vt = *gVT;
  std::string text(reinterpret_cast<const char *>(data), size);
  const char *t = text.c_str();  // up to the first NUL, as the scanners read it

  vt.parseTitle(t);
  vt.parseMeta(t, "author");
  vt.parsed = "";
  checkComments(vt, text);
  checkCollector(vt, t);

  vt.docText = RyStr(text.data(), static_cast<unsigned int>(text.size()));
  vt.execCmds();
  vt.docText = "";

  vt.parseLinks(vt.db, t, "/d/x.html", "/d/", "www.example.com", "", 0);
  vt.markers.removeMarkers();
  vt.parseLinks(vt.db, t, "/d/x.wrl", "/d/", "www.example.com", "", 1);
  vt.markers.removeMarkers();
  vt.parsed = "";

  if (size < 2048) {
    vt.fnameFromURL(t);
    vt.fixURL(t, "/d/x.html", "/d/");
    vt.parsed = "";
  }
  vt.updateDB(size % 2 ? "/d/fuzz.html" : "/d/fuzz.wrl", text.data(),
              static_cast<unsigned int>(size), nullptr);
  fuzzRecords(vt, text);
  fuzzConfiguration(text);
  return 0;
}
