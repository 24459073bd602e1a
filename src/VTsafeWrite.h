// Saving a document file without ever losing it.
//
// The new content goes to a fresh temporary file in the document's own
// directory (created exclusively, so no one can have made it first), is
// flushed to disk, gets the document's permission bits, owner and group, and
// then replaces the document in one rename.  Until that rename the previous
// content stays in place; after it the new content is complete.  A failure
// at any step (a short write, a full disk, a crash) therefore leaves either
// the old document or the new one, never a truncated mix.  A crash may leave
// the hidden temporary file behind (".<name>.vtXXXXXX"); it is never taken
// for a document of its own because its name begins with ".".
//
// Private to the library.  No process-wide state.
#ifndef VT_SAFE_WRITE_H
#define VT_SAFE_WRITE_H

#include <cstddef>
#include <sys/types.h>

// Creates the directory `dir` and any missing parents, as "mkdir -p" does
// (mode 0777 subject to the umask).  Returns 0 when `dir` is a searchable
// directory afterwards, else -1.
int VTsafeMkdirs(const char *dir);

// Saves `len` bytes of `data` as the file `fname`.
// - The directory of `fname` is created when it is not searchable.
// - An existing `fname` keeps its permission bits, owner and group; it must
//   be a regular file that the process may open for writing (a symbolic link
//   is followed and its target replaced).
// - A new file gets `newMode` (0 means 0644), exactly, whatever the umask.
// Returns VT_OK; VT_EFAILED when the directory cannot be created, the
// existing file cannot be opened for writing or is not a regular file, or
// the temporary file cannot be created or renamed; VT_ESHORTWRITE when not
// every byte reached the disk.  On failure `fname` is unchanged.
int VTsafeSaveBuffer(const char *fname, const char *data, size_t len, mode_t newMode);

// Saves a copy of the file `src` as the file `fname`, with the rules of
// VTsafeSaveBuffer, except that a new file takes the permission bits, owner
// and group of `src` (mode 0644 when `src` cannot be examined).  `src` and
// `fname` may name the same file.
// Returns VT_OK; VT_ENOTFOUND when `src` cannot be opened for reading;
// VT_EFAILED and VT_ESHORTWRITE as VTsafeSaveBuffer (a read error on `src`
// counts as an incomplete write).  On failure `fname` is unchanged.
int VTsafeSaveCopy(const char *fname, const char *src);

#endif
