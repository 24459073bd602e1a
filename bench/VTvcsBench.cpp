// Cost of version control: one VTvcsPut of a document that has a history
// (rcs -l, rcsmerge, ci) against running the same three tools by hand on a
// document of the same size and history, interleaved so that both see the
// same machine load; and the lock reader on RCS files of growing size.
//
// Counters of BM_PutAgainstTools: lib_ms (VTvcsPut), tools_ms (the tools by
// hand) and overhead_pct, the library's own share relative to the tools.
#include "VTvcs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "VTbuildConfig.h"
#include "VTspawn.h"

namespace {

class TempDir {
 public:
  TempDir() {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/vtvcsbenchXXXXXX";
    if (!mkdtemp(&pattern[0])) abort();
    path = pattern;
  }
  ~TempDir() { VTspawnRun({"/bin/rm", "-rf", path}); }
  std::string path;
};

std::string content(int variant) {
  std::string s = "<html><head><title>Bench</title></head><body>\n";
  for (int i = 0; i < 200; ++i)
    s += "<p>Paragraph " + std::to_string(i) + " of a typical document, revision " +
         std::to_string(i % 7 == 0 ? variant : 0) + ".</p>\n";
  return s + "</body></html>\n";
}

int put(const std::string &f, std::string text) {
  return VTvcsPut(f.c_str(), &text[0], static_cast<long>(text.size()), nullptr, 0);
}

// What a caller would do without the library: the three tools, the write in
// place and the permissions put back.
void putByHand(const std::string &f, const std::string &text, const VTspawnOptions &o) {
  const std::string dir = VT_RCS_DEFAULT_DIR;
  VTspawnRun({dir + "/rcs", "-l", "-q", f}, o);
  int fd = open(f.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) abort();
  close(fd);
  VTspawnRun({dir + "/rcsmerge", "-r", "-q", f}, o);
  VTspawnRun({dir + "/ci", "-r", "-f", "-u", "-q", "-mvantora", f}, o);
  chmod(f.c_str(), 0644);
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_PutAgainstTools(benchmark::State &state) {
  TempDir tmp;
  std::string lib = tmp.path + "/lib.html";
  std::string hand = tmp.path + "/hand.html";
  if (put(lib, content(0)) != 0 || put(hand, content(0)) != 0) {
    state.SkipWithError("no RCS tools");
    return;
  }
  VTspawnOptions o;
  o.in = VTspawnStream::null();
  o.out = VTspawnStream::inherit();
  o.err = VTspawnStream::inherit();
  struct passwd *pw = getpwuid(geteuid());
  o.env = {std::string("LOGNAME=") + (pw ? pw->pw_name : "")};

  double libTime = 0, toolTime = 0;
  int i = 0;
  for (auto _ : state) {
    std::string text = content(++i);
    auto t0 = std::chrono::steady_clock::now();
    if (put(lib, text) != 0) abort();
    auto t1 = std::chrono::steady_clock::now();
    putByHand(hand, text, o);
    auto t2 = std::chrono::steady_clock::now();
    libTime += seconds(t0, t1);
    toolTime += seconds(t1, t2);
    state.SetIterationTime(seconds(t0, t1));
  }
  double n = static_cast<double>(state.iterations());
  state.counters["lib_ms"] = libTime / n * 1e3;
  state.counters["tools_ms"] = toolTime / n * 1e3;
  state.counters["overhead_pct"] = (libTime - toolTime) / toolTime * 100.0;
}
BENCHMARK(BM_PutAgainstTools)
    ->UseManualTime()
    ->Iterations(300)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// The lock reader looks at the head of the RCS file only: its cost must not
// grow with the file.
void BM_GetLock(benchmark::State &state) {
  TempDir tmp;
  std::string f = tmp.path + "/a.html";
  mkdir((tmp.path + "/RCS").c_str(), 0755);
  int fd = open(f.c_str(), O_WRONLY | O_CREAT, 0644);
  close(fd);
  struct passwd *pw = getpwuid(geteuid());
  std::string header = std::string("head\t1.1;\naccess;\nsymbols;\nlocks\n\t") + pw->pw_name +
                       ":1.1; strict;\ncomment\t@alice@;\n\n\ndesc\n@";
  std::string body(static_cast<size_t>(state.range(0)), 'x');
  fd = open((tmp.path + "/RCS/a.html,v").c_str(), O_WRONLY | O_CREAT, 0444);
  if (write(fd, header.data(), header.size()) < 0 || write(fd, body.data(), body.size()) < 0)
    abort();
  close(fd);
  for (auto _ : state) {
    char *holder = nullptr;
    if (VTvcsGetLock(f.c_str(), &holder, nullptr) != 0) abort();
    free(holder);
  }
}
BENCHMARK(BM_GetLock)->Arg(1 << 10)->Arg(1 << 20)->Arg(64 << 20);

}  // namespace

BENCHMARK_MAIN();
