// Benchmark of the whole-site link view on generated sites of 10,000 and
// 100,000 documents, as a text and written to a stream: the view is built
// afresh every time (the cache file is removed first, untimed).  The records are written straight into a fresh database:
// pages in folders of about 40, each folder with its index page, about ten
// links per page (within the folder, to the folder's index, to the home
// page, across the site), a few external links, images, and one page in a
// hundred that nothing links to.
//
// Targets: the larger view at most 15 times the time of the smaller, and
// well under 10 s.
//
// A view writes each line once nothing can come in front of it any more;
// the counter nodes_held is the most nodes it held at once, against
// view_nodes in all.  The generated web of links holds nearly all of its
// main section (a page's links are placed after it in reverse order, and
// pages waiting for expansion sit near the front until the walk comes back
// to them); BM_TreeSiteView, a documentation-like tree of folders with
// links up and across, holds a small part.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "VTdb.h"
#include "VTdbImpl.h"
#include "VTspawn.h"

namespace {

struct GeneratedSite {
  std::string dir;
  std::unique_ptr<VTdb> db;
  size_t viewBytes = 0;
  ~GeneratedSite() {
    db.reset();
    if (!dir.empty()) VTspawnRun({"/bin/rm", "-rf", dir});
  }
};

std::unique_ptr<GeneratedSite> emptySite() {
  auto site = std::make_unique<GeneratedSite>();
  const char *tmp = getenv("TMPDIR");
  std::string t = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/vtlvbench.XXXXXX";
  site->dir = mkdtemp(&t[0]);
  site->db = std::make_unique<VTdb>(site->dir.c_str(), 1);
  return site;
}

std::string docRecord(const std::string &p, const char *type) {
  return "f000:\nf110:" + p + "\nf150:" + type + "\nf130:4096\nf120:Page " + p + "\nf160:kim\n";
}

const char kState[] = "f210:10\nf220:946684800\nf230:\n";

std::unique_ptr<GeneratedSite> generate(int pages) {
  auto site = emptySite();
  VTdb &db = *site->db;

  std::mt19937 rng(static_cast<unsigned>(pages));
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const int perFolder = 40;
  std::vector<std::string> paths;
  for (int i = 0; i < pages; ++i) {
    int folder = i / perFolder;
    std::string dir =
        folder == 0 ? "/"
                    : "/f" + std::to_string(folder % 50) + "/s" + std::to_string(folder) + "/";
    paths.push_back(dir + (i % perFolder == 0 ? "index.html" : "p" + std::to_string(i) + ".html"));
  }
  paths[0] = "/index.html";
  std::vector<std::string> images;
  for (int i = 0; i < pages / 20; ++i) images.push_back("/img/i" + std::to_string(i) + ".gif");

  const std::string state = kState;
  for (const std::string &img : images)
    db.VTadd(img.c_str(), docRecord(img, "image/gif").c_str(), state.c_str(), nullptr, nullptr);
  for (int i = 0; i < pages; ++i) {
    int folderStart = i - i % perFolder;
    std::string links = "f310:;";
    auto linkTo = [&](int target) {
      // One page in a hundred is linked from nowhere.
      if (target != 0 && target % 100 == 37) return;
      links += paths[target] + ";";
    };
    if (i != 0) linkTo(0);
    if (folderStart != i) linkTo(folderStart);
    for (int k = 0; k < 4; ++k)
      linkTo(folderStart + static_cast<int>(pick(perFolder)) % (pages - folderStart));
    for (int k = 0; k < 3; ++k) linkTo(static_cast<int>(pick(pages)));
    if (i % perFolder == 0 && i + perFolder < pages) linkTo(i + perFolder);  // next folder
    if (!images.empty()) links += images[pick(images.size())] + ";";
    links += "\nf320:;http://www.w3.org/TR/;http://example.org/" + std::to_string(pick(9)) + ";\n";
    db.VTadd(paths[i].c_str(), docRecord(paths[i], "text/html").c_str(), state.c_str(),
             links.c_str(), nullptr);
  }
  db.VTsync(7);
  return site;
}

// A documentation-like site: ten sections of chapters of 100 pages; the
// home page lists the sections, a section its chapters, a chapter its
// pages, and every page links to the next and previous page, its chapter,
// its section and the home page.
std::unique_ptr<GeneratedSite> generateTree(int pages) {
  auto site = emptySite();
  VTdb &db = *site->db;
  const int perChapter = 100, sections = 10;
  const int chapters = std::max(1, pages / perChapter);
  auto add = [&](const std::string &p, const std::vector<std::string> &links) {
    std::string rec = "f310:;";
    for (const std::string &l : links) rec += l + ";";
    rec += "\n";
    db.VTadd(p.c_str(), docRecord(p, "text/html").c_str(), kState, rec.c_str(), nullptr);
  };
  std::vector<std::vector<std::string>> sectionChapters(sections);
  for (int c = 0; c < chapters; ++c) {
    const std::string sec = "/s" + std::to_string(c % sections) + "/";
    const std::string ch = sec + "c" + std::to_string(c) + "/";
    sectionChapters[c % sections].push_back(ch + "index.html");
    std::vector<std::string> leaves;
    for (int k = 0; k < perChapter; ++k) leaves.push_back(ch + "p" + std::to_string(k) + ".html");
    for (int k = 0; k < perChapter; ++k)
      add(leaves[k], {leaves[(k + 1) % perChapter], leaves[(k + perChapter - 1) % perChapter],
                      ch + "index.html", sec + "index.html", "/index.html"});
    leaves.push_back(sec + "index.html");
    add(ch + "index.html", leaves);
  }
  std::vector<std::string> home;
  for (int s = 0; s < sections; ++s) {
    const std::string sec = "/s" + std::to_string(s) + "/index.html";
    home.push_back(sec);
    sectionChapters[s].push_back("/index.html");
    add(sec, sectionChapters[s]);
  }
  add("/index.html", home);
  db.VTsync(7);
  return site;
}

size_t lineCount(const char *text) {
  size_t n = 0;
  for (const char *p = text; (p = std::strchr(p, '\n')) != nullptr; ++p) ++n;
  return n;
}

void viewBench(benchmark::State &state, std::unique_ptr<GeneratedSite> site, int pages) {
  const std::string cache = site->dir + "/vtdb.lv";
  size_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    unlink(cache.c_str());
    state.ResumeTiming();
    char *text = nullptr;
    if (site->db->VTgetHyperTree(&text, nullptr, "http://www.example.com", "/index.html") != 0) {
      state.SkipWithError("view failed");
      break;
    }
    site->viewBytes = text != nullptr ? std::strlen(text) : 0;
    state.PauseTiming();
    lines = text != nullptr ? lineCount(text) : 0;
    state.ResumeTiming();
    std::free(text);
  }
  state.counters["documents"] = pages;
  state.counters["view_MB"] = static_cast<double>(site->viewBytes) / 1e6;
  state.counters["view_nodes"] = static_cast<double>(lines > 0 ? lines - 1 : 0);
  state.counters["nodes_held"] = static_cast<double>(VTdbImpl::of(*site->db).lvPeakNodes);
}

void BM_WholeSiteView(benchmark::State &state) {
  const int pages = static_cast<int>(state.range(0));
  viewBench(state, generate(pages), pages);
}

void BM_TreeSiteView(benchmark::State &state) {
  const int pages = static_cast<int>(state.range(0));
  viewBench(state, generateTree(pages), pages);
}

// The same view written to a stream, as a CGI client asks for it (here
// /dev/null, so that only the library's work is measured).
void BM_WholeSiteViewStream(benchmark::State &state) {
  const int pages = static_cast<int>(state.range(0));
  auto site = generate(pages);
  const std::string cache = site->dir + "/vtdb.lv";
  FILE *out = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    state.PauseTiming();
    unlink(cache.c_str());
    state.ResumeTiming();
    if (site->db->VTgetHyperTree(out, nullptr, "http://www.example.com", "/index.html") != 0) {
      state.SkipWithError("view failed");
      break;
    }
    std::fflush(out);
  }
  std::fclose(out);
  state.counters["documents"] = pages;
}

// With --benchmark_repetitions=N the minimum is reported too: on a shared
// machine it is the steadiest of the figures.
double minimum(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_WholeSiteView)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_WholeSiteView)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_TreeSiteView)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_WholeSiteViewStream)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->ComputeStatistics("min", minimum);
BENCHMARK(BM_WholeSiteViewStream)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->ComputeStatistics("min", minimum);

}  // namespace

BENCHMARK_MAIN();
