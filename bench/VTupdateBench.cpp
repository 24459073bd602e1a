// Recording a generated site: updateDB of every document from its file, on
// a site without version control, right after initDB (as a first full
// recording runs).  Reports documents per second and MB/s of HTML, database
// writes included.
//
// The site (10,000 pages of 2 to 20 KB by default; VT_BENCH_PAGES sets
// another number) is made once per run by bench/gensite.py in a temporary
// directory, which is removed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "VT.h"
#include "VTspawn.h"

namespace fs = std::filesystem;

namespace {

struct GeneratedSite {
  std::string root;
  std::vector<std::string> files;  // every document, sorted
  size_t htmlBytes = 0;
  size_t htmlFiles = 0;

  GeneratedSite() {
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vtbenchXXXXXX";
    if (!mkdtemp(&tmpl[0])) std::abort();
    root = fs::canonical(tmpl).string() + "/site";
    const char *n = getenv("VT_BENCH_PAGES");
    std::string pages = n && *n ? n : "10000";
    int r = VTspawnRun({"python3", std::string(VT_SOURCE_DIR) + "/bench/gensite.py", "--pages",
                        pages, "--seed", "1", "--config", root});
    if (r != 0) std::abort();
    for (auto &e : fs::recursive_directory_iterator(root)) {
      if (e.is_directory() && e.path().filename() == ".vantora") continue;
      std::string p = e.path().string();
      if (!e.is_regular_file() || p.find("/.vantora/") != std::string::npos) continue;
      files.push_back(p);
      if (p.size() > 5 && p.compare(p.size() - 5, 5, ".html") == 0) {
        htmlBytes += e.file_size();
        htmlFiles++;
      }
    }
    std::sort(files.begin(), files.end());
  }
  ~GeneratedSite() { fs::remove_all(fs::path(root).parent_path()); }
};

GeneratedSite &site() {
  static GeneratedSite s;
  return s;
}

void BM_RecordSite(benchmark::State &state) {
  GeneratedSite &s = site();
  unsetenv("VT_DOC_ROOT");
  size_t docs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    VT *vt = new VT(s.root.c_str());
    if (vt->initDB() != 0) std::abort();
    state.ResumeTiming();
    for (const std::string &f : s.files) {
      struct stat st;
      if (stat(f.c_str(), &st) != 0 || vt->updateDB(f.c_str(), &st) != 0) std::abort();
    }
    delete vt;  // closes and flushes the database files
    docs += s.files.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(s.htmlBytes) * state.iterations());
  state.counters["docs/s"] =
      benchmark::Counter(static_cast<double>(docs), benchmark::Counter::kIsRate);
  state.counters["html_pages"] = static_cast<double>(s.htmlFiles);
  state.counters["documents"] = static_cast<double>(s.files.size());
}
BENCHMARK(BM_RecordSite)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The analysis alone: the same HTML texts recorded from memory, so that the
// cost of the scanners shows apart from reading the files.
void BM_AnalyseInMemory(benchmark::State &state) {
  GeneratedSite &s = site();
  std::vector<std::pair<std::string, std::string>> docs;
  for (const std::string &f : s.files) {
    if (f.size() < 5 || f.compare(f.size() - 5, 5, ".html") != 0) continue;
    FILE *fp = fopen(f.c_str(), "rb");
    std::string text(static_cast<size_t>(fs::file_size(f)), '\0');
    if (!fp || fread(&text[0], 1, text.size(), fp) != text.size()) std::abort();
    fclose(fp);
    docs.emplace_back(f.substr(s.root.size()), std::move(text));
    if (docs.size() == 2000) break;
  }
  size_t bytes = 0;
  for (auto &d : docs) bytes += d.second.size();
  VT vt(s.root.c_str());
  if (vt.initDB() != 0) std::abort();
  for (auto _ : state) {
    for (auto &d : docs)
      if (vt.updateDB(d.first.c_str(), d.second.data(), d.second.size(), nullptr) != 0)
        std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_AnalyseInMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
