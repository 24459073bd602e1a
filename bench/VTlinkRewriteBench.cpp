// Renaming a folder of about 1,000 documents in a generated site of 10,000
// pages, and rewriting every link to the moved documents.
//
// The site is generated once (bench/gensite.py) and recorded into a fresh
// database; every iteration works on a copy of it.  Reported per iteration:
// the wall time of the folder rename (copy, check, record, remove per
// document) and of the link rewriting over all HTML documents of the site,
// as counters, and their sum as the benchmark time.
//
// Arguments after the benchmark flags: none.  VT_BENCH_PAGES overrides the
// number of pages (default 10,000).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "VT.h"
#include "VTspawn.h"

namespace fs = std::filesystem;

namespace {

struct Prepared {
  std::string base;      // the directory holding everything
  std::string recorded;  // the recorded site
  std::string folder;    // the folder to rename, "/.../"
  size_t folderDocs = 0;
  std::vector<std::string> htmlDocs;
  double recordSeconds = 0;
};

std::vector<std::string> documentsBelow(const std::string &root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().filename().string();
    if (it->is_directory() && (name == "RCS" || name == ".vantora")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) out.push_back(it->path().string().substr(root.size()));
  }
  return out;
}

const Prepared &prepared() {
  static Prepared p;
  static bool done = false;
  if (done) return p;
  done = true;
  unsetenv("VT_DOC_ROOT");
  const char *tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vtsedbenchXXXXXX";
  if (!mkdtemp(&tmpl[0])) {
    perror("mkdtemp");
    exit(1);
  }
  p.base = tmpl;
  p.recorded = p.base + "/site";
  const char *pagesEnv = getenv("VT_BENCH_PAGES");
  std::string pages = pagesEnv && *pagesEnv ? pagesEnv : "10000";
  std::string gen = std::string(VT_SOURCE_DIR) + "/bench/gensite.py";
  VTspawnOptions inherit;
  inherit.out = VTspawnStream::inherit();
  inherit.err = VTspawnStream::inherit();
  if (VTspawnRun({"python3", gen, "--pages", pages, "--config", p.recorded}, inherit) != 0) {
    fprintf(stderr, "site generation failed\n");
    exit(1);
  }

  std::vector<std::string> docs = documentsBelow(p.recorded);
  auto t0 = std::chrono::steady_clock::now();
  {
    VT vt(p.recorded.c_str());
    if (vt.initDB() != 0) {
      fprintf(stderr, "initDB failed\n");
      exit(1);
    }
    for (const std::string &d : docs) {
      std::string f = p.recorded + d;
      vt.putFile(d.c_str(), f.c_str(), nullptr, nullptr);
    }
  }
  p.recordSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  // The folder (with everything below it) whose document count is nearest
  // to 1,000.
  std::map<std::string, size_t> below;
  for (const std::string &d : docs) {
    if (d.find(".htm") != std::string::npos) p.htmlDocs.push_back(d);
    for (size_t s = d.find('/', 1); s != std::string::npos; s = d.find('/', s + 1))
      ++below[d.substr(0, s + 1)];
  }
  size_t bestDiff = static_cast<size_t>(-1);
  for (const auto &f : below) {
    size_t diff = f.second > 1000 ? f.second - 1000 : 1000 - f.second;
    if (diff < bestDiff) {
      bestDiff = diff;
      p.folder = f.first;
      p.folderDocs = f.second;
    }
  }
  return p;
}

void BM_RenameFolderAndRewriteLinks(benchmark::State &state) {
  const Prepared &p = prepared();
  std::string docs;
  for (const std::string &d : p.htmlDocs) {
    // After the rename the folder's documents live below /moved/.
    if (d.compare(0, p.folder.size(), p.folder) == 0)
      docs += "/moved/" + d.substr(p.folder.size()) + ";";
    else
      docs += d + ";";
  }
  double renameTotal = 0, sedTotal = 0;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string work = p.base + "/work" + std::to_string(run++);
    fs::remove_all(work);
    if (VTspawnRun({"/bin/cp", "-a", p.recorded, work}) != 0) {
      state.SkipWithError("copy of the site failed");
      break;
    }
    state.ResumeTiming();

    VT vt(work.c_str());
    auto t0 = std::chrono::steady_clock::now();
    int r1 = vt.rename(p.folder.c_str(), "/moved/");
    auto t1 = std::chrono::steady_clock::now();
    std::string moves(vt.moves.data, vt.moves.length());
    int r2 = vt.sed(docs.c_str(), moves.c_str(), 0);
    auto t2 = std::chrono::steady_clock::now();
    renameTotal += std::chrono::duration<double>(t1 - t0).count();
    sedTotal += std::chrono::duration<double>(t2 - t1).count();
    if (r1 != 0 || r2 != 0) {
      state.SkipWithError("rename or sed failed");
      break;
    }

    state.PauseTiming();
    fs::remove_all(work);
    state.ResumeTiming();
  }
  double n = run ? run : 1;
  state.counters["pages"] = static_cast<double>(p.htmlDocs.size());
  state.counters["movedDocs"] = static_cast<double>(p.folderDocs);
  state.counters["rename_s"] = renameTotal / n;
  state.counters["sed_s"] = sedTotal / n;
  state.counters["record_s"] = p.recordSeconds;
  state.SetLabel("folder " + p.folder);
}

BENCHMARK(BM_RenameFolderAndRewriteLinks)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Prepared &p = prepared();
  std::error_code ec;
  if (!p.base.empty()) fs::remove_all(p.base, ec);
  return 0;
}
