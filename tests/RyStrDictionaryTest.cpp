// Tests of RyStrDictionary and its iterator (and through them the generic
// RyDictionary): adding, replacing, finding, removing and cutting entries,
// iterators that survive removal and emptying, assignment, and the checks.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>
#include <set>
#include <string>

#include "RyStrDictionary.h"

namespace {

std::map<std::string, std::string> contents(RyStrDictionary &d) {
  std::map<std::string, std::string> m;
  for (RyStrDictionaryIter it(d); !it.isDone(); ++it)
    if (it.getKey() != nullptr) m[it.getKey()->data] = it.getValue()->data;
  return m;
}

TEST(RyStrDictionary, AddReplaceFind) {
  RyStrDictionary d;
  EXPECT_EQ(31u, d.buckets.length());
  EXPECT_STREQ("RyStrDictionary", d.className());
  EXPECT_STREQ("ARRAY", d.buckets.className());
  d.add("a", "1");
  d.add("a", "2");
  EXPECT_EQ(1u, d.count);
  EXPECT_STREQ("2", d.lookup("a")->data);
  RyStr *v = d.lookup("a");
  d.add("a", *v);  // the entry's own value
  EXPECT_STREQ("2", d.lookup("a")->data);
  EXPECT_EQ(nullptr, d.lookup("b"));
  RyStr &made = d["b"];
  EXPECT_EQ(&RyStr::emptyString, made.data);
  EXPECT_EQ(2u, d.count);
  made = "filled";
  RyDictBucket *entry = nullptr;
  RyStr key("b");
  EXPECT_EQ(static_cast<void *>(&made), d.find(&key, &entry));
  ASSERT_NE(nullptr, entry);
  EXPECT_STREQ("b", reinterpret_cast<RyStr *>(entry->storage)->data);
  RyStr missing("zz");
  EXPECT_EQ(nullptr, d.find(&missing, &entry));
  EXPECT_EQ(nullptr, entry);
}

TEST(RyStrDictionary, KeysEqualUpToANulShareOneEntry) {
  // Regression: keys were hashed over bytes after an embedded NUL that the
  // comparison ignores, so two equal keys could land in different buckets
  // and be stored twice.
  RyStrDictionary d(1021);
  for (char c = 'a'; c <= 'z'; c++) {
    char key[] = {'k', 'e', 'y', 0, c, c, c, c};
    d.add(RyStr(key, 8u), RyStr(&c, 1u));
  }
  EXPECT_EQ(1u, d.count);
  EXPECT_STREQ("z", d.lookup("key")->data);
}

TEST(RyStrDictionary, KeysSharingTheirFirstEightCharactersSpreadOverTheBuckets) {
  // Regression: keys were hashed over their first eight characters only, so
  // the paths below one folder all fell into one bucket and every lookup
  // walked one chain of all of them.
  RyStrDictionary d(1021);
  for (int i = 0; i < 5000; i++) d.add(RyStr(i, "/docs/section/page%d.html"), RyStr(i, "%d"));
  EXPECT_EQ(5000u, d.count);
  for (int i = 0; i < 5000; i += 7) {
    RyStr *v = d.lookup(RyStr(i, "/docs/section/page%d.html"));
    ASSERT_NE(nullptr, v) << i;
    EXPECT_EQ(i, atoi(v->data));
  }
  unsigned int used = 0, longest = 0;
  for (unsigned int b = 0; b < d.buckets.length(); b++) {
    unsigned int n = 0;
    for (RyDictBucket *e = d.buckets[b]; e != nullptr; e = e->next) n++;
    used += n != 0;
    longest = std::max(longest, n);
  }
  EXPECT_GT(used, 900u);
  EXPECT_LT(longest, 30u);
}

TEST(RyStrDictionary, RemoveAndCut) {
  RyStrDictionary d(7);
  d.add("k1", "v1");
  d.add("k2", "v2");
  d.remove(RyStr("nothing"));
  d.remove(RyStr("k1"));
  EXPECT_EQ(1u, d.count);
  EXPECT_EQ(nullptr, d.lookup("k1"));
  RyStr gone("gone"), k2("k2");
  EXPECT_EQ(nullptr, d.cut(&gone));
  EXPECT_EQ(nullptr, d.cut("gone"));
  RyStr *value = static_cast<RyStr *>(d.cut(&k2));
  ASSERT_NE(nullptr, value);
  EXPECT_STREQ("v2", value->data);
  value->~RyStr();
  free(value);
  EXPECT_EQ(nullptr, d.find(&k2));
  EXPECT_EQ(0u, d.count);
  // Typed forms take the key itself: an RyStr or a text.
  d.add("t", "1");
  EXPECT_NE(nullptr, d.find("t"));
  EXPECT_NE(nullptr, d.find(RyStr("t")));
  RyStr *typed = d.cut(RyStr("t"));
  EXPECT_STREQ("1", typed->data);
  typed->~RyStr();
  free(typed);
  d.add("u", "2");
  d.remove("u");
  d.findCreate("w");
  d.remove(RyStr("w"));
  EXPECT_EQ(0u, d.count);
}

TEST(RyStrDictionary, IteratorSurvivesRemovalOfItsEntry) {
  // Every entry is visited once, whichever entry is removed under the
  // iterator, including the last of a chain and the last of the table.
  const int n = 40;
  for (int victim = 0; victim < n; victim++) {
    RyStrDictionary d(5);  // long chains and empty buckets both occur
    for (int i = 0; i < n; i++) d.add(RyStr(i, "k%d"), RyStr(i, "%d"));
    std::multiset<std::string> seen;
    RyStrDictionaryIter it(d);
    RyStrDictionaryIter other(d);  // a second walker standing elsewhere
    for (; !it.isDone(); ++it) {
      RyStr *key = it.getKey();
      ASSERT_NE(nullptr, key);
      seen.insert(key->data);
      if (std::string(key->data) == "k" + std::to_string(victim)) {
        d.remove(RyStr(*key));
        EXPECT_EQ(nullptr, it.getKey());
        EXPECT_EQ(nullptr, it.getValue());
      }
    }
    EXPECT_EQ(static_cast<size_t>(n), seen.size()) << "victim " << victim;
    EXPECT_EQ(static_cast<size_t>(n), std::set<std::string>(seen.begin(), seen.end()).size());
    EXPECT_EQ(static_cast<unsigned int>(n - 1), d.count);
    EXPECT_EQ(1u, d.iters.length());  // `it` finished and unregistered
  }
}

TEST(RyStrDictionary, CleanupDetachesIterators) {
  RyStrDictionaryIter *outlives = new RyStrDictionaryIter();
  {
    RyStrDictionary d;
    d.add("a", "1");
    RyStrDictionaryIter it(d);
    *outlives = d;
    ASSERT_NE(nullptr, it.getKey());
    d.removeAll();
    EXPECT_EQ(nullptr, it.getKey());
    EXPECT_EQ(nullptr, it.getValue());
    EXPECT_TRUE(it.isDone());
    EXPECT_EQ(0u, d.iters.length());
    EXPECT_EQ(31u, d.buckets.length());
    ++it;  // harmless
    d.add("b", "2");
    *outlives = d;
    EXPECT_STREQ("b", outlives->getKey()->data);
  }  // the dictionary dies first
  EXPECT_EQ(nullptr, outlives->getKey());
  delete outlives;
  RyStrDictionary empty;
  RyStrDictionaryIter none(empty);
  EXPECT_TRUE(none.isDone());
  RyStrDictionaryIter nothing(static_cast<RyStrDictionary *>(nullptr));
  EXPECT_TRUE(nothing.isDone());
}

TEST(RyStrDictionary, Assignment) {
  RyStrDictionary a, b(3);
  a.add("x", "1");
  a.add("y", "2");
  b.add("old", "0");
  b = a;
  EXPECT_EQ((std::map<std::string, std::string>{{"x", "1"}, {"y", "2"}}), contents(b));
  b = b;
  EXPECT_EQ(2u, b.count);
  a.add("x", "changed");
  EXPECT_STREQ("1", b.lookup("x")->data);
}

// A plain dictionary from int to int, on the generic hooks.
class IntDict : public RyDictionary {
 public:
  explicit IntDict(unsigned int keysize) : RyDictionary(keysize, sizeof(int), 0) {}
  ~IntDict() override { cleanup(); }
  const char *className() override { return "IntDict"; }
  unsigned int hashKey(const void *key) override { return RyDictionary::hashKey(key); }
  int compareKeys(const void *a, const void *b) override { return memcmp(a, b, keysize); }
  void copyKey(const void *from, void *to) override { memcpy(to, from, keysize); }
  void copyValue(const void *from, void *to) override { memcpy(to, from, valuesize); }
  void createValue(void *to) override { memset(to, 0, valuesize); }
};

TEST(RyDictionary, GenericHooks) {
  IntDict d(sizeof(int));
  int k = 0x01020304, v = 5;
  EXPECT_EQ(0x01020304u, d.hashKey(&k));
  d.addInternal(&k, &v);
  EXPECT_EQ(5, *static_cast<int *>(d.find(&k)));
  EXPECT_EQ(0, *static_cast<int *>(d.findCreate(&v)));
  IntDict shortKeys(2);
  EXPECT_EQ(0u, shortKeys.hashKey("ab"));
}

using RyDictionaryDeathTest = ::testing::Test;

TEST(RyDictionaryDeathTest, AssigningAnotherKeySizeFails) {
  IntDict a(sizeof(int)), b(8);
  EXPECT_DEATH(a = b, "Assertion failed: keysize == a.getKeySize\\(\\), file .*RyDictionary.cpp");
  RyStrDictionary d(3);
  EXPECT_DEATH(d.buckets[3], "index\\*sizeof\\(RyDictBucket\\*\\) < num");
}

}  // namespace
