// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_places.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <algorithm>
#include <optional>

#include "settings/config_file.h"

namespace qav::app {

namespace {

// Room a window manager's frame takes that frameGeometry() does not yet
// know before the window is first shown.
constexpr int kFrameAllowance = 32;

// Between a window and the one it opens beside.
constexpr int kGap = 8;

constexpr char kUsableSizeProperty[] = "qavUsableSize";

QRect availableArea(const QWidget* window) {
  const QScreen* screen = window->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

QMargins shownFrame(const QWidget* window) {
  const QRect frame = window->frameGeometry();
  const QRect inner = window->geometry();
  return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                  frame.bottom() - inner.bottom());
}

// The frame around the client area: known once shown; before that, the
// frame of a shown window like it, else a guess.
QMargins frameOf(const QWidget* window, const QWidget* like = nullptr) {
  if (window->isVisible()) return shownFrame(window);
  if (like != nullptr && like->isVisible()) return shownFrame(like);
  return QMargins(0, kFrameAllowance, 0, 0);
}

// A window never shown has Qt's default size, not its own: give it the
// size its layout asks for.
void settleSize(QWidget* window) {
  if (!window->testAttribute(Qt::WA_Resized)) window->resize(window->sizeHint());
}


// A size at which the window does its work; on a screen too small for its
// usable size, the screen's whole room counts as usable.
bool fitsUsableSize(const QWidget* window, const QSize& size, const QRect& area) {
  const QSize usable = area.isEmpty() ? usableSize(window)
                                      : usableSize(window).boundedTo(area.size().shrunkBy(QMargins(0, kFrameAllowance, 0, 0)));
  return size.width() >= usable.width() && size.height() >= usable.height();
}

}  // namespace

QString windowPlacesPath() {
  const std::string settings = settingsFilePath();
  if (settings.empty()) return QString();
  return QFileInfo(QString::fromStdString(settings)).dir().filePath(QStringLiteral("qav-windows.ini"));
}

void setUsableSize(QWidget* window, const QSize& size) { window->setProperty(kUsableSizeProperty, size); }

QSize usableSize(const QWidget* window) {
  const QVariant set = window->property(kUsableSizeProperty);
  const QSize size = set.isValid() ? set.toSize() : QSize(0, 0);
  return size.expandedTo(window->minimumSizeHint()).expandedTo(window->minimumSize());
}

bool restoreWindowPlace(QWidget* window, const QString& key) {
  const QString path = windowPlacesPath();
  if (path.isEmpty()) return false;
  const QSettings places(path, QSettings::IniFormat);
  const QRect saved = places.value(key + QStringLiteral("/geometry")).toRect();
  if (!saved.isValid()) return false;
  const QScreen* screen = QGuiApplication::screenAt(saved.center());
  if (screen == nullptr) return false;
  // A size kept at another scale, or squeezed: the window is placed afresh.
  if (!fitsUsableSize(window, saved.size(), screen->availableGeometry())) return false;
  window->setGeometry(saved);
  // A screen that has become smaller since: the window still fits it.
  if (!screen->availableGeometry().contains(saved)) fitToScreen(window);
  return true;
}

void saveWindowPlace(const QWidget* window, const QString& key) {
  const QString path = windowPlacesPath();
  if (path.isEmpty() || window->geometry().isEmpty()) return;
  QSettings places(path, QSettings::IniFormat);
  if (!fitsUsableSize(window, window->size(), availableArea(window))) {
    places.remove(key + QStringLiteral("/geometry"));
    return;
  }
  places.setValue(key + QStringLiteral("/geometry"), window->geometry());
}

namespace {

// The frames of the other windows of the program that are open now, apart
// from main: the windows a new one must not be put on top of.
QList<QRect> otherOpenWindows(const QWidget* window, const QWidget* main) {
  QList<QRect> frames;
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (other == window || other == main || !other->isVisible()) continue;
    const Qt::WindowType type = other->windowType();
    if (type != Qt::Window && type != Qt::Dialog) continue;
    frames << other->frameGeometry();
  }
  return frames;
}

bool coversAny(const QRect& outer, const QList<QRect>& others) {
  return std::any_of(others.begin(), others.end(), [&](const QRect& other) { return other.intersects(outer); });
}

// Where window goes in the column at x beside main: main's top, else under
// one of the windows already there, at its own height or, where the screen
// ends, lower but never below its usable height. Empty when no slot is free.
std::optional<QRect> freeSlotInColumn(const QWidget* window, int x, int width, const QRect& sheet, const QRect& area,
                                      const QMargins& frame, int usableHeight, const QList<QRect>& others) {
  const int outerWidth = width + frame.left() + frame.right();
  const int wantedOuterHeight = window->height() + frame.top() + frame.bottom();
  QList<int> tops{std::clamp(sheet.top(), area.top(), std::max(area.top(), area.bottom() + 1 - wantedOuterHeight))};
  for (const QRect& other : others) {
    if (other.right() >= x && other.left() < x + outerWidth) tops << other.bottom() + 1 + kGap;
  }
  std::sort(tops.begin(), tops.end());
  for (const int top : tops) {
    const int outerHeight = std::min(wantedOuterHeight, area.bottom() + 1 - top);
    if (outerHeight - frame.top() - frame.bottom() < usableHeight) continue;
    const QRect outer(x, top, outerWidth, outerHeight);
    if (!coversAny(outer, others)) return outer;
  }
  return std::nullopt;
}

// A title bar's height down, and across by `across` where the screen has
// the room, from every window at the same spot, so that no window hides
// another one whole.
QRect cascadedFrom(QRect outer, const QRect& area, const QList<QRect>& others, int step, int across,
                   int lowestOuterHeight) {
  for (int tries = 0; tries < 16; ++tries) {
    const bool taken = std::any_of(others.begin(), others.end(), [&](const QRect& other) {
      return (other.topLeft() - outer.topLeft()).manhattanLength() < step;
    });
    if (!taken) break;
    const QRect moved = outer.translated(across, step);
    outer.translate(moved.left() >= area.left() && moved.right() <= area.right() ? across : 0, step);
    // Lower down the screen, shorter while it keeps its usable height.
    if (outer.bottom() > area.bottom()) outer.setBottom(std::max(area.bottom(), outer.top() + lowestOuterHeight - 1));
    if (outer.bottom() > area.bottom()) outer.moveTop(std::max(area.top(), area.bottom() + 1 - outer.height()));
  }
  return outer;
}

void applyFrame(QWidget* window, const QRect& outer, const QMargins& frame) {
  window->resize(outer.size().shrunkBy(frame));
  window->move(outer.topLeft());
}

}  // namespace

void placeBeside(QWidget* window, const QWidget* main) {
  const QRect area = availableArea(main);
  if (area.isEmpty()) return;
  settleSize(window);
  const QRect sheet = main->frameGeometry();
  const QMargins frame = frameOf(window, main);
  const QSize usable = usableSize(window).boundedTo(area.size().shrunkBy(frame));
  const QList<QRect> others = otherOpenWindows(window, main);
  const int step = std::max(24, frame.top());
  const int lowest = usable.height() + frame.top() + frame.bottom();
  const int rightRoom = area.right() + 1 - (sheet.right() + 1 + kGap) - frame.left() - frame.right();
  const int leftRoom = sheet.left() - kGap - area.left() - frame.left() - frame.right();
  const bool rightFirst = rightRoom >= leftRoom;
  std::optional<QRect> firstBeside;
  bool besideToRight = true;
  for (const bool toRight : {rightFirst, !rightFirst}) {
    const int room = toRight ? rightRoom : leftRoom;
    // A strip narrower than the window's usable width is no place for it.
    if (room < usable.width()) continue;
    // Beside it, narrower than it would like if that is what fits.
    const int width = std::min(window->width(), room);
    const int x = toRight ? sheet.right() + 1 + kGap : sheet.left() - kGap - (width + frame.left() + frame.right());
    const std::optional<QRect> slot =
        freeSlotInColumn(window, x, width, sheet, area, frame, usable.height(), others);
    if (slot) {
      applyFrame(window, *slot, frame);
      return;
    }
    if (!firstBeside) {
      const int outerHeight = std::min(window->height() + frame.top() + frame.bottom(), area.height());
      const int top = std::clamp(sheet.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outerHeight));
      firstBeside = QRect(x, top, width + frame.left() + frame.right(), outerHeight);
      besideToRight = toRight;
    }
  }
  if (firstBeside) {
    // Every slot beside is taken: across and down from the windows there.
    applyFrame(window, cascadedFrom(*firstBeside, area, others, step, besideToRight ? step : -step, lowest), frame);
    return;
  }
  // No room on either side: over the upper part of the main window only,
  // never over its lowest part, where Start, Stop and the progress are, as
  // long as the window keeps its usable height there.
  const int width = std::clamp(window->width(), usable.width(), area.width() - frame.left() - frame.right());
  const int lowPart = sheet.top() + sheet.height() * 3 / 5;
  const int height = std::clamp(lowPart - area.top() - frame.top() - frame.bottom(), usable.height(),
                                std::max(usable.height(), window->height()));
  const QSize outerSize = QSize(width, height).grownBy(frame);
  const int x = rightFirst ? area.right() + 1 - outerSize.width() : area.left();
  applyFrame(window, cascadedFrom(QRect(QPoint(x, area.top()), outerSize), area, others, step, rightFirst ? -step : step,
                                  lowest),
             frame);
}

void fitToScreen(QWidget* window) {
  const QRect area = availableArea(window);
  if (area.isEmpty()) return;
  settleSize(window);
  const QMargins frame = frameOf(window, window->parentWidget() ? window->parentWidget()->window() : nullptr);
  const QSize room = area.size().shrunkBy(frame);
  QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
  if (size != window->size()) window->resize(size);
  const QSize outer = size.grownBy(frame);
  QPoint corner = window->pos();
  corner.setX(std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())));
  corner.setY(std::clamp(corner.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
  if (corner != window->pos()) window->move(corner);
}

}  // namespace qav::app
