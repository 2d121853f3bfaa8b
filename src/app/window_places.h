// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the program's windows go on the screen: each keeps the size and
// place the user gave it (in a small file beside the settings file, so the
// 492-byte settings file keeps its layout), windows that work beside the
// main window open beside it, and no window is larger than its screen.

#include <QString>

class QWidget;

namespace qav::app {

// The file the places are kept in; empty when there is no settings folder.
QString windowPlacesPath();

// The smallest size at which a window still does its work (a picture that
// can be judged, lines that can be read). No window is placed smaller than
// that where its screen has the room, and no smaller size is kept. Without
// one set, the window's minimum size hint counts.
void setUsableSize(QWidget* window, const QSize& size);
QSize usableSize(const QWidget* window);

// Gives window the size and place last saved under key. False when none was
// saved, it would no longer be on a screen, or it is smaller than the
// window's usable size (kept at another scale, or squeezed).
bool restoreWindowPlace(QWidget* window, const QString& key);
// Keeps the size and place for the next start; a size below the usable
// one is not kept (the window opens afresh next time).
void saveWindowPlace(const QWidget* window, const QString& key);

// Puts window beside main: to its right when its usable width fits on main's
// screen, else to its left; below the other windows already open beside it
// when there is the room, else a title bar's height down and across from
// them, never on the same spot. Where neither side has the room, over main,
// where it covers none of main's lowest part (Start, Stop, the progress and
// the buttons under the pages) if its usable size allows that.
void placeBeside(QWidget* window, const QWidget* main);

// Shrinks window, if need be, so that it and its frame fit the available
// area of its screen, and moves it inside that area.
void fitToScreen(QWidget* window);

}  // namespace qav::app
