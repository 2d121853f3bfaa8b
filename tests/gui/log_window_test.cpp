// SPDX-License-Identifier: GPL-3.0-or-later
// The Log window: long lines wrap instead of scrolling sideways, Copy puts
// the selected lines (or all) on the clipboard, Save writes them to a file.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "app/log_window.h"
#include "scripted_prompts.h"

using namespace qav;
using namespace qav::app;

// Drives a real log window through its list, its two buttons and saveLines, with scripted answers
// standing in for the user's. Before each test the window is rebuilt with three lines, a short
// one, a very long one and a short one, so row numbers 0, 1 and 2 mean the same thing throughout.
// The window keeps working with the prompts object it was built on: a test sets saveName there
// first, acts, and then reads back the suggested name and the messages shown.
class LogWindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    prompts_ = ScriptedPrompts{};
    log_ = std::make_unique<LogWindow>(QApplication::font(), prompts_);
    log_->appendLine(QStringLiteral("Validating input file /v/a.avi ..."));
    log_->appendLine(kLong);
    log_->appendLine(QStringLiteral("Successfully generated /out/a.avi"));
  }
  void cleanup() { log_.reset(); }

  // A line longer than the window is shown whole, on several rows, and the
  // list never needs to scroll sideways.
  void longLinesWrapAtTheWindowsWidth() {
    // Row heights depend on the real viewport width, so the window has to be exposed and its
    // pending layout events handled before anything is measured.
    log_->show();
    QVERIFY(QTest::qWaitForWindowExposed(log_.get()));
    QListWidget* list = log_->list();
    QApplication::processEvents();
    // A maximum of 0 means the bar has no range to scroll; a hidden bar is accepted as well.
    QVERIFY(list->horizontalScrollBar()->maximum() == 0 || !list->horizontalScrollBar()->isVisible());
    const QRect longRow = list->visualItemRect(list->item(1));
    const QRect shortRow = list->visualItemRect(list->item(0));
    QVERIFY2(longRow.right() <= list->viewport()->width(), qPrintable(QString::number(longRow.width())));
    // Row 0 serves as the height of one text row, so twice that height proves at least one wrap.
    QVERIFY2(longRow.height() >= 2 * shortRow.height(), qPrintable(QString::number(longRow.height())));
    // Narrower still: more rows, still no sideways scrolling.
    log_->resize(log_->width() * 3 / 4, log_->height());
    QApplication::processEvents();
    // The new layout may come later than the resize, so this polls until it does. longRow is a
    // copy taken before the resize and still holds the old height.
    QTRY_VERIFY(list->visualItemRect(list->item(1)).height() > longRow.height());
    QVERIFY(list->visualItemRect(list->item(1)).right() <= list->viewport()->width());
  }

  void copyTakesTheSelectedLinesOrAll() {
    auto* copy = log_->findChild<QPushButton*>(QStringLiteral("logCopy"));
    QVERIFY(copy != nullptr);
    // In Qt button text an ampersand marks the keyboard shortcut letter.
    QVERIFY(copy->text().contains(QLatin1Char('&')));
    copy->click();
    // Nothing is selected yet, so all three lines are expected, the last one ending in a newline
    // too.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Validating input file /v/a.avi ...\n") + kLong +
                                                       QStringLiteral("\nSuccessfully generated /out/a.avi\n"));
    // Picked bottom first, and both must stay selected, which needs a list that allows more than
    // one selected row.
    log_->list()->item(2)->setSelected(true);
    log_->list()->item(0)->setSelected(true);
    copy->click();
    // In the log's order, whatever order they were picked in.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("Validating input file /v/a.avi ...\nSuccessfully generated /out/a.avi\n"));
  }

  void saveWritesEveryLine() {
    QTemporaryDir dir;
    prompts_.saveName = dir.filePath(QStringLiteral("run.txt"));
    log_->list()->item(0)->setSelected(true);  // Save takes all lines, selected or not
    log_->findChild<QPushButton*>(QStringLiteral("logSave"))->click();
    QVERIFY(prompts_.suggestedSaveName.endsWith(QStringLiteral(".txt")));
    QFile saved(prompts_.saveName);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), QStringLiteral("Validating input file /v/a.avi ...\n") + kLong +
                                                     QStringLiteral("\nSuccessfully generated /out/a.avi\n"));
    QVERIFY(prompts_.messages.isEmpty());
  }

  void saveCancelledWritesNothingAndAFailureIsSaid() {
    QTemporaryDir dir;
    // An empty name is how the scripted prompt reports a cancelled dialog. Cancel and failure both
    // return false; only the message tells them apart.
    prompts_.saveName.clear();
    QVERIFY(!log_->saveLines());
    QVERIFY(prompts_.messages.isEmpty());
    // The parent folder does not exist, so the file can not be opened for writing.
    prompts_.saveName = dir.filePath(QStringLiteral("no such folder/run.txt"));
    QVERIFY(!log_->saveLines());
    QCOMPARE(prompts_.messages.size(), 1);
    QVERIFY2(prompts_.messages.first().text.startsWith(QStringLiteral("The log cannot be saved to ") + prompts_.saveName),
             qPrintable(prompts_.messages.first().text));
    QCOMPARE(prompts_.messages.first().caption, QStringLiteral("Error"));
  }

 private:
  const QString kLong = QStringLiteral(
      "***Error: can not open file /video/Familie Urlaub 2005/Kassette 3 - Sommer am See mit Oma und Opa/"
      "Rohmaterial/band3-teil2.avi: No such file or directory, so nothing of it was stamped.");
  // Declared before log_ so that it outlives the window that uses it.
  ScriptedPrompts prompts_;
  std::unique_ptr<LogWindow> log_;
};

// Supplies main with an application object. The moc file is included below because the Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(LogWindowTest)
#include "log_window_test.moc"
