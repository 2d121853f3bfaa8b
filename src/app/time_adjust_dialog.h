// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Time Adjustment dialog: days, hours, minutes and seconds added to every
// recording date and time. Each value is checked when its field loses the
// focus; OK writes the four values into the options, Cancel keeps them.

#include <QDialog>

#include "settings/stamp_options.h"

class QLineEdit;
class QPushButton;

namespace qav::app {

class UserPrompts;

class TimeAdjustDialog : public QDialog {
  Q_OBJECT
 public:
  TimeAdjustDialog(StampOptions& options, UserPrompts& prompts, const QFont& font, QWidget* parent = nullptr);

  // The dialog's four values: days, hours, minutes, seconds.
  int value(int index) const { return values_[index]; }
  QLineEdit* field(int index) const { return fields_[index]; }

  // The range check run when field index loses the focus.
  void checkField(int index);

 public Q_SLOTS:
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Reads the four fields into the values; false (after telling the user and
  // giving the field the focus back) when one is no whole number.
  bool readFields();
  void showValues();

  StampOptions& options_;
  UserPrompts& prompts_;
  QLineEdit* fields_[4];
  int values_[4];
  bool checking_ = false;
};

}  // namespace qav::app
