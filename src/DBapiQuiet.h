// Silencing a Berkeley DB handle.
//
// Berkeley DB prints its error messages to stderr unless a handle is given
// an error callback, and the 1.85 interface has no call for that.  This
// module reaches the native handle behind a 1.85 handle and installs a
// callback that drops every message.  It lives in a file of its own because
// the native header and the 1.85 header cannot be included together.
//
// Private to the library.  No process-wide state.
#ifndef VT_DBAPI_QUIET_H
#define VT_DBAPI_QUIET_H

// `internal` is the `internal` member of a handle returned by dbopen (the
// native handle of Berkeley DB 5.3).  Null is ignored.
void DBapiQuiet(void *internal);

#endif
