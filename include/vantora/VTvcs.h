// Version control of documents with the RCS tools.
//
// A set of free functions, exported under their plain (C) names, that run
// the RCS tools (rcs, co, ci, rlog, rcsdiff, rcsmerge) on the documents of a
// site.  The library never parses or writes revisions itself; the one thing
// it reads from an RCS file is the head of its header, to learn who holds
// the lock.
//
// Naming: a document is given by its working file name, normally an absolute
// name below the document root such as /docs/a/b.html.  Its RCS file is
// /docs/a/RCS/b.html,v; the tools find it themselves.
//
// The tools live in the directory named by the environment variable
// VT_RCS_DIR when it is set and not empty, otherwise in the directory found
// when the library was configured.  They are started with an argument
// vector, never through a shell: every file name, revision, message and user
// name reaches the tool as one argument, byte for byte, whatever it holds.
// They run with LOGNAME set to the process login (see VTvcsOk), so that RCS
// records every lock this process takes under that login.
//
// Limits: a file name (working file, source, destination) whose RCS file
// name or RCS directory would not fit in 1,024 bytes with its terminating
// NUL is refused (102, or -1 where a function reports -1 for "cannot
// read"); nothing is ever cut short.  A site user name is at most 254 bytes.
//
// Results are the library's status codes (VTstatus.h) plus -1, which has the
// function-specific meaning given below (VT_VCS_UNUSABLE, VT_VCS_UNLOCKED).
//
// Memory: every text returned through a char ** out-parameter is a new
// allocation that the caller releases with free().
//
// Process-wide state: the process login (filled once by VTvcsOk).  The
// functions are meant for a single-threaded process and take no locks of
// their own; two processes working on one document are kept apart only by
// RCS's own locks.
#ifndef VANTORA_VTVCS_H
#define VANTORA_VTVCS_H

#include <stdio.h>

#include "VTstatus.h"

#ifdef __cplusplus
extern "C" {
#endif

// The -1 results.  Both have the same value; the name says which meaning a
// caller tests for.
enum {
  VT_VCS_UNUSABLE = -1,  // VTvcsOk, VTvcsLock: the RCS tools cannot be run
                         // (VTvcsLock also: the working file does not exist)
  VT_VCS_UNLOCKED = -1   // VTvcsGetLock: not locked, or the lock cannot be read
};

// ---------------------------------------------------------------------------
// Revision access

// Checks that the RCS tools can be run (the rcs program is executable) and,
// on the first successful call, records the process login: the login name
// of the effective user from the user database.  Once recorded the login
// never changes; if it cannot be found, the next call tries again.
// Returns 0 when the tools can be run, VT_VCS_UNUSABLE (-1) otherwise.
int VTvcsOk(void);

// Forms the RCS file name of the working file `fname`: its directory part
// (as dirname gives it), "/RCS/", its last component (as basename gives it)
// and ",v".  /docs/a/b.html gives /docs/a/RCS/b.html,v; b.html gives
// ./RCS/b.html,v.
// On success *rcsName is a new text the caller releases with free(), and the
// same pointer is returned.  When `fname` is null or the name would not fit
// in 1,024 bytes, *rcsName is set to null and null is returned.
// Requires: rcsName != null.
char *VTvcsFname(const char *fname, char **rcsName);

// Checks revision `rev` (a revision number such as "1.3"; null or empty
// means the head) of `fname` out into a new temporary file in TMPDIR (or
// /tmp), created exclusively.
// On 0, *tmpName is a new text naming that file; the caller releases the
// text with free() and removes the file.  On any other result *tmpName is
// null and no temporary file is left behind.
// Returns 0; 206 (VT_EBADARG) when tmpName is null (nothing else is looked
// at); 102 (VT_EFAILED) when `fname` does not exist, the tools cannot be
// run, the name is too long, or no temporary file can be made; 103
// (VT_ENOREVISION) when the check-out produced fewer than 2 bytes (no such
// revision, no RCS file, an empty or one-byte revision, a tool error).
// co's error output goes to the process's standard error.
int VTvcsGet(const char *fname, const char *rev, char **tmpName);

// Reads who holds the RCS lock of `fname`, from the first 1,024 bytes of its
// RCS file only.
// Returns 102 (VT_EFAILED) when another login holds the lock; the holder is
// that login.  Returns 0 when the process login holds it; the holder is the
// site user recorded in the RCS file's comment leader, or the process login
// when the leader names nobody (empty, or an RCS default leader beginning
// with '#').  Returns VT_VCS_UNLOCKED (-1) when the document is not locked,
// does not exist, has no readable RCS file, or the tools cannot be run.
// The holder is handed over as follows: when `holder` is not null, *holder
// is set to null first and, on 0 or 102, to a new text the caller releases
// with free().  Otherwise, when `fp` is the process's stdout, the name is
// written to it (no newline).  Any other stream, null included, gets
// nothing; the result is the same.
int VTvcsGetLock(const char *fname, char **holder, FILE *fp);

// The revision history of `fname`, as rlog prints it (rlog's error output is
// discarded).
// With `text` not null: *text is set to null first; on 0 it is a new text
// the caller releases with free() (empty when rlog printed nothing; null if
// the output could not be read back).  `fp` is ignored.
// With `text` null and `fp` == stdout: rlog itself writes the history to the
// process's standard output (our buffered output is flushed first).
// Returns 0 (also when rlog failed: then the text is empty); 102
// (VT_EFAILED) when `fname` does not exist, the tools cannot be run, the name
// is too long, or no temporary file can be made; 206 (VT_EBADARG) when
// `text` is null and `fp` is not stdout.
int VTvcsGetLog(const char *fname, char **text, FILE *fp);

// Reads the whole RCS file of `fname` with rlog, which parses the entry and
// the log of every revision, to learn whether the history can be read (a
// revision's text is not compared with anything: damage inside one is not
// seen).  `fname` need not exist any more; its RCS file must.
// Returns 0 when rlog reads the file; VT_ENOHISTORY (111) when it cannot
// (cut short, not an RCS file, not a regular file); VT_ENOTFOUND (101) when
// there is no RCS file; VT_EFAILED (102) when the tools cannot be run, the
// name is too long or no temporary file can be made.  With `why` not null,
// *why is set to null first and, on 111, becomes a new text the caller
// releases with free(): what rlog said, in its own words (its first line of
// complaint, without the program's and the file's name).
int VTvcsCheckHistory(const char *fname, char **why);

// The differences between revision `rev` of `fname` and the working file,
// as rcsdiff prints them on its standard output (its header lines and
// messages, on its error output, are discarded); a null or empty `rev` is
// the head.  An unchanged file gives an empty text.  Output modes, ownership
// and results as for VTvcsGetLog.
int VTvcsGetDiff(const char *fname, const char *rev, char **text, FILE *fp);

// The differences between two versions of `fname` in unified format
// (rcsdiff -u), from revision `fromRev` (null or empty: the head) to
// revision `toRev` (null or empty: the working file).  The two header lines
// name the working file with each version's date (and revision).  An
// unchanged file gives an empty text.  Output modes and ownership as for
// VTvcsGetLog.  Returns 0; 103 (VT_ENOREVISION) when rcsdiff reports
// trouble, as for a revision the history lacks (then *text stays null); 101
// (VT_ENOTFOUND) when `fname` has no RCS file; 102 (VT_EFAILED) when
// rcsdiff could not be started or was killed, and as VTvcsGetLog; 206 as
// VTvcsGetLog.
int VTvcsGetUnifiedDiff(const char *fname, const char *fromRev, const char *toRev, char **text,
                        FILE *fp);

// ---------------------------------------------------------------------------
// Check-in, locking and moves

// Locks (`mode` 1) or unlocks (any other mode) the head revision of `fname`
// for the site user `user` (may be null).  The RCS lock is always taken by
// the process login; the user is recorded in the RCS file's comment leader:
// a lock records `user` (the process login when `user` is null), an unlock
// by a user clears the record, an unlock with a null user records the
// process login.
// Returns 0 once rcs has been run (its own outcome is not checked);
// VT_VCS_UNUSABLE (-1) when `fname` does not exist or the tools cannot be
// run; 102 (VT_EFAILED) when the name is too long, `user` is longer than 254
// bytes, `fname` is not writable by the process, or another login holds the
// lock; 115 (VT_ELOCKED) when the process login holds the lock on behalf of
// a site user other than `user` (any holder when `user` is null).
int VTvcsLock(const char *fname, short mode, const char *user);

// Makes `data` (`len` bytes, borrowed for the call) the content of `fname`
// and checks it in as the new head revision with the log message `msg`
// ("vantora" when null or empty).  A document without history gets its RCS
// directory and an RCS file with the description "initial".  The new
// content is written to a temporary file beside `fname` and renamed into
// place only when every byte was written, so a failed write leaves the
// working file as it was.  A new file gets the permissions `perm` (0644 when
// 0); an existing one keeps its permissions, owner and group although ci
// leaves a fresh read-only copy.
// Content equal to the head revision makes no new revision: the working
// file gets the content when it differs, and the lock state is kept.
// Every check-in is verified: the head revision afterwards must hold the
// text written.
// Returns 0 when the content is the head revision's; 102 (VT_EFAILED) when
// the tools cannot be run, the name is too long, the RCS directory cannot
// be created, or the content cannot be written completely; 214
// (VT_ENOSPACE) when the device is full; 215 (VT_ECHECKIN) when ci ran but
// the head revision does not hold the text.  On every failure the lock
// taken for the check-in is released.
int VTvcsPut(const char *fname, char *data, long len, const char *msg, unsigned long perm);

// Like VTvcsPut, with the content copied from the file `src`.  When `src`
// and `fname` are the same string nothing is copied and `fname` is checked
// in as it stands.  A new `fname` gets the permissions of `src`.
// Returns 0; 101 (VT_ENOTFOUND) when `src` does not exist (no command is
// run); 102, 214, 215 as for VTvcsPut, 102 also when the copy fails (the
// working file then keeps its previous content and the lock is released).
int VTvcsPutFile(const char *fname, const char *src, const char *msg);

// VTvcsPut and VTvcsPutFile for the site user `user` (null: none), who is
// recorded as the author of the new revision, so that the history shows
// who saved each one.  Requires: `user` passed the user-name check.
int VTvcsPutFor(const char *fname, char *data, long len, const char *msg, unsigned long perm,
                const char *user);
int VTvcsPutFileFor(const char *fname, const char *src, const char *msg, const char *user);

// Removes the working file `fname`; its RCS file and RCS directory stay, so
// the history survives.
// Returns 0, or 102 (VT_EFAILED) when the tools cannot be run or the file
// cannot be removed.
int VTvcsRemove(const char *fname);

// Moves the RCS file of `fname` into the RCS directory beside `dest`
// (created when needed).  The RCS file keeps its last name component: a move
// that also renames the document leaves the history under the old name.
// An RCS file already there under that name is replaced.
// Returns 0 once mv has been run (its own outcome is not checked); 102
// (VT_EFAILED) when the tools cannot be run, a name is too long, the RCS
// file of `fname` does not exist or its directory is not writable, or the
// destination RCS directory cannot be created.
int VTvcsMove(const char *fname, const char *dest);

// Moves the RCS file of `fname` to the RCS file name of `dest` (in the RCS
// directory beside `dest`, created when needed), so that the history, with
// any lock it holds, follows a document that is moved or renamed.  An RCS
// file already at that name is replaced; with `keepReplaced` non-zero it is
// first renamed to "NAME.replaced-SECONDS,v" beside it, so that the history
// of a document replaced on purpose stays recoverable.
// Returns 0; 101 (VT_ENOTFOUND) when `fname` has no RCS file; 102
// (VT_EFAILED) when the tools cannot be run, a name is too long, a directory
// cannot be created or a file cannot be renamed.
int VTvcsRename(const char *fname, const char *dest, int keepReplaced);

// Breaks the lock held on `fname` on behalf of a site user: releases the
// RCS lock, clears the recorded holder and appends the line `note` (who
// broke it, when, why) to the log message of the head revision, so that the
// history keeps it.  Returns 0; 101 (VT_ENOTFOUND) when the document is not
// locked; 102 (VT_EFAILED) when the tools cannot be run, another login
// holds the lock, or the note cannot be written.
int VTvcsBreakLock(const char *fname, const char *note);

#ifdef __cplusplus
}
#endif

#endif
