// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_places.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <algorithm>

#include "settings/config_file.h"

namespace qav::app {

namespace {

// Room a window manager's frame takes that frameGeometry() does not yet
// know before the window is first shown.
constexpr int kFrameAllowance = 32;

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

}  // namespace

QString windowPlacesPath() {
  const std::string settings = settingsFilePath();
  if (settings.empty()) return QString();
  return QFileInfo(QString::fromStdString(settings)).dir().filePath(QStringLiteral("qav-windows.ini"));
}

bool restoreWindowPlace(QWidget* window, const QString& key) {
  const QString path = windowPlacesPath();
  if (path.isEmpty()) return false;
  const QSettings places(path, QSettings::IniFormat);
  const QRect saved = places.value(key + QStringLiteral("/geometry")).toRect();
  if (!saved.isValid()) return false;
  const QScreen* screen = QGuiApplication::screenAt(saved.center());
  if (screen == nullptr) return false;
  window->setGeometry(saved);
  // A screen that has become smaller since: the window still fits it.
  if (!screen->availableGeometry().contains(saved)) fitToScreen(window);
  return true;
}

void saveWindowPlace(const QWidget* window, const QString& key) {
  const QString path = windowPlacesPath();
  if (path.isEmpty() || window->geometry().isEmpty()) return;
  QSettings places(path, QSettings::IniFormat);
  places.setValue(key + QStringLiteral("/geometry"), window->geometry());
}

void placeBeside(QWidget* window, const QWidget* main) {
  const QRect area = availableArea(main);
  if (area.isEmpty()) return;
  settleSize(window);
  const QRect sheet = main->frameGeometry();
  const QMargins frame = frameOf(window, main);
  const int gap = 8;
  const int rightRoom = area.right() + 1 - (sheet.right() + 1 + gap);
  const int leftRoom = sheet.left() - gap - area.left();
  const bool toRight = rightRoom >= leftRoom;
  const int room = std::max(rightRoom, leftRoom) - frame.left() - frame.right();
  const int narrowest = std::max(window->minimumSizeHint().width(), window->minimumWidth());
  if (room >= narrowest) {
    // Beside it, narrower than it would like if that is what fits.
    if (window->width() > room) window->resize(room, window->height());
    const int outerWidth = window->width() + frame.left() + frame.right();
    const int outerHeight = window->height() + frame.top() + frame.bottom();
    const int top = std::clamp(sheet.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outerHeight));
    window->move(toRight ? sheet.right() + 1 + gap : sheet.left() - gap - outerWidth, top);
    return;
  }
  // No room on either side: over the upper part of the main window only,
  // never over its lowest part, where Start, Stop and the progress are.
  const int lowPart = sheet.top() + sheet.height() * 3 / 5;
  const int height = std::max(window->minimumHeight(), lowPart - area.top() - frame.top() - frame.bottom());
  if (window->height() > height) window->resize(window->width(), height);
  const int outerWidth = window->width() + frame.left() + frame.right();
  window->move(toRight ? area.right() + 1 - outerWidth : area.left(), area.top());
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
