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
#include <climits>

namespace qav::app {

namespace {

// Lays out a window's controls from rectangles in dialog units, which are kept as dynamic
// properties on the widgets themselves. place and setTemplateSize record those values, and
// TemplateLayout reads them back at each layout pass, converts them with its current units and
// adds the window's spare room according to the growth flags. fitTexts measures the texts once the
// controls are placed and, if one is too wide, places everything again with wider units. The
// properties are the state these functions share, so a child without a template rectangle is left
// alone.
const char kTemplateRect[] = "qavTemplateRect";
const char kTemplateSize[] = "qavTemplateSize";
const char kWrapsText[] = "qavWrapsText";
const char kWidestText[] = "qavWidestText";
const char kGrowsLeft[] = "qavGrowsLeft";

// The text as drawn: a mnemonic's '&' is not shown ("&&" shows one).
QString shownText(const QString& text) {
  QString shown;
  for (int i = 0; i < text.size(); ++i) {
    // Skips the marker and keeps what follows: "&Add" gives "Add" and "A&&B" gives "A&B". A single
    // '&' at the very end has nothing to mark and is kept.
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

// Width in pixels that a control's text needs, 0 when it has no such text.
int neededWidth(QWidget* control) {
  // Such controls deal with long text inside their own place, so they must not widen the whole
  // window.
  if (control->property(kWrapsText).toBool() || control->property(kGrowsLeft).toBool()) return 0;
  if (auto* label = qobject_cast<QLabel*>(control)) {
    return label->text().isEmpty() ? 0 : label->fontMetrics().horizontalAdvance(shownText(label->text())) + 2;
  }
  // Tested before QAbstractButton, which a push button also is; otherwise room for an indicator
  // would be added.
  if (auto* push = qobject_cast<QPushButton*>(control)) {
    return push->fontMetrics().horizontalAdvance(shownText(push->text())) + 8;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    // Check box or radio button: indicator, gap and text.
    const bool radio = button->inherits("QRadioButton");
    const QStyle* style = button->style();
    const int indicator =
        style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, button);
    const int gap = style->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing,
                                       nullptr, button);
    return indicator + gap + button->fontMetrics().horizontalAdvance(shownText(button->text())) + 2;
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
  // Rounds letters / 52 in whole numbers: 390 / 26 is 15, and (15 + 1) / 2 gives 8 for an average
  // of 7.5. The lower limit of 1 keeps a tiny or empty font from collapsing every width to
  // nothing.
  baseX_ = std::max(1, (letters / 26 + 1) / 2);
  baseY_ = std::max(1, metrics.height());
}

QRect DialogUnits::rect(int x, int y, int width, int height) const {
  // The width is the distance between two converted edges, so controls that touch in the template
  // also touch in pixels. With a base of 7, x 2 and width 1 give the edges 4 and 5, so 1 pixel,
  // where converting the width alone would give 2.
  return QRect(toPixelsX(x), toPixelsY(y), toPixelsX(x + width) - toPixelsX(x), toPixelsY(height));
}

QRect DialogUnits::rect(const QRect& unitRect) const {
  return rect(unitRect.x(), unitRect.y(), unitRect.width(), unitRect.height());
}

QSize DialogUnits::size(int width, int height) const { return QSize(toPixelsX(width), toPixelsY(height)); }

DialogUnits DialogUnits::widenedBy(double factor) const {
  DialogUnits wider = *this;
  // Only the horizontal unit changes, and it may become fractional; toPixelsX rounds at the end,
  // so the factor is not lost here.
  wider.baseX_ = baseX_ * factor;
  return wider;
}

namespace {

const char kGrowth[] = "qavGrowth";
const char kSplit[] = "qavGrowthSplit";
const char kShrink[] = "qavGrowthShrink";

// A control's place in pixels at the template size.
QRect templatePlace(QWidget* control, const DialogUnits& units, const QRect& unitRect) {
  QRect pixels = units.rect(unitRect);
  if (qobject_cast<QComboBox*>(control)) {
    // A drop-down list's height in a template includes its open list; the
    // closed box takes the height its font needs.
    pixels.setHeight(std::max(units.toPixelsY(12), control->sizeHint().height()));
  }
  if (control->property(kGrowsLeft).toBool()) {
    const int needed = control->fontMetrics().horizontalAdvance(control->property(kWidestText).toString()) + 8;
    // Moves only the left edge. A place from 100 to 129 that needs 40 pixels gets its left edge at
    // 90, and the right edge stays at 129.
    if (needed > pixels.width()) pixels.setLeft(pixels.right() + 1 - needed);
  }
  return pixels;
}

// The control's own flags, else those its place gives against the splits.
int growthOf(const QWidget* control, const QRect& unitRect, const QPoint& split) {
  const QVariant own = control->property(kGrowth);
  // The test is whether flags were set, not whether they are nonzero, so an explicit kStays also
  // overrides the splits.
  if (own.isValid()) return own.toInt();
  int flags = kStays;
  // With a split at 160, a control at x 176 moves; one at 6 with width 160 ends at 166, crosses
  // the split and widens; one at 6 with width 68 ends at 74 and stays.
  if (unitRect.x() >= split.x()) {
    flags |= kMovesRight;
  } else if (unitRect.x() + unitRect.width() > split.x()) {
    flags |= kGrowsWide;
  }
  if (unitRect.y() >= split.y()) {
    flags |= kMovesDown;
  } else if (unitRect.y() + unitRect.height() > split.y()) {
    flags |= kGrowsTall;
  }
  return flags;
}

QRect grown(QRect r, int flags, int dx, int dy) {
  if (flags & kMovesRight) r.translate(dx, 0);
  if (flags & kMovesHalfRight) r.translate(dx / 2, 0);
  // dx and dy are negative when the window is smaller than its template; the limit of 1 keeps a
  // shrinking control from getting an empty or negative size.
  if (flags & kGrowsWide) r.setWidth(std::max(1, r.width() + dx));
  if (flags & kMovesDown) r.translate(0, dy);
  if (flags & kGrowsTall) r.setHeight(std::max(1, r.height() + dy));
  return r;
}

TemplateLayout* templateLayoutOf(QWidget* window) {
  // TemplateLayout has no Q_OBJECT, which qobject_cast needs. The result is null for a window with
  // no layout or another kind, and callers then have nothing to invalidate.
  return window != nullptr ? dynamic_cast<TemplateLayout*>(window->layout()) : nullptr;
}

}  // namespace

void place(QWidget* control, const DialogUnits& units, int x, int y, int width, int height) {
  const QRect unitRect(x, y, width, height);
  control->setProperty(kTemplateRect, unitRect);
  // This is the place at template size, without growth; the layout pass requested below adds the
  // window's spare room.
  control->setGeometry(templatePlace(control, units, unitRect));
  if (TemplateLayout* layout = templateLayoutOf(control->parentWidget())) layout->invalidate();
}

void setTemplateSize(QWidget* window, const DialogUnits& units, int width, int height) {
  window->setProperty(kTemplateSize, QSize(width, height));
  if (TemplateLayout* layout = templateLayoutOf(window)) {
    layout->setUnits(units);
  } else {
    // The QLayout constructor installs the layout on window, which then owns it.
    new TemplateLayout(window, units, QSize(width, height));
  }
  window->resize(units.size(width, height));
}

void setGrowthSplits(QWidget* window, int splitX, int splitY, QSize shrink) {
  window->setProperty(kSplit, QPoint(splitX, splitY));
  window->setProperty(kShrink, shrink);
  if (TemplateLayout* layout = templateLayoutOf(window)) layout->invalidate();
}

// Unlike place, this requests no layout pass, so new flags show only when the next one runs.
void setGrowth(QWidget* control, int flags) { control->setProperty(kGrowth, flags); }

TemplateLayout::TemplateLayout(QWidget* window, const DialogUnits& units, QSize templateUnits)
    : QLayout(window), units_(units), templateUnits_(templateUnits) {
  setContentsMargins(0, 0, 0, 0);
}

TemplateLayout::~TemplateLayout() = default;

void TemplateLayout::setUnits(const DialogUnits& units) {
  units_ = units;
  invalidate();
}

QSize TemplateLayout::templatePixels() const {
  return units_.size(templateUnits_.width(), templateUnits_.height());
}

QSize TemplateLayout::sizeHint() const { return templatePixels(); }

QSize TemplateLayout::minimumSize() const {
  QSize shrink;
  if (const QWidget* window = parentWidget()) shrink = window->property(kShrink).toSize();
  // Both an unset property and a default QSize are invalid here, and the template size is then the
  // minimum. A shrink of (0, 62) with a line height of 16 allows 124 pixels less height.
  if (!shrink.isValid()) return templatePixels();
  return templatePixels() - units_.size(shrink.width(), shrink.height());
}

void TemplateLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  QWidget* window = parentWidget();
  if (window == nullptr) return;
  const QSize base = templatePixels();
  const int dx = rect.width() - base.width();
  const int dy = rect.height() - base.height();
  const QVariant splitValue = window->property(kSplit);
  // Without splits no control can reach or cross INT_MAX, so those without flags of their own stay
  // put.
  const QPoint split = splitValue.isValid() ? splitValue.toPoint() : QPoint(INT_MAX, INT_MAX);
  for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QVariant unitRect = child->property(kTemplateRect);
    // Windows parented to this one, such as a log window, are direct children too but have their
    // own place on the screen.
    if (!unitRect.isValid() || child->isWindow()) continue;
    const QRect r = unitRect.toRect();
    // Starts from the template rectangle each time, not from the current geometry, so rounding
    // does not build up over many resizes.
    child->setGeometry(grown(templatePlace(child, units_, r), growthOf(child, r, split), dx, dy)
                           .translated(rect.topLeft()));
  }
}

void TemplateLayout::addItem(QLayoutItem* item) {
  // Controls are placed by their template rectangles, not as items.
  delete item;
}

double textFitFactor(QWidget* window, const DialogUnits& units) {
  double factor = 1.0;
  for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QVariant unitRect = child->property(kTemplateRect);
    if (!unitRect.isValid()) continue;
    const int needed = neededWidth(child);
    const int available = units.rect(unitRect.toRect()).width();
    // One factor serves the whole window, set by the tightest text: 60 pixels needed in a place of
    // 50 gives 1.2. It starts at 1, so spare room never narrows the units.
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
  // Also hands the new units to the layout; with the old ones its next pass would undo the places
  // just set.
  if (size.isValid()) setTemplateSize(window, units, size.toSize().width(), size.toSize().height());
}

DialogUnits fitTexts(QWidget* window, const DialogUnits& units) {
  const double factor = textFitFactor(window, units);
  if (factor <= 1.0) return units;
  const DialogUnits wider = units.widenedBy(factor);
  relayout(window, wider);
  // The caller needs these units for anything it places later, or it would not line up with the
  // widened controls.
  return wider;
}

void setWrapsText(QWidget* control) { control->setProperty(kWrapsText, true); }

void setGrowsLeft(QWidget* control, const QString& widestText) {
  // Set both properties before calling place, which reads them to work out the rectangle.
  control->setProperty(kWidestText, widestText);
  control->setProperty(kGrowsLeft, true);
}

void showAsText(QWidget* edit) {
  QPalette palette = edit->palette();
  // A line edit paints its background with Base, so giving it the Window colour makes the field
  // blend in.
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  edit->setPalette(palette);
}

QString controlName(int id) { return QStringLiteral("id%1").arg(id); }

int controlIdOf(const QWidget* control) {
  const QString name = control->objectName();
  if (!name.startsWith(QLatin1String("id"))) return 0;
  bool ok = false;
  const int id = name.mid(2).toInt(&ok);
  // 0 stands for no id: "id1017" gives 1017, while "timeLeft" and "id12x" give 0.
  return ok ? id : 0;
}

}  // namespace qav::app
