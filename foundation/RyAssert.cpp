// RyAssert.cpp: the reporting function behind every foundation check.
//
// Writes with one fprintf to the unbuffered standard error so that the
// report is complete even though the process aborts right after it.
#include "RyAssert.h"

#include <stdio.h>
#include <stdlib.h>

void RyAssertFailed(const char *expr, const char *file, int line) {
  fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
  fflush(stderr);
  abort();
}
