// Whole-file reads and writes for tests (see TestFiles.h).
#include "TestFiles.h"

#include <fstream>
#include <iterator>

// Copies bytes unchanged between a string and a file in binary mode; a failed open gives an empty
// read or a dropped write.
std::string readFile(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &name, const std::string &bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}
