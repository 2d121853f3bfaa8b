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

// Gives window the size and place last saved under key. False when none was
// saved or it would no longer be on a screen.
bool restoreWindowPlace(QWidget* window, const QString& key);
void saveWindowPlace(const QWidget* window, const QString& key);

// Puts window beside main: to its right when that fits on main's screen,
// else to its left, else where it covers the least of main and none of its
// lowest part (Start, Stop, the progress and the buttons under the pages).
void placeBeside(QWidget* window, const QWidget* main);

// Shrinks window, if need be, so that it and its frame fit the available
// area of its screen, and moves it inside that area.
void fitToScreen(QWidget* window);

}  // namespace qav::app
