// SPDX-License-Identifier: GPL-3.0-or-later
// The Options page: its checks with their warnings and corrections, the
// enable rules, the date/time switch, the lists and the font description.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QtTest>

#include "app/options_page.h"
#include "app/time_adjust_dialog.h"
#include "settings/option_declarations.h"
#include "settings/option_tables.h"
#include "scripted_prompts.h"

using namespace qav;
using namespace qav::app;

// Plays a user at the options page and compares three things afterwards: what the controls show,
// what the shared options record holds, and which messages the scripted prompts collected.
// Controls are reached by number through typed helpers, and choose and loseFocus imitate the
// events that make the page react, since setting a value from code does not send them. Each test
// function, and each row of a data-driven one, starts with a new page on a default record. Dialogs
// never wait for input: a font answer or a dialogRunner function is put into the prompts before
// the button is clicked.
class OptionsPageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    settingsDir_ = std::make_unique<QTemporaryDir>();
    // Set before the page is built, so whatever reads WINDIR from then on gets this test's own
    // empty folder.
    qputenv("WINDIR", settingsDir_->path().toLocal8Bit());
    options_ = StampOptions{};
    // Not idle means a batch is running, and activating the page in that state disables its
    // controls, as enableRules shows.
    options_.idle = 1;
    prompts_ = ScriptedPrompts{};
    page_ = std::make_unique<COptionsPage>(options_, prompts_, QApplication::font());
  }

  void startsWithTheDefaults() {
    // Two fixed entries and 19 languages.
    QCOMPARE(combo(1040)->count(), 21);
    // Default and Numeric first, then the languages by name.
    // "Default" says what it is: fixed US English, not the system's language.
    QCOMPARE(combo(1040)->itemText(0), QStringLiteral("Default (US English)"));
    QVERIFY(combo(1040)->itemData(0, Qt::ToolTipRole).toString().contains(QStringLiteral("whatever the system's language")));
    QCOMPARE(combo(1040)->itemText(1), QStringLiteral("Numeric"));
    QCOMPARE(combo(1040)->itemText(2), QStringLiteral("中文"));
    QCOMPARE(combo(1040)->itemText(3), QStringLiteral("Czech"));
    QCOMPARE(combo(1040)->itemText(20), QStringLiteral("Swedish"));
    // The stored language number travels as the item's data. It is not the row, because the
    // languages are sorted by name.
    QCOMPARE(combo(1040)->currentData().toInt(), 3);
    QCOMPARE(combo(1022)->count(), 9);
    QCOMPARE(combo(1023)->count(), 10);
    QCOMPARE(combo(1023)->itemText(8), QStringLiteral("9:05:07:11"));
    QCOMPARE(combo(1023)->itemText(9), QStringLiteral("09:05:07:11"));
    QCOMPARE(combo(1041)->count(), 9);
    QCOMPARE(combo(1041)->itemText(0), QStringLiteral("none"));  // no zone, named
    QCOMPARE(combo(1041)->itemText(8), QStringLiteral("MEZ"));
    QCOMPARE(combo(1043)->currentText(), QStringLiteral("Bottom-Left"));
    QCOMPARE(edit(1066)->text(), QStringLiteral("Times New Roman Bold 22 pt"));
    QCOMPARE(slider(1024)->minimum(), -255);
    QCOMPARE(slider(1024)->maximum(), 255);
    QCOMPARE(slider(1024)->value(), 220);
    QCOMPARE(slider(1042)->value(), -220);
    QVERIFY(radio(1025)->isChecked());
    QCOMPARE(edit(1029)->text(), QStringLiteral("8"));
    QCOMPARE(edit(1032)->text(), QStringLiteral("60"));
    QVERIFY(!options_.optionsChanged);
  }

  // Every option the page edits is bound to a control, and what the control
  // shows reaches the record: the page's store and its controls can not miss
  // an option the other has.
  void everyPageOptionHasItsControl() {
    for (const OptionDeclaration& option : kOptionDeclarations) {
      // Options that are not edited on this page have no control to look for.
      if (!option.onPage) continue;
      QWidget* control = page_->controlFor(option.name);
      QVERIFY2(control != nullptr, option.name);
      if (auto* box = qobject_cast<QCheckBox*>(control)) {
        // Flipping the box, rather than setting a fixed state, makes sure the value differs from
        // the one already stored. setChecked does not count as a click, so readControls has to
        // carry it into the record.
        box->setChecked(!box->isChecked());
        QVERIFY(page_->readControls());
        QCOMPARE(option.get(options_), box->isChecked() ? 1 : 0);
      } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
        // Kinds of control other than check boxes and text fields are only checked for existence.
        // Changes pile up during the loop, as the page is not rebuilt between options.
        field->setText(QStringLiteral("17"));
        QVERIFY(page_->readControls());
        QCOMPARE(option.get(options_), 17);
      }
    }
  }

  void focusChecks_data() {
    // Each row leaves one field after typing into it, with fade switched on. The untouched fields
    // hold 8, 7, 6, 60 and 3, so any other number in the last column is the typed value or a
    // correction.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QList<int>>("fieldsAfter");  // 1029, 1030, 1031, 1032, 1080

    QTest::newRow("scene 0") << 1 << 1029 << "0" << "Invalid stamp duration (0 sec)!" << QList<int>{8, 7, 6, 60, 3};
    // Leaving the duration field does not check the fade again: 2 x 3 sec no longer fits into 1
    // sec, yet there is no message and the fade stays 3.
    QTest::newRow("scene 1") << 1 << 1029 << "1" << "" << QList<int>{1, 7, 6, 60, 3};
    QTest::newRow("date 0") << 2 << 1030 << "0" << "Invalid stamp duration (0 sec)!" << QList<int>{8, 7, 6, 60, 3};
    QTest::newRow("on 0") << 3 << 1031 << "0" << "Invalid stamp on (0 sec)!" << QList<int>{8, 7, 6, 60, 3};
    // The comparison is strict, so equal values are refused and the field returns to its earlier
    // 6.
    QTest::newRow("on = period") << 3 << 1031 << "60"
                                 << "On time (60 sec) must be smaller than period (60 sec)" << QList<int>{8, 7, 6, 60, 3};
    QTest::newRow("on 59") << 3 << 1031 << "59" << "" << QList<int>{8, 7, 59, 60, 3};
    // A period of 0 gets no message of its own; it fails the comparison with the on time, 6
    // against 0, and goes back to 60.
    QTest::newRow("period 0") << 3 << 1032 << "0"
                              << "On time (6 sec) must be smaller than period (0 sec)" << QList<int>{8, 7, 6, 60, 3};
    QTest::newRow("period 5") << 3 << 1032 << "5"
                              << "On time (6 sec) must be smaller than period (5 sec)" << QList<int>{8, 7, 6, 60, 3};
    // Fade is corrected to the minimum of 1, not back to the earlier 3.
    QTest::newRow("fade 0") << 1 << 1080 << "0" << "Invalid fade duration (0 sec)!" << QList<int>{8, 7, 6, 60, 1};
    // 2 x 5 = 10 exceeds 8, so the fade becomes half the on time, 8 / 2 = 4.
    QTest::newRow("fade 5 of 8") << 1 << 1080 << "5"
                                 << "Fade in/out (2 x 5 sec) must not be larger than total on time (8 sec)"
                                 << QList<int>{8, 7, 6, 60, 4};
    // The boundary: 2 x 4 = 8 just fits.
    QTest::newRow("fade 4 of 8") << 1 << 1080 << "4" << "" << QList<int>{8, 7, 6, 60, 4};
    // The on time compared against depends on the mode: field 1029 in mode 1, 1030 in mode 2, 1031
    // in mode 3. Here it is 7, and 7 / 2 rounds down to 3.
    QTest::newRow("fade 4 of 7") << 2 << 1080 << "4"
                                 << "Fade in/out (2 x 4 sec) must not be larger than total on time (7 sec)"
                                 << QList<int>{8, 7, 6, 60, 3};
    QTest::newRow("fade 4 of 6") << 3 << 1080 << "4"
                                 << "Fade in/out (2 x 4 sec) must not be larger than total on time (6 sec)"
                                 << QList<int>{8, 7, 6, 60, 3};
  }

  void focusChecks() {
    QFETCH(int, mode);
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QList<int>, fieldsAfter);
    // The four mode buttons have consecutive numbers, so mode 3 is button 1028. The mode must be
    // chosen first, because it decides which fields are enabled.
    radio(1025 + mode)->click();
    check(1079)->click();  // fade on
    QVERIFY(edit(field)->isEnabled());
    edit(field)->setText(typed);
    // The check runs when the field loses focus, not while the text changes.
    loseFocus(field);
    if (message.isEmpty()) {
      QVERIFY(prompts_.messages.isEmpty());
    } else {
      QCOMPARE(prompts_.messages.size(), 1);
      QCOMPARE(prompts_.messages.first().text, message);
      QCOMPARE(prompts_.messages.first().caption, QStringLiteral("Warning"));
      QCOMPARE(prompts_.messages.first().icon, QMessageBox::Warning);
    }
    // Same order as the fieldsAfter column.
    const int ids[] = {1029, 1030, 1031, 1032, 1080};
    for (int i = 0; i < 5; ++i) QCOMPARE(edit(ids[i])->text(), QString::number(fieldsAfter[i]));
    // The record holds what the page shows.
    QCOMPARE(int(options_.sceneSeconds), fieldsAfter[0]);
    QCOMPARE(int(options_.onSeconds), fieldsAfter[2]);
    QCOMPARE(int(options_.periodSeconds), fieldsAfter[3]);
    QCOMPARE(int(options_.fadeSeconds), fieldsAfter[4]);
    QCOMPARE(options_.stampMode, mode);
    // Also holds for the rows whose typed value was refused, as mode and fade were changed before
    // it.
    QVERIFY(options_.optionsChanged);
  }

  void fadeCorrectionIsNotCheckedAgain() {
    radio(1026)->click();
    edit(1029)->setText(QStringLiteral("1"));
    loseFocus(1029);
    check(1079)->click();
    // 2 x 1 sec does not fit into the 1 sec set above, so the field is corrected to half of 1,
    // rounded down.
    edit(1080)->setText(QStringLiteral("1"));
    loseFocus(1080);
    // One message only: a typed 0 would be refused as an invalid fade duration, but a 0 that comes
    // from the correction raises no second warning.
    QCOMPARE(prompts_.messages.size(), 1);
    QCOMPARE(edit(1080)->text(), QStringLiteral("0"));  // 1 / 2, left until the next check
  }

  void aNumberFieldRefusesText() {
    radio(1026)->click();
    edit(1029)->setText(QStringLiteral("abc"));
    loseFocus(1029);
    QCOMPARE(prompts_.messages.size(), 1);
    // The message names the field.
    QCOMPARE(prompts_.messages.first().text,
             QStringLiteral("Seconds after a scene change: please enter a positive integer."));
    // Refused text does not reach the record, which keeps the default.
    QCOMPARE(options_.sceneSeconds, 8u);
    QVERIFY(!page_->deactivate());  // the page is not left with it
  }

  void dateAndTimeKeepOneOn() {
    QVERIFY(check(1020)->isChecked());
    QVERIFY(!check(1021)->isChecked());
    // The rule is that at least one of date and time is stamped, so switching off the last one
    // switches on the other. Each format list is enabled only while its own box is checked.
    check(1020)->click();  // clearing Date with Time off turns Time on
    QVERIFY(!check(1020)->isChecked());
    QVERIFY(check(1021)->isChecked());
    QCOMPARE(options_.stampDate, 0);
    QCOMPARE(options_.stampTime, 1);
    QVERIFY(!combo(1022)->isEnabled());
    QVERIFY(combo(1023)->isEnabled());
    check(1021)->click();  // and clearing Time then turns Date on
    QCOMPARE(options_.stampDate, 1);
    QCOMPARE(options_.stampTime, 0);
    QVERIFY(combo(1022)->isEnabled());
    QVERIFY(!combo(1023)->isEnabled());
  }

  void timeFormatWithoutZoneClearsIt() {
    // Time is off by default, and its format and zone lists are of use only once it is on.
    check(1021)->click();
    choose(1041, 1);
    QCOMPARE(options_.timeZone, 1);
    QVERIFY(combo(1041)->isEnabled());
    // Format 8 leaves no room for a zone. Choosing it must reset the stored zone as well as
    // disable the list, or the record would keep a zone the page no longer offers.
    choose(1023, 8);
    QCOMPARE(options_.timeFormat, 8);
    QCOMPARE(options_.timeZone, 0);
    QCOMPARE(combo(1041)->currentIndex(), 0);
    QVERIFY(!combo(1041)->isEnabled());
    // A format that takes a zone makes the list available again.
    choose(1023, 5);
    QVERIFY(combo(1041)->isEnabled());
  }

  void languageRefillsTheDateFormats_data() {
    // The language column holds stored numbers, not list rows. An empty firstRow means that the
    // text of the first sample is not compared.
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("firstRow");
    QTest::newRow("Numeric") << 0 << 11 << "2003-09-07";
    QTest::newRow("English") << 1 << 11 << "Sep-7-2003";
    QTest::newRow("Chinese") << 2 << 2 << "2003年9月7日";
    QTest::newRow("German") << 9 << 9 << "";
  }

  void languageRefillsTheDateFormats() {
    QFETCH(int, language);
    QFETCH(int, rows);
    QFETCH(QString, firstRow);
    // Moves the date format off 0 first, so that the reset to 0 caused by the language change can
    // be seen. The reset is needed because the number of formats differs: 11 for English but only
    // 2 for Chinese, where a kept row could lie past the end.
    choose(1022, 1);
    choose(1040, language);
    QCOMPARE(options_.language, language);
    QCOMPARE(options_.dateFormat, 0);
    QCOMPARE(combo(1022)->count(), rows);
    QCOMPARE(combo(1022)->currentIndex(), 0);
    if (!firstRow.isEmpty()) QCOMPARE(combo(1022)->itemText(0), firstRow);
    for (int row = 0; row < rows; ++row) QVERIFY(!combo(1022)->itemText(row).isEmpty());
  }

  void germanSamplesUseGermanNames() {
    choose(1040, 9);
    QCOMPARE(combo(1022)->itemText(1), QStringLiteral("7 September 2003"));
    QCOMPARE(combo(1022)->itemText(2), QStringLiteral("7 Sept. 2003"));  // the short month differs
  }

  void enableRules() {
    // Mode 0: no durations, no fade.
    for (int id : {1029, 1030, 1031, 1032, 1079, 1080}) QVERIFY(!edit_or(id)->isEnabled());
    // Mode 3 uses the on time and the period and leaves the scene duration disabled.
    radio(1028)->click();
    QVERIFY(edit(1031)->isEnabled());
    QVERIFY(edit(1032)->isEnabled());
    QVERIFY(!edit(1029)->isEnabled());
    QVERIFY(check(1079)->isEnabled());
    // The fade length needs two conditions: a mode other than 0 and a checked fade box.
    QVERIFY(!edit(1080)->isEnabled());
    check(1079)->click();
    QVERIFY(edit(1080)->isEnabled());
    // The fade box is still checked here, so this shows that mode 0 alone disables the length.
    radio(1025)->click();
    QVERIFY(!check(1079)->isEnabled());
    QVERIFY(!edit(1080)->isEnabled());
    for (int m = 0; m < 4; ++m) QCOMPARE(radio(1025 + m)->isChecked(), m == 0);
    // Custom position: each pair only when its text is stamped.
    for (int id : {1033, 1036, 1034, 1035}) QVERIFY(!edit(id)->isEnabled());
    // Row 4 is the custom position. Date is on by default and time is off, so only the date's
    // pair, 1033 and 1036, becomes usable until Time is checked.
    choose(1043, 4);
    QVERIFY(edit(1033)->isEnabled());
    QVERIFY(edit(1036)->isEnabled());
    QVERIFY(!edit(1034)->isEnabled());
    check(1021)->click();
    QVERIFY(edit(1034)->isEnabled());
    QVERIFY(edit(1035)->isEnabled());
    // Outline off: no outline level.
    check(1044)->click();
    QVERIFY(!slider(1042)->isEnabled());
    // A batch running: everything off at activation.
    options_.idle = 0;
    // The changed idle flag takes effect on the page when it is activated.
    page_->activate();
    // Direct children only, which leaves out the inner widgets that Qt controls build for
    // themselves. The font description, id1066, is exempt from the rule.
    for (QWidget* w : page_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QSlider*>(w) ||
          (qobject_cast<QLineEdit*>(w) && w->objectName() != QLatin1String("id1066"))) {
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
      }
    }
  }

  // A custom place off the picture is corrected where it is entered, with
  // a warning that names the rule; one on the picture passes.
  void customPlaceOffThePictureIsCorrected_data() {
    // A refused coordinate becomes 0. For y, 576 is already one too many: a picture 576 rows high
    // has rows 0 to 575.
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("warnings");
    QTest::newRow("date x 900") << 1033 << QStringLiteral("900") << QStringLiteral("0") << 1;
    QTest::newRow("date y 600") << 1036 << QStringLiteral("600") << QStringLiteral("0") << 1;
    QTest::newRow("time x 719") << 1034 << QStringLiteral("719") << QStringLiteral("719") << 0;
    QTest::newRow("time y 576") << 1035 << QStringLiteral("576") << QStringLiteral("0") << 1;
  }

  void customPlaceOffThePictureIsCorrected() {
    QFETCH(int, id);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(int, warnings);
    check(1021)->click();  // the time too, so both places are in use
    choose(1043, 4);
    edit(id)->setText(typed);
    loseFocus(id);
    QCOMPARE(prompts_.messages.size(), warnings);
    // The warning has to quote the number that was typed.
    if (warnings > 0) QVERIFY2(prompts_.messages.first().text.contains(typed), qPrintable(prompts_.messages.first().text));
    QCOMPARE(edit(id)->text(), kept);
    // Ordered by control number, not by date and time: 1033 is date x, 1034 time x, 1035 time y
    // and 1036 date y. For 1035 the index is 2, which picks timeY.
    const uint32_t stored[] = {options_.dateX, options_.timeX, options_.timeY, options_.dateY};
    QCOMPARE(QString::number(stored[id - 1033]), kept);
  }

  void controlsAreNamedForScreenReaders() {
    for (int id : {1025, 1026, 1027, 1028}) {
      QAccessibleInterface* radio = QAccessible::queryAccessibleInterface(page_->control(id));
      QVERIFY(radio != nullptr);
      QCOMPARE(radio->role(), QAccessible::RadioButton);
    }
    // Lists, sliders and text fields have no caption of their own as buttons do, so a screen
    // reader depends on a name being supplied for them.
    for (QWidget* w : page_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (qobject_cast<QComboBox*>(w) || qobject_cast<QSlider*>(w) || qobject_cast<QLineEdit*>(w)) {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(w);
        QVERIFY2(!control->text(QAccessible::Name).isEmpty(), qPrintable(w->objectName()));
      }
    }
  }

  void customPlaceFieldsTakeDigitsOnly() {
    // The place fields are disabled until the custom position is chosen, and a disabled field
    // takes no keys.
    choose(1043, 4);
    edit(1033)->setFocus();
    QTest::keyClicks(edit(1033), QStringLiteral("12a3"));
    // The field starts as 0 and typing appends to it: 1 and 2 are taken, a is dropped, 3 is taken.
    QCOMPARE(edit(1033)->text(), QStringLiteral("0123"));
    loseFocus(1033);
    QVERIFY(options_.optionsChanged);
  }

  // The real dialog opens on the font it is given, not on the first family
  // of its list; a face that is not installed opens on its stand-in.
  void fontDialogOpensOnTheCurrentFont_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<double>("points");
    QTest::addRow("installed, bold") << QStringLiteral("DejaVu Sans") << true << 22.0;
    QTest::addRow("installed, regular") << QStringLiteral("Liberation Serif") << false << 30.0;
    QTest::addRow("not installed") << QStringLiteral("Times New Roman") << true << 22.0;
  }

  void fontDialogOpensOnTheCurrentFont() {
    QFETCH(QString, family);
    QFETCH(bool, bold);
    QFETCH(double, points);
    QFont font(family);
    font.setBold(bold);
    font.setPointSizeF(points);
    const auto dialog = UserPrompts::makeFontDialog(nullptr, font);
    const QFont current = dialog->currentFont();
    // Which fonts exist depends on the machine. An installed family must come back unchanged; for
    // a missing one the expected name is the family Qt resolves the font to, so the test holds
    // either way.
    const QString expected = QFontDatabase::hasFamily(family) ? family : QFontInfo(font).family();
    QVERIFY(!expected.isEmpty());
    QCOMPARE(current.family(), expected);
    QCOMPARE(current.bold(), bold);
    QCOMPARE(current.pointSizeF(), points);
  }

  void fontDialog() {
    // The first round is a cancelled dialog: it must open on the stored font and leave the record
    // untouched.
    prompts_.fontAccepted = false;
    button(1067)->click();
    // family() returns the name that was asked for, so this does not need the font to be
    // installed.
    QCOMPARE(prompts_.fontDialogStart.family(), QStringLiteral("Times New Roman"));
    QCOMPARE(prompts_.fontDialogStart.weight(), QFont::Bold);
    QCOMPARE(prompts_.fontDialogStart.pointSizeF(), 22.0);
    QVERIFY(!options_.optionsChanged);
    prompts_.fontAccepted = true;
    prompts_.font = QFont(QStringLiteral("Liberation Serif"));
    prompts_.font.setPointSize(30);
    prompts_.font.setItalic(true);
    prompts_.font.setWeight(QFont::Normal);
    button(1067)->click();
    QVERIFY(options_.optionsChanged);
    // The record counts in tenths of a point: 30 pt is stored as 300.
    QCOMPARE(options_.fontPointSize, 300);
    QCOMPARE(QString::fromStdU16String(options_.font.faceName), QStringLiteral("Liberation Serif"));
    QCOMPARE(options_.font.italic, 1);
    // A normal weight is left out of the description, while italic is named.
    QCOMPARE(edit(1066)->text(), QStringLiteral("Liberation Serif Italic 30 pt"));
  }

  void trackbarsAndChecksMarkChanged() {
    // Steps the slider as a user would instead of setting a value. The step size is left open:
    // only a result below the default 220 that matches the record is required.
    slider(1024)->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCoreApplication::processEvents();
    QVERIFY(options_.optionsChanged);
    QCOMPARE(options_.brightness, slider(1024)->value());
    QVERIFY(options_.brightness < 220);
  }

  void whiteTextIsStoredInTheRecord() {
    QVERIFY(!check(1090)->isChecked());
    // Clicked twice to show that clearing the box is stored too, not only setting it.
    check(1090)->click();
    QVERIFY(options_.optionsChanged);
    QCOMPARE(options_.whiteText, 1);
    check(1090)->click();
    QCOMPARE(options_.whiteText, 0);
  }

  void neighbourPolicyIsStoredInTheRecord() {
    auto* neighbours = page_->findChild<QComboBox*>(QStringLiteral("id1091"));
    QVERIFY(neighbours);
    // The list must keep pace with the policy table: its row is the stored value, so row 2 is
    // policy 2.
    QCOMPARE(neighbours->count(), kNeighbourPolicyCount);
    QCOMPARE(neighbours->currentIndex(), 0);  // keep, the default
    neighbours->setCurrentIndex(2);
    // Qt sends activated only for a choice made by the user, not after setCurrentIndex, so the
    // test sends it by hand.
    Q_EMIT neighbours->activated(2);
    QVERIFY(options_.optionsChanged);
    QCOMPARE(options_.neighbourPolicy, 2);
    neighbours->setCurrentIndex(1);
    Q_EMIT neighbours->activated(1);
    QCOMPARE(options_.neighbourPolicy, 1);
  }

  void timeAdjustOkMarksChangedCancelDoesNot() {
    // Takes the place of the dialog's modal loop: it gets the dialog, fills in a field, ends it
    // and returns the result code. Here -5 hours are typed and then cancelled, so neither the
    // record nor the changed flag may move.
    prompts_.dialogRunner = [](QDialog* dialog) {
      dialog->findChild<QLineEdit*>(QStringLiteral("id1070"))->setText(QStringLiteral("-5"));
      dialog->reject();
      return int(QDialog::Rejected);
    };
    button(1068)->click();
    QCOMPARE(options_.adjustHours, 0);
    QVERIFY(!options_.optionsChanged);
    prompts_.dialogRunner = [](QDialog* dialog) {
      dialog->findChild<QLineEdit*>(QStringLiteral("id1070"))->setText(QStringLiteral("-5"));
      dialog->accept();
      // Passes on the dialog's own result, so an accept that the dialog did not carry out would
      // not be reported as OK.
      return dialog->result();
    };
    button(1068)->click();
    QCOMPARE(options_.adjustHours, -5);
    QVERIFY(options_.optionsChanged);
  }

  void anActiveTimeAdjustmentIsMarked() {
    QVERIFY(!button(1068)->font().bold());
    QCOMPARE(button(1068)->toolTip(), QStringLiteral("No time adjustment"));
    prompts_.dialogRunner = [](QDialog* dialog) {
      dialog->findChild<QLineEdit*>(QStringLiteral("id1070"))->setText(QStringLiteral("-5"));
      dialog->accept();
      return dialog->result();
    };
    button(1068)->click();
    QVERIFY(button(1068)->font().bold());
    QCOMPARE(button(1068)->toolTip(), QStringLiteral("Time adjustment active: -5 h"));
    // Setting the only non-zero part back to 0 has to take the bold mark away again.
    prompts_.dialogRunner = [](QDialog* dialog) {
      dialog->findChild<QLineEdit*>(QStringLiteral("id1070"))->setText(QStringLiteral("0"));
      dialog->accept();
      return dialog->result();
    };
    button(1068)->click();
    QVERIFY(!button(1068)->font().bold());
  }

  void adjustmentTextNamesEveryPartThatIsNotZero() {
    StampOptions v;
    // With no offset the text is empty; the button's "No time adjustment" tip is not part of this
    // function's result.
    QCOMPARE(COptionsPage::adjustmentText(v), QString());
    v.adjustDays = 1;
    v.adjustSeconds = -30;
    // Parts run from the largest unit to the smallest, zero hours and minutes are skipped, and
    // positive values carry a plus sign.
    QCOMPARE(COptionsPage::adjustmentText(v), QStringLiteral("Time adjustment active: +1 d -30 s"));
    v = StampOptions{};
    v.adjustMinutes = 59;
    QCOMPARE(COptionsPage::adjustmentText(v), QStringLiteral("Time adjustment active: +59 min"));
    v = StampOptions{};
    v.adjustYears = -60;
    v.adjustMonths = 1;
    QCOMPARE(COptionsPage::adjustmentText(v), QStringLiteral("Time adjustment active: -60 y +1 mo"));
  }

  void aYearOffsetAloneMarksTheTimeAdjustButton() {
    prompts_.dialogRunner = [](QDialog* dialog) {
      // Years have their own field, and a non-zero value there must count as an active adjustment
      // even when the other parts are 0.
      dialog->findChild<QLineEdit*>(QStringLiteral("id1082"))->setText(QStringLiteral("-60"));
      dialog->accept();
      return dialog->result();
    };
    button(1068)->click();
    QCOMPARE(options_.adjustYears, -60);
    QVERIFY(options_.optionsChanged);
    QVERIFY(button(1068)->font().bold());
    QCOMPARE(button(1068)->toolTip(), QStringLiteral("Time adjustment active: -60 y"));
  }

 private:
  // Returns the plain widget, so a loop can mix text fields with the check box 1079. The typed
  // helpers below return null when the control is of another kind.
  QWidget* edit_or(int id) const { return page_->control(id); }
  QLineEdit* edit(int id) const { return qobject_cast<QLineEdit*>(page_->control(id)); }
  QComboBox* combo(int id) const { return qobject_cast<QComboBox*>(page_->control(id)); }
  QCheckBox* check(int id) const { return qobject_cast<QCheckBox*>(page_->control(id)); }
  QRadioButton* radio(int id) const { return qobject_cast<QRadioButton*>(page_->control(id)); }
  QSlider* slider(int id) const { return qobject_cast<QSlider*>(page_->control(id)); }
  QPushButton* button(int id) const { return qobject_cast<QPushButton*>(page_->control(id)); }
  // A user's choice in a list: the selection and its notification.
  // Chooses the row of a stored value: the value itself, or the row whose
  // item carries it (the languages are listed by name).
  void choose(int id, int value) {
    // choose(1040, 9) looks for the item carrying 9, wherever it is sorted, while choose(1023, 8)
    // simply takes row 8. An unknown value gives -1 and fails the next check.
    const int row = combo(id)->itemData(0).isValid() ? combo(id)->findData(value) : value;
    QVERIFY(row >= 0);
    combo(id)->setCurrentIndex(row);
    Q_EMIT combo(id)->activated(row);
  }
  void loseFocus(int id) {
    // The page is not shown in these tests, so the event is sent directly to the control.
    // sendEvent returns only after it is handled, so corrections and messages can be read at once.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(page_->control(id), &out);
  }

  std::unique_ptr<QTemporaryDir> settingsDir_;
  StampOptions options_;
  ScriptedPrompts prompts_;
  // Declared last and therefore destroyed first, while the record and the prompts it works on
  // still exist.
  std::unique_ptr<COptionsPage> page_;
};

QTEST_MAIN(OptionsPageTest)
#include "options_page_test.moc"
