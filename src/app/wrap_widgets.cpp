// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/wrap_widgets.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace qav::app {

void WrapButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Only this copy loses its text, so the style paints a bare button and the label is not drawn
  // twice.
  option.text.clear();
  painter.drawControl(QStyle::CE_PushButton, option);
  const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, text());
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = area;
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

void WrapCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
  QStyleOptionButton indicator = option;
  // Keeps the style's left edge and size but centres the box in the full height: 40 high with a 16
  // high box gives top 12.
  indicator.rect = QRect(box.left(), (height() - box.height()) / 2, box.width(), box.height());
  painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, indicator);
  const int gap = style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
  // QRect::right() is the last column inside, hence the 1: a box at 0, 16 wide, with gap 6 starts
  // the text at 22, leaving 78 of 100.
  const QRect textArea(indicator.rect.right() + 1 + gap, 0, width() - indicator.rect.right() - 1 - gap, height());
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, text());
}

// The whole widget takes clicks, as the style's own click area need not cover the wrapped lines.
bool WrapCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

}  // namespace qav::app
