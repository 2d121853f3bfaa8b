// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Time Adjustment dialog: days, hours, minutes and seconds added to every
// recording date and time, and on a second row years and months for a
// camcorder clock that was never set. Each field is a spin box whose range
// is shown below them, with a line that shows the first recording of the
// chosen input before and after the adjustment. Each value is checked when
// its field loses the focus; OK writes the six values into the options,
// Cancel keeps them.

#include <QDialog>
#include <QSpinBox>

#include "dv/recording_date.h"
#include "settings/stamp_options.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qav::app {

class UserPrompts;

// A field of the dialog: its arrows (and the wheel) stop at the ends of the
// value's range, while a typed value outside it is taken as typed, so that
// the dialog's own check can name the range and correct it.
class AdjustSpinBox : public QSpinBox {
  Q_OBJECT
 public:
  AdjustSpinBox(int limit, QWidget* parent);
  QLineEdit* editor() const { return lineEdit(); }

 protected:
  StepEnabled stepEnabled() const override;

 private:
  int limit_;
};

class TimeAdjustDialog : public QDialog {
  Q_OBJECT
 public:
  TimeAdjustDialog(StampOptions& options, UserPrompts& prompts, const QFont& font, QWidget* parent = nullptr);

  // The dialog's values: 0 days, 1 hours, 2 minutes, 3 seconds, 4 years,
  // 5 months.
  static constexpr int kFieldCount = 6;
  int value(int index) const { return values_[index]; }
  // The text of field index (its spin box's editor).
  QLineEdit* field(int index) const { return spins_[index]->editor(); }
  AdjustSpinBox* spinBox(int index) const { return spins_[index]; }

  // The input whose first recording the example line shows before and
  // after the adjustment (empty: none listed).
  void showFirstRecordingOf(const QString& path);
  QString exampleText() const;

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
  void showExample();

  StampOptions& options_;
  UserPrompts& prompts_;
  AdjustSpinBox* spins_[kFieldCount];
  int values_[kFieldCount];
  bool checking_ = false;
  QLabel* example_ = nullptr;
  QString examplePath_;
  bool exampleFound_ = false;
  RecordingDateTime exampleRecording_{};  // unadjusted
};

}  // namespace qav::app
