// RyStrDictionary.h: the dictionary from RyStr to RyStr, and its iterator.
//
// Keys are compared with compare() (strcmp order: a key is taken up to its
// first NUL) and hashed over the same characters, all of them: RyStr::hash
// looks at the first eight only, which paths below one folder share.
// No process-wide state.
#ifndef RY_STR_DICTIONARY_H
#define RY_STR_DICTIONARY_H

#include "RyDictionary.h"
#include "RyStr.h"

class RyStrDictionary : public RyDictionary {
 public:
  // An empty dictionary with `nbuckets` buckets; 0 means 31.  The table
  // does not grow: pick about as many buckets as entries expected.
  explicit RyStrDictionary(unsigned int nbuckets = 0);
  // Destroys every entry (cleanup), then the arrays.
  ~RyStrDictionary() override;
  using RyDictionary::operator=;

  const char *className() override;  // "RyStrDictionary"
  // A hash of all characters up to the first NUL.
  unsigned int hashKey(const void *key) override;
  int compareKeys(const void *a, const void *b) override;
  void copyKey(const void *from, void *to) override;
  void destroyKey(void *key) override;
  void copyValue(const void *from, void *to) override;
  void destroyValue(void *value) override;
  void createValue(void *to) override;

  // Empties the dictionary.
  void removeAll() { cleanup(); }

  // Typed forms of the lookups.  The generic forms take the address of an
  // RyStr key object; these take the key itself, as an RyStr or a text (a
  // null text is the empty key).  Without them an RyStr or a text passed to
  // a generic form would convert to a pointer to its characters.
  using RyDictionary::cut;
  using RyDictionary::find;
  using RyDictionary::findCreate;
  using RyDictionary::remove;

  // Adds or replaces the entry for `key`; the dictionary keeps copies.
  void add(const RyStr &key, const RyStr &value) { addInternal(&key, &value); }
  // The value stored for `key`, or null; valid until the entry is removed.
  RyStr *lookup(const RyStr &key) { return static_cast<RyStr *>(find(&key)); }
  void *find(const RyStr &key, RyDictBucket **entry = nullptr) {
    return RyDictionary::find(&key, entry);
  }
  void *find(const char *key, RyDictBucket **entry = nullptr) { return find(RyStr(key), entry); }
  // The value stored for `key`, made empty first when the key is missing.
  RyStr &operator[](const RyStr &key) { return *static_cast<RyStr *>(findCreate(&key)); }
  void *findCreate(const RyStr &key) { return RyDictionary::findCreate(&key); }
  void *findCreate(const char *key) { return findCreate(RyStr(key)); }
  // Removes the entry for `key`, if any.
  void remove(const RyStr &key) { RyDictionary::remove(&key); }
  void remove(const char *key) { remove(RyStr(key)); }
  // Removes the entry for `key` and hands its value over: a malloc block
  // holding the RyStr, which the caller destroys (~RyStr) and frees; null
  // when the key is missing.
  RyStr *cut(const RyStr &key) { return static_cast<RyStr *>(RyDictionary::cut(&key)); }
  RyStr *cut(const char *key) { return cut(RyStr(key)); }
};

class RyStrDictionaryIter : public RyDictIter {
 public:
  RyStrDictionaryIter() {}
  explicit RyStrDictionaryIter(RyStrDictionary &d) : RyDictIter(d) {}
  explicit RyStrDictionaryIter(RyStrDictionary *d) : RyDictIter(d) {}
  RyStrDictionaryIter &operator=(RyStrDictionary &d) {
    RyDictIter::operator=(d);
    return *this;
  }
  RyStrDictionaryIter &operator++() {
    RyDictIter::operator++();
    return *this;
  }

  // The current key and value, or null (see RyDictIter).
  RyStr *getKey() const { return static_cast<RyStr *>(RyDictIter::getKey()); }
  RyStr *getValue() const { return static_cast<RyStr *>(RyDictIter::getValue()); }
};

#endif  // RY_STR_DICTIONARY_H
