// Speed of the site database on a large site: storing the three records of
// 100,000 documents, listing them as a list and as a tree, searching them,
// and reading every record back; and the memory a walk over all records
// takes (it must not grow with the number of records).
//
// Run by hand from a build without sanitizers:
//   build/bench/VTdbBench [--benchmark_filter=...]
// The database is made once, in a fresh temporary directory, by the first
// benchmark (Store), and removed at exit.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VTdb.h"
#include "VTdbPriv.h"
#include "VTspawn.h"

namespace {

const int kDocuments = 100000;

std::string gDir;

std::string keyOf(int i) {
  char key[64];
  snprintf(key, sizeof key, "/section%02d/sub%03d/page%06d.html", i % 50, (i / 50) % 200, i);
  return key;
}

void recordsOf(int i, std::string *doc, std::string *state, std::string *links) {
  std::string key = keyOf(i);
  *doc = "f000:\nf110:" + key + "\nf150:text/html\nf130:" + std::to_string(1000 + i % 9000) +
         "\nf120:Page " + std::to_string(i) + (i % 10 == 0 ? " about Widgets" : " of the site") +
         "\nf160:author" + std::to_string(i % 17) + "\n";
  *state = "f210:10\nf220:" + std::to_string(946684800 + i) + "\nf230:\n";
  *links = "f310:;" + keyOf((i + 1) % kDocuments) + ";" + keyOf((i + 7) % kDocuments) +
           ";\nf320:;http://www.example.org/;\n";
}

long maxRssKb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void removeDir() {
  if (!gDir.empty()) VTspawnRun({"/bin/rm", "-rf", gDir});
}

void storeAll(benchmark::State *state);

// Makes the database when the store benchmark was filtered out.
void ensureDb() {
  if (gDir.empty()) storeAll(nullptr);
}

// Stores the records of 100,000 documents in a fresh database.
void storeAll(benchmark::State *state) {
  const char *tmp = getenv("TMPDIR");
  std::string doc;
  std::string st;
  std::string links;
  removeDir();
  std::string t = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/vtdbbench.XXXXXX";
  gDir = mkdtemp(&t[0]);
  VTdb db(gDir.c_str(), 1);
  for (int i = 0; i < kDocuments; ++i) {
    recordsOf(i, &doc, &st, &links);
    if (db.VTadd(keyOf(i).c_str(), doc.c_str(), st.c_str(), links.c_str(), nullptr) != 0) {
      if (state != nullptr) state->SkipWithError("VTadd failed");
      return;
    }
  }
  db.VTclose(9);
}

void BM_Store(benchmark::State &state) {
  for (auto _ : state) storeAll(&state);
  state.counters["documents"] = kDocuments;
}
BENCHMARK(BM_Store)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SearchExists(benchmark::State &state) {
  ensureDb();
  VTdb db(gDir.c_str(), 0);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(db.VTsearchField(keyOf(i).c_str(), 110));
    i = (i + 7919) % kDocuments;
  }
}
BENCHMARK(BM_SearchExists)->Unit(benchmark::kMicrosecond);

// Counting walks every document record; the peak memory of the process
// must not move while it does.
void BM_SearchWord(benchmark::State &state) {
  ensureDb();
  VTdb db(gDir.c_str(), 0);
  int count = 0;
  db.VTsearchField("warm-up", 120);
  long before = maxRssKb();
  for (auto _ : state) count = db.VTsearchField("WIDGETS", 120);
  state.counters["matches"] = count;
  state.counters["peak_rss_growth_kb"] = static_cast<double>(maxRssKb() - before);
}
BENCHMARK(BM_SearchWord)->Unit(benchmark::kMillisecond);

// The stream form of the tree writes record by record: its peak memory must
// not grow with the listing.  The pauses are left out here (they would make
// a 20 MB listing take minutes by design).
void BM_GetTreeStream(benchmark::State &state) {
  ensureDb();
  VTdb db(gDir.c_str(), 0);
  FILE *devnull = fopen("/dev/null", "w");
  void (*saved)() = VTdbPauseFn;
  VTdbPauseFn = [] {};
  db.VTgetTree(devnull, "/none");  // opens the stores
  long before = maxRssKb();
  for (auto _ : state) db.VTgetTree(devnull, nullptr);
  state.counters["peak_rss_growth_kb"] = static_cast<double>(maxRssKb() - before);
  VTdbPauseFn = saved;
  fclose(devnull);
}
BENCHMARK(BM_GetTreeStream)->Unit(benchmark::kMillisecond);

// Reads every document's three records.
void BM_GetEveryRecord(benchmark::State &state) {
  ensureDb();
  VTdb db(gDir.c_str(), 0);
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (int i = 0; i < kDocuments; ++i) {
      char *value = nullptr;
      db.VTget(keyOf(i).c_str(), &value, 0, 3);
      if (value != nullptr) bytes += strlen(value);
      free(value);
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetEveryRecord)->Unit(benchmark::kMillisecond);

void BM_GetListText(benchmark::State &state) {
  ensureDb();
  VTdb db(gDir.c_str(), 0);
  size_t bytes = 0;
  for (auto _ : state) {
    char *text = nullptr;
    db.VTgetList(&text, nullptr);
    bytes = text != nullptr ? strlen(text) : 0;
    free(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetListText)->Unit(benchmark::kMillisecond);

void BM_GetTreeText(benchmark::State &state) {
  ensureDb();
  VTdb db(gDir.c_str(), 0);
  size_t bytes = 0;
  for (auto _ : state) {
    char *text = nullptr;
    db.VTgetTree(&text, nullptr);
    bytes = text != nullptr ? strlen(text) : 0;
    free(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetTreeText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // The store benchmark makes the database the others read.
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  removeDir();
  return 0;
}
