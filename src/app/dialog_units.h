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

  int toPixelsX(int units) const { return (units * baseX_ + 2) / 4; }
  int toPixelsY(int units) const { return (units * baseY_ + 4) / 8; }
  QRect rect(int x, int y, int width, int height) const;
  QSize size(int width, int height) const;

  int baseX() const { return baseX_; }
  int baseY() const { return baseY_; }

 private:
  int baseX_;
  int baseY_;
};

// Puts a control at its template place (x, y, width, height in dialog units).
void place(QWidget* control, const DialogUnits& units, int x, int y, int width, int height);

// The object name that carries a control id ("id1017"); tests and the help
// tables find controls by it.
QString controlName(int id);
int controlIdOf(const QWidget* control);

}  // namespace qav::app
