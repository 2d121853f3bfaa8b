// SPDX-License-Identifier: GPL-3.0-or-later
// The Time Adjustment dialog: its ranges, warnings, resets, OK and Cancel.
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QPushButton>
#include <QtTest>

#include "app/time_adjust_dialog.h"
#include "scripted_prompts.h"

using namespace qav;
using namespace qav::app;

// Drives the Time Adjustment dialog without showing it: text goes straight into its fields, then a
// focus event, a click or a call to accept() sets off the check. The outcome is read from three
// places: the field's text and value, the messages collected in the prompts, and the stored
// options. Fields are addressed by index, 0 to 3 for days, hours, minutes and seconds, 4 for years
// and 5 for months. The options and prompts are shared by the test functions, so they must be
// reset before each one.
class TimeAdjustTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test calls this before each test function and each data row, so no adjustment or message
  // carries over. Tests that expect a stored 0 or exactly one message depend on it.
  void init() {
    options_ = StampOptions{};
    prompts_ = ScriptedPrompts{};
  }

  // Rows sit on a range's end or one step past it. An empty message marks a value that must be
  // accepted as typed.
  void ranges_data() {
    QTest::addColumn<int>("field");  // 0 days .. 3 seconds, 4 years, 5 months
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("after");
    QTest::newRow("days -10") << 0 << "-10" << "" << -10;
    QTest::newRow("days 10") << 0 << "10" << "" << 10;
    // A value out of range goes back to 0 and not to the nearest end: -11 days becomes 0, not -10.
    QTest::newRow("days -11") << 0 << "-11" << "The valid range is [-10, +10] days" << 0;
    QTest::newRow("days 11") << 0 << "11" << "The valid range is [-10, +10] days" << 0;
    QTest::newRow("hours 23") << 1 << "23" << "" << 23;
    QTest::newRow("hours -23") << 1 << "-23" << "" << -23;
    QTest::newRow("hours 24") << 1 << "24" << "The valid range is [-23, +23] hours" << 0;
    QTest::newRow("minutes 59") << 2 << "59" << "" << 59;
    QTest::newRow("minutes 60") << 2 << "60" << "The valid range is [-59, +59] minutes" << 0;
    QTest::newRow("minutes -60") << 2 << "-60" << "The valid range is [-59, +59] minutes" << 0;
    QTest::newRow("seconds 59") << 3 << "59" << "" << 59;
    QTest::newRow("seconds 60") << 3 << "60" << "The valid range is [-59, +59] seconds" << 0;
    QTest::newRow("years -99") << 4 << "-99" << "" << -99;
    QTest::newRow("years 99") << 4 << "99" << "" << 99;
    QTest::newRow("years 100") << 4 << "100" << "The valid range is [-99, +99] years" << 0;
    QTest::newRow("years -100") << 4 << "-100" << "The valid range is [-99, +99] years" << 0;
    QTest::newRow("months -11") << 5 << "-11" << "" << -11;
    QTest::newRow("months 11") << 5 << "11" << "" << 11;
    QTest::newRow("months 12") << 5 << "12" << "The valid range is [-11, +11] months" << 0;
  }

  void ranges() {
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(int, after);
    TimeAdjustDialog dialog(options_, prompts_, QApplication::font());
    dialog.field(field)->setText(typed);
    // setText() does not move the focus, so leaving the field is simulated. sendEvent() delivers
    // the event before it returns, so any warning is already recorded when the checks below run.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(dialog.field(field), &out);
    if (message.isEmpty()) {
      QVERIFY(prompts_.messages.isEmpty());
    } else {
      // Exactly one message, so a single bad value must not warn twice.
      QCOMPARE(prompts_.messages.size(), 1);
      QCOMPARE(prompts_.messages.first().text, message);
      QCOMPARE(prompts_.messages.first().caption, QStringLiteral("Warning"));
    }
    QCOMPARE(dialog.field(field)->text(), QString::number(after));
    QCOMPARE(dialog.value(field), after);
    // Leaving a field must not store anything; that is left to OK. Only one field was changed, so
    // a sum is enough: an early store of 10 days would give 10, with nothing to cancel it.
    QCOMPARE(options_.adjustDays + options_.adjustHours + options_.adjustMinutes + options_.adjustSeconds +
                 options_.adjustYears + options_.adjustMonths,
             0);
  }

  void layoutAndTexts() {
    TimeAdjustDialog dialog(options_, prompts_, QApplication::font());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Time Adjustment"));
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("id1"))->text(), QStringLiteral("OK"));
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("id2"))->text(), QStringLiteral("Cancel"));
    for (const char* id : {"id1069", "id1070", "id1071", "id1072", "id1082", "id1083"}) {
      QCOMPARE(dialog.findChild<QLineEdit*>(QLatin1String(id))->text(), QStringLiteral("0"));
    }
    // The years and months row lies below the first, inside the frame, and
    // the buttons below both.
    const QWidget* days = dialog.spinBox(0);
    const QWidget* years = dialog.spinBox(4);
    // QRect::bottom() is the last row inside the rectangle, so a top greater than it means that
    // the two do not overlap. The dialog is never shown, so these positions must already be set
    // once it is constructed.
    QVERIFY(years->geometry().top() > days->geometry().bottom());
    QCOMPARE(years->geometry().left(), days->geometry().left());
    QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("id1"))->geometry().top() > years->geometry().bottom());
  }

  void okStoresCancelKeeps() {
    {
      TimeAdjustDialog dialog(options_, prompts_, QApplication::font());
      // One value per field in index order, all different and of both signs, so two swapped fields
      // would be noticed. The -60 fits years but would be refused for minutes or seconds.
      const QStringList values = {"-3", "5", "-7", "9", "-60", "11"};
      for (int i = 0; i < TimeAdjustDialog::kFieldCount; ++i) dialog.field(i)->setText(values[i]);
      dialog.findChild<QPushButton*>(QStringLiteral("id1"))->click();
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    QCOMPARE(options_.adjustDays, -3);
    QCOMPARE(options_.adjustHours, 5);
    QCOMPARE(options_.adjustMinutes, -7);
    QCOMPARE(options_.adjustSeconds, 9);
    QCOMPARE(options_.adjustYears, -60);
    QCOMPARE(options_.adjustMonths, 11);
    {
      // Reopened, it shows the values last accepted; Cancel keeps them.
      TimeAdjustDialog dialog(options_, prompts_, QApplication::font());
      QCOMPARE(dialog.field(0)->text(), QStringLiteral("-3"));
      QCOMPARE(dialog.field(3)->text(), QStringLiteral("9"));
      QCOMPARE(dialog.field(4)->text(), QStringLiteral("-60"));
      QCOMPARE(dialog.field(5)->text(), QStringLiteral("11"));
      // Both new values are within range, so it is Cancel and not the range check that discards
      // them.
      dialog.field(1)->setText(QStringLiteral("1"));
      dialog.field(4)->setText(QStringLiteral("2"));
      dialog.findChild<QPushButton*>(QStringLiteral("id2"))->click();
      QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    QCOMPARE(options_.adjustHours, 5);
    QCOMPARE(options_.adjustYears, -60);
    // Storing adjustments through OK leaves this flag unset.
    QVERIFY(!options_.optionsChanged);
  }

  void okChecksAValueThatNeverLostTheFocus() {
    // Enter in a field presses OK without the field losing the focus; the
    // value must still keep its range.
    TimeAdjustDialog dialog(options_, prompts_, QApplication::font());
    dialog.field(1)->setText(QStringLiteral("30"));
    dialog.accept();
    QCOMPARE(prompts_.messages.size(), 1);
    QCOMPARE(prompts_.messages.first().text, QStringLiteral("The valid range is [-23, +23] hours"));
    // A QDialog's result is Rejected until it is finished, so this shows that accept() refused to
    // close with a bad value.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.field(1)->text(), QStringLiteral("0"));
    QCOMPARE(options_.adjustHours, 0);
  }

  // Months are the last field, so the check on OK has to reach the end of the fields.
  void okChecksTheYearsAndMonthsToo() {
    TimeAdjustDialog dialog(options_, prompts_, QApplication::font());
    dialog.field(5)->setText(QStringLiteral("-12"));
    dialog.accept();
    QCOMPARE(prompts_.messages.size(), 1);
    QCOMPARE(prompts_.messages.first().text, QStringLiteral("The valid range is [-11, +11] months"));
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(options_.adjustMonths, 0);
  }

  // The arrows and the keys stop at the ends of each range; the ranges are
  // written under the fields.
  void spinBoxesStopAtTheRangeEnds_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("limit");
    // In field order; each limit holds for both signs.
    const int limits[] = {10, 23, 59, 59, 99, 11};
    for (int i = 0; i < TimeAdjustDialog::kFieldCount; ++i) QTest::addRow("field %d", i) << i << limits[i];
  }

  void spinBoxesStopAtTheRangeEnds() {
    QFETCH(int, field);
    QFETCH(int, limit);
    TimeAdjustDialog dialog(options_, prompts_, QApplication::font());
    QSpinBox* spin = dialog.spinBox(field);
    // Starts one step inside the end, so the second key press is the one that must do nothing:
    // hours go 22, 23, 23.
    spin->setValue(limit - 1);
    QTest::keyClick(spin, Qt::Key_Up);
    QTest::keyClick(spin, Qt::Key_Up);
    QCOMPARE(spin->value(), limit);
    QCOMPARE(dialog.field(field)->text(), QString::number(limit));
    spin->setValue(-limit + 1);
    QTest::keyClick(spin, Qt::Key_Down);
    QTest::keyClick(spin, Qt::Key_Down);
    QCOMPARE(spin->value(), -limit);
    // Stopping at an end is silent; the warning is for typed values.
    QVERIFY(prompts_.messages.isEmpty());
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("adjustRanges"))->text(),
             QStringLiteral("Ranges: days \u00b110, hours \u00b123, minutes \u00b159, seconds \u00b159, years \u00b199, "
                            "months \u00b111"));
  }

  // The line under the fields shows the first recording of the chosen input
  // before and after the adjustment, and follows the fields as they change.
  void theFirstRecordingShowsBeforeAndAfter() {
    TimeAdjustDialog dialog(options_, prompts_, QApplication::font());
    QVERIFY(dialog.exampleText().startsWith(QStringLiteral("Add a file on the Files page")));
    dialog.showFirstRecordingOf(QStringLiteral(QAV_TESTDATA "/pal.avi"));
    QCOMPARE(dialog.exampleText(), QStringLiteral("pal.avi: 2005-03-09 21:50:38 \u2192 2005-03-09 21:50:38"));
    // 21:50:38 plus 3 hours passes midnight to 00:50:38 on the 10th, and the added day makes it
    // the 11th.
    dialog.spinBox(0)->setValue(1);
    dialog.spinBox(1)->setValue(3);
    QCOMPARE(dialog.exampleText(), QStringLiteral("pal.avi: 2005-03-09 21:50:38 \u2192 2005-03-11 00:50:38"));
    // The year is applied together with the day and hours already set, so only 2005 changes to
    // 2004.
    dialog.spinBox(4)->setValue(-1);
    QCOMPARE(dialog.exampleText(), QStringLiteral("pal.avi: 2005-03-09 21:50:38 \u2192 2004-03-11 00:50:38"));
    // A value out of its range is not applied until the check has corrected it.
    dialog.field(2)->setText(QStringLiteral("75"));
    QCOMPARE(dialog.exampleText(), QStringLiteral("pal.avi: 2005-03-09 21:50:38 \u2192 2004-03-11 00:50:38"));
    QTemporaryDir dir;
    QFile notDv(dir.filePath(QStringLiteral("notes.avi")));
    QVERIFY(notDv.open(QIODevice::WriteOnly));
    notDv.write("not a DV file\n");
    // Closing flushes the text to disk before the dialog reads the file.
    notDv.close();
    dialog.showFirstRecordingOf(notDv.fileName());
    QCOMPARE(dialog.exampleText(), QStringLiteral("notes.avi has no recording date in its first frames."));
  }

  void textThatIsNoNumber() {
    TimeAdjustDialog dialog(options_, prompts_, QApplication::font());
    // setText() bypasses any validator, so this puts in text that the keyboard might not allow.
    dialog.field(2)->setText(QStringLiteral("1x"));
    dialog.accept();
    QCOMPARE(prompts_.messages.size(), 1);
    // The message names the field that holds no number.
    QCOMPARE(prompts_.messages.first().text, QStringLiteral("Minutes: please enter an integer."));
    QCOMPARE(options_.adjustMinutes, 0);
  }

 private:
  // Handed to each dialog, which starts from these values and changes them only on OK.
  StampOptions options_;
  ScriptedPrompts prompts_;
};

// Creates the QApplication that the widgets and QApplication::font() need before any test runs.
QTEST_MAIN(TimeAdjustTest)
#include "time_adjust_test.moc"
