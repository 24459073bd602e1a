// Whole-file reads and writes for tests that set up and check files by
// hand.
#ifndef VT_TEST_FILES_H
#define VT_TEST_FILES_H

#include <string>

// The bytes of the file `name`; empty when it cannot be read.
std::string readFile(const std::string &name);

// Makes `bytes` the whole content of the file `name`, creating it (mode
// 0666 less the umask) when it is missing; a file that cannot be opened is
// left alone, the test's own checks see that.
void writeFile(const std::string &name, const std::string &bytes);

#endif
