// The site object's validation and queries.
//
// validate() checks a document's links against the site database, or runs
// the external checkers (an HTML checker, a VRML checker, a spelling
// checker) over files and gathers their output into a report.  The queries
// pass requests to the site database and turn its failures into the site
// object's status.
//
// Checkers are sought at their usual places; the environment variables
// VT_WEBLINT, VT_TIDY, VT_VRMLLINT and VT_SPELL, when set and not empty,
// name the program to use instead (VTcheckers.h).  Every checker is started with an argument vector
// (VTspawn), so a file name reaches it as one argument whatever it holds.
// The spelling check strips the tags of the file itself and feeds the text
// to the spelling checker's standard input.
//
// Process-wide state: validate() moves the process's working directory to
// the document root, so that relative file names are taken from there; it
// stays there after the call.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "VT.h"
#include "VTcheckers.h"
#include "VTconf.h"
#include "VTserverName.h"
#include "VTdb.h"
#include "VTrecordFormat.h"
#include "VTsiteOps.h"
#include "VTfileIO.h"
#include "VTspawn.h"

namespace {

struct CheckerPlace {
  const char *kind;
  const char *var;
  std::initializer_list<const char *> places;
};

const CheckerPlace kCheckers[] = {
    // The library's own places only: a client that wants another weblint
    // (Debian's /usr/bin/weblint, say) names it through VT_WEBLINT, so that
    // what validate runs, and its "no checker" answer, stay as callers know.
    {"html", "VT_WEBLINT", {"/usr/local/bin/weblint", "/usr/vantora/bin/weblint"}},
    {"tidy", "VT_TIDY", {"/usr/bin/tidy", "/usr/local/bin/tidy"}},
    {"vrml", "VT_VRMLLINT", {"/usr/local/bin/vrmllint", "/usr/vantora/bin/vrmllint"}},
    {"spell", "VT_SPELL", {"/bin/spell", "/usr/bin/spell"}},
};

const CheckerPlace *placeOf(const char *kind) {
  for (const CheckerPlace &c : kCheckers)
    if (kind && strcmp(kind, c.kind) == 0) return &c;
  return nullptr;
}

// The checker named by its environment variable, else the first
// executable of its places; empty when there is none.
std::string findChecker(const char *kind) {
  const CheckerPlace *c = placeOf(kind);
  if (!c) return std::string();
  const char *env = getenv(c->var);
  if (env && *env) return VTspawnIsExecutable(env) ? std::string(env) : std::string();
  for (const char *p : c->places)
    if (VTspawnIsExecutable(p)) return p;
  return std::string();
}

// Whether the weblint at `path` is weblint 2, built on HTML::Lint (the one
// Debian ships as weblint-perl), which refuses the classic -x option and
// would print its usage text in place of a report.
bool isLintWeblint(const std::string &path) {
  std::string head;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char buf[65536];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n <= 0) return false;
  head.assign(buf, static_cast<size_t>(n));
  return head.find("HTML::Lint") != std::string::npos;
}

// Removes every tag ("<" up to the next ">" on the same line), line by line,
// as the stream edit s/<[^>]*>//g does.
std::string stripTags(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0, n = text.size();
  while (i < n) {
    size_t eol = text.find('\n', i);
    size_t end = eol == std::string::npos ? n : eol;
    while (i < end) {
      if (text[i] == '<') {
        size_t gt = text.find('>', i);
        if (gt != std::string::npos && gt < end) {
          i = gt + 1;
          continue;
        }
      }
      out += text[i++];
    }
    if (eol != std::string::npos) out += '\n';
    i = end + 1;
  }
  return out;
}

// The spelling section of one file: the marker line "[[SP]]", then the
// words the spelling checker rejects in the file's text without its tags.
std::string spellOutput(const std::string &spell, const std::string &file) {
  std::string out = "[[SP]]\n";
  std::string text;
  if (!VTreadFile(file.c_str(), &text)) return out;  // nothing to check, as for an empty file
  text = stripTags(text);
  std::string tmpl = VTtempDir() + "/vtspellXXXXXX";
  int fd = mkostemp(&tmpl[0], O_CLOEXEC);
  if (fd < 0) return out;
  bool ok = VTwriteAll(fd, text.data(), text.size());
  close(fd);
  if (ok) {
    VTspawnOptions opts;
    opts.in = VTspawnStream::file(tmpl);
    opts.err = VTspawnStream::inherit();
    std::string words;
    if (VTspawnCapture({spell}, &words, static_cast<size_t>(-1), opts) != -1) out += words;
  }
  unlink(tmpl.c_str());
  return out;
}

// Appends the section of `file` made from the checkers' output `out` to
// `report`: lines are taken in pieces of at most 1,023 characters, pieces
// shorter than 3 characters (newline included) are dropped, the header
// "**file" comes before the first piece kept by that rule, pieces naming
// "CRV_ or "crv_ are left out, and an empty line ends the section.
void appendSection(std::string *report, const std::string &file, const std::string &out) {
  bool header = false;
  size_t i = 0, n = out.size();
  while (i < n) {
    size_t eol = out.find('\n', i);
    size_t lineEnd = eol == std::string::npos ? n : eol + 1;
    size_t len = lineEnd - i;
    if (len > 1023) len = 1023;
    std::string piece = out.substr(i, len);
    i += len;
    if (piece.size() < 3) continue;
    if (!header) {
      *report += "**" + file + "\n";
      header = true;
    }
    if (piece.find("\"CRV_") != std::string::npos || piece.find("\"crv_") != std::string::npos)
      continue;
    *report += piece;
  }
  *report += "\n";
}

}  // namespace

int VT::validate(const char *what, char **report, int mode) {
  if (report) *report = nullptr;
  if (requireOpen() != 0) return -1;
  if (!report) {
    status = VT_EBADARG;
    return -1;
  }
  status = VT_OK;
  VTsetStatusMsg(*this, nullptr);

  if (mode == 0) {
    if (fnameFromURL(what) != 0 || access(fname, R_OK) != 0) {
      status = VT_ENOTFOUND;
      return -1;
    }
    char *links = nullptr;
    // A document without links has no link record (VT_ENOFIELD): nothing
    // to check.  A database that cannot be read is a failure, not a
    // document whose links are all good.
    if (db->VTget(urlPath, &links, VT_F_LOCALLINKS, 3) != 0 && db->status != VT_ENOFIELD) {
      status = db->status;
      return -1;
    }
    std::string broken;
    VTrecForEachEntry(links != nullptr ? links : "", [&](std::string_view entry) {
      std::string link(entry);
      if (db->VTsearchField(link.c_str(), VT_F_DOCPATH) != 0) {
        VTrecListAdd(&broken, link);
        status = VT_EBROKENLINKS;
      }
    });
    free(links);
    if (!broken.empty()) VTsetStatusMsg(*this, broken.c_str());
    return status == VT_EBROKENLINKS ? -1 : 0;
  }

  bool doSpell = mode == 3 || mode == 4;
  bool doTidy = mode == 5;
  bool doLint = mode == 2 || mode == 4 || doTidy;
  std::string spell, weblint, vrmllint;
  bool lintWeblint = false;
  if (doSpell) {
    spell = findChecker("spell");
    if (spell.empty()) {
      if (mode == 3) {
        status = VT_ENOTFOUND;
        return -1;
      }
      doSpell = false;
    }
  }
  if (doLint) {
    weblint = findChecker(doTidy ? "tidy" : "html");
    if (weblint.empty()) {
      status = VT_ENOTFOUND;
      return -1;
    }
    lintWeblint = !doTidy && isLintWeblint(weblint);
    vrmllint = findChecker("vrml");
  }

  if (chdir(conf->docRoot) != 0) { /* relative names then read from where we are */
  }
  if (!doSpell && !doLint) return 0;

  std::string out;
  for (const char *p = what ? what : ""; *p;) {
    const char *blank = strchr(p, ' ');
    size_t n = blank ? static_cast<size_t>(blank - p) : strlen(p);
    std::string file(p, n);
    p += n + (blank ? 1 : 0);
    if (file.empty()) continue;

    bool vrml = file.find(".vrm") != std::string::npos || file.find(".wrl") != std::string::npos;
    std::string arg = VTspawnFileArg(file.c_str());
    std::vector<std::string> argv;
    if (doLint) {
      if (!vrml && doTidy)
        argv = {weblint, "-q", "-e", "--gnu-emacs", "yes", arg};
      else if (!vrml && lintWeblint)
        argv = {weblint, arg};
      else if (!vrml)
        argv = {weblint, "-x", "Netscape,Java,netscape,java", arg};
      else if (!vrmllint.empty())
        argv = {vrmllint, arg};
    }
    bool spellIt = doSpell && !vrml;
    if (argv.empty() && !spellIt) continue;

    std::string output;
    bool started = false;
    if (!argv.empty()) {
      VTspawnOptions opts;
      opts.err = VTspawnStream::inherit();
      opts.errToOut = doTidy && !vrml;  // tidy reports on its standard error
      std::string part;
      if (VTspawnCapture(argv, &part, static_cast<size_t>(-1), opts) != -1) {
        output += part;
        started = true;
      }
    }
    if (spellIt) {
      output += spellOutput(spell, file);
      started = true;
    }
    if (started) appendSection(&out, file, output);
  }
  if (!out.empty()) *report = strdup(out.c_str());
  return 0;
}

std::string VTcheckerPath(const char *kind) { return findChecker(kind); }

int VTuseHostWeblint() {
  static const char kDebianWeblint[] = "/usr/bin/weblint";
  const char *var = VTcheckerVariable("html");
  if (getenv(var) != nullptr || !findChecker("html").empty()) return 0;
  if (!VTspawnIsExecutable(kDebianWeblint)) return 0;
  return setenv(var, kDebianWeblint, 1) == 0 ? 1 : 0;
}

const char *VTcheckerVariable(const char *kind) {
  const CheckerPlace *c = placeOf(kind);
  return c ? c->var : nullptr;
}

int VT::search(const char *text, const int field) {
  if (requireOpen() != 0) return -1;
  return db->VTsearchField(text, field);
}

int VT::getMeta(const char *url, char **value, int field) {
  if (value) *value = nullptr;
  if (requireOpen() != 0) return -1;
  if (!value) {
    status = VT_EBADARG;
    return -1;
  }
  int resolved = fnameFromURL(url);
  // Who links here is known even for a document whose file is gone.
  if (field != VT_F_LINKEDFROM && (resolved != 0 || access(fname, R_OK) != 0)) {
    status = VT_ENOTFOUND;
    return -1;
  }
  if (db->VTget(urlPath, value, field, 3) != 0) {
    status = db->status;
    return -1;
  }
  return 0;
}

int VT::getTree(char **text, const char *dir) {
  if (text) *text = nullptr;
  if (requireOpen() != 0) return -1;
  if (!text) {
    status = VT_EBADARG;
    return -1;
  }
  if (db->VTgetTree(text, dir) != 0) {
    status = db->status;
    return -1;
  }
  return 0;
}

int VT::getTree(FILE *fp, const char *dir) {
  if (requireOpen() != 0) return -1;
  if (db->VTgetTree(fp, dir) != 0) {
    status = db->status;
    return -1;
  }
  return 0;
}

int VT::getList(char **text, const char *dir) {
  if (text) *text = nullptr;
  if (requireOpen() != 0) return -1;
  if (!text) {
    status = VT_EBADARG;
    return -1;
  }
  if (db->VTgetList(text, dir) != 0) {
    status = db->status;
    return -1;
  }
  return 0;
}

int VT::getList(FILE *fp, const char *dir) {
  if (requireOpen() != 0) return -1;
  if (db->VTgetList(fp, dir) != 0) {
    status = db->status;
    return -1;
  }
  return 0;
}

namespace {

// The site's address (its scheme, "http" by default, "://" and ServerName
// up to its first "/") and the
// home pages, each followed by ";", for the link view.
void hyperTreeArgs(VT &vt, std::string *siteAddr, std::string *home) {
  *siteAddr = VTsiteAddress(vt.conf->serverName.data);
  home->clear();
  for (char **h = vt.homePgs; h && *h; ++h) *home += std::string(*h) + ";";
  if (home->empty()) *home = vt.conf->homePgs();
  vt.nubObj();
}

}  // namespace

int VT::getHyperTree(char **text, const char *url) {
  if (text) *text = nullptr;
  if (requireOpen() != 0) return -1;
  if (!text) {
    status = VT_EBADARG;
    return -1;
  }
  std::string siteAddr, home;
  hyperTreeArgs(*this, &siteAddr, &home);
  if (db->VTgetHyperTree(text, url, siteAddr.c_str(), home.c_str()) != 0) {
    status = db->status;
    return -1;
  }
  return 0;
}

FILE *VT::openHyperTree(int threads) {
  if (requireOpen() != 0) return nullptr;
  std::string siteAddr, home;
  hyperTreeArgs(*this, &siteAddr, &home);
  FILE *fp = db->VTopenHyperTree(siteAddr.c_str(), home.c_str(), threads);
  status = fp != nullptr ? VT_OK : db->status;
  return fp;
}

int VT::getHyperTree(FILE *fp, const char *url) {
  if (requireOpen() != 0) return -1;
  std::string siteAddr, home;
  hyperTreeArgs(*this, &siteAddr, &home);
  if (db->VTgetHyperTree(fp, url, siteAddr.c_str(), home.c_str()) != 0) {
    status = db->status;
    return -1;
  }
  return 0;
}
