// RyTextPat.cpp: the pattern interface has only its virtual destructor to
// define; the searches are pure.
#include "RyTextPat.h"

RyTextPat::~RyTextPat() {}
