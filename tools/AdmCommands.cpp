// The table of vtadmin's commands, with their options and help texts.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AdmCommand.h"
#include "AdmReport.h"

// Describes the command line as static tables and holds the code that reads them: command lookup,
// help output and usage errors. A row of admCommands ties a name to its help texts, option array,
// operand limits, two flags and the function that runs it, so lookup, suggestions and help follow
// the table and keep no lists of their own. The arrays carry no length: the loops here stop at the
// first row whose name is null. Usage errors go through admUsage, whose result a command can
// return directly as its exit status.
const AdmOption admGlobalOptions[] = {
    {"directory", 'C', "SITE",
     "the site directory (default: the first operand, or the site above .)"},
    {"json", 0, nullptr, "print one JSON document instead of text"},
    {"quiet", 'q', nullptr, "print no summaries and no progress bar"},
    {"verbose", 'v', nullptr, "say what is done, document by document; status codes in messages"},
    {"color", 0, "WHEN", "colour the output: auto (on a terminal), always, never"},
    {"help", 'h', nullptr, "print this help and exit"},
    {nullptr, 0, nullptr, nullptr}};

// For commands without options of their own. The array is needed even so: admPrintCommandHelp
// reads the first row's name without testing the pointer, so a null pointer in the command table
// would crash it. The null name makes it leave out the "Options:" heading.
static const AdmOption noOptions[] = {{nullptr, 0, nullptr, nullptr}};

// A null third field marks an option without a value: the help shows --force alone but --log-dir
// DIR. --vcs and --no-vcs are two separate flags here; that they exclude each other is said only
// in the synopsis of init.
static const AdmOption initOptions[] = {
    {"server-name", 0, "NAME",
     "the web server's host name, optionally with http:// or https:// and :port "
     "(default: localhost)"},
    {"site-server-name", 0, "NAME", "the address of the site server (default: the server's host)"},
    {"log-dir", 0, "DIR", "the log directory reported by info"},
    {"home-pages", 0, "LIST", "home pages, separated by ';' or ',' (default: /index.html)"},
    {"exclude", 0, "LIST", "exclusion patterns: /prefix, or *text* anywhere"},
    {"vcs", 0, nullptr, "keep HTML and VRML documents under RCS version control"},
    {"no-vcs", 0, nullptr, "no version control (the default for a new site)"},
    {"classic-links", 0, nullptr,
     "scan links with the classic tag rows only (new sites scan every URL, CSS and anchors)"},
    {"force", 0, nullptr, "replace an existing site database"},
    {nullptr, 0, nullptr, nullptr}};

// admJobsOption asks for its value by the long name "jobs", so a command can use that helper only
// when its array has a row spelled this way, as here and in the arrays of links and check.
static const AdmOption recordOptions[] = {
    {"changed", 0, nullptr, "record only new and modified documents, drop vanished ones"},
    {"message", 'm', "MSG", "check-in message where version control applies"},
    {"jobs", 'j', "N", "read and analyse documents on N threads (default: one per core)"},
    {nullptr, 0, nullptr, nullptr}};

// Some rows have a meaning only beside another option, such as --folders with --dot. The table
// states this in the help text alone, so the rows by themselves do not refuse --folders without
// --dot.
static const AdmOption linksOptions[] = {
    {"depth", 0, "N", "show the tree down to depth N (the home pages are depth 0)"},
    {"dot", 0, nullptr, "print the view as a Graphviz graph (vtadmin links --dot | dot -Tsvg)"},
    {"folders", 0, nullptr, "with --dot: one node per folder, links between folders counted"},
    {"raw", 0, nullptr, "print the library's link-view lines unchanged"},
    {"jobs", 'j', "N",
     "with --raw: build the view on one thread with 1; with more (the default on a machine "
     "with several cores) a second thread reads the document store meanwhile"},
    {nullptr, 0, nullptr, nullptr}};

// The local and the external check share this array, so it offers the rows from max-concurrency to
// moves with or without --external. AdmCommand.h declares admExternalOnlyOption to name such an
// option when one is given; a row added to that group concerns that function too.
static const AdmOption checkOptions[] = {
    {"by-target", 0, nullptr, "group the broken links by missing target"},
    {"no-fragments", 0, nullptr,
     "do not report links whose fragment names no anchor of their target (modern scanning)"},
    {"format", 0, "FORMAT", "text (the default), json, or junit (JUnit XML for CI)"},
    {"ignore", 0, "PATTERN", "hide findings matching PATTERN (as a line of .vantora/ignore)"},
    {"jobs", 'j', "N",
     "read the database's longer records and the documents with findings on N threads "
     "(default: one per core)"},
    {"external", 0, nullptr, "try the links to other servers instead (HTTP, needs the network)"},
    {"max-concurrency", 0, "N", "with --external: requests at once in all (default 32)"},
    {"per-host", 0, "N", "with --external: requests at once to one host (default 2)"},
    {"delay", 0, "SECONDS", "with --external: wait between requests to one host (default 0)"},
    {"timeout", 0, "SECONDS", "with --external: time allowed for one request (default 15)"},
    {"max-age", 0, "AGE", "with --external: reuse results younger than AGE (default 1d)"},
    {"no-cache", 0, nullptr, "with --external: try every link again, whatever the cache holds"},
    {"moves", 0, "FILE", "with --external: write the permanent redirects as old;new lines"},
    {nullptr, 0, nullptr, nullptr}};

static const AdmOption orphansOptions[] = {
    {"ignore", 0, "PATTERN", "hide orphans matching PATTERN (as a line of .vantora/ignore)"},
    {nullptr, 0, nullptr, nullptr}};

// The help texts only repeat the defaults. admCmdValidate itself falls back to weblint, refuses
// other checker names, and refuses --spell together with tidy, so a new checker needs a change
// there as well as here.
static const AdmOption validateOptions[] = {
    {"html", 0, nullptr, "run the HTML and VRML checkers (the default)"},
    {"spell", 0, nullptr, "run the spelling checker"},
    {"checker", 0, "NAME",
     "the HTML checker: weblint (the default) or tidy (HTML Tidy, for HTML5)"},
    {nullptr, 0, nullptr, nullptr}};

// The synopsis of lock shows --user as required, but minOperands in its table row counts operands
// only. The table therefore does not enforce the option.
static const AdmOption userOptions[] = {
    {"user", 'u', "USER", "the site user on whose behalf the lock is held"},
    {nullptr, 0, nullptr, nullptr}};

// Here --user changes its meaning with --force: without it USER is the holder whose lock is
// released, with it the one who breaks the lock. That --force needs --reason is stated in the
// help, not expressed by the rows.
static const AdmOption unlockOptions[] = {
    {"user", 'u', "USER", "the site user whose lock is released (with --force: who breaks it)"},
    {"force", 'f', nullptr, "break the lock another user holds (needs --reason)"},
    {"reason", 0, "TEXT", "why the lock is broken: kept in the history and the state record"},
    {nullptr, 0, nullptr, nullptr}};

static const AdmOption checkoutOptions[] = {
    {"revision", 'r', "REV", "the revision to check out (default: the working file)"},
    {"lock", 0, nullptr, "also lock the document (needs --user)"},
    {"user", 'u', "USER", "the site user who takes the lock"},
    {"output", 'o', "FILE", "write to FILE instead of standard output"},
    {nullptr, 0, nullptr, nullptr}};

static const AdmOption logOptions[] = {{"raw", 0, nullptr, "print the history as rlog prints it"},
                                       {nullptr, 0, nullptr, nullptr}};

// -r may be given twice, once for each revision. ctx.opt() hands back a single string, so it is
// not enough to read both values.
static const AdmOption diffOptions[] = {
    {"revision", 'r', "REV",
     "a revision to compare (default: the head); give it twice for two revisions"},
    {nullptr, 0, nullptr, nullptr}};

static const AdmOption putOptions[] = {
    {"message", 'm', "MSG", "check-in message where version control applies"},
    {"user", 'u', "USER", "the site user saving the document"},
    {nullptr, 0, nullptr, nullptr}};

static const AdmOption rmOptions[] = {
    {"force", 'f', nullptr, "also remove folders and documents that others link to"},
    {"dry-run", 'n', nullptr, "check and print what would be removed; change nothing"},
    {"user", 'u', "USER", "the site user making the change (may remove what USER locked)"},
    {nullptr, 0, nullptr, nullptr}};

// This is the array of mv. It differs from the one rename uses by the --depth row, which matters
// only where a document goes into a folder and part of its old path may be kept.
static const AdmOption mvOptions[] = {
    {"depth", 0, "N", "drop the first N steps of the path (default: the whole folder part)"},
    {"fix-links", 0, nullptr, "rewrite the links of every document to follow the move"},
    {"force", 'f', nullptr, "replace existing documents (their RCS histories are kept aside)"},
    {"dry-run", 'n', nullptr, "check and print every move and edit it would make; change nothing"},
    {"user", 'u', "USER", "the site user making the change (may move what USER locked)"},
    {nullptr, 0, nullptr, nullptr}};

// In spite of its name this array belongs to rename; the fix-links command uses fixLinksOptions.
// The rows for --force, --dry-run and --user are repeated in mvOptions and cpOptions, so a change
// of wording has to be made in each.
static const AdmOption fixOptions[] = {
    {"fix-links", 0, nullptr, "rewrite the links of every document to follow the moves"},
    {"force", 'f', nullptr, "replace existing documents (their RCS histories are kept aside)"},
    {"dry-run", 'n', nullptr, "check and print every move and edit it would make; change nothing"},
    {"user", 'u', "USER", "the site user making the change (may move what USER locked)"},
    {nullptr, 0, nullptr, nullptr}};

// --fix-links is tied to --move, since a plain copy leaves the old places valid and links to them
// need not change. Only the help text and the synopsis express the tie.
static const AdmOption cpOptions[] = {
    {"move", 0, nullptr, "move the documents instead of copying them"},
    {"fix-links", 0, nullptr, "with --move: rewrite the links of every document"},
    {"force", 'f', nullptr, "replace existing documents (their RCS histories are kept aside)"},
    {"dry-run", 'n', nullptr, "check and print every move and edit it would make; change nothing"},
    {"user", 'u', "USER", "the site user making the change (may move what USER locked)"},
    {nullptr, 0, nullptr, nullptr}};

static const AdmOption fixLinksOptions[] = {
    {"pattern", 0, nullptr, "take each old name as a regular expression, matched anywhere"},
    {"dry-run", 'n', nullptr, "print every link it would rewrite; change nothing"},
    {nullptr, 0, nullptr, nullptr}};

static const AdmOption doctorOptions[] = {
    {"rebuild", 0, nullptr,
     "make a new site database from the documents and RCS files and put it in place"},
    {nullptr, 0, nullptr, nullptr}};

// The rows are filled by position. After the option array come the least and the most operands (-1
// for no limit), the json flag, the init flag and the function: links ends in 0, 1, true, false,
// so it takes at most one operand, takes --json and needs a database. Swapping the two flags, or
// two of the texts, would still compile. The init flag is true for init and doctor only, as doctor
// must also run when the database is missing. Row order is the order of the command list in the
// help, and the null row must stay last.
const AdmCommand admCommands[] = {
    {"init",
     "[--server-name NAME] [--site-server-name NAME] [--log-dir DIR] "
     "[--home-pages LIST] [--exclude LIST] [--vcs | --no-vcs] [--classic-links] [--force]",
     "write the site's settings and start a fresh site database",
     "Writes the settings to SITE/.vantora/vt.cfg and creates an empty site "
     "database beside it.  Settings not given keep the values of an existing "
     "configuration file.  Refuses to replace an existing database without "
     "--force.  Prints the site description, as info does.",
     initOptions, 0, 0, true, true, admCmdInit},
    {"config", "[KEY [VALUE]]", "show or change one of the site's settings",
     "Without KEY prints every setting; with KEY its value; with KEY VALUE "
     "changes it without emptying the site database, and brings up to date "
     "what the setting affects: server-name and link-scan record every "
     "document again, exclude removes the records of documents it now "
     "excludes and records those it no longer does, home-pages drops the "
     "cached link view, site-server-name and log-dir are only reported.  "
     "Keys: server-name, site-server-name, log-dir, home-pages, exclude, "
     "link-scan (classic or modern).",
     noOptions, 0, 2, true, false, admCmdConfig},
    {"record", "[--changed] [-m MSG] [-j N] [PATH...]",
     "record the documents of the document tree in the site database",
     "Walks the document tree (or the folders and files PATH, site paths "
     "such as /news/) and records every document the configuration allows, "
     "checking it in where version control applies; then brings the link "
     "states up to date.  Records of documents whose files are gone are "
     "removed.  With --changed only new documents and documents whose "
     "modification time differs from their state record are recorded.  "
     "Hidden names, RCS directories, empty files and symbolic links to "
     "directories are left out; unreadable files and directories are "
     "reported once and skipped.",
     recordOptions, 0, -1, true, false, admCmdRecord},
    {"list", "[PREFIX]", "list the documents, sorted",
     "Prints the path of every recorded document beginning with PREFIX "
     "(a plain text prefix such as /news/), one per line, sorted.",
     noOptions, 0, 1, true, false, admCmdList},
    {"tree", "[PATH]", "show the documents as a folder tree",
     "Prints the recorded documents below the folder PATH (or the one "
     "document PATH) as an indented tree, with media type, size, title and "
     "state.",
     noOptions, 0, 1, true, false, admCmdTree},
    {"state", "", "show the link and lock state of every document",
     "Prints one line per document, sorted by path: the links (ok or broken), "
     "the lock (- or locked:USER), the time of its state record (UTC) and "
     "the path.",
     noOptions, 0, 0, true, false, admCmdState},
    {"info", "", "show the site description",
     "Prints the site's settings and whether the RCS tools are usable.", noOptions, 0, 0, true,
     false, admCmdInfo},
    {"meta", "URL FIELD", "print one field of a document's records",
     "Prints the value of FIELD for the document URL (a folder URL such as "
     "/news/ means its home page).  FIELD is a name or a record field "
     "number.  List fields print one entry per line.  Fields: path (110) "
     "the site path; title (120); size (130) in bytes; type (150) the media "
     "type; author (160); state (210) the links and the lock in words "
     "(links ok, not locked); time (220) of the state record, as ISO 8601 "
     "UTC; lockuser (230) who holds the lock; links (310) the local link "
     "targets; external (320) the links to other servers; linkedfrom (330) "
     "the documents that link here.",
     noOptions, 2, 2, true, false, admCmdMeta},
    {"search", "TEXT [FIELD]", "list the documents whose records contain TEXT",
     "Lists the documents whose record of FIELD's database (default: title, "
     "the document records) contains TEXT in any letter case, one a line, "
     "then the count as a summary line.  With FIELD path, lists TEXT when a "
     "document with that path exists.",
     noOptions, 1, 2, true, false, admCmdSearch},
    {"links", "[URL] [--depth N] [--dot [--folders] | --raw]",
     "show the link view from the home pages",
     "Prints the site's links as a tree: a child is a document its parent "
     "links to.  Each document is expanded once, under its first referrer "
     "in breadth-first order from the home pages (so its depth is its click "
     "depth); later mentions are one line marked [seen].  Targets without a "
     "document are marked [missing], other servers [external], and a "
     "document whose links --depth hides [+N links].  Then, after "
     "\"orphans:\", the documents no home page reaches, each expanded once "
     "the same way.  From the document URL (a folder URL means its home "
     "page) the tree starts there and has no orphans.  --json gives the "
     "nodes (path, class, depth, missing, external, orphan) and the edges "
     "(from, to).  --dot prints a Graphviz graph; --folders draws one node "
     "per folder.  --raw prints the library's own link view unchanged.",
     linksOptions, 0, 1, true, false, admCmdLinks},
    {"check",
     "[URL...] [--by-target] [--format text|json|junit] [--ignore PATTERN] [--external "
     "[OPTIONS]]",
     "report broken local links (or external ones)",
     "Checks the local links of the named documents (a folder URL such as "
     "/news/ names every document below it), or of every HTML and VRML "
     "document, against the site database.  Prints one line per broken "
     "link, DOCUMENT:LINE: TARGET, with the element and the link text where "
     "short, then a summary line.  --by-target groups the links by missing "
     "target.  Findings whose target or document matches the ignore list "
     "(SITE/.vantora/ignore and --ignore) are not shown.  Exit status 1 "
     "when a link is broken.  With --external it tries instead every distinct link "
     "to another server (http: and https:) that the named documents, or all "
     "documents, hold: HEAD first and GET when HEAD is refused, redirects "
     "followed, one retry for 429 and 5xx answers after the wait the server "
     "asks for.  Each broken link is printed with the documents that name "
     "it; a permanent redirect is a warning with the new place.  Results "
     "are kept in SITE/.vantora/external.cache and reused while younger "
     "than --max-age, except timeouts and other failures that may pass.  "
     "URLs matching the ignore list (SITE/.vantora/ignore and --ignore) are "
     "never tried, and documents matching it are not checked.  "
     "Proxies come from http_proxy, https_proxy and no_proxy.  Ctrl-C "
     "stops the check and keeps what is known in the cache.",
     checkOptions, 0, -1, true, false, admCmdCheck},
    {"orphans", "[--ignore PATTERN]", "list documents no link path from the home pages reaches",
     "Prints the documents that cannot be reached by following links from "
     "the home pages, sorted; the home pages themselves never are.  Orphans "
     "that match the ignore list (SITE/.vantora/ignore and --ignore) are "
     "not shown.  Exit status 1 when there are any.",
     orphansOptions, 0, 0, true, false, admCmdOrphans},
    {"validate", "[--html] [--spell] [--checker weblint|tidy] [FILE...]",
     "run the HTML, VRML and spelling checkers",
     "Runs the external checkers over the files (file names or site paths), "
     "or over every HTML and VRML document of the site when none is named: "
     "weblint (Debian's weblint-perl) or, with --checker tidy, HTML Tidy "
     "for HTML, vrmllint for VRML, spell with --spell.  Prints one section "
     "per file with problems, opened by ** and the file name, then a "
     "summary line; --verbose lists the clean files too.  A VRML file is "
     "reported skipped when no VRML checker is installed.  Exit status 1 "
     "when a checker reports a problem.  VT_WEBLINT, VT_TIDY, VT_VRMLLINT "
     "and VT_SPELL name other programs.",
     validateOptions, 0, -1, true, false, admCmdValidate},
    {"lock", "URL --user USER", "lock a document for a user",
     "Locks the document for USER in RCS and in the site database.  Needs a "
     "site with version control.",
     userOptions, 1, 1, false, false, admCmdLock},
    {"unlock", "URL --user USER [--force --reason TEXT]", "release a user's lock on a document",
     "Releases the lock that USER holds on the document.  With --force USER "
     "breaks the lock whoever holds it; who broke it, when and why are added "
     "to the log message of the head revision and to the state record.",
     unlockOptions, 1, 1, false, false, admCmdUnlock},
    {"locks", "", "list the locks held, by holder",
     "Prints one line per locked document: the holder and the path, sorted by "
     "holder, then by path.",
     noOptions, 0, 0, true, false, admCmdLocks},
    {"checkout", "URL [-r REV] [--lock --user USER] [-o FILE]", "print a version of a document",
     "Prints the working file of the document, or its revision REV, to "
     "standard output or FILE; with --lock also locks it for USER.",
     checkoutOptions, 1, 1, false, false, admCmdCheckout},
    {"log", "URL [--raw]", "print a document's revision history",
     "Prints the revisions of the document, newest first, one record each: "
     "the revision, its date (ISO 8601, UTC) and the site user who made it, "
     "then its message indented below.  --json gives the same records; "
     "--raw prints the history as the RCS tools print it.",
     logOptions, 1, 1, true, false, admCmdLog},
    {"diff", "URL [-r REV [-r REV2]]", "compare a document with a revision",
     "Prints the differences in unified format: between the head revision "
     "and the working file, between revision REV and the working file, or "
     "between REV and REV2 when -r is given twice.",
     diffOptions, 1, 1, true, false, admCmdDiff},
    {"put", "URL FILE [-m MSG] [--user USER]", "save a file as a document",
     "Saves FILE (- for standard input) as the document URL, checking it in "
     "where version control applies, and records it.",
     putOptions, 2, 2, false, false, admCmdPut},
    {"rm", "URL... [--force] [-n] [--user USER]", "remove documents and their records",
     "Removes each document (a folder URL ending in / removes every document "
     "below it) with its records, and prints the path of each.  A folder, and "
     "a document that other documents link to (they are listed), are removed "
     "only with --force.  A document that is neither a file nor recorded, or "
     "one locked by another user, is refused.",
     rmOptions, 1, -1, true, false, admCmdRm},
    {"mv", "URL DEST [--depth N] [--fix-links] [--force] [-n] [--user USER]",
     "move a document into a folder",
     "Moves the document into the folder DEST, carrying its RCS history "
     "and its lock along, and prints the move (old;new).  By default the "
     "document keeps its file name only; --depth N keeps its path without the "
     "first N steps (1 keeps the whole path).  Its own relative links are "
     "rewritten to lead where they led.  An existing document is "
     "replaced only with --force; a document locked by another user is not "
     "moved.",
     mvOptions, 2, 2, true, false, admCmdMv},
    {"rename", "URL NEW [--fix-links] [--force] [-n] [--user USER]",
     "give a document or folder a new name",
     "Renames the document (or, for a URL ending in /, every document of the "
     "folder), carrying RCS histories and locks along, and prints each move "
     "(old;new).  Existing documents are replaced only with --force.",
     fixOptions, 2, 2, true, false, admCmdRename},
    {"cp", "FOLDER DEST [--move [--fix-links]] [--force] [-n] [--user USER]",
     "copy a folder's documents",
     "Copies every document below the folder URL FOLDER to the same place "
     "below DEST (both ending in /).  With --move the originals are removed "
     "and the moves printed (old;new).  Every document is checked first: "
     "existing documents are replaced only with --force.",
     cpOptions, 2, 2, true, false, admCmdCp},
    {"fix-links", "[--pattern] [-n] MOVES-FILE|-", "rewrite links to follow recorded moves",
     "Reads moves, one old;new per line (as mv, rename and cp --move print "
     "them), and rewrites the links of every document that name an old "
     "place (HTML, VRML worlds, and stylesheets with modern link scanning).  "
     "Prints each document rewritten; warns about a new place that is not a "
     "recorded document.",
     fixLinksOptions, 1, 1, true, false, admCmdFixLinks},
    {"doctor", "[--rebuild]",
     "say what is wrong with the site's control files; rebuild the database",
     "Checks the configuration (vt.cfg), every store of the site database "
     "(Berkeley DB's verifier, the repair markers that a process stopped half "
     "way leaves), the RCS files (each history read through with rlog) and "
     "their locks, and temporary files that "
     "stopped processes left, and says what is wrong in words.  With "
     "--rebuild it records every document into a new database (records, "
     "states, links and the locks RCS holds; nothing is checked in) and "
     "renames the new files over the old ones: this works when a store is "
     "garbage, missing, a folder or a FIFO; then it removes the temporary "
     "files that stopped processes left.  A document whose history RCS cannot "
     "read is recorded without a lock from it, with a note line.  Exit status "
     "1 when something "
     "is wrong (and nothing was rebuilt).",
     doctorOptions, 0, 0, true, true, admCmdDoctor},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, false, false, nullptr}};

const char *admSuggestCommand(const char *word) {
  std::vector<const char *> names;
  // The names are gathered in table order into a vector because admSuggest answers with a position
  // in the list it was given, not with a name.
  for (const AdmCommand *c = admCommands; c->name; c++) names.push_back(c->name);
  int guess = admSuggest(word, names);
  // A negative position means that there is no suggestion. Otherwise the pointer leads to the
  // table's own string, so it stays valid after the local vector is gone and must not be freed.
  return guess < 0 ? nullptr : names[guess];
}

// Names must match whole and in letter case: neither "List" nor "lis" finds list. `name` must not
// be null, since it goes straight to strcmp. The result points into the static table and is not
// owned by the caller.
const AdmCommand *admFindCommand(const char *name) {
  for (const AdmCommand *c = admCommands; c->name; c++)
    if (strcmp(c->name, name) == 0) return c;
  return nullptr;
}

// Prints `text` wrapped at 76 columns, each line indented by `indent`.
static void printWrapped(FILE *fp, const char *text, int indent) {
  // The indent counts towards this width, as the length test below adds it: with an indent of 4, a
  // line has room for 72 characters of text.
  const int width = 76;
  std::string line;
  std::string word;
  // Ends the current output line. "%*s" with an empty string prints `indent` blanks, and clearing
  // the line lets the next word start without a blank before it.
  auto flush = [&]() {
    fprintf(fp, "%*s%s\n", indent, "", line.c_str());
    line.clear();
  };
  // The loop has no end test because the closing null must pass through the body once: it ends the
  // last word just as a blank does. Stopping at the null in the loop head would lose that word.
  for (const char *p = text;; p++) {
    if (*p == ' ' || *p == '\0') {
      // Of two blanks in a row, the second finds no word and adds nothing. The descriptions put
      // two blanks after a full stop, so the printed text has one there.
      if (!word.empty()) {
        // The 1 is the blank that would join the word to the line. With no indent, a line of 70
        // characters takes a word of 5 (70 + 1 + 5 = 76), but a word of 6 makes 77 and starts a
        // new line. An empty line is not flushed, so a word longer than the width stands uncut on
        // its own line with no blank line before it.
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) + indent > width)
          flush();
        // Tested again because the flush above may just have emptied the line.
        if (!line.empty()) line += ' ';
        line += word;
        word.clear();
      }
      // The break comes after the word has been added, so the text's last word is already in the
      // line when the loop ends.
      if (*p == '\0') break;
    } else {
      // Only blanks and the end of the text separate words. A newline in a description would be
      // kept as part of a word and would upset the width count.
      word += *p;
    }
  }
  // Prints the last, partly filled line. An empty text leaves nothing here, so it prints no line
  // at all.
  if (!line.empty()) flush();
}

// `opts` must end in a row with a null longName, the only thing that stops the loop. Help texts
// are printed on one line and, unlike descriptions, are not wrapped.
static void printOptions(FILE *fp, const AdmOption *opts) {
  for (const AdmOption *o = opts; o->longName; o++) {
    // Four blanks stand in for a short form such as "-m, ", which is also four characters, so the
    // long names begin in the same column with or without one.
    std::string head = o->shortName ? std::string("-") + o->shortName + ", " : "    ";
    head += std::string("--") + o->longName;
    if (o->valueName) head += std::string(" ") + o->valueName;
    // The head is padded to 28 characters, which with the two blanks before and one after puts the
    // help text behind 31 characters. The longest head in these tables, --site-server-name NAME,
    // takes 4 + 18 + 5 = 27. A head over 28 would not be cut but would push its help text to the
    // right.
    fprintf(fp, "  %-28s %s\n", head.c_str(), o->help);
  }
}

void admPrintHelp(FILE *fp) {
  fputs(
      "usage: vtadmin COMMAND [SITE] [OPERANDS...] [OPTIONS]\n"
      "       vtadmin --help | --version | COMMAND --help\n\n"
      "Administers one web site: its documents below the document root and its\n"
      "site database in SITE/.vantora.  SITE is the site directory: given with -C,\n"
      "or as the first operand when that names a site directory, or else the\n"
      "nearest directory with a .vantora at or above the current one.  init takes\n"
      "SITE as its operand and creates it when missing.  Documents are named by\n"
      "site paths (/news/index.html) or full URLs of the site.\n\nCommands:\n",
      fp);
  // The names are padded to ten characters, enough for fix-links with its nine. A command with a
  // longer name would push its own summary out of the column.
  for (const AdmCommand *c = admCommands; c->name; c++)
    fprintf(fp, "  %-10s %s\n", c->name, c->summary);
  fputs("\nOptions of every command:\n", fp);
  printOptions(fp, admGlobalOptions);
  // --version is not a row of admGlobalOptions, so its line is written out here. Its blanks are
  // counted by hand to put the help text behind 31 characters, as printOptions does, and must
  // change with that format.
  fputs(
      "  --version                    print the version and exit\n\n"
      "Exit status: 0 success, 1 a finding (broken links, orphans), 2 a usage\n"
      "error or a request that cannot be met as asked (no site, no database, no\n"
      "such document, a lock held by another), 3 a failure of the library or\n"
      "the system.\n",
      fp);
}

// The usage line puts [SITE] before every synopsis, so the synopsis in the table must not mention
// the site. Only the description is wrapped; the synopsis is printed as it stands, whatever its
// length.
void admPrintCommandHelp(FILE *fp, const AdmCommand *cmd) {
  fprintf(fp, "usage: vtadmin %s [SITE] %s\n\n", cmd->name, cmd->synopsis);
  printWrapped(fp, cmd->description, 0);
  // The first row's name tells whether the array has any rows: for noOptions it is null, and the
  // heading is left out with the list.
  if (cmd->options->longName) {
    fputs("\nOptions:\n", fp);
    printOptions(fp, cmd->options);
  }
  fputs("\nOptions of every command:\n", fp);
  // The global rows are walked one by one, not passed to printOptions as a whole, so that a single
  // row can be left out.
  for (const AdmOption *o = admGlobalOptions; o->longName; o++) {
    // --json is a global option that not every command supports. The rows of lock, unlock,
    // checkout and put have the json flag false, so their help does not offer it.
    if (!cmd->json && strcmp(o->longName, "json") == 0) continue;
    // printOptions runs to a null name, so the row is copied in front of a terminator of its own.
    // Passing `o` itself would print every later row again on each turn, --json included.
    AdmOption one[2] = {*o, {nullptr, 0, nullptr, nullptr}};
    printOptions(fp, one);
  }
}

// *jobs is set to 0 before anything is read, so it has a defined value even when a usage error is
// returned. 0 can only mean "not given", because a typed 0 is refused.
int admJobsOption(const AdmContext &ctx, int *jobs) {
  *jobs = 0;
  const char *j = ctx.opt("jobs");
  if (!j) return ADM_EXIT_OK;
  char *end = nullptr;
  // `end` left at `j` means no number was found, as with an empty value, and a character left at
  // `end` refuses "8x". A number too large for long comes back as the largest or smallest long and
  // fails the range test, so errno need not be looked at. strtol passes over leading blanks and a
  // plus sign, so "+8" counts as 8. The range also makes the later cast to int lossless.
  long n = strtol(j, &end, 10);
  if (end == j || *end != '\0' || n < 1 || n > 1024)
    return admUsage(ctx, "-j takes a number of threads from 1 to 1024");
  *jobs = static_cast<int>(n);
  return ADM_EXIT_OK;
}

int admThreadsOf(int jobs) {
  // hardware_concurrency() may return 0 when the number of cores is not known; the maximum with 1
  // turns that into one thread. The 1 is unsigned because std::max needs two arguments of the same
  // type. On a machine reporting 8, jobs 0 gives 8 and jobs 3 stays 3.
  return jobs != 0 ? jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The message is formatted here first and then handed to admError as an argument for %s. A percent
// sign in a value the user typed is therefore not read as a format a second time.
int admUsage(const AdmContext &ctx, const char *fmt, ...) {
  // vsnprintf stops at the buffer's size and still ends the text with a null, so a message over
  // 2047 characters is cut short and does not overrun.
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // `cmd` is null until a command has been assigned to the context. The message then points to the
  // general help, since there is no command name to print.
  if (ctx.cmd)
    admError("%s: %s (see vtadmin %s --help)", ctx.cmd->name, buf, ctx.cmd->name);
  else
    admError("%s (see vtadmin --help)", buf);
  // The fixed result lets a caller report and leave in one statement, as admJobsOption does with
  // its return of admUsage.
  return ADM_EXIT_USAGE;
}
