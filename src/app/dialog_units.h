// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog templates give places in dialog units: a quarter of the font's
// average character width across, an eighth of its height down. Converting
// them from the page font's own metrics keeps the arrangement of the
// templates and lets the window scale with the font.

#include <QFont>
#include <QRect>

class QWidget;

namespace qav::app {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  int toPixelsX(int units) const { return static_cast<int>(units * baseX_ / 4 + 0.5); }
  int toPixelsY(int units) const { return (units * baseY_ + 4) / 8; }
  QRect rect(int x, int y, int width, int height) const;
  QRect rect(const QRect& unitRect) const;
  QSize size(int width, int height) const;

  // The same units, wider by factor (for a font whose texts run wider than
  // its average character suggests).
  DialogUnits widenedBy(double factor) const;

 private:
  double baseX_;
  int baseY_;
};

// Puts a control at its template place (x, y, width, height in dialog units)
// and remembers that place, so that the window can be laid out again.
void place(QWidget* control, const DialogUnits& units, int x, int y, int width, int height);
// A window's own template size, remembered the same way.
void setTemplateSize(QWidget* window, const DialogUnits& units, int width, int height);

// How much wider the units must be so that the text of every label, check
// box, radio button and push button placed on window fits its place
// (1 when all fit already).
double textFitFactor(QWidget* window, const DialogUnits& units);
// Places every remembered control, and the window, again with units.
void relayout(QWidget* window, const DialogUnits& units);
// Both steps for one window: widens the units when a text would not fit.
DialogUnits fitTexts(QWidget* window, const DialogUnits& units);

// Marks a control whose text wraps inside its place (it is not widened for it).
void setWrapsText(QWidget* control);
// A right-aligned text whose place grows to the left when the text needs it
// (the page is not widened for it).
void setGrowsLeft(QWidget* control, const QString& widestText);

// A read-only edit without border drawn like a label, on the window's own
// background.
void showAsText(QWidget* edit);

// The object name that carries a control id ("id1017"); tests and the help
// tables find controls by it.
QString controlName(int id);
int controlIdOf(const QWidget* control);

}  // namespace qav::app
