// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialog templates give places in dialog units: a quarter of the font's
// average character width across, an eighth of its height down. Converting
// them from the page font's own metrics keeps the arrangement of the
// templates and lets the window scale with the font.

#include <QFont>
#include <QLayout>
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
// A window's own template size, remembered the same way. The window gets a
// TemplateLayout: the template size is where it starts, not a cage.
void setTemplateSize(QWidget* window, const DialogUnits& units, int width, int height);

// How a placed control follows its window when the window is larger (or
// smaller) than its template: its left edge moves with the right edge, its
// width grows, or it keeps its place; the same downwards.
enum GrowFlag {
  kStays = 0,
  kMovesRight = 1,
  kGrowsWide = 2,
  kMovesDown = 4,
  kGrowsTall = 8,
  kMovesHalfRight = 16,  // stays centred under what grows
};

// Where the window's spare room goes. Controls wholly right of splitX
// (dialog units) move right, those across it widen, the others stay; the
// same for splitY downwards. shrink: how many dialog units the window may
// be narrower and lower than its template (taken from the controls across
// the splits). A control's own flags (setGrowth) win over the splits.
void setGrowthSplits(QWidget* window, int splitX, int splitY, QSize shrink = QSize());
void setGrowth(QWidget* control, int flags);

// Lays out the placed controls of one window at their template places,
// scaled by the units, and hands the room beyond the template size to them
// as setGrowthSplits and setGrowth say.
class TemplateLayout : public QLayout {
 public:
  TemplateLayout(QWidget* window, const DialogUnits& units, QSize templateUnits);
  ~TemplateLayout() override;

  void setUnits(const DialogUnits& units);
  const DialogUnits& units() const { return units_; }
  QSize templatePixels() const;

  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }
  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int) const override { return nullptr; }
  QLayoutItem* takeAt(int) override { return nullptr; }
  int count() const override { return 0; }

 private:
  DialogUnits units_;
  QSize templateUnits_;
};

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
