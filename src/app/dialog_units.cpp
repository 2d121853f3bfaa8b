#include "app/dialog_units.h"

#include <QFontMetrics>
#include <QWidget>

namespace qav::app {

DialogUnits::DialogUnits(const QFont& font) {
  // The classic base unit: the average advance of the 52 Latin letters,
  // rounded to the nearest pixel, and the font's line height.
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  baseX_ = (letters / 26 + 1) / 2;
  baseY_ = metrics.height();
  if (baseX_ < 1) baseX_ = 1;
  if (baseY_ < 1) baseY_ = 1;
}

QRect DialogUnits::rect(int x, int y, int width, int height) const {
  return QRect(toPixelsX(x), toPixelsY(y), toPixelsX(width), toPixelsY(height));
}

QSize DialogUnits::size(int width, int height) const { return QSize(toPixelsX(width), toPixelsY(height)); }

void place(QWidget* control, const DialogUnits& units, int x, int y, int width, int height) {
  control->setGeometry(units.rect(x, y, width, height));
}

QString controlName(int id) { return QStringLiteral("id%1").arg(id); }

int controlIdOf(const QWidget* control) {
  const QString name = control->objectName();
  if (!name.startsWith(QLatin1String("id"))) return 0;
  bool ok = false;
  const int id = name.mid(2).toInt(&ok);
  return ok ? id : 0;
}

}  // namespace qav::app
