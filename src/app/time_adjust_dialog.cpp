// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/time_adjust_dialog.h"

#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/dialog_units.h"
#include "app/user_prompts.h"
#include "settings/option_checks.h"

namespace qav::app {

namespace {

// One row per entry field: the control's number, the field's corner and its label's place, all in
// dialog units, and the unit its range check uses. A row's position in kFields is also the field's
// index in fields_ and values_, so reordering the rows means reordering the constructor's
// initialiser and the assignments in accept().
struct FieldPlace {
  int id;
  int x;
  int y;
  const char* label;
  int labelX;
  int labelWidth;
  AdjustUnit unit;
};

// Years and months, for a clock years off, on a row of their own below the
// four units of the settings record.
constexpr FieldPlace kFields[TimeAdjustDialog::kFieldCount] = {
    {1069, 18, 22, "&Days", 42, 20, AdjustUnit::Days},
    {1070, 68, 22, "&Hours", 92, 22, AdjustUnit::Hours},
    {1071, 118, 22, "&Minutes", 142, 27, AdjustUnit::Minutes},
    {1072, 171, 22, "&Seconds", 195, 30, AdjustUnit::Seconds},
    {1082, 18, 38, "&Years", 42, 22, AdjustUnit::Years},
    {1083, 68, 38, "Mo&nths", 92, 27, AdjustUnit::Months},
};
constexpr int kRowDrop = 16;  // the second row's height, added to the frame and the dialog

// The field's name as its label shows it, without the mnemonic mark.
QString fieldName(int index) { return QString::fromLatin1(kFields[index].label).remove(QLatin1Char('&')); }

}  // namespace

// Works on a copy: values_ takes the six amounts in the order of kFields, and the options stay
// untouched until accept() writes them back. The window flags ask for a title bar without a close
// box, which leaves OK, Cancel and the keyboard.
TimeAdjustDialog::TimeAdjustDialog(StampOptions& options, UserPrompts& prompts, const QFont& font,
                                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      options_(options),
      prompts_(prompts),
      values_{options.adjustDays,    options.adjustHours, options.adjustMinutes,
              options.adjustSeconds, options.adjustYears, options.adjustMonths} {
  setObjectName(QStringLiteral("timeAdjustDialog"));
  setWindowTitle(QStringLiteral("Time Adjustment"));
  setFont(font);
  const DialogUnits units(font);
  // Heights that span the second row grow by kRowDrop: the dialog is 69 + 16 = 85 units high, the
  // frame 35 + 16 = 51, and the buttons start at 49 + 16 = 65.
  setTemplateSize(this, units, 238, 69 + kRowDrop);

  auto* frame = new QGroupBox(QStringLiteral("Amount to Adjust"), this);
  place(frame, units, 7, 7, 224, 35 + kRowDrop);
  for (int i = 0; i < kFieldCount; ++i) {
    const FieldPlace& f = kFields[i];
    fields_[i] = new QLineEdit(this);
    fields_[i]->setObjectName(controlName(f.id));
    place(fields_[i], units, f.x, f.y, 20, 12);
    // Routes the field's focus changes through eventFilter(), which starts the range check.
    fields_[i]->installEventFilter(this);
    auto* label = new QLabel(QString::fromLatin1(f.label), this);
    // The buddy makes the label's mnemonic work: Alt+D moves the focus to the days field.
    label->setBuddy(fields_[i]);
    fields_[i]->setAccessibleName(fieldName(i));
    // Two units lower and two units less high than the field, so both end on the same line.
    place(label, units, f.labelX, f.y + 2, f.labelWidth, 10);
  }
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(controlName(1));
  ok->setDefault(true);
  place(ok, units, 7, 49 + kRowDrop, 50, 14);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(controlName(2));
  place(cancel, units, 72, 49 + kRowDrop, 50, 14);
  connect(ok, &QPushButton::clicked, this, &TimeAdjustDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &TimeAdjustDialog::reject);
  fitTexts(this, units);
  showValues();
}

// Stops at the first field that fails, so values_ then holds new numbers before that field and old
// ones from it on. Empty text, "1.5" and numbers too large for an int all fail; spaces around a
// number are allowed.
bool TimeAdjustDialog::readFields() {
  for (int i = 0; i < kFieldCount; ++i) {
    bool ok = false;
    const int value = fields_[i]->text().trimmed().toInt(&ok);
    if (!ok) {
      prompts_.message(this, QStringLiteral("%1: please enter an integer.").arg(fieldName(i)), QStringLiteral("Warning"),
                       QMessageBox::Warning, QMessageBox::Ok);
      fields_[i]->setFocus();
      fields_[i]->selectAll();
      return false;
    }
    values_[i] = value;
  }
  return true;
}

// Rewrites all six fields from values_, so typed text not yet read is lost, and "007" comes back
// as "7".
void TimeAdjustDialog::showValues() {
  for (int i = 0; i < kFieldCount; ++i) fields_[i]->setText(QString::number(values_[i]));
}

// Reads every field, not just this one, because showValues() after a correction would otherwise
// put old values over what was typed elsewhere. If any field holds no integer, that is reported
// and the range check is skipped.
void TimeAdjustDialog::checkField(int index) {
  if (!readFields()) return;
  const OptionCheck check = checkAdjustment(kFields[index].unit, values_[index]);
  if (check.ok) return;
  prompts_.message(this, QString::fromStdString(check.message), QStringLiteral("Warning"),
                   QMessageBox::Warning, QMessageBox::Ok);
  values_[index] = static_cast<int>(check.corrected);
  showValues();
}

void TimeAdjustDialog::accept() {
  if (!readFields()) return;
  // Enter presses OK while a field still has the focus, so its own check has
  // not run: check every value here too, and stay open after a correction.
  for (int i = 0; i < kFieldCount; ++i) {
    const OptionCheck check = checkAdjustment(kFields[i].unit, values_[i]);
    if (check.ok) continue;
    prompts_.message(this, QString::fromStdString(check.message), QStringLiteral("Warning"),
                     QMessageBox::Warning, QMessageBox::Ok);
    values_[i] = static_cast<int>(check.corrected);
    showValues();
    // One correction per press: later fields are checked when OK is pressed again.
    return;
  }
  // Reached only when all six values passed, so the options are changed together or not at all.
  options_.adjustDays = values_[0];
  options_.adjustHours = values_[1];
  options_.adjustMinutes = values_[2];
  options_.adjustSeconds = values_[3];
  options_.adjustYears = values_[4];
  options_.adjustMonths = values_[5];
  QDialog::accept();
}

// Switching to another window or opening the field's context menu also sends FocusOut, but starts
// no check.
bool TimeAdjustDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && !checking_) {
    // A warning box taking the focus is no loss of focus by the user.
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      for (int i = 0; i < kFieldCount; ++i) {
        if (watched == fields_[i]) {
          // The warning box runs its own event loop and readFields() may move the focus, so more
          // FocusOut events can arrive before checkField() returns; the flag keeps them from
          // starting a second check.
          checking_ = true;
          checkField(i);
          checking_ = false;
          break;
        }
      }
    }
  }
  // The event is passed on whatever the check found, so the field still handles its own loss of
  // focus.
  return QDialog::eventFilter(watched, event);
}

}  // namespace qav::app
