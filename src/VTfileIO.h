// Whole-file reads and complete writes on file descriptors, shared by the
// sources that save, copy, read and check documents.
//
// Private to the library.
#ifndef VT_FILE_IO_H
#define VT_FILE_IO_H

#include <cstddef>
#include <string>

// Writes all `len` bytes of `data` to `fd`, retrying after interruptions.
// Returns true when every byte was written; false as soon as the system
// refuses one (a full disk, a size limit): the caller treats that as a
// failed write, never as a complete one.
bool VTwriteAll(int fd, const char *data, size_t len);

// Writes everything that can still be read from `from` to `to`.  Returns
// true at the end of `from`; false after a read error or a refused write
// (the copy is then incomplete).
bool VTcopyAll(int to, int from);

// Reads from `fd` into `buf` until `size` bytes are there, the file ends or
// a read fails, retrying after interruptions.  Returns the number of bytes
// read.
size_t VTreadUpTo(int fd, char *buf, size_t size);

// Reads the whole file `name` into *out (cleared first).  Returns false when
// the file cannot be opened or is not a regular file (VTopenRegular); a read error ends the text where it happened.
bool VTreadFile(const char *name, std::string *out);

// Opens the file `name` for reading (O_RDONLY with `flags` added, such as
// O_CLOEXEC) only when it is a regular file, and never waits on the way: the
// open itself does not block (O_NONBLOCK, so a FIFO without a writer or a
// device cannot stop the process), and anything but a regular file (a
// folder, a FIFO, a device such as /dev/zero reached through a symbolic
// link) is closed again at once.  Control files and documents are read
// through this.  Returns the descriptor (blocking reads again), or -1 with
// errno set: that of the open, or EINVAL for a file that is not regular.
int VTopenRegular(const char *name, int flags);

// Whether `name` is a regular file (symbolic links followed), without
// opening it: for files that other programs read, such as RCS files.
bool VTisRegularFile(const char *name);

// The system's temporary directory: TMPDIR when it is set and not empty,
// else "/tmp".
std::string VTtempDir();

#endif
