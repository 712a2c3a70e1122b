/*
 * Keeps one progress line on standard error. Counts grow through SetTotals and Advance, Draw
 * builds the text with Format and rewrites the line in place, and Erase clears it. A static
 * pointer to the enabled line lets PrintLine clear it before any other output goes out. Finish
 * drops that pointer and disables the line, and the destructor calls Finish, so a line left behind
 * by a thrown error is still erased.
 */
#include "tools/sfxbuild/base/progress_line.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr double RedrawInterval = 0.1;  // seconds
constexpr double SecondsBeforeRate = 0.5;
constexpr size_t FallbackWidth = 80;

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

size_t TerminalWidth() {
  winsize size;
  // A width of 0 or 1 counts as unknown, since Draw takes off one column and would leave nothing.
  // When standard error is no terminal the ioctl fails and the width is 80.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return FallbackWidth;
}

std::string Megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", double(bytes) / 1e6);
  return text;
}

}  // namespace

ProgressLine* ProgressLine::active_ = nullptr;

ProgressLine::ProgressLine(const char* verb, bool quiet)
    : verb_(verb), enabled_(!quiet && isatty(STDERR_FILENO)), start_(Now()) {
  if (enabled_) active_ = this;
}

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::SetTotals(uint64_t entries, uint64_t bytes) {
  totalEntries_ = entries;
  totalBytes_ = bytes;
  Draw();
}

void ProgressLine::Advance(uint64_t entries, uint64_t bytes) {
  entries_ += entries;
  bytes_ += bytes;
  // Redraws at most once every 0.1 s. SetTotals draws at once, however recently the line was
  // drawn.
  if (enabled_ && Now() - lastDraw_ >= RedrawInterval) Draw();
}

void ProgressLine::Finish() {
  Erase();
  if (active_ == this) active_ = nullptr;
  enabled_ = false;
}

void ProgressLine::PrintLine(FILE* stream, const std::string& line) {
  if (active_) active_->Erase();
  // Standard output is flushed first, so its buffered lines appear before this one when both
  // streams reach the same terminal.
  std::fflush(stdout);
  std::fprintf(stream, "%s\n", line.c_str());
  std::fflush(stream);
}

std::string ProgressLine::Format(const char* verb, uint64_t entries, uint64_t totalEntries, uint64_t bytes,
                                 uint64_t totalBytes, double seconds) {
  std::string text = std::string("sfxbuild: ") + verb + " " + std::to_string(entries) + "/" +
                     std::to_string(totalEntries) + " entries, " + Megabytes(bytes) + "/" + Megabytes(totalBytes) + " MB";
  // The percentage goes by bytes when a byte total is known, else by entries, and is 0 with no
  // totals. For example, 52.3 of 343.0 MB gives 15%.
  double fraction = totalBytes ? double(bytes) / double(totalBytes)
                               : totalEntries ? double(entries) / double(totalEntries) : 0;
  char part[64];
  std::snprintf(part, sizeof part, ", %d%%", int(fraction * 100));
  text += part;
  if (seconds >= SecondsBeforeRate && bytes > 0) {
    double rate = double(bytes) / seconds;
    std::snprintf(part, sizeof part, ", %.1f MB/s", rate / 1e6);
    text += part;
    // The time left is shown only while bytes are within the total, so the unsigned subtraction
    // cannot wrap. At 24.1 MB/s with 290.7 MB left, 12.06 s rounds to 12 and prints as 0:12.
    if (bytes <= totalBytes) {
      uint64_t left = uint64_t(double(totalBytes - bytes) / rate + 0.5);
      std::snprintf(part, sizeof part, ", %llu:%02llu left", (unsigned long long)(left / 60),
                    (unsigned long long)(left % 60));
      text += part;
    }
  }
  return text;
}

void ProgressLine::Draw() {
  if (!enabled_) return;
  double now = Now();
  lastDraw_ = now;
  std::string text = Format(verb_, entries_, totalEntries_, bytes_, totalBytes_, now - start_);
  size_t width = TerminalWidth() - 1;  // the last column would wrap on some terminals
  if (text.size() > width) text.resize(width);
  std::fprintf(stderr, "\r%s\033[K", text.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressLine::Erase() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn_ = false;
}
