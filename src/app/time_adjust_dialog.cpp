// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/time_adjust_dialog.h"

#include <QFileInfo>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/dialog_units.h"
#include "app/user_prompts.h"
#include "job/batch.h"
#include "settings/option_checks.h"
#include "settings/time_adjustment.h"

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
    {1069, 12, 22, "&Days", 44, 20, AdjustUnit::Days},
    {1070, 66, 22, "&Hours", 98, 22, AdjustUnit::Hours},
    {1071, 122, 22, "&Minutes", 154, 27, AdjustUnit::Minutes},
    {1072, 183, 22, "&Seconds", 215, 30, AdjustUnit::Seconds},
    {1082, 12, 38, "&Years", 44, 22, AdjustUnit::Years},
    {1083, 66, 38, "Mo&nths", 98, 27, AdjustUnit::Months},
};
constexpr int kRowDrop = 16;  // the second row's height, added to the frame and the dialog
constexpr int kLinesDrop = 26;  // the ranges and the example line below the rows

// A spin box wide enough for the widest value of its range with its sign.
constexpr int kSpinWidth = 30;

// The field's name as its label shows it, without the mnemonic mark.
QString fieldName(int index) { return QString::fromLatin1(kFields[index].label).remove(QLatin1Char('&')); }

// "Ranges: days ±10, hours ±23, ..." in the fields' order.
QString rangesText() {
  QStringList parts;
  for (const FieldPlace& f : kFields) {
    parts << QStringLiteral("%1 \u00b1%2").arg(QString::fromLatin1(f.label).remove(QLatin1Char('&')).toLower())
                 .arg(adjustmentLimit(f.unit));
  }
  return QStringLiteral("Ranges: ") + parts.join(QStringLiteral(", "));
}

QString dateTimeText(int year, int month, int day, int hours, int minutes, int seconds) {
  return QStringLiteral("%1-%2-%3 %4:%5:%6")
      .arg(year, 4, 10, QLatin1Char('0'))
      .arg(month, 2, 10, QLatin1Char('0'))
      .arg(day, 2, 10, QLatin1Char('0'))
      .arg(hours, 2, 10, QLatin1Char('0'))
      .arg(minutes, 2, 10, QLatin1Char('0'))
      .arg(seconds, 2, 10, QLatin1Char('0'));
}

// The fields, in the dialog's order, are these options.
void storeFields(const int values[TimeAdjustDialog::kFieldCount], StampOptions& options) {
  options.adjustDays = values[0];
  options.adjustHours = values[1];
  options.adjustMinutes = values[2];
  options.adjustSeconds = values[3];
  options.adjustYears = values[4];
  options.adjustMonths = values[5];
}

}  // namespace

AdjustSpinBox::AdjustSpinBox(int limit, QWidget* parent) : QSpinBox(parent), limit_(limit) {
  // Any whole number can be typed; the dialog checks it against the range.
  setRange(-9999, 9999);
  setAccelerated(true);
  setToolTip(QStringLiteral("%1 to +%2").arg(-limit).arg(limit));
}

QAbstractSpinBox::StepEnabled AdjustSpinBox::stepEnabled() const {
  StepEnabled enabled = StepNone;
  if (value() < limit_) enabled |= StepUpEnabled;
  if (value() > -limit_) enabled |= StepDownEnabled;
  return enabled;
}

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
  setTemplateSize(this, units, 250, 69 + kRowDrop + kLinesDrop);

  auto* frame = new QGroupBox(QStringLiteral("Amount to Adjust"), this);
  place(frame, units, 7, 7, 236, 35 + kRowDrop + kLinesDrop);
  for (int i = 0; i < kFieldCount; ++i) {
    const FieldPlace& f = kFields[i];
    spins_[i] = new AdjustSpinBox(adjustmentLimit(f.unit), this);
    spins_[i]->setObjectName(QStringLiteral("spin%1").arg(f.id));
    // The editor carries the control's id: it holds the text that is checked.
    spins_[i]->editor()->setObjectName(controlName(f.id));
    place(spins_[i], units, f.x, f.y, kSpinWidth, 12);
    spins_[i]->editor()->installEventFilter(this);
    auto* label = new QLabel(QString::fromLatin1(f.label), this);
    label->setBuddy(spins_[i]);
    spins_[i]->setAccessibleName(fieldName(i));
    place(label, units, f.labelX, f.y + 2, f.labelWidth, 10);
    connect(spins_[i], &QSpinBox::textChanged, this, [this] { showExample(); });
  }
  auto* ranges = new QLabel(rangesText(), this);
  ranges->setObjectName(QStringLiteral("adjustRanges"));
  place(ranges, units, 12, 54 + 2, 226, 10);
  example_ = new QLabel(this);
  example_->setObjectName(QStringLiteral("adjustExample"));
  example_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  place(example_, units, 12, 54 + 14, 226, 10);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(controlName(1));
  ok->setDefault(true);
  place(ok, units, 7, 49 + kRowDrop + kLinesDrop, 50, 14);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(controlName(2));
  place(cancel, units, 72, 49 + kRowDrop + kLinesDrop, 50, 14);
  connect(ok, &QPushButton::clicked, this, &TimeAdjustDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &TimeAdjustDialog::reject);
  fitTexts(this, units);
  showValues();
  showExample();
}

void TimeAdjustDialog::showFirstRecordingOf(const QString& path) {
  examplePath_ = path;
  exampleFound_ = false;
  if (!path.isEmpty()) {
    // The recording as the camcorder wrote it; the dialog adds its own values.
    TimeAdjustment none;
    none.acceptEpochDefault = timeAdjustmentOf(options_).acceptEpochDefault;
    exampleFound_ = readFirstRecording(path.toStdString(), none, exampleRecording_);
  }
  showExample();
}

QString TimeAdjustDialog::exampleText() const { return example_->text(); }

void TimeAdjustDialog::showExample() {
  if (example_ == nullptr) return;
  const QString name = QFileInfo(examplePath_).fileName();
  if (examplePath_.isEmpty()) {
    example_->setText(QStringLiteral("Add a file on the Files page to see its first recording here."));
    return;
  }
  if (!exampleFound_) {
    example_->setText(QStringLiteral("%1 has no recording date in its first frames.").arg(name));
    return;
  }
  int v[kFieldCount];
  for (int i = 0; i < kFieldCount; ++i) {
    bool ok = false;
    v[i] = spins_[i]->editor()->text().trimmed().toInt(&ok);
    // Only values in their range are shown applied: the check corrects the others.
    if (!ok || !checkAdjustment(kFields[i].unit, v[i]).ok) v[i] = 0;
  }
  const RecordingDateTime& r = exampleRecording_;
  int year = r.tm_year + 1900, month = r.tm_mon + 1, day = r.tm_mday;
  int hours = r.tm_hour, minutes = r.tm_min, seconds = r.tm_sec;
  const QString before = dateTimeText(year, month, day, hours, minutes, seconds);
  StampOptions shown = options_;
  storeFields(v, shown);
  applyTimeAdjustment(year, month, day, hours, minutes, seconds, timeAdjustmentOf(shown));
  example_->setText(QStringLiteral("%1: %2 \u2192 %3").arg(name, before, dateTimeText(year, month, day, hours, minutes, seconds)));
  example_->setToolTip(examplePath_);
}

bool TimeAdjustDialog::readFields() {
  for (int i = 0; i < kFieldCount; ++i) {
    bool ok = false;
    const int value = field(i)->text().trimmed().toInt(&ok);
    if (!ok) {
      prompts_.message(this, QStringLiteral("%1: please enter an integer.").arg(fieldName(i)), QStringLiteral("Warning"),
                       QMessageBox::Warning, QMessageBox::Ok);
      spins_[i]->setFocus();
      field(i)->selectAll();
      return false;
    }
    values_[i] = value;
  }
  return true;
}

void TimeAdjustDialog::showValues() {
  for (int i = 0; i < kFieldCount; ++i) {
    const QSignalBlocker quiet(spins_[i]);
    spins_[i]->setValue(values_[i]);
    field(i)->setText(QString::number(values_[i]));
  }
  showExample();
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
    return;
  }
  storeFields(values_, options_);
  QDialog::accept();
}

bool TimeAdjustDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && !checking_) {
    // A warning box taking the focus is no loss of focus by the user.
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      for (int i = 0; i < kFieldCount; ++i) {
        if (watched == field(i)) {
          checking_ = true;
          checkField(i);
          checking_ = false;
          break;
        }
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace qav::app
