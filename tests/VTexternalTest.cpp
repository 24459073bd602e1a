// Tests of the external link check: collecting the URLs from the link
// records, the answers of a real HTTP server (tests/support/http_fixture.py
// on 127.0.0.1, port 0), the limits per host, the delay, the cache and a
// cancelled run.  Nothing here leaves the machine: the only names are
// 127.0.0.1, a port that refuses, and a reserved ".invalid" host.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TempDir.h"
#include "TempSite.h"
#include "TestFiles.h"
#include "VT.h"
#include "VTdb.h"
#include "VTexternal.h"
#include "VTexternalPriv.h"
#include "VTspawn.h"
#include "VTstatus.h"

namespace {

// The fixture server, started for one test and killed at its end.
class HttpServer {
 public:
  // `extra`: more arguments for the server (--tls CERT KEY).
  explicit HttpServer(const std::string &statsFile, const std::vector<std::string> &extra = {})
      : stats_(statsFile) {
    // The pipe carries the server's first output line, its port number, back to this process. If
    // it can't be made, pid_ stays -1 and port_ 0, which the destructor and SetUp both recognise.
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Descriptor 1 becomes the write end of the pipe. The two original descriptors are then
      // closed, so that the child's standard output is the only write end it holds.
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::string script = std::string(VT_SOURCE_DIR) + "/tests/support/http_fixture.py";
      std::vector<std::string> args = {"python3", script, statsFile};
      args.insert(args.end(), extra.begin(), extra.end());
      // The pointers lead into the strings of args, so args must not change from here until execvp
      // has read them. The null pushed last is the end mark execvp needs.
      std::vector<char *> argv;
      for (std::string &a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      execvp("python3", argv.data());
      // Reached only when execvp failed. _exit skips the exit handlers and buffered output that
      // the child inherited from the test process; the pipe closes with it, and the parent reads
      // end of file.
      _exit(127);
    }
    // The parent has to give up its own write end. Otherwise the read below would never see end of
    // file if the child ended before it printed a line.
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(fds[0]);
    // An empty line, from a server that didn't start, gives 0, and the tests refuse a port of 0
    // before they use the server.
    port_ = std::atoi(line.c_str());
  }
  ~HttpServer() {
    // With -1 kill would signal every process this user may signal, so a server that was never
    // started must be left out here.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Waiting reaps the child and makes sure it has ended before the destructor returns.
      waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would hold the same process id, and both destructors would then kill and wait for it.
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;

  int port() const { return port_; }
  std::string url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The server's figures (see http_fixture.py).
  struct Stats {
    int maxInFlight = 0;
    std::map<std::string, int> requests;  // "METHOD PATH" -> count
    std::vector<std::string> agents;
    std::map<std::string, std::vector<double>> starts;  // path -> times
    // Adds the HEAD and GET counts of one path: a link refused on HEAD and then answered on GET
    // counts 2. A method that was not used adds nothing, and looking it up with find leaves the
    // map unchanged.
    int total(const std::string &path) const {
      int n = 0;
      for (const char *m : {"HEAD ", "GET "}) {
        auto it = requests.find(m + path);
        if (it != requests.end()) n += it->second;
      }
      return n;
    }
  };
  Stats stats() const {
    Stats s;
    // The file is read anew on each call, so the figures cover everything the server has written
    // so far, over all the runs of a test. Each line begins with a word that tells how to read the
    // rest of it.
    std::istringstream in(readFile(stats_));
    std::string kind;
    while (in >> kind) {
      if (kind == "inflight") {
        in >> s.maxInFlight;
      } else if (kind == "request") {
        std::string method, path;
        int n;
        in >> method >> n >> path;
        // The count comes before the path on the line, and it is stored, not added: a second line
        // for the same method and path would replace the first.
        s.requests[method + " " + path] = n;
      } else if (kind == "agent") {
        std::string agent;
        // An agent may contain spaces, so the whole rest of the line is taken. It starts with the
        // blank after the word "agent", which substr(1) drops.
        std::getline(in, agent);
        s.agents.push_back(agent.substr(1));
      } else if (kind == "start") {
        double t;
        std::string path;
        in >> t >> path;
        s.starts[path].push_back(t);
      } else {
        // A line of an unknown kind is consumed to its end, so that the next word read is again
        // the start of a line.
        std::string rest;
        std::getline(in, rest);
      }
    }
    return s;
  }

 private:
  std::string stats_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A port of 127.0.0.1 where nothing listens: bound, then closed.
int refusedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing the address leaves the port 0, which makes bind choose a free one; getsockname then
  // tells which it was.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// Every URL gets the same single document, which the tests compare with the documents of the
// result. Duplicates are kept, and the order is that of the argument.
std::vector<VTexternalLink> linksOf(const std::vector<std::string> &urls) {
  std::vector<VTexternalLink> links;
  for (const std::string &u : urls) links.push_back({u, {"/index.html"}});
  return links;
}

// Seconds on the steady clock, which doesn't jump when the time of day is set. Only differences
// between two calls mean something.
double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Each test gets its own directory, server, options and report, so request counts and caches never
// carry over from one test to another.
class VTexternal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loopback server must be reached directly, whatever the
    // environment of the test run says about proxies.
    for (const char *v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                          "all_proxy", "no_proxy", "NO_PROXY"})
      unsetenv(v);
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs against port
    // 0.
    ASSERT_GT(server.port(), 0) << "the fixture server did not start";
    opts.timeout = 2;
    opts.retryBackoff = 0.2;
  }
  const VTexternalResult *find(const VTexternalReport &r, const std::string &url) {
    for (const VTexternalResult &x : r.results)
      if (x.url == url) return &x;
    return nullptr;
  }

  // The order of these members matters: the server takes its statistics path from tmp, so tmp is
  // built first, and in the reverse order of destruction the server is stopped before tmp goes.
  TempDir tmp{"vtext"};
  HttpServer server{tmp.file("stats")};
  VTexternalOptions opts;
  VTexternalReport report;
};

TEST_F(VTexternal, EveryAnswerIsReportedForWhatItIs) {
  // One row for each expected result. A status of 0 means that no HTTP answer is reported, and an
  // empty movedTo or finalUrl means that the field must be empty.
  struct Case {
    std::string path;  // on the fixture server, or a whole URL
    int outcome;
    int status;
    std::string movedTo;   // path, when the outcome is moved
    std::string finalUrl;  // path, when redirects were followed
  } cases[] = {
      {"/status/200", VT_EXT_OK, 200, "", ""},
      {"/status/204", VT_EXT_OK, 204, "", ""},
      {"/status/404", VT_EXT_HTTP, 404, "", ""},
      {"/status/410", VT_EXT_HTTP, 410, "", ""},
      {"/status/500", VT_EXT_HTTP, 500, "", ""},
      {"/status/503", VT_EXT_HTTP, 503, "", ""},
      {"/redirect/301/status/200", VT_EXT_MOVED, 200, "/status/200", "/status/200"},
      {"/redirect/308/status/200", VT_EXT_MOVED, 200, "/status/200", "/status/200"},
      {"/redirect/302/status/200", VT_EXT_OK, 200, "", "/status/200"},
      {"/redirect/301/redirect/302/status/200", VT_EXT_MOVED, 200, "/redirect/302/status/200",
       "/status/200"},
      {"/redirect/301/status/404", VT_EXT_HTTP, 404, "", "/status/404"},
      {"/chain/3", VT_EXT_OK, 200, "", "/chain/0"},
      {"/chain/12", VT_EXT_REDIRECTS, 302, "", "/chain/1"},
      {"/loop/a", VT_EXT_REDIRECTS, 302, "", "/loop/a"},
      {"/slow/6", VT_EXT_TIMEOUT, 0, "", ""},
      {"/nohead", VT_EXT_OK, 200, "", ""},
      {"/headclose", VT_EXT_OK, 200, "", ""},
      {"/big", VT_EXT_OK, 200, "", ""},
      {"/retry429", VT_EXT_OK, 200, "", ""},
      {"/retry503", VT_EXT_OK, 200, "", ""},
      {"/always429", VT_EXT_HTTP, 429, "", ""},
      {"http:relative.html", VT_EXT_INVALID, 0, "", ""},
      {"HTTP://127.0.0.1:" + std::to_string(server.port()) + "/status/200", VT_EXT_OK, 200, "", ""},
  };
  // Only paths get the server's address in front; "http:relative.html" and the URL in capitals go
  // in as written. The three URLs added below have no row in the table and must stay at the end,
  // or the rows and results would no longer share an index.
  std::vector<std::string> urls;
  for (const Case &c : cases) urls.push_back(c.path[0] == '/' ? server.url(c.path) : c.path);
  urls.push_back("mailto:webmaster@example.com");
  urls.push_back("ftp://127.0.0.1/file");
  urls.push_back(server.url("/ignored/page"));
  opts.ignore = [](const std::string &u) { return u.find("/ignored/") != std::string::npos; };

  double t0 = now();
  ASSERT_EQ(VT_OK, VTexternalCheck(linksOf(urls), opts, &report));
  // The limit is for the whole run of 26 URLs, among them one that times out after 2 seconds and
  // one that is told to wait before its retry.
  EXPECT_LT(now() - t0, 8.0) << "answers are awaited in parallel, failures are not waited out";

  // mailto and ftp make the 2. Like the ignored URL they are only counted, which leaves 23 results
  // for the 23 rows.
  EXPECT_EQ(2u, report.otherScheme);
  EXPECT_EQ(1u, report.ignored);
  ASSERT_EQ(sizeof cases / sizeof cases[0], report.results.size());
  for (size_t i = 0; i < report.results.size(); i++) {
    const Case &c = cases[i];
    const VTexternalResult &r = report.results[i];
    SCOPED_TRACE(c.path + ": " + VTexternalOutcomeName(r.outcome) + " " +
                 std::to_string(r.httpStatus) + " " + r.message);
    // The results come in the order of the links, and each names its URL exactly as it was given,
    // the one in capitals included.
    EXPECT_EQ(urls[i], r.url);
    EXPECT_EQ(c.outcome, r.outcome);
    EXPECT_EQ(c.status, r.httpStatus);
    // The table can hold only paths because the port is known at run time; the server's address is
    // added here, except where the field must be empty.
    EXPECT_EQ(c.movedTo.empty() ? "" : server.url(c.movedTo), r.movedTo);
    EXPECT_EQ(c.finalUrl.empty() ? "" : server.url(c.finalUrl), r.finalUrl);
    EXPECT_EQ(std::vector<std::string>{"/index.html"}, r.documents);
    EXPECT_FALSE(r.fromCache);
    EXPECT_GT(r.checkedAt, 0);
    // Where there is no status to show, the message is the only explanation of a broken link, so
    // it may not be empty.
    if (VTexternalIsBroken(c.outcome) && c.status == 0) {
      EXPECT_NE("", r.message);
    }
  }

  HttpServer::Stats s = server.stats();
  // HEAD first, GET only when HEAD was refused or not answered.
  EXPECT_EQ(1, s.requests["HEAD /status/204"]);
  // Indexing the map with a key it lacks adds a 0, so a request that was never made compares equal
  // to 0 here.
  EXPECT_EQ(0, s.requests["GET /status/204"]);
  EXPECT_EQ(6, s.requests["HEAD /status/200"]);  // directly, after 4 redirects, in capitals
  EXPECT_EQ(1, s.requests["HEAD /nohead"]);
  EXPECT_EQ(1, s.requests["GET /nohead"]);
  EXPECT_EQ(1, s.requests["GET /headclose"]);
  // One retry, no more: 429 twice then given up; 500 to HEAD, GET, retry.
  EXPECT_EQ(2, s.total("/always429"));
  EXPECT_EQ(3, s.total("/status/500"));
  // The retry waited as Retry-After asked (1 s).
  ASSERT_EQ(2u, s.starts["/retry429"].size());
  // The times are those the server saw, not those of the client, so the check asks for 0.8 seconds
  // where the wait is 1.
  EXPECT_GE(s.starts["/retry429"][1] - s.starts["/retry429"][0], 0.8);
  // One agent is expected after many requests: all of them must have named the same client.
  ASSERT_EQ(1u, s.agents.size());
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(0u, s.agents[0].rfind("libvtsvr/", 0)) << s.agents[0];
}

TEST_F(VTexternal, ConnectionFailuresComeWithoutWaitingForTheTimeout) {
  // A self-signed certificate, which a client that checks certificates
  // refuses.
  std::string cert = tmp.file("cert.pem"), key = tmp.file("key.pem");
  // The -nodes option leaves the key without a passphrase, so neither openssl nor the server has
  // to ask for one.
  ASSERT_EQ(0, VTspawnRun({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                           key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"}))
      << "openssl is needed to make a certificate";
  // The second server needs a statistics file of its own, or the two would write to the same one.
  HttpServer tls(tmp.file("stats-tls"), {"--tls", cert, key});
  ASSERT_GT(tls.port(), 0);
  std::string secure = "https://127.0.0.1:" + std::to_string(tls.port()) + "/status/200";
  std::string refused = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/";
  std::string unknown = "http://no-such-host.invalid/";
  // The same reserved domain in capitals and with a closing dot, which is still a name that can't
  // be found and must give the same outcome.
  std::string unknownDot = "http://www.INVALID./";
  // Twice the limit checked below: a run that ends within 5 seconds can't have waited for any
  // timeout to expire.
  opts.timeout = 10;
  double t0 = now();
  ASSERT_EQ(VT_OK, VTexternalCheck(linksOf({secure, refused, unknown, unknownDot}), opts, &report));
  EXPECT_LT(now() - t0, 5.0);
  ASSERT_EQ(4u, report.results.size());
  EXPECT_EQ(VT_EXT_TLS, report.results[0].outcome) << report.results[0].message;
  EXPECT_EQ(VT_EXT_REFUSED, report.results[1].outcome) << report.results[1].message;
  EXPECT_EQ(VT_EXT_DNS, report.results[2].outcome) << report.results[2].message;
  EXPECT_EQ(VT_EXT_DNS, report.results[3].outcome) << report.results[3].message;
}

TEST_F(VTexternal, ProxyComesFromTheEnvironment) {
  // The fixture server answers requests made to a proxy too; the host
  // itself is never looked up, since the proxy is asked.
  setenv("http_proxy", server.url("").c_str(), 1);
  std::string url = "http://proxied.test/status/200";
  // The return value isn't asserted at this point, because a fatal failure would leave the test
  // before the variable is unset again.
  VTexternalCheck(linksOf({url}), opts, &report);
  unsetenv("http_proxy");
  ASSERT_EQ(1u, report.results.size());
  EXPECT_EQ(VT_EXT_OK, report.results[0].outcome) << report.results[0].message;
  // A client sends the whole URL to a proxy instead of the path alone, so the count stands under
  // the full URL.
  EXPECT_EQ(1, server.stats().requests["HEAD " + url]);
}

TEST_F(VTexternal, NoHostGetsMoreRequestsAtOnceThanAllowed) {
  std::vector<std::string> urls;
  for (int i = 0; i < 12; i++) urls.push_back(server.url("/hold/" + std::to_string(i)));
  // Twelve URLs on one host with 2 allowed at once. The peak must equal 2: more would break the
  // limit, and less would mean that the requests weren't made in parallel.
  opts.perHost = 2;
  ASSERT_EQ(VT_OK, VTexternalCheck(linksOf(urls), opts, &report));
  EXPECT_EQ(2, server.stats().maxInFlight);
  for (const VTexternalResult &r : report.results) EXPECT_EQ(VT_EXT_OK, r.outcome) << r.url;

  // The limit in total holds as well when the one per host is higher.
  HttpServer other(tmp.file("stats2"));
  urls.clear();
  for (int i = 0; i < 9; i++) urls.push_back(other.url("/hold/" + std::to_string(i)));
  // The limit per host is now out of the way: 8 would be allowed for this host, but only 3 in
  // total, so the peak has to be 3. The peak is counted by a new server, untouched by the first
  // run.
  opts.perHost = 8;
  opts.maxConcurrency = 3;
  ASSERT_EQ(VT_OK, VTexternalCheck(linksOf(urls), opts, &report));
  EXPECT_EQ(3, other.stats().maxInFlight);
}

TEST_F(VTexternal, DelaySpacesTheRequestsToOneHost) {
  std::vector<std::string> urls;
  // Four different paths, /status/200 to /status/203, each answered at the first HEAD, so the
  // server sees four requests in all.
  for (int i = 0; i < 4; i++) urls.push_back(server.url("/status/20" + std::to_string(i)));
  opts.delay = 0.3;
  ASSERT_EQ(VT_OK, VTexternalCheck(linksOf(urls), opts, &report));
  std::vector<double> starts;
  // The start times are grouped by path, so they are gathered and sorted into one sequence. The
  // temporary Stats lives as long as the loop because the range is bound directly to its member.
  for (auto &kv : server.stats().starts)
    starts.insert(starts.end(), kv.second.begin(), kv.second.end());
  std::sort(starts.begin(), starts.end());
  ASSERT_EQ(4u, starts.size());
  // Measured where the server sees each request begin, which lags behind
  // the client's start by a varying amount on a busy machine: the whole
  // span shows the three delays (without them two requests would start
  // at once), single gaps only roughly.
  EXPECT_GE(starts.back() - starts.front(), 0.75);
  for (size_t i = 1; i < starts.size(); i++) EXPECT_GE(starts[i] - starts[i - 1], 0.1);
}

TEST_F(VTexternal, CachedResultsAreReusedWithinTheirAge) {
  opts.cacheFile = tmp.file("external.cache");
  // A success, a lasting failure, a permanent redirect and a transient failure. The last must stay
  // at index 3, since the checks below tell it from the others by its position.
  std::vector<std::string> urls = {server.url("/status/201"), server.url("/status/404"),
                                   server.url("/redirect/301/status/200"),
                                   server.url("/status/503")};
  ASSERT_EQ(VT_OK, VTexternalCheck(linksOf(urls), opts, &report));
  EXPECT_EQ("", report.cacheError);
  EXPECT_EQ(0u, report.fromCache);

  // A second run within the age asks nothing again, except the transient
  // failure (503), which is always tried again.
  VTexternalReport again;
  // The second run goes into a report of its own, so that its results can be compared with those
  // of the first.
  ASSERT_EQ(VT_OK, VTexternalCheck(linksOf(urls), opts, &again));
  EXPECT_EQ(3u, again.fromCache);
  HttpServer::Stats s = server.stats();
  EXPECT_EQ(1, s.total("/status/201"));
  EXPECT_EQ(2, s.total("/status/404"));  // HEAD, then GET
  EXPECT_EQ(1, s.total("/redirect/301/status/200"));
  EXPECT_EQ(6, s.total("/status/503"));  // 3 per run
  ASSERT_EQ(4u, again.results.size());
  for (size_t i = 0; i < 4; i++) {
    SCOPED_TRACE(urls[i]);
    EXPECT_EQ(report.results[i].outcome, again.results[i].outcome);
    EXPECT_EQ(report.results[i].httpStatus, again.results[i].httpStatus);
    EXPECT_EQ(report.results[i].movedTo, again.results[i].movedTo);
    EXPECT_EQ(report.results[i].finalUrl, again.results[i].finalUrl);
    // Only the 503 at index 3 was asked again; the other three must be marked as taken from the
    // cache.
    EXPECT_EQ(i < 3, again.results[i].fromCache);
  }

  // Older than the age, or with the cache off: tried again.
  opts.maxAge = 0;
  ASSERT_EQ(VT_OK, VTexternalCheck(linksOf({urls[0]}), opts, &again));
  EXPECT_EQ(0u, again.fromCache);
  // The age is raised again so that the stored result would be fresh enough, and only the
  // switched-off cache can cause the new request.
  opts.maxAge = 3600;
  opts.useCache = false;
  ASSERT_EQ(VT_OK, VTexternalCheck(linksOf({urls[0]}), opts, &again));
  EXPECT_EQ(0u, again.fromCache);
  // One request each from the first run, the run with age 0 and the run without the cache. The
  // second run added none.
  EXPECT_EQ(3, server.stats().total("/status/201"));

  // The cache alone: everything it holds, transient failures and old
  // results included; nothing asked.
  opts.cacheOnly = true;
  // useCache is still false from above and no age is allowed, yet cacheOnly has to deliver all
  // stored results in spite of both.
  opts.maxAge = 0;
  std::vector<std::string> withNew = urls;
  withNew.push_back(server.url("/status/299"));
  ASSERT_EQ(VT_OK, VTexternalCheck(linksOf(withNew), opts, &again));
  EXPECT_EQ(4u, again.fromCache);
  EXPECT_EQ(0u, again.requests);
  EXPECT_EQ(VT_EXT_HTTP, again.results[3].outcome);
  EXPECT_EQ(503, again.results[3].httpStatus);
  // A URL the cache doesn't hold is reported as unchecked instead of failed, and the server must
  // not have been asked for it.
  EXPECT_EQ(VT_EXT_UNCHECKED, again.results[4].outcome);
  EXPECT_EQ(0, server.stats().total("/status/299"));
}

TEST_F(VTexternal, CancelledRunLeavesAReadableCache) {
  opts.cacheFile = tmp.file("external.cache");
  opts.saveInterval = 0;
  std::vector<std::string> urls = {server.url("/status/200"), server.url("/status/404"),
                                   server.url("/slow/10"), server.url("/slow/11")};
  static volatile std::sig_atomic_t stop;
  // The flag is static, so it keeps its value if the test is repeated in one process, and it has
  // to be cleared before each run.
  stop = 0;
  opts.cancel = &stop;
  // Far above the 5 seconds allowed below, so only the cancellation can end the two slow requests
  // in time.
  opts.timeout = 30;
  opts.progress = [](const VTexternalProgress &p) {
    // The two quick URLs finish first and raise the flag while the slow ones are still waiting for
    // an answer.
    if (p.done >= 2) stop = 1;
  };
  double t0 = now();
  // A cancelled run still returns VT_OK; the report says that it was cut short.
  ASSERT_EQ(VT_OK, VTexternalCheck(linksOf(urls), opts, &report));
  EXPECT_LT(now() - t0, 5.0);
  EXPECT_TRUE(report.cancelled);
  ASSERT_EQ(4u, report.results.size());
  EXPECT_EQ(VT_EXT_UNCHECKED, report.results[2].outcome);
  EXPECT_EQ(VT_EXT_UNCHECKED, report.results[3].outcome);

  VTexternalCache cache;
  VTexternalCacheLoad(opts.cacheFile, &cache);
  // Only finished links are stored. The size is checked before the entries are looked up, because
  // indexing the map would add a missing one.
  ASSERT_EQ(2u, cache.size());
  EXPECT_EQ(VT_EXT_OK, cache[urls[0]].outcome);
  EXPECT_EQ(VT_EXT_HTTP, cache[urls[1]].outcome);
  EXPECT_EQ(404, cache[urls[1]].httpStatus);
}

TEST(VTexternalCacheFile, RoundTripAndDamage) {
  TempDir tmp("vtextcache");
  std::string file = tmp.file("external.cache");
  VTexternalCache cache;
  VTexternalCacheEntry e;
  e.outcome = VT_EXT_MOVED;
  e.httpStatus = 200;
  e.checkedAt = 1700000000;
  e.finalUrl = "http://b.example/new";
  // The escape in this address must come back as it is, neither decoded nor escaped twice.
  e.movedTo = "http://b.example/new%20place";
  e.message = "line\none\ttab";
  // URLs with a tab, a newline and a percent sign keep their line.
  cache[VTexternalCacheKey("http://a.example/x\ty\n%z")] = e;
  cache[VTexternalCacheKey("http://c.example/")] = e;
  std::string error;
  ASSERT_TRUE(VTexternalCacheSave(file, cache, 0, &error)) << error;

  VTexternalCache back;
  VTexternalCacheLoad(file, &back);
  ASSERT_EQ(2u, back.size());
  const VTexternalCacheEntry &b = back[VTexternalCacheKey("http://a.example/x\ty\n%z")];
  EXPECT_EQ(VT_EXT_MOVED, b.outcome);
  EXPECT_EQ(200, b.httpStatus);
  EXPECT_EQ(1700000000, b.checkedAt);
  EXPECT_EQ("http://b.example/new", b.finalUrl);
  EXPECT_EQ("http://b.example/new%20place", b.movedTo);
  // Tabs and newlines separate the fields and lines of the file, so those in a message come back
  // as blanks, unlike those in a URL, which are restored.
  EXPECT_EQ("line one tab", b.message);

  // Entries older than the limit are left out.
  ASSERT_TRUE(VTexternalCacheSave(file, cache, 1700000001, &error));
  // Loading replaces what the map held: the two entries of the first load must be gone.
  VTexternalCacheLoad(file, &back);
  EXPECT_TRUE(back.empty());

  // Damaged lines cost only themselves; a cut last line is not trusted.
  struct Damage {
    // The kept field is the number of entries that must survive. A good entry is one line of seven
    // fields separated by tabs, the last three of which may be empty, below the heading line.
    const char *label;
    std::string text;
    size_t kept;
  } damages[] = {
      {"good line", "# vantora external link cache 1\nhttp://a/\tok\t200\t5\t\t\t\n", 1},
      {"unknown outcome", "# vantora external link cache 1\nhttp://a/\tfine\t200\t5\t\t\t\n", 0},
      {"bad number", "# vantora external link cache 1\nhttp://a/\tok\t2x0\t5\t\t\t\n", 0},
      {"few fields", "# vantora external link cache 1\nhttp://a/\tok\t200\n", 0},
      {"cut last line",
       "# vantora external link cache 1\nhttp://a/\tok\t200\t5\t\t\t\nhttp://b/\tok", 1},
      {"other file", "something else\nhttp://a/\tok\t200\t5\t\t\t\n", 0},
      {"empty", "", 0},
  };
  for (const Damage &d : damages) {
    writeFile(file, d.text);
    VTexternalCacheLoad(file, &back);
    EXPECT_EQ(d.kept, back.size()) << d.label;
  }
  // Not a regular file: nothing is read, nothing hangs.
  unlink(file.c_str());
  // Opening a FIFO for reading normally blocks until somebody opens it for writing, which nobody
  // does here.
  ASSERT_EQ(0, mkfifo(file.c_str(), 0600));
  VTexternalCacheLoad(file, &back);
  EXPECT_TRUE(back.empty());
}

TEST(VTexternalOptionsCheck, OptionsOutOfRangeAreRefused) {
  VTexternalReport report;
  // Each round spoils one option and leaves the others at their defaults. There are no links at
  // all, so the refusal can't depend on having something to check.
  for (int which = 0; which < 4; which++) {
    VTexternalOptions o;
    if (which == 0) o.maxConcurrency = 0;
    if (which == 1) o.perHost = 0;
    if (which == 2) o.delay = -1;
    if (which == 3) o.timeout = 0;
    EXPECT_EQ(VT_EBADARG, VTexternalCheck({}, o, &report)) << which;
  }
}

TEST(VTexternalCollectLinks, DistinctUrlsWithTheDocumentsThatNameThem) {
  TempSite site;
  site.write("/index.html",
             "<a href=\"http://a.example/x\">x</a> <a href=\"http://b.example/\">b</a>"
             "<a href=\"http://a.example/x#part\">again</a> <a href=\"page.html\">local</a>"
             "<a href=\"mailto:someone@example.com\">mail</a>");
  site.write("/page.html",
             "<a href=\"http://a.example/x\">x</a> <img src=\"http://c.example/i.gif\">");
  site.write("/none.html", "<a href=\"index.html\">home</a>");
  // The link records are made from the files, so this has to follow the last write and come before
  // the site is opened.
  site.record();
  std::unique_ptr<VT> vt = site.open();
  ASSERT_EQ(VT_OK, vt->status);

  std::vector<VTexternalLink> links;
  // An empty list of documents stands for the whole site.
  ASSERT_EQ(0, VTexternalCollect(vt->db, {}, &links));
  ASSERT_EQ(3u, links.size());
  EXPECT_EQ("http://a.example/x", links[0].url);
  // The index names this URL twice, once with a fragment, but the fragment is dropped and the
  // document is listed once.
  EXPECT_EQ((std::vector<std::string>{"/index.html", "/page.html"}), links[0].documents);
  EXPECT_EQ("http://b.example/", links[1].url);
  EXPECT_EQ(std::vector<std::string>{"/index.html"}, links[1].documents);
  EXPECT_EQ("http://c.example/i.gif", links[2].url);

  // Now only the named documents count. One has no external link and one doesn't exist, and
  // neither makes the call fail. The list is replaced, not extended: it goes from 3 links to 2.
  ASSERT_EQ(0, VTexternalCollect(vt->db, {"/page.html", "/none.html", "/missing.html"}, &links));
  ASSERT_EQ(2u, links.size());
  EXPECT_EQ("http://a.example/x", links[0].url);
  EXPECT_EQ(std::vector<std::string>{"/page.html"}, links[0].documents);
  EXPECT_EQ("http://c.example/i.gif", links[1].url);
}

}  // namespace
