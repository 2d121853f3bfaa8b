// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Time Adjustment dialog: days, hours, minutes and seconds added to every
// recording date and time, and on a second row years and months for a
// camcorder clock that was never set. Each value is checked when its field
// loses the focus; OK writes the six values into the options, Cancel keeps
// them.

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

  // The dialog's values: 0 days, 1 hours, 2 minutes, 3 seconds, 4 years,
  // 5 months.
  static constexpr int kFieldCount = 6;
  int value(int index) const { return values_[index]; }
  QLineEdit* field(int index) const { return fields_[index]; }

  // The range check run when field index loses the focus.
  void checkField(int index);

 public Q_SLOTS:
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Reads the fields into the values; false (after telling the user and
  // giving the field the focus back) when one is no whole number.
  bool readFields();
  void showValues();

  StampOptions& options_;
  UserPrompts& prompts_;
  QLineEdit* fields_[kFieldCount];
  int values_[kFieldCount];
  bool checking_ = false;
};

}  // namespace qav::app
