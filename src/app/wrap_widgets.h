// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A push button and a check box whose text wraps onto two lines, as the
// narrow "Time Adjust" button and "Upper Case" check box of the Options page
// need. text() stays the one-line text; a mnemonic in it is drawn underlined.

#include <QCheckBox>
#include <QPushButton>

namespace qav::app {

class WrapButton : public QPushButton {
  Q_OBJECT
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class WrapCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  using QCheckBox::QCheckBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};

}  // namespace qav::app
