// The progress bar of vtadmin (see AdmProgress.h).
#include "AdmProgress.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

// Draws a bar on one terminal line by writing over it again and again. start() sets the total and
// the starting time, from which update() and draw() work out the rate, so it comes before the
// first update. draw() finds the width and leaves the text to render(). activeBar points to the
// enabled bar constructed last, which lets admClearProgress() erase it without being handed the
// object; finish() and the destructor drop that pointer.
static AdmProgress *activeBar = nullptr;

static double nowSeconds() {
  struct timespec ts;
  // The monotonic clock is not set back or forward with the wall clock, so elapsed times stay
  // meaningful.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

bool admStderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void admClearProgress() {
  if (activeBar) activeBar->clear();
}

AdmProgress::AdmProgress(FILE *fp, const char *label, bool enabled)
    : fp_(fp), label_(label), enabled_(enabled) {
  if (enabled_) activeBar = this;
}

AdmProgress::~AdmProgress() {
  finish();
  if (activeBar == this) activeBar = nullptr;
}

void AdmProgress::start(size_t total) {
  total_ = total;
  done_ = 0;
  startTime_ = nowSeconds();
  lastDraw_ = 0;
}

void AdmProgress::update(size_t done) {
  done_ = done;
  if (!enabled_) return;
  double now = nowSeconds();
  // The last count skips the 0.1 second wait, so a finished bar shows its full figures.
  if (now - lastDraw_ < 0.1 && done != total_) return;
  draw(now);
}

static void formatDuration(double seconds, char *buf, size_t size) {
  // Rounds to the nearest second: 59.6 becomes 60 and prints as "1:00".
  long s = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
  if (s >= 3600)
    snprintf(buf, size, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    snprintf(buf, size, "%ld:%02ld", s / 60, s % 60);
}

std::string AdmProgress::render(const char *label, size_t done, size_t total, double elapsed,
                                int width) {
  char figures[128];
  char left[32];
  double rate = elapsed > 0 ? done / elapsed : 0;
  // done < total also keeps the unsigned subtraction from wrapping. With 50 of 200 done in 10
  // seconds the rate is 5/s, and 150 / 5 gives "0:30".
  if (done > 0 && done < total && rate > 0)
    formatDuration((total - done) / rate, left, sizeof left);
  else
    snprintf(left, sizeof left, "-:--");
  snprintf(figures, sizeof figures, " %zu/%zu  %.0f/s  %s left", done, total, rate, left);
  std::string head = std::string(label) + " [";
  std::string tail = std::string("]") + figures;
  // One column stays free so that the text does not fill the terminal line and wrap, after which
  // "\r" could not reach its start.
  int barWidth = width - static_cast<int>(head.size() + tail.size()) - 1;
  if (barWidth < 10) {
    // Too narrow for a bar: the figures alone.
    std::string s = std::string(label) + figures;
    if (static_cast<int>(s.size()) > width - 1 && width > 1) s.resize(width - 1);
    return s;
  }
  // A total of 0 gives an empty bar; 50 of 200 on 40 columns fills 10. The cap below covers a
  // count beyond the total.
  size_t filled = total ? done * static_cast<size_t>(barWidth) / total : 0;
  if (filled > static_cast<size_t>(barWidth)) filled = barWidth;
  return head + std::string(filled, '#') + std::string(barWidth - filled, '-') + tail;
}

void AdmProgress::draw(double now) {
  int width = 80;
  struct winsize ws;
  if (ioctl(fileno(fp_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
  std::string line = render(label_.c_str(), done_, total_, now - startTime_, width);
  // The escape sequence erases to the end of the line, removing what a longer previous bar left
  // there.
  fprintf(fp_, "\r%s\033[K", line.c_str());
  fflush(fp_);
  shown_ = true;
  lastDraw_ = now;
}

void AdmProgress::clear() {
  if (!enabled_ || !shown_) return;
  fputs("\r\033[K", fp_);
  fflush(fp_);
  shown_ = false;
  // Zero makes the next update() draw at once instead of waiting out the interval.
  lastDraw_ = 0;
}

void AdmProgress::finish() {
  // This must come before enabled_ is set to false, because clear() does nothing on a disabled
  // bar.
  clear();
  if (activeBar == this) activeBar = nullptr;
  enabled_ = false;
}
