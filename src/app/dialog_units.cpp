// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/dialog_units.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace qav::app {

namespace {

const char kTemplateRect[] = "qavTemplateRect";
const char kTemplateSize[] = "qavTemplateSize";
const char kWrapsText[] = "qavWrapsText";
const char kWidestText[] = "qavWidestText";
const char kGrowsLeft[] = "qavGrowsLeft";

// Width in pixels that a control's text needs, 0 when it has no such text.
int neededWidth(QWidget* control) {
  if (control->property(kWrapsText).toBool() || control->property(kGrowsLeft).toBool()) return 0;
  if (auto* label = qobject_cast<QLabel*>(control)) {
    return label->text().isEmpty() ? 0 : label->fontMetrics().horizontalAdvance(label->text()) + 2;
  }
  if (auto* push = qobject_cast<QPushButton*>(control)) {
    return push->fontMetrics().horizontalAdvance(push->text()) + 8;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    // Check box or radio button: indicator, gap and text.
    const bool radio = button->inherits("QRadioButton");
    const QStyle* style = button->style();
    const int indicator =
        style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, button);
    const int gap = style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing,
                                       nullptr, button);
    return indicator + gap + button->fontMetrics().horizontalAdvance(button->text()) + 2;
  }
  return 0;
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  // The classic base unit: the average advance of the 52 Latin letters,
  // rounded to the nearest pixel, and the font's line height.
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  baseX_ = std::max(1, (letters / 26 + 1) / 2);
  baseY_ = std::max(1, metrics.height());
}

QRect DialogUnits::rect(int x, int y, int width, int height) const {
  return QRect(toPixelsX(x), toPixelsY(y), toPixelsX(x + width) - toPixelsX(x), toPixelsY(height));
}

QRect DialogUnits::rect(const QRect& unitRect) const {
  return rect(unitRect.x(), unitRect.y(), unitRect.width(), unitRect.height());
}

QSize DialogUnits::size(int width, int height) const { return QSize(toPixelsX(width), toPixelsY(height)); }

DialogUnits DialogUnits::widenedBy(double factor) const {
  DialogUnits wider = *this;
  wider.baseX_ = baseX_ * factor;
  return wider;
}

void place(QWidget* control, const DialogUnits& units, int x, int y, int width, int height) {
  const QRect unitRect(x, y, width, height);
  control->setProperty(kTemplateRect, unitRect);
  QRect pixels = units.rect(unitRect);
  if (qobject_cast<QComboBox*>(control)) {
    // A drop-down list's height in a template includes its open list; the
    // closed box takes the height its font needs.
    pixels.setHeight(std::max(units.toPixelsY(12), control->sizeHint().height()));
  }
  if (control->property(kGrowsLeft).toBool()) {
    const int needed = control->fontMetrics().horizontalAdvance(control->property(kWidestText).toString()) + 8;
    if (needed > pixels.width()) pixels.setLeft(pixels.right() + 1 - needed);
  }
  control->setGeometry(pixels);
}

void setTemplateSize(QWidget* window, const DialogUnits& units, int width, int height) {
  window->setProperty(kTemplateSize, QSize(width, height));
  window->setFixedSize(units.size(width, height));
}

double textFitFactor(QWidget* window, const DialogUnits& units) {
  double factor = 1.0;
  for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QVariant unitRect = child->property(kTemplateRect);
    if (!unitRect.isValid()) continue;
    const int needed = neededWidth(child);
    const int available = units.rect(unitRect.toRect()).width();
    if (needed > 0 && available > 0) factor = std::max(factor, double(needed) / available);
  }
  return factor;
}

void relayout(QWidget* window, const DialogUnits& units) {
  for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QVariant unitRect = child->property(kTemplateRect);
    if (!unitRect.isValid()) continue;
    const QRect r = unitRect.toRect();
    place(child, units, r.x(), r.y(), r.width(), r.height());
  }
  const QVariant size = window->property(kTemplateSize);
  if (size.isValid()) window->setFixedSize(units.size(size.toSize().width(), size.toSize().height()));
}

DialogUnits fitTexts(QWidget* window, const DialogUnits& units) {
  const double factor = textFitFactor(window, units);
  if (factor <= 1.0) return units;
  const DialogUnits wider = units.widenedBy(factor);
  relayout(window, wider);
  return wider;
}

void setWrapsText(QWidget* control) { control->setProperty(kWrapsText, true); }

void setGrowsLeft(QWidget* control, const QString& widestText) {
  control->setProperty(kWidestText, widestText);
  control->setProperty(kGrowsLeft, true);
}

void showAsText(QWidget* edit) {
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  edit->setPalette(palette);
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
