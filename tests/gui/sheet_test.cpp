// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its caption, pages and buttons, the About box, help for
// pages and controls, and the exit question.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include "app/about_box.h"
#include "app/dialog_units.h"
#include "app/files_page.h"
#include "app/help.h"
#include "app/log_window.h"
#include "app/options_page.h"
#include "app/sheet.h"
#include "app/startup.h"
#include "app/time_adjust_dialog.h"
#include "scripted_prompts.h"

using namespace qav;
using namespace qav::app;

namespace {

// A click delivered as the window system delivers it, to the top-level
// window under the widget, so that modal blocking applies.
void clickThroughWindowSystem(QWidget* widget) {
  QVERIFY(widget != nullptr);
  QWidget* top = widget->window();
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                    widget->mapTo(top, widget->rect().center()));
}

}  // namespace

class SheetTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { settingsDir_ = startFresh(options_, prompts_); }

  void captionPagesAndButtons() {
    ZORUDezoz sheet(options_, prompts_);
    QCOMPARE(sheet.windowTitle(), QStringLiteral("QAV 3.86"));
    QCOMPARE(sheet.tabs()->count(), 2);
    QCOMPARE(sheet.tabs()->tabText(0), QStringLiteral("Files"));
    QCOMPARE(sheet.tabs()->tabText(1), QStringLiteral("Options"));
    QCOMPARE(sheet.tabs()->currentIndex(), 0);
    QStringList buttons;
    // Each with its Alt key marked.
    for (QPushButton* b : sheet.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
      QVERIFY(b->text().contains(QLatin1Char('&')));
      buttons << b->text().remove(QLatin1Char('&'));
    }
    buttons.sort();
    QCOMPARE(buttons, (QStringList{QStringLiteral("About"), QStringLiteral("Exit"), QStringLiteral("Help"),
                                   QStringLiteral("Preview")}));
    QVERIFY(!sheet.windowIcon().isNull());
    // Both pages were initialised before showing: the options record holds
    // the page's values (the defaults here).
    QCOMPARE(options_.language, 3);
    QCOMPARE(options_.brightness, 220);
    QCOMPARE(options_.idle, 1);
  }

  void titleIsExactlyTheCaption() {
    // Window systems add " — display name" to a title unless the two agree.
    nameApplication();
    ZORUDezoz sheet(options_, prompts_);
    QCOMPARE(QGuiApplication::applicationDisplayName(), sheet.windowTitle());
  }

  void aboutFromTabBarMenuAndBox() {
    ZORUDezoz sheet(options_, prompts_);
    std::unique_ptr<QMenu> menu(sheet.makeTabBarMenu());
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("&About QAV..."));
    QStringList shown;
    prompts_.dialogRunner = [&](QDialog* dialog) {
      for (int id : {1006, 1073, 1074, 1075}) {
        shown << dialog->findChild<QLineEdit*>(controlName(id))->text();
      }
      return QDialog::Accepted;
    };
    menu->actions().first()->trigger();
    QCOMPARE(prompts_.dialogsRun, 1);
    QCOMPARE(shown.value(0), QStringLiteral("QAV 3.86"));
    QCOMPARE(shown.value(1), QStringLiteral(QAV_BUILD_DATE));  // the day of this build
    sheet.findChild<QPushButton*>(QStringLiteral("aboutButton"))->click();
    QCOMPARE(prompts_.dialogsRun, 2);
  }

  void helpButtonOpensTheActivePagesTopic() {
    ZORUDezoz sheet(options_, prompts_);
    auto* help = sheet.findChild<QPushButton*>(QStringLiteral("helpButton"));
    help->click();
    QCOMPARE(sheet.helpWindow()->currentTopic(), QStringLiteral("files.htm"));
    sheet.tabs()->setCurrentIndex(1);
    help->click();
    QCOMPARE(sheet.helpWindow()->currentTopic(), QStringLiteral("options.htm"));
    auto* browser = sheet.helpWindow()->findChild<QTextBrowser*>(QStringLiteral("helpBrowser"));
    QVERIFY(browser->toPlainText().contains(QStringLiteral("The Options page")));
    sheet.helpWindow()->close();
  }

  // The help pages describe the program as it is: every button, check box,
  // radio button and frame of each page is named in its page's help, and so
  // are the inputs and ways of working beyond the page's controls.
  void helpPagesDescribeEveryControl_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("alsoSays");
    QTest::addRow("files") << 0
                           << QStringList{"raw DV", ".dv", "Output Name", "{date}", "dropped", "Preview",
                                          "16:9", "Delete", "F1", "remembers the size"};
    QTest::addRow("options") << 1 << QStringList{"White text", "Neighbours", "Custom", "corrected", "16:9"};
  }

  void helpPagesDescribeEveryControl() {
    QFETCH(int, page);
    QFETCH(QStringList, alsoSays);
    ZORUDezoz sheet(options_, prompts_);
    sheet.tabs()->setCurrentIndex(page);
    sheet.showPageHelp();
    const QString help =
        sheet.helpWindow()->findChild<QTextBrowser*>(QStringLiteral("helpBrowser"))->toPlainText().simplified();
    sheet.helpWindow()->close();
    QWidget* pageWidget = page == 0 ? static_cast<QWidget*>(sheet.filesPage()) : sheet.optionsPage();
    QStringList named = alsoSays;
    for (QAbstractButton* button : pageWidget->findChildren<QAbstractButton*>()) {
      if (button->window() == pageWidget->window()) named << button->text();  // not the Log window's
    }
    for (QGroupBox* frame : pageWidget->findChildren<QGroupBox*>()) named << frame->title();
    for (QString text : named) {
      text = text.remove(QLatin1Char('&')).simplified();
      if (text.isEmpty()) continue;
      QVERIFY2(help.contains(text, Qt::CaseInsensitive), qPrintable(text));
    }
  }

  void controlHelpTables_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("topic");
    const int files[][2] = {{1007, 20}, {1009, 21}, {1010, 22}, {1011, 23}, {1012, 24}, {1013, 25},
                            {1014, 26}, {1008, 27}, {1017, 28}, {1018, 29}, {1019, 30}, {1015, 31},
                            {1077, 34}, {1078, 35}, {1016, -1}, {1050, -1}, {1051, -1}, {1079, 38},
                            {1052, -1}, {1095, 41}};
    for (const auto& row : files) QTest::addRow("files %d", row[0]) << 0 << row[0] << row[1];
    const int options[][2] = {{1020, 1},  {1021, 2},  {1022, 3},  {1023, 4},  {1024, 5},  {1025, 6},
                              {1026, 7},  {1027, 8},  {1028, 9},  {1029, 7},  {1030, 8},  {1031, 9},
                              {1032, 9},  {1043, 10}, {1037, 11}, {1038, 12}, {1040, 13}, {1041, 14},
                              {1067, 15}, {1033, 16}, {1034, 16}, {1036, 17}, {1035, 17}, {1068, 18},
                              {1039, 19}, {1044, 32}, {1042, 33}, {1079, 36}, {1080, 37}, {1066, -1},
                              {1062, -1}, {1050, -1}, {1051, -1}, {1052, -1}, {1053, -1}, {1054, -1},
                              {1055, -1}, {1056, -1}, {1057, -1}, {1058, -1}, {1059, -1}, {1060, -1},
                              {1063, -1}, {1064, -1}, {1065, -1}, {1076, -1}, {1081, -1}, {1090, 39},
                              {1091, 40}, {1092, -1}};
    for (const auto& row : options) QTest::addRow("options %d", row[0]) << 1 << row[0] << row[1];
  }

  void controlHelpTables() {
    QFETCH(int, page);
    QFETCH(int, id);
    QFETCH(int, topic);
    ZORUDezoz sheet(options_, prompts_);
    QWidget* control = page == 0 ? sheet.filesPage()->control(id) : sheet.optionsPage()->control(id);
    QVERIFY2(control, qPrintable(QStringLiteral("no control %1").arg(id)));
    ControlHelp* help = page == 0 ? sheet.filesPage()->help() : sheet.optionsPage()->help();
    QCOMPARE(help->topicFor(control), topic);
    QCOMPARE(help->requestHelp(control), topic != kNoHelp);
    if (topic != kNoHelp) {
      QCOMPARE(prompts_.popups.size(), 1);
      QCOMPARE(prompts_.popups.first().second, helpPopupText(topic));
    } else {
      QVERIFY(prompts_.popups.isEmpty());
    }
  }

  void everyTopicHasItsPopupText() {
    for (int topic = 1; topic <= 41; ++topic) {
      QVERIFY2(!helpPopupText(topic).isEmpty(), qPrintable(QString::number(topic)));
    }
    QVERIFY(helpPopupText(28).startsWith(QStringLiteral("Start")));
  }

  void f1OnStartShowsTopic28AndNothingForThePercentField() {
    ZORUDezoz sheet(options_, prompts_);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    QWidget* start = sheet.filesPage()->control(1017);
    start->setFocus();
    QTest::keyClick(start, Qt::Key_F1);
    QCOMPARE(prompts_.popups.size(), 1);
    QCOMPARE(prompts_.popups.first().first, start);
    QCOMPARE(prompts_.popups.first().second, helpPopupText(28));
    // The percent field takes no focus; its help request, from a click in
    // the question-mark mode or a right click, shows nothing.
    QWidget* percent = sheet.filesPage()->control(1016);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
    QApplication::sendEvent(percent, &rightClick);
    QEvent whatsThis(QEvent::WhatsThis);
    QApplication::sendEvent(percent, &whatsThis);
    QCOMPARE(prompts_.popups.size(), 1);
    // A right click on Stop offers Stop's popup.
    QApplication::sendEvent(sheet.filesPage()->control(1018), &rightClick);
    QCOMPARE(prompts_.popups.size(), 2);
    QCOMPARE(prompts_.popups.last().second, helpPopupText(29));
    sheet.hide();
  }

  // The Log and Help windows take clicks and keys while the sheet is up, as
  // the program shows it. Events go through the window system's path, where
  // a modal sheet would block them.
  void logAndHelpWindowsWorkBesideTheSheet_data() {
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("byEscape");
    QTest::addRow("log, OK") << false << false;
    QTest::addRow("log, Escape") << false << true;
    QTest::addRow("help, OK") << true << false;
    QTest::addRow("help, Escape") << true << true;
  }

  void logAndHelpWindowsWorkBesideTheSheet() {
    QFETCH(bool, help);
    QFETCH(bool, byEscape);
    ZORUDezoz sheet(options_, prompts_);  // "Create log" is on by default
    QVERIFY(!sheet.isModal());
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QVERIFY(QApplication::modalWindow() == nullptr);
    QWidget* opener = help ? sheet.findChild<QPushButton*>(QStringLiteral("helpButton"))
                           : sheet.filesPage()->control(1019);
    QVERIFY(opener->isEnabled());
    clickThroughWindowSystem(opener);
    QWidget* window = help ? static_cast<QWidget*>(sheet.helpWindow()) : sheet.filesPage()->logWindow();
    QVERIFY(window != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 60000);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // In front of the sheet: a window of its own that belongs to the sheet.
    QVERIFY(window->isWindow());
    QCOMPARE(window->parentWidget()->window(), static_cast<QWidget*>(&sheet));
    if (byEscape) {
      QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    } else {
      clickThroughWindowSystem(window->findChild<QPushButton*>(help ? QStringLiteral("helpOk") : QStringLiteral("id1")));
    }
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(sheet.isVisible());
    sheet.hide();
  }

  void exitWithoutChangesAsksNothingAndWritesNothing() {
    ZORUDezoz sheet(options_, prompts_);
    sheet.show();
    sheet.findChild<QPushButton*>(QStringLiteral("exitButton"))->click();
    QVERIFY(!sheet.isVisible());
    QVERIFY(prompts_.messages.isEmpty());
    QVERIFY(!QFile::exists(settingsDir_->filePath(QStringLiteral("revivi.cfg"))));
  }

  void exitAfterAChangeAsksAndSavesOnYes() {
    ZORUDezoz sheet(options_, prompts_);
    sheet.show();
    QTemporaryDir out;
    prompts_.folder = out.path();
    qobject_cast<QPushButton*>(sheet.filesPage()->control(1014))->click();
    sheet.close();  // the close box behaves as Exit
    QVERIFY(!sheet.isVisible());
    QCOMPARE(prompts_.messages.size(), 1);
    QCOMPARE(prompts_.messages.first().text, QStringLiteral("Save changes before exiting?"));
    QCOMPARE(prompts_.messages.first().caption, QStringLiteral("Warning"));
    QCOMPARE(prompts_.messages.first().buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QFile saved(settingsDir_->filePath(QStringLiteral("revivi.cfg")));
    QVERIFY(saved.exists());
    QCOMPARE(saved.size(), 492);
  }

  void exitAfterAChangeWritesNothingOnNo() {
    ZORUDezoz sheet(options_, prompts_);
    sheet.show();
    auto* createLog = qobject_cast<QAbstractButton*>(sheet.optionsPage()->control(1037));
    sheet.tabs()->setCurrentIndex(1);
    createLog->click();
    prompts_.answers = {QMessageBox::No};
    sheet.reject();
    QCOMPARE(prompts_.messages.size(), 1);
    QCOMPARE(prompts_.messages.first().text, QStringLiteral("Save changes before exiting?"));
    QVERIFY(!QFile::exists(settingsDir_->filePath(QStringLiteral("revivi.cfg"))));
  }

  // Time Adjust shows the first recording of the file the preview would
  // show: the selected one, else the first listed.
  void timeAdjustShowsTheFirstRecordingOfTheListedFile() {
    ZORUDezoz sheet(options_, prompts_);
    prompts_.files = {QStringLiteral(QAV_TESTDATA "/ntsc.avi"), QStringLiteral(QAV_TESTDATA "/pal.avi")};
    sheet.filesPage()->addFiles();
    sheet.filesPage()->fileList()->item(1)->setSelected(true);
    sheet.filesPage()->fileList()->setCurrentRow(1, QItemSelectionModel::Select);
    QString shown;
    prompts_.dialogRunner = [&](QDialog* dialog) {
      shown = qobject_cast<TimeAdjustDialog*>(dialog)->exampleText();
      return QDialog::Rejected;
    };
    sheet.tabs()->setCurrentIndex(1);
    qobject_cast<QPushButton*>(sheet.optionsPage()->control(1068))->click();
    QVERIFY2(shown.startsWith(QStringLiteral("pal.avi: 2005-03-09 21:50:38 ")), qPrintable(shown));
  }

  // Escape closes dialogs, never the main window: on either page, with or
  // without a change, the sheet stays, nothing is asked and the list stays.
  void escapeInTheMainWindowKeepsItOpen_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("changed");
    QTest::addRow("files") << 0 << false;
    QTest::addRow("options") << 1 << false;
    QTest::addRow("options, changed") << 1 << true;
  }

  void escapeInTheMainWindowKeepsItOpen() {
    QFETCH(int, page);
    QFETCH(bool, changed);
    ZORUDezoz sheet(options_, prompts_);
    prompts_.files = {QStringLiteral("/v/a.avi")};
    sheet.filesPage()->addFiles();
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    sheet.tabs()->setCurrentIndex(page);
    if (changed) qobject_cast<QAbstractButton*>(sheet.optionsPage()->control(1037))->click();
    QWidget* focus = page == 0 ? static_cast<QWidget*>(sheet.filesPage()->fileList()) : sheet.optionsPage()->control(1037);
    focus->setFocus();
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Escape);
    QTest::keyClick(focus, Qt::Key_Escape);
    QApplication::processEvents();
    QVERIFY(sheet.isVisible());
    QVERIFY(prompts_.messages.isEmpty());
    QCOMPARE(sheet.filesPage()->fileList()->count(), 1);
    sheet.hide();
  }

  // Cancel keeps the program running, saves nothing and asks again at the
  // next Exit.
  void exitAfterAChangeStaysOnCancel() {
    ZORUDezoz sheet(options_, prompts_);
    sheet.show();
    sheet.tabs()->setCurrentIndex(1);
    qobject_cast<QAbstractButton*>(sheet.optionsPage()->control(1037))->click();
    prompts_.answers = {QMessageBox::Cancel};
    sheet.close();
    QCOMPARE(prompts_.messages.size(), 1);
    QVERIFY(sheet.isVisible());
    QVERIFY(!QFile::exists(settingsDir_->filePath(QStringLiteral("revivi.cfg"))));
    sheet.reject();  // Yes this time
    QCOMPARE(prompts_.messages.size(), 2);
    QVERIFY(!sheet.isVisible());
    QVERIFY(QFile::exists(settingsDir_->filePath(QStringLiteral("revivi.cfg"))));
  }

  void exitWithSaveOnExitClearedAsksNothing() {
    ZORUDezoz sheet(options_, prompts_);
    sheet.show();
    sheet.tabs()->setCurrentIndex(1);
    qobject_cast<QAbstractButton*>(sheet.optionsPage()->control(1038))->click();
    QVERIFY(options_.optionsChanged);
    sheet.reject();
    QVERIFY(prompts_.messages.isEmpty());
    QVERIFY(!QFile::exists(settingsDir_->filePath(QStringLiteral("revivi.cfg"))));
  }

  void savedSettingsComeBackAtTheNextStart() {
    QTemporaryDir out;
    {
      ZORUDezoz sheet(options_, prompts_);
      prompts_.folder = out.path();
      qobject_cast<QPushButton*>(sheet.filesPage()->control(1014))->click();
      sheet.reject();
    }
    StampOptions next;
    next.idle = 1;
    ZORUDezoz again(next, prompts_);
    QCOMPARE(qobject_cast<QLineEdit*>(again.filesPage()->control(1008))->text(), out.path() + QLatin1Char('/'));
  }

  // "Open with QAV" runs `qav %F`: the chosen files are listed at start; a
  // name typed relative to the shell's folder is read against it.
  void filesNamedOnTheCommandLineAreListed() {
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("Kassette 1 - Sommer.avi"));
    for (const QString& path : {first, dir.filePath(QStringLiteral("band2.dv"))}) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString second = QDir::current().absoluteFilePath(QStringLiteral("band2.dv"));
    const StartupArguments arguments = readStartupArguments({QStringLiteral("qav"), first, QStringLiteral("band2.dv")});
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(arguments.files, QStringList({first, second}));
    QVERIFY(!arguments.screenshots);

    ZORUDezoz sheet(options_, prompts_);
    QVERIFY(sheet.filesPage()->addPaths(arguments.files));
    QListWidget* list = sheet.filesPage()->fileList();
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->toolTip(), first);
    QCOMPARE(list->item(1)->toolTip(), second);
  }

  void controlsKeepTheTemplateArrangement() {
    ZORUDezoz sheet(options_, prompts_);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    const DialogUnits& units = sheet.pageUnits();
    CFilesPage* files = sheet.filesPage();
    // The window starts at the template's size, give or take the few
    // pixels its frame and buttons ask.
    const QSize extra = files->size() - units.size(226, 260);
    QVERIFY2(extra.width() >= 0 && extra.width() <= 8 && extra.height() >= 0 && extra.height() <= 8,
             qPrintable(QStringLiteral("%1x%2").arg(extra.width()).arg(extra.height())));
    // The places of a few controls, converted from dialog units; what room
    // there is beyond the template goes to the list, and moves what is
    // right of or below it.
    QCOMPARE(files->control(1017)->geometry(), units.rect(30, 240, 44, 14).translated(extra.width() / 2, extra.height()));
    // The list leaves room below it for the output name, as wide as the folder.
    QCOMPARE(files->control(1007)->geometry(), units.rect(6, 18, 160, 112).adjusted(0, 0, extra.width(), extra.height()));
    QCOMPARE(files->control(1079)->geometry(),
             units.rect(58, 134, 108, 14).translated(0, extra.height()).adjusted(0, 0, extra.width(), 0));
    // On the Options page the room goes to the sliders, lists and frames.
    sheet.tabs()->setCurrentIndex(1);
    QApplication::processEvents();
    const int wider = sheet.optionsPage()->width() - units.size(226, 260).width();
    QCOMPARE(sheet.optionsPage()->control(1024)->geometry(), units.rect(66, 97, 127, 12).adjusted(0, 0, wider, 0));
    // Nothing sticks out of its page.
    for (QWidget* page : {static_cast<QWidget*>(files), static_cast<QWidget*>(sheet.optionsPage())}) {
      for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow()) continue;  // the Log window belongs to the page but is a window of its own
        QVERIFY2(page->rect().contains(child->geometry()), qPrintable(child->objectName()));
      }
    }
  }

 private:
  std::unique_ptr<QTemporaryDir> settingsDir_;
  StampOptions options_;
  ScriptedPrompts prompts_;
};

QTEST_MAIN(SheetTest)
#include "sheet_test.moc"
