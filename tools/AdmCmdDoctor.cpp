// vtadmin doctor: what is wrong with a site's control files, in words, and
// with --rebuild a new site database made from the documents and RCS files.
//
// The checks look at the files as they lie on the disk and never trust
// them: the configuration is read line by line, every store goes through
// Berkeley DB's verifier under its lock (VTdb::VTdbExamine), RCS files must
// be regular files beside a working file, and temporary files that only a
// stopped process can have left are listed.  Nothing is changed without
// --rebuild.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AdmCommand.h"
#include "AdmJson.h"
#include "AdmProgress.h"
#include "AdmReport.h"
#include "AdmSite.h"
#include "AdmWalk.h"
#include "VT.h"
#include "VTconf.h"
#include "VTdb.h"
#include "VTrebuild.h"
#include "VTvcs.h"

namespace {

// One thing the checks found. `where` and `what` are what the report prints, as text or JSON. A
// non-empty `stray` marks the finding as a file that a successful --rebuild unlinks, after which
// the outcome is added to `what`; problem() and note() leave it empty, so nothing they report is
// ever deleted.
struct Finding {
  std::string where;  // a file, relative to the site where it can be
  std::string what;   // in words
  std::string stray;  // the full name of a stray temporary file, else ""
};

// Collects the findings of three groups of checks, which run in a fixed order: configuration,
// stores, then RCS files and leftovers. The last group looks at the problems found so far to
// decide whether the database can be asked for its locks, so it must follow checkStores(). The
// members are filled by position in admCmdDoctor(), so their order matters there.
struct Doctor {
  AdmContext &ctx;
  std::string control;  // the control directory
  std::vector<Finding> problems;
  std::vector<Finding> notes;          // worth knowing, not wrong
  bool rcsUsable = false;              // the RCS tools can be run: histories are read through
  std::set<std::string> badHistories;  // site paths whose RCS file RCS cannot read

  void problem(const std::string &where, const std::string &what) {
    problems.push_back({where, what, ""});
  }
  void note(const std::string &where, const std::string &what) {
    notes.push_back({where, what, ""});
  }
  // A temporary file that only a stopped process can have left: --rebuild
  // removes it.
  void stray(const std::string &where, const std::string &file) {
    problems.push_back({where, "a temporary file that a stopped process left", file});
  }

  // ---- configuration ----

  void checkConfiguration() {
    struct stat st;
    // Without the directory nothing more can be said about the configuration, so this one problem
    // stands for the missing files in it.
    if (stat(control.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      problem(".vantora", "the control directory is missing: vtadmin init makes it");
      return;
    }
    std::string init = control + "/vt.init";
    // lstat() does not follow links, so a symbolic link that leads nowhere counts as the mark too.
    if (lstat(init.c_str(), &st) == 0)
      problem(".vantora/vt.init",
              "the site is marked as being initialised by another program; remove the file "
              "when no such program runs");
    std::string cfg = control + "/vt.cfg";
    if (stat(cfg.c_str(), &st) != 0) {
      problem(".vantora/vt.cfg", "the configuration file is missing: vtadmin init writes it");
      return;
    }
    // This comes before fopen(), because opening a FIFO for reading would wait until some process
    // writes to it.
    if (!S_ISREG(st.st_mode)) {
      problem(".vantora/vt.cfg",
              "not a regular file (a folder, FIFO or device): vtadmin init --force puts it "
              "aside and writes a new configuration");
      return;
    }
    FILE *f = fopen(cfg.c_str(), "r");
    if (!f) {
      problem(".vantora/vt.cfg", std::string("cannot be read: ") + strerror(errno));
      return;
    }
    static const char *const kKeys[] = {"Version",    "ServerName",  "LogDir",
                                        "HomePgs",    "ExcludeDirs", "SiteServerName",
                                        "SiteUseVCS", "LinkScan",    nullptr};
    std::string line;
    int n = 0, c;
    bool version = false;
    // Reading by character keeps NUL bytes in `line`, where the test below can find them. The end
    // of the file closes a line just as a newline does, so a last line without a newline is
    // checked too; after a final newline this gives one more, empty line, which is passed over.
    do {
      c = fgetc(f);
      if (c != EOF && c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      ++n;
      if (!line.empty() && line[0] != '#') {
        // The key runs to the first space and the value is all that follows it: "LogDir /var/log"
        // gives "LogDir" and "/var/log". Without a space find() returns npos, so the whole line is
        // the key and the value is empty.
        std::string key = line.substr(0, line.find(' '));
        std::string value = key.size() < line.size() ? line.substr(key.size() + 1) : "";
        bool known = false;
        for (const char *const *k = kKeys; *k; ++k) known = known || key == *k;
        // The NUL test looks at the whole line because bOkSetting() gets a C string, which would
        // end at the first NUL and hide what follows.
        if (line.find('\0') != std::string::npos || !VTconf::bOkSetting(value.c_str()))
          problem(".vantora/vt.cfg",
                  "line " + std::to_string(n) + ": the value of " + key +
                      " holds a control character (a carriage return, say): the value is "
                      "taken with it, and the site cannot save its settings until the line "
                      "is mended");
        else if (!known && !key.empty())
          note(".vantora/vt.cfg", "line " + std::to_string(n) + ": unknown setting " + key);
        // With several Version lines the last one decides.
        if (key == "Version") version = value == "1.1";
      }
      line.clear();
    } while (c != EOF);
    fclose(f);
    if (!version) note(".vantora/vt.cfg", "the file's Version is not 1.1");
    // These checks use the settings as the library read them, not the lines above. An empty
    // document root is reported by itself, since there is then no name to give to stat().
    VT *vt = ctx.vt.get();
    if (vt && vt->conf && vt->conf->docRoot.length() == 0)
      problem(".vantora/vt.cfg",
              "the server name holds a path, so VT_DOC_ROOT must name the document root");
    else if (vt && vt->conf && stat(vt->conf->docRoot.data, &st) != 0)
      problem(vt->conf->docRoot.data, "the document root does not exist");
  }

  // ---- stores ----

  void checkStores() {
    for (int i = 0; i < 3; ++i) {
      std::string name = std::string(".vantora/vtdb.") + VTdb::_dbExts[i];
      std::string why;
      int r = VTdb::VTdbExamine(control.c_str(), i, &why);
      // VTdbExamine() can succeed and still have something to say, which becomes a note; any other
      // result is a problem. The names begin with ".vantora/vtdb", which problemsWithStores()
      // relies on.
      if (r == VT_OK && !why.empty())
        note(name, why);
      else if (r != VT_OK)
        problem(name, why);
    }
    std::string lv = control + "/vtdb.lv";
    struct stat st;
    if (lstat(lv.c_str(), &st) == 0 && stat(lv.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      problem(".vantora/vtdb.lv", "the link-view cache is not a regular file: remove it");
  }

  // ---- RCS files and stray temporary files ----

  void checkControlLeftovers() {
    DIR *d = opendir(control.c_str());
    if (!d) return;
    while (struct dirent *e = readdir(d)) {
      std::string n = e->d_name, where = ".vantora/" + n;
      // The order of these tests decides what --rebuild may delete, since only the last branch
      // calls stray(). A name such as "vtdb.lv.damaged.1" matches ".damaged." first and so stays a
      // note. The final dot in "vtdb.lv." keeps the cache itself, "vtdb.lv", out of the stray
      // files.
      if (n.compare(0, 8, "rebuild.") == 0)
        problem(where, "a rebuild that did not finish left this folder: remove it");
      else if (n.find(".damaged.") != std::string::npos)
        note(where, "a damaged store put aside by a rebuild: remove it once you do not need it");
      else if (n.size() > 9 && n.compare(n.size() - 9, 9, ".seal.new") == 0)
        note(where, "a seal that a stopped process did not finish; the next one replaces it");
      else if (n.compare(0, 8, "vtdb.lv.") == 0 ||
               (n[0] == '.' && n.find(".vt") != std::string::npos && n != "." && n != ".."))
        stray(where, control + "/" + n);
    }
    closedir(d);
  }

  // Walks the document tree for RCS files and temporary files; fills
  // `locks` with the lock holders RCS names, by site path.
  void walkTree(const std::string &root, const std::string &path, bool vcs,
                std::map<std::string, std::string> *locks) {
    // `path` begins and ends with "/", and `root` goes directly before it. From "/", a folder "a"
    // becomes the child "/a" and is walked as "/a/".
    std::string dir = root + path;
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    // The names are read in full and the folder closed before going deeper, so a deep tree does
    // not hold one open folder for each level.
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    for (const std::string &n : names) {
      // The control directory is left out at the top of the tree only; checkControlLeftovers()
      // looks after it with rules of its own.
      if (n == "." || n == ".." || (path == "/" && n == ".vantora")) continue;
      std::string child = path + n;
      struct stat st;
      // lstat() reports a symbolic link as a link, so linked folders are not entered and a link
      // back up the tree cannot make the walk endless.
      if (lstat((root + child).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (n == "RCS")
          checkRcsFolder(root, path, child + "/", vcs, locks);
        else
          walkTree(root, child + "/", vcs, locks);
        continue;
      }
      // The second form is a hidden name that ends in ".vt" and six more characters:
      // ".page.vtAb12Cd" has 14 characters, and ".vt" stands at 14 - 9 = 5. The size test comes
      // first so that the subtraction cannot wrap around.
      if (n.compare(0, 6, ".vtvcs") == 0 ||
          (n[0] == '.' && n.size() > 9 && n.compare(n.size() - 9, 3, ".vt") == 0))
        stray(child, root + child);
    }
  }

  // Checks the files directly in one RCS folder. `docDir` is the folder that holds it, so
  // "/a/RCS/x.html,v" belongs to the document "/a/x.html". Each file passes through the tests in
  // turn, and the first one that fails ends its checks, so a lock is read only for a regular file
  // whose document exists.
  void checkRcsFolder(const std::string &root, const std::string &docDir, const std::string &rcs,
                      bool vcs, std::map<std::string, std::string> *locks) {
    DIR *d = opendir((root + rcs).c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    for (const std::string &n : names) {
      if (n == "." || n == "..") continue;
      std::string where = rcs + n;
      if (n.size() < 3 || n.compare(n.size() - 2, 2, ",v") != 0) continue;
      struct stat st;
      // stat() follows links, so a link to a regular file is accepted. A FIFO or device stops
      // here, before the RCS tools are asked to read it.
      if (stat((root + where).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        problem(where, "an RCS file that is not a regular file (a folder, FIFO or device)");
        continue;
      }
      std::string doc = docDir + n.substr(0, n.size() - 2);
      if (rcsUsable) {
        char *why = nullptr;
        // The message is handed over to this function, which copies it and frees it; free()
        // accepts a null pointer.
        int rc = VTvcsCheckHistory((root + doc).c_str(), &why);
        std::string said = why ? why : "";
        free(why);
        if (rc == VT_ENOHISTORY) {
          problem(where, "RCS cannot read this history (" + said +
                             "): the document is untouched, but its revisions and any lock "
                             "in it are lost to RCS; put the file back from a copy, or move it "
                             "away so that the next check-in starts a new history");
          // rebuild() uses this set to record the document without asking RCS for its lock.
          badHistories.insert(doc);
          continue;
        }
      }
      if (stat((root + doc).c_str(), &st) != 0) {
        note(where, "the history of a document that is gone");
        continue;
      }
      if (!vcs) continue;
      char *holder = nullptr;
      int rc = VTvcsGetLock((root + doc).c_str(), &holder, nullptr);
      if ((rc == VT_OK || rc == VT_EFAILED) && holder && *holder) (*locks)[doc] = holder;
      free(holder);
    }
  }

  // The control directory is searched even when no document root is known; the rest needs one.
  // `rcsUsable` must be set before the walk, which reads it. Histories are checked whenever the
  // RCS tools run, but locks are compared only if the site also uses version control.
  void checkRcsAndLeftovers() {
    checkControlLeftovers();
    VT *vt = ctx.vt.get();
    if (!vt || !vt->conf || vt->conf->docRoot.length() == 0) return;
    std::string root = vt->conf->docRoot.data;
    rcsUsable = VTvcsOk() == 0;
    bool vcs = vt->conf->siteUseVCS != 0 && rcsUsable;
    std::map<std::string, std::string> locks;
    walkTree(root, "/", vcs, &locks);
    // With a problem in the stores, the lock records in them are no basis for a comparison, so it
    // is left out.
    if (!vcs || problemsWithStores()) return;
    // The locks RCS holds against the locks the database records.
    char *text = nullptr;
    admResetStatus(vt);
    if (vt->getState(&text) != 0) return;
    std::map<std::string, std::string> recorded;
    for (const AdmDoc &d : admParseState(text))
      if (d.locked) recorded[d.path] = d.lockUser;
    free(text);
    // Two passes cover both directions. This one finds locks that RCS holds and the database lacks
    // or gives to another user; the next finds those that the database alone records. A differing
    // holder is therefore reported once.
    for (const auto &l : locks) {
      auto r = recorded.find(l.first);
      if (r == recorded.end())
        problem(l.first, "RCS holds a lock for " + l.second + " that the database does not record");
      else if (r->second != l.second)
        problem(l.first,
                "RCS holds the lock for " + l.second + ", the database records " + r->second);
    }
    for (const auto &r : recorded)
      if (!locks.count(r.first))
        problem(r.first, "the database records a lock for " + r.second + " that RCS does not hold");
  }

  // Compares the 13 characters of ".vantora/vtdb", so findings about the link-view cache and its
  // temporary files count as well as those about the stores.
  bool problemsWithStores() const {
    for (const Finding &f : problems)
      if (f.where.compare(0, 13, ".vantora/vtdb") == 0) return true;
    return false;
  }
};

// Records every document of the site into a new database and puts it in
// place.  Returns ADM_EXIT_OK or the failure's exit status.
int rebuild(AdmContext &ctx, const std::set<std::string> &badHistories, size_t *documents,
            size_t *lockCount) {
  // The caller must set both counters to zero, since they are only added to here. The work lies
  // between VTrebuildBegin() and VTrebuildFinish(), and the new database is put in place by the
  // latter.
  VT *vt = ctx.vt.get();
  std::string docRoot = admDocRoot(ctx);
  VTconf *conf = vt->conf;
  std::vector<AdmWalkItem> items;
  AdmWalkHooks hooks;
  // Applies the site's exclusion rules to the full file name, so excluded documents stay out of
  // the new database. `conf` belongs to `vt`, which outlives the walk.
  hooks.accept = [conf](const std::string &file) { return conf->bOkToProcess(file.c_str()) != 0; };
  admWalk(docRoot, "/", hooks, &items);
  admResetStatus(vt);
  if (VTrebuildBegin(*vt) != 0)
    return admLibraryError(vt, ctx.siteArg, "the new database cannot be made");
  AdmProgress bar(stderr, "rebuild", admStderrIsTerminal() && !ctx.quiet);
  bar.start(items.size());
  size_t done = 0;
  for (const AdmWalkItem &it : items) {
    std::string file = docRoot + it.path;
    struct stat st;
    // The status is reset for each document, so that one failure does not carry over to the next.
    // A document that cannot be read or recorded is not counted, but the bar still moves on.
    admResetStatus(vt);
    if (stat(file.c_str(), &st) == 0 && vt->updateDB(file.c_str(), &st) == 0) {
      ++*documents;
      // A history RCS cannot read holds no lock that can be trusted.
      if (badHistories.count(it.path)) {
        // The bar is wiped first, or the note would be written into its line.
        admClearProgress();
        admError("note: %s: its RCS history cannot be read: recorded without a lock from it",
                 it.path.c_str());
      } else if (VTrebuildLock(*vt, it.path.c_str()) > 0) {
        ++*lockCount;
      }
    }
    bar.update(++done);
  }
  bar.finish();
  admResetStatus(vt);
  if (VTrebuildFinish(*vt) != 0)
    return admLibraryError(vt, ctx.siteArg, "the new database cannot be put in place");
  return ADM_EXIT_OK;
}

}  // namespace

// Runs the checks, then the rebuild if it was asked for, and reports last, so that the report can
// say what became of each stray file.
int admCmdDoctor(AdmContext &ctx) {
  // The site is opened by hand: a site that admOpenSite refuses is just
  // what the doctor must look at.
  ctx.vt.reset(new VT(ctx.siteDir.c_str()));
  Doctor doc{ctx, ctx.siteDir + "/.vantora", {}, {}, false, {}};
  doc.checkConfiguration();
  doc.checkStores();
  doc.checkRcsAndLeftovers();

  bool rebuilt = false;
  size_t documents = 0, locks = 0;
  if (ctx.flag("rebuild")) {
    VT *vt = ctx.vt.get();
    // rebuild() uses the configuration and the document root without testing them, so both are
    // made sure of here.
    if (!vt->conf || admDocRoot(ctx).empty()) {
      admError(
          "%s: the configuration cannot be read, so nothing can be rebuilt: run vtadmin "
          "init first",
          ctx.siteArg.c_str());
      return ADM_EXIT_FAILURE;
    }
    // A failed rebuild ends the command here, before any stray file is removed or the report is
    // printed.
    int rc = rebuild(ctx, doc.badHistories, &documents, &locks);
    if (rc) return rc;
    rebuilt = true;
    // The site is the rebuild's now: what stopped processes left goes.
    for (Finding &f : doc.problems) {
      // `f` is a reference, so the outcome added below appears in the report. A file that cannot
      // be removed does not change the exit status.
      if (f.stray.empty()) continue;
      if (unlink(f.stray.c_str()) == 0)
        f.what += ": removed";
      else
        f.what += std::string(": cannot be removed: ") + strerror(errno);
    }
  }

  if (ctx.json) {
    AdmJson j(stdout);
    j.beginObject();
    // The loop goes over pointers to the two lists, so neither is copied, and the address tells
    // which key to write.
    for (auto *list : {&doc.problems, &doc.notes}) {
      j.key(list == &doc.problems ? "problems" : "notes");
      j.beginArray();
      for (const Finding &f : *list) {
        j.beginObject();
        j.member("file", f.where);
        j.member("what", f.what);
        j.endObject();
      }
      j.endArray();
    }
    j.member("rebuilt", rebuilt);
    if (rebuilt) {
      j.member("documents", static_cast<long long>(documents));
      j.member("locks", static_cast<long long>(locks));
    }
    j.endObject();
    j.finish();
  } else {
    // Problems are printed even with --quiet. Notes are dropped by it unless --verbose is given
    // too.
    for (const Finding &f : doc.problems)
      printf("problem: %s: %s\n", f.where.c_str(), f.what.c_str());
    if (ctx.verbose || !ctx.quiet)
      for (const Finding &f : doc.notes) printf("note: %s: %s\n", f.where.c_str(), f.what.c_str());
    if (!ctx.quiet) {
      // Each unreadable history adds exactly one problem, so the hint at --rebuild needs a problem
      // beyond those: with two such histories, two problems give no hint and three do.
      size_t n = doc.problems.size();
      // A rebuild cannot mend a history RCS cannot read; each such line says
      // what can.
      bool rebuildHelps = n > doc.badHistories.size();
      if (n == 0)
        printf("no problems found\n");
      else
        printf("%zu problem%s found%s\n", n, n == 1 ? "" : "s",
               rebuilt || !rebuildHelps ? ""
                                        : "; vtadmin doctor --rebuild makes a new database "
                                          "from the documents and RCS files");
      if (rebuilt)
        printf("rebuilt the site database: %zu document%s, %zu lock%s\n", documents,
               documents == 1 ? "" : "s", locks, locks == 1 ? "" : "s");
    }
  }
  // A finished rebuild counts as success whatever was found before it. Otherwise problems decide
  // the status, and notes alone leave it at ADM_EXIT_OK.
  if (rebuilt) return ADM_EXIT_OK;
  return doc.problems.empty() ? ADM_EXIT_OK : ADM_EXIT_FINDING;
}
