// Berkeley DB's own verifier for a store file that may be damaged.
//
// A store whose pages were changed by anything but Berkeley DB (a failing
// disk, a stray write, a process killed half way through writing its cache)
// can make the access methods read past their buffers or follow a chain of
// pages for ever.  The verifier of the native interface (DB->verify), which
// the 1.85 interface sits on, walks every page with bounds checks and says
// whether the file is sound, in time proportional to its size.  It lives in
// a file of its own because the native header and the 1.85 header cannot be
// included together.
//
// Private to the library.  No process-wide state; forks a child process
// for each verification.
#ifndef VT_DBAPI_VERIFY_H
#define VT_DBAPI_VERIFY_H

// Verifies the database file `file` without opening it for use, in a child
// process that ends when it is done.  Returns 0 when the verifier finds it
// sound, 1 when it finds any damage (or dies of it), -1 when the verifier
// cannot be run (no process, no memory): a caller treats that as damage.
// Nothing is printed.
int DBapiVerify(const char *file);

#endif
