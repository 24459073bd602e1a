// The progress bar of long vtadmin commands (record).
//
// Drawn on one line of standard error, and only when standard error is a
// terminal and --quiet was not given: nothing of it ever reaches a file or a
// pipe.  It shows the documents done, the total, the rate and the time
// left, and is redrawn at most ten times a second so that drawing never
// costs more than the work.  Diagnostics printed while a bar is shown go
// through admClearProgress() first (AdmReport.h does that), so that a
// message never lands in the middle of the bar.
#ifndef VTADMIN_ADMPROGRESS_H
#define VTADMIN_ADMPROGRESS_H

#include <cstddef>
#include <cstdio>
#include <string>

class AdmProgress {
 public:
  // `label` names the work ("record").  `enabled` false makes every call a
  // no-op.
  AdmProgress(FILE *fp, const char *label, bool enabled);
  ~AdmProgress();
  AdmProgress(const AdmProgress &) = delete;
  AdmProgress &operator=(const AdmProgress &) = delete;

  // Starts counting toward `total` items.
  void start(size_t total);
  // Sets the count done; redraws when the last drawing is old enough.
  void update(size_t done);
  // Removes the bar from the screen (it is drawn again on the next update).
  void clear();
  // Removes the bar for good.
  void finish();

  bool enabled() const { return enabled_; }

  // The bar's text for the given figures, `width` columns wide at most;
  // pure, so that it can be tested.  `elapsed` is in seconds.
  static std::string render(const char *label, size_t done, size_t total, double elapsed,
                            int width);

 private:
  FILE *fp_;
  std::string label_;
  bool enabled_;
  bool shown_ = false;
  size_t total_ = 0;
  size_t done_ = 0;
  double startTime_ = 0;
  double lastDraw_ = 0;
  void draw(double now);
};

// Whether standard error is a terminal that a bar may be drawn on.
bool admStderrIsTerminal();

// The bar currently shown, if any (set by AdmProgress itself).
void admClearProgress();

#endif
