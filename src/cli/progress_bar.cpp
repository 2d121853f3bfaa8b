// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qav::cli {

// Rounds to whole seconds before splitting, so 59.6 gives "1:00" and never "0:60"; a negative
// duration becomes "0:00".
std::string formatDuration(double seconds) {
  const long total = std::max(0L, std::lround(seconds));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

namespace {

// Cuts a UTF-8 name to at most columns code points, keeping its end (where
// tape names differ) and marking the cut with "...".
std::string fitName(const std::string& name, int columns) {
  auto isContinuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  int points = 0;
  for (unsigned char c : name) points += isContinuation(c) ? 0 : 1;
  if (points <= columns) return name;
  // No room for the dots and a character of the name: only dots fill the columns, and none when
  // columns is zero or less.
  if (columns <= 3) return std::string(static_cast<size_t>(std::max(columns, 0)), '.');
  // The dots take three of the columns. A name of 12 code points in 8 columns drops 12 - 5 = 7 and
  // keeps its last 5.
  int drop = points - (columns - 3);
  size_t i = 0;
  // Each round passes one lead byte and its continuation bytes, so the cut never splits a
  // character.
  while (i < name.size() && drop > 0) {
    ++i;
    while (i < name.size() && isContinuation(static_cast<unsigned char>(name[i]))) ++i;
    --drop;
  }
  return "..." + name.substr(i);
}

}  // namespace

std::string formatProgressLine(const std::string& name, int perMille, double fps, double secondsLeft, int width,
                               const std::string& place) {
  // Keeps the filled part of the bar between 0 and barColumns; a negative length cast to size_t
  // would become a huge string.
  perMille = std::clamp(perMille, 0, 1000);
  char tail[96];
  int n = std::snprintf(tail, sizeof tail, " %5.1f%%", perMille * 0.1);
  if (fps >= 0) n += std::snprintf(tail + n, sizeof tail - n, " %6.1f fps", fps);
  if (secondsLeft >= 0)
    std::snprintf(tail + n, sizeof tail - n, " %s left", formatDuration(secondsLeft).c_str());
  const std::string right = tail;

  // name [#####.....] tail; the bar takes what the name leaves over.
  const int room = width - 1 - static_cast<int>(place.size()) - static_cast<int>(right.size());
  // The name may take a third of the width, held between 8 and 30 columns, but no more than room,
  // with 4 as the floor. At width 80 with no place and a 28-column tail, room is 51 and the limit
  // is 26.
  const int nameColumns = std::min(std::min(30, std::max(8, width / 3)), std::max(4, room));
  const std::string shownName = fitName(name, nameColumns);
  // Counted in code points, as fitName does, since bytes would make the bar too short after a name
  // with accented letters.
  int shownColumns = 0;
  for (unsigned char c : shownName) shownColumns += (c & 0xC0) == 0x80 ? 0 : 1;
  // Besides the texts, this takes off the last column, which stays free, a space and the two
  // brackets. In the example above a 26-column name leaves 80 - 1 - 26 - 1 - 2 - 28 = 22, of which
  // 500 per mille fills 11.
  const int barColumns =
      width - 1 - static_cast<int>(place.size()) - shownColumns - 1 - 2 - static_cast<int>(right.size());
  std::string line = place + shownName;
  if (barColumns >= 5) {
    const int filled = barColumns * perMille / 1000;
    line += " [" + std::string(static_cast<size_t>(filled), '#') +
            std::string(static_cast<size_t>(barColumns - filled), '.') + "]";
  }
  return line + right;
}

void ProgressTracker::start(const std::string& name, int totalFrames, Clock::time_point now, int fileNumber,
                            int fileCount) {
  name_ = name;
  place_ = fileCount > 1 ? "file " + std::to_string(fileNumber) + " of " + std::to_string(fileCount) + " " : "";
  totalFrames_ = totalFrames;
  perMille_ = 0;
  started_ = now;
  now_ = now;
  // Makes the next update ask for a drawing at once; lastDrawn_ may keep the previous file's time,
  // as it is read only when drawn_ is set.
  drawn_ = false;
}

bool ProgressTracker::update(int perMille, Clock::time_point now) {
  // Position and time are noted even when no redraw is due, so line() works from the latest
  // update.
  perMille_ = perMille;
  now_ = now;
  if (drawn_ && perMille < 1000 && now - lastDrawn_ < std::chrono::milliseconds(100)) return false;
  drawn_ = true;
  lastDrawn_ = now;
  return true;
}

std::string ProgressTracker::line(int width) const {
  const double elapsed = std::chrono::duration<double>(now_ - started_).count();
  double fps = -1;
  double left = -1;
  // Rates need a little history before they mean anything.
  if (elapsed >= 0.5 && perMille_ > 0) {
    // With 1001 frames, 250 per mille after 10 s gives 0.25 * 1000 / 10 = 25 fps. Without a frame
    // count fps stays -1 and its field is left out.
    if (totalFrames_ > 0) fps = perMille_ / 1000.0 * std::max(totalFrames_ - 1, 1) / elapsed;
    // Needs no frame count: 250 per mille after 10 s leaves 10 * 750 / 250 = 30 s. The check for
    // perMille_ > 0 also keeps this from dividing by zero.
    left = elapsed * (1000 - perMille_) / perMille_;
  }
  return formatProgressLine(name_, perMille_, fps, left, width, place_);
}

}  // namespace qav::cli
