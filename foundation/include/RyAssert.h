// RyAssert.h: the checks of the foundation library.
//
// A check guards against a programming error in the use of a string, an
// array, a pattern or a dictionary (an index outside the object, mismatched
// element sizes).  Checks are always compiled in, whatever NDEBUG says:
// continuing past one would read or write outside an object.  A failed check
// writes the failed expression, the source file and the line to standard
// error and aborts the process.  No process-wide state.
#ifndef RY_ASSERT_H
#define RY_ASSERT_H

// Reports a failed check on standard error as
//   "Assertion failed: <expr>, file <file>, line <line>"
// and aborts.  Never returns.  The one reporting function of every check.
[[noreturn]] void RyAssertFailed(const char *expr, const char *file, int line);

// Checks `expr`; on failure reports its text as written.
#define RyAssert(expr) ((expr) ? (void)0 : RyAssertFailed(#expr, __FILE__, __LINE__))

// Checks `cond`; on failure reports `text`.  For the few checks whose
// reported wording differs from the condition actually tested (an element
// index compared in bytes, say).
#define RyAssertText(cond, text) ((cond) ? (void)0 : RyAssertFailed(text, __FILE__, __LINE__))

#endif  // RY_ASSERT_H
