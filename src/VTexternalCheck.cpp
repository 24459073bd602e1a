// Trying external URLs over HTTP with libcurl's multi interface: the
// scheduler that keeps the limits (in total, per host, the delay between
// requests to one host), the HEAD-then-GET rule, redirects hop by hop, the
// one retry of 429 and 5xx answers, and the cache kept up to date as
// results come in.
//
// Each URL is a job that may need several requests: a GET after a refused
// HEAD, one request per redirect hop, a retry after a wait.  Between its
// requests a job goes back to the queue of its (possibly new) host, so that
// every request counts against the limits of the host it goes to.  Jobs are
// made only when their first request starts, and easy handles are reused,
// so memory grows with the concurrency, not with the number of URLs.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <curl/curl.h>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "VTbuildConfig.h"
#include "VTexternal.h"
#include "VTexternalPriv.h"
#include "VTstatus.h"

namespace {

double monoNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// libcurl's global set-up is not safe to race with other threads' first
// use of libcurl; it is done once per process, and never undone (other
// parts of the process may use libcurl too).
bool curlReady() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

struct Job {
  size_t index = 0;  // into the report's results
  std::string url;   // the URL of the next request (a redirect target later)
  std::string host;
  bool get = false;  // the next request is a GET (HEAD was refused)
  bool retried = false;
  bool permanentRun = true;  // every hop so far was a permanent redirect
  int hops = 0;
  std::string movedTo;
  std::vector<std::string> seen;  // URLs asked so far, against loops
  double notBefore = 0;           // a retry waits until then
  bool bodyStarted = false;       // the GET's body began: cut off on purpose
  char errbuf[CURL_ERROR_SIZE];
};

struct Host {
  std::deque<size_t> fresh;               // results not yet started
  std::list<std::unique_ptr<Job>> again;  // jobs back for another request
  int inFlight = 0;
  double nextStart = 0;  // the delay: no request starts before
  bool active = false;   // listed in Checker::active_
};

// Copies what the cache keeps of a result, in either direction.
template <class From, class To>
void copyResult(const From &from, To *to) {
  to->outcome = from.outcome;
  to->httpStatus = from.httpStatus;
  to->checkedAt = from.checkedAt;
  to->finalUrl = from.finalUrl;
  to->movedTo = from.movedTo;
  to->message = from.message;
}

size_t discardBody(char *, size_t, size_t, void *userdata) {
  static_cast<Job *>(userdata)->bodyStarted = true;
  return 0;  // the status is known: the rest of the body is not wanted
}

int classify(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return VT_EXT_DNS;
    case CURLE_COULDNT_CONNECT: return VT_EXT_REFUSED;
    case CURLE_OPERATION_TIMEDOUT: return VT_EXT_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED: return VT_EXT_TLS;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return VT_EXT_INVALID;
    default: return VT_EXT_NETWORK;
  }
}

// Failures after which a server that mishandles HEAD may still answer a
// GET: it closed without a word, or sent something that is not HTTP.
bool headMishandled(CURLcode rc) {
  switch (rc) {
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING: return true;
    default: return false;
  }
}

// True for a host name below "invalid.", which RFC 6761 reserves never to
// exist: it is answered at once, without asking a name server (which may
// be slow, or not reachable at all) for a name it cannot know.
bool reservedNeverToExist(const std::string &host) {
  std::string h = host;
  if (!h.empty() && h.back() == '.') h.pop_back();
  const std::string tld = "invalid";
  return h == tld ||
         (h.size() > tld.size() && h.compare(h.size() - tld.size(), tld.size(), tld) == 0 &&
          h[h.size() - tld.size() - 1] == '.');
}

class Checker {
 public:
  Checker(const VTexternalOptions &opts, VTexternalReport *report) : opts_(opts), report_(report) {}
  ~Checker() {
    dropInFlight();
    for (CURL *e : idle_) curl_easy_cleanup(e);
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }
  Checker(const Checker &) = delete;
  Checker &operator=(const Checker &) = delete;

  int run(const std::vector<VTexternalLink> &links);

 private:
  const VTexternalOptions &opts_;
  VTexternalReport *report_;
  CURLM *multi_ = nullptr;
  std::vector<CURL *> idle_;
  std::unordered_set<CURL *> busy_;  // handles of the requests under way
  std::unordered_map<std::string, Host> hosts_;
  std::vector<Host *> active_;  // hosts with jobs waiting
  size_t rr_ = 0;               // where the next round over active_ begins
  size_t inFlight_ = 0;
  size_t pending_ = 0;  // results still without an outcome
  size_t done_ = 0;
  size_t broken_ = 0;
  std::string userAgent_;
  long timeoutMs_ = 0;
  VTexternalCache cache_;
  bool cacheDirty_ = false;
  double lastSave_ = 0;
  double lastProgress_ = 0;

  void queueFresh(size_t index, const std::string &host);
  void queueAgain(std::unique_ptr<Job> job);
  void activate(Host *h);
  std::unique_ptr<Job> take(Host *h, double now);
  void fill(double now);
  void start(std::unique_ptr<Job> job, Host *h);
  void completed(CURLMsg *msg);
  void finish(Job *job, int outcome, int httpStatus, const std::string &message);
  void saveCache(bool force);
  void progress(bool force);
  void dropInFlight();
};

void Checker::activate(Host *h) {
  if (h->active) return;
  h->active = true;
  active_.push_back(h);
}

void Checker::queueFresh(size_t index, const std::string &host) {
  Host &h = hosts_[host];
  h.fresh.push_back(index);
  activate(&h);
}

void Checker::queueAgain(std::unique_ptr<Job> job) {
  Host &h = hosts_[job->host];
  h.again.push_back(std::move(job));
  activate(&h);
}

// The next job of `h` that may start now: a job back for another request
// when its wait is over, else a fresh one.
std::unique_ptr<Job> Checker::take(Host *h, double now) {
  for (auto it = h->again.begin(); it != h->again.end(); ++it) {
    if ((*it)->notBefore <= now) {
      std::unique_ptr<Job> job = std::move(*it);
      h->again.erase(it);
      return job;
    }
  }
  if (h->fresh.empty()) return nullptr;
  auto job = std::make_unique<Job>();
  job->index = h->fresh.front();
  h->fresh.pop_front();
  job->url = report_->results[job->index].url;
  job->host = VTexternalHostOf(job->url);
  return job;
}

// Starts requests while the limits allow: hosts take turns, one request
// each per turn, so that one big host cannot hold every slot.  A call
// ends as soon as the slots are full, or when every host has been visited
// once without a start, so that its cost follows the requests started,
// not the number of hosts.  Hosts with nothing left to start leave the
// round on the way.
void Checker::fill(double now) {
  const size_t maxTotal = static_cast<size_t>(opts_.maxConcurrency);
  size_t idleVisits = 0;
  while (inFlight_ < maxTotal && idleVisits < active_.size()) {
    if (rr_ >= active_.size()) rr_ = 0;
    Host *h = active_[rr_];
    if (h->fresh.empty() && h->again.empty()) {
      h->active = false;
      active_[rr_] = active_.back();
      active_.pop_back();
      continue;
    }
    rr_++;
    std::unique_ptr<Job> job;
    if (h->inFlight < opts_.perHost && h->nextStart <= now) job = take(h, now);
    if (!job) {
      idleVisits++;
      continue;
    }
    start(std::move(job), h);  // started, or finished at once: either way progress
    idleVisits = 0;
  }
}

void Checker::start(std::unique_ptr<Job> job, Host *h) {
  if (reservedNeverToExist(job->host)) {
    finish(job.get(), VT_EXT_DNS, 0,
           "Could not resolve host: " + job->host + " (a name reserved never to exist)");
    return;
  }
  CURL *e;
  if (!idle_.empty()) {
    e = idle_.back();
    idle_.pop_back();
    curl_easy_reset(e);  // keeps the connection and name caches
  } else {
    e = curl_easy_init();
    if (e == nullptr) {
      finish(job.get(), VT_EXT_NETWORK, 0, "out of memory");
      return;
    }
  }
  Job *j = job.release();  // owned by the transfer until completed()
  j->bodyStarted = false;
  j->errbuf[0] = '\0';
  curl_easy_setopt(e, CURLOPT_URL, j->url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, j);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, j->errbuf);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs_);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs_);
  curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent_.c_str());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discardBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, j);
  if (j->get)
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  else
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
    idle_.push_back(e);
    finish(j, VT_EXT_NETWORK, 0, "the request could not be started");
    delete j;
    return;
  }
  busy_.insert(e);
  h->inFlight++;
  inFlight_++;
  report_->requests++;
  double now = monoNow();
  h->nextStart = std::max(h->nextStart, now + opts_.delay);
}

void Checker::finish(Job *job, int outcome, int httpStatus, const std::string &message) {
  VTexternalResult &r = report_->results[job->index];
  r.outcome = outcome;
  r.httpStatus = httpStatus;
  r.finalUrl = job->hops > 0 ? job->url : "";
  r.movedTo = outcome == VT_EXT_MOVED ? job->movedTo : "";
  r.message = message;
  r.checkedAt = static_cast<long long>(time(nullptr));
  r.fromCache = false;
  pending_--;
  done_++;
  if (VTexternalIsBroken(outcome)) broken_++;
  if (!opts_.cacheFile.empty()) {
    copyResult(r, &cache_[VTexternalCacheKey(r.url)]);
    cacheDirty_ = true;
  }
  progress(true);
}

void Checker::completed(CURLMsg *msg) {
  CURL *e = msg->easy_handle;
  CURLcode rc = msg->data.result;
  Job *raw = nullptr;
  curl_easy_getinfo(e, CURLINFO_PRIVATE, reinterpret_cast<char **>(&raw));
  std::unique_ptr<Job> job(raw);
  long code = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
  char *location = nullptr;
  curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
  std::string target = location != nullptr ? location : "";
  curl_off_t retryAfter = 0;
  curl_easy_getinfo(e, CURLINFO_RETRY_AFTER, &retryAfter);
  curl_multi_remove_handle(multi_, e);
  busy_.erase(e);
  idle_.push_back(e);
  Host &h = hosts_[job->host];
  h.inFlight--;
  inFlight_--;
  activate(&h);  // a slot of this host is free again
  const double now = monoNow();

  bool answered = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && job->bodyStarted);
  if (!answered || code <= 0) {
    if (!job->get && (headMishandled(rc) || rc == CURLE_OK)) {
      job->get = true;
      queueAgain(std::move(job));
      return;
    }
    std::string words = job->errbuf[0] ? job->errbuf : curl_easy_strerror(rc);
    finish(job.get(), rc == CURLE_OK ? VT_EXT_NETWORK : classify(rc), 0, words);
    return;
  }
  const int status = static_cast<int>(code);

  if (status >= 300 && status < 400 && !target.empty()) {
    job->hops++;
    const bool permanent = status == 301 || status == 308;
    if (job->permanentRun && permanent)
      job->movedTo = target;
    else
      job->permanentRun = false;
    job->seen.push_back(job->url);
    const bool loop = std::find(job->seen.begin(), job->seen.end(), target) != job->seen.end();
    job->url = target;
    if (loop || job->hops > opts_.maxRedirects) {
      finish(job.get(), VT_EXT_REDIRECTS, status,
             loop ? "redirect loop"
                  : "more than " + std::to_string(opts_.maxRedirects) + " redirects");
      return;
    }
    job->host = VTexternalHostOf(target);
    if (job->host.empty()) {
      // A redirect to another scheme (ftp:, mailto:) or a broken Location:
      // the link leads somewhere that is not tried here.
      finish(job.get(), VTexternalIsHttpScheme(target) ? VT_EXT_INVALID : VT_EXT_OK, status,
             VTexternalIsHttpScheme(target) ? "redirect to a malformed URL" : "");
      return;
    }
    job->get = false;
    job->notBefore = 0;
    queueAgain(std::move(job));
    return;
  }

  if (status >= 400 && status != 429 && !job->get) {
    job->get = true;  // many servers answer HEAD wrongly; GET decides
    queueAgain(std::move(job));
    return;
  }
  if (status == 429 || status >= 500) {
    double wait = retryAfter > 0 ? static_cast<double>(retryAfter) : opts_.retryBackoff;
    if (!job->retried && wait <= opts_.maxRetryAfter) {
      job->retried = true;
      job->notBefore = now + wait;
      // A server that asks to slow down gets no request at all until then.
      if (status == 429) h.nextStart = std::max(h.nextStart, now + wait);
      queueAgain(std::move(job));
      return;
    }
    std::string words;
    if (!job->retried)
      words = "asked to retry after " + std::to_string(static_cast<long long>(wait)) + " s";
    finish(job.get(), VT_EXT_HTTP, status, words);
    return;
  }
  if (status >= 400) {
    finish(job.get(), VT_EXT_HTTP, status, "");
    return;
  }
  finish(job.get(), job->movedTo.empty() ? VT_EXT_OK : VT_EXT_MOVED, status, "");
}

void Checker::saveCache(bool force) {
  if (opts_.cacheFile.empty() || !cacheDirty_) return;
  double now = monoNow();
  if (!force && now - lastSave_ < opts_.saveInterval) return;
  lastSave_ = now;
  // Old results are forgotten after 30 days, or after the maximum age when
  // that is longer: the file does not grow with every link ever removed.
  const long long keep = std::max<long long>(opts_.maxAge, 30LL * 86400);
  std::string error;
  if (VTexternalCacheSave(opts_.cacheFile, cache_, static_cast<long long>(time(nullptr)) - keep,
                          &error)) {
    cacheDirty_ = false;
    report_->cacheError.clear();
  } else {
    report_->cacheError = error;
  }
}

void Checker::progress(bool force) {
  if (!opts_.progress) return;
  double now = monoNow();
  if (!force && now - lastProgress_ < 0.1) return;
  lastProgress_ = now;
  VTexternalProgress p;
  p.total = report_->results.size();
  p.done = done_;
  p.inFlight = inFlight_;
  p.broken = broken_;
  opts_.progress(p);
}

void Checker::dropInFlight() {
  for (CURL *e : busy_) {
    Job *j = nullptr;
    curl_easy_getinfo(e, CURLINFO_PRIVATE, reinterpret_cast<char **>(&j));
    curl_multi_remove_handle(multi_, e);
    delete j;
    idle_.push_back(e);
  }
  busy_.clear();
  inFlight_ = 0;
}

int Checker::run(const std::vector<VTexternalLink> &links) {
  if (!curlReady() || (multi_ = curl_multi_init()) == nullptr) return VT_EFAILED;
  userAgent_ = opts_.userAgent.empty() ? std::string("libvtsvr/") + VT_VERSION : opts_.userAgent;
  timeoutMs_ = static_cast<long>(std::min(opts_.timeout * 1000.0, static_cast<double>(LONG_MAX)));
  if (timeoutMs_ < 1) timeoutMs_ = 1;
  if (!opts_.cacheFile.empty()) VTexternalCacheLoad(opts_.cacheFile, &cache_);

  const long long wall = static_cast<long long>(time(nullptr));
  report_->results.reserve(links.size());
  for (const VTexternalLink &link : links) {
    if (opts_.ignore && opts_.ignore(link.url)) {
      report_->ignored++;
      continue;
    }
    if (!VTexternalIsHttpScheme(link.url)) {
      report_->otherScheme++;
      continue;
    }
    size_t index = report_->results.size();
    report_->results.emplace_back();
    VTexternalResult &r = report_->results.back();
    r.url = link.url;
    r.documents = link.documents;
    if (opts_.useCache || opts_.cacheOnly) {
      auto it = cache_.find(VTexternalCacheKey(link.url));
      if (it != cache_.end()) {
        const VTexternalCacheEntry &e = it->second;
        long long age = wall - e.checkedAt;
        if (opts_.cacheOnly ||
            (age >= 0 && age < opts_.maxAge && !VTexternalIsTransient(e.outcome, e.httpStatus))) {
          copyResult(e, &r);
          r.fromCache = true;
          report_->fromCache++;
          done_++;
          if (VTexternalIsBroken(r.outcome)) broken_++;
          continue;
        }
      }
    }
    if (opts_.cacheOnly) continue;  // stays unchecked
    std::string host = VTexternalHostOf(link.url);
    if (host.empty()) {
      Job bad;
      bad.index = index;
      pending_++;
      finish(&bad, VT_EXT_INVALID, 0, "not a well-formed URL");
      continue;
    }
    pending_++;
    queueFresh(index, host);
  }
  progress(true);

  while (pending_ > 0) {
    if (opts_.cancel != nullptr && *opts_.cancel) {
      dropInFlight();
      report_->cancelled = true;
      break;
    }
    fill(monoNow());
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    bool anyDone = false;
    while (CURLMsg *msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      completed(msg);
      anyDone = true;
    }
    saveCache(false);
    progress(false);
    if (pending_ == 0) break;
    if (anyDone) continue;  // start the next requests in the freed slots now
    // Wakes for network activity, and at least every 25 ms to start what
    // a delay or a retry wait held back (and to see a cancellation).
    curl_multi_poll(multi_, nullptr, 0, 25, nullptr);
  }
  saveCache(true);
  progress(true);
  return VT_OK;
}

}  // namespace

int VTexternalCheck(const std::vector<VTexternalLink> &links, const VTexternalOptions &opts,
                    VTexternalReport *report) {
  *report = VTexternalReport();
  if (opts.maxConcurrency < 1 || opts.perHost < 1 || !(opts.delay >= 0) || !(opts.timeout > 0) ||
      opts.maxRedirects < 0 || !(opts.saveInterval >= 0) || !(opts.retryBackoff >= 0))
    return VT_EBADARG;
  Checker checker(opts, report);
  return checker.run(links);
}
