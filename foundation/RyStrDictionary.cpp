// RyStrDictionary.cpp: the dictionary from RyStr to RyStr.  Keys and values
// are RyStr objects constructed in place in each entry's block.
//
// Keys are hashed over all their characters up to the first NUL, the same
// characters that compare() looks at: equal keys always share a bucket, and
// keys that begin alike (paths below one folder) still spread over the
// buckets.
#include "RyStrDictionary.h"

#include <string.h>

#include <functional>
#include <new>
#include <string_view>

namespace {

const RyStr &str(const void *p) { return *static_cast<const RyStr *>(p); }

}  // namespace

RyStrDictionary::RyStrDictionary(unsigned int nbuckets)
    : RyDictionary(sizeof(RyStr), sizeof(RyStr), nbuckets) {}

RyStrDictionary::~RyStrDictionary() { cleanup(); }

const char *RyStrDictionary::className() { return "RyStrDictionary"; }

unsigned int RyStrDictionary::hashKey(const void *key) {
  const char *text = str(key).data;
  size_t h = std::hash<std::string_view>()(std::string_view(text, strlen(text)));
  return static_cast<unsigned int>(h ^ (h >> 32));
}

int RyStrDictionary::compareKeys(const void *a, const void *b) { return compare(str(a), str(b)); }

void RyStrDictionary::copyKey(const void *from, void *to) { new (to) RyStr(str(from)); }

void RyStrDictionary::destroyKey(void *key) { static_cast<RyStr *>(key)->~RyStr(); }

void RyStrDictionary::copyValue(const void *from, void *to) { new (to) RyStr(str(from)); }

void RyStrDictionary::destroyValue(void *value) { static_cast<RyStr *>(value)->~RyStr(); }

void RyStrDictionary::createValue(void *to) { new (to) RyStr(); }
