// SPDX-License-Identifier: GPL-3.0-or-later
// The Files page driven as a user would: the list buttons, the output folder,
// a batch on two ffmpeg-made samples, Stop, and the enable rules before,
// during and after a run.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>
#include <QtTest>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/files_page.h"
#include "app/log_window.h"
#include "app/options_page.h"
#include "app/sheet.h"
#include "scripted_prompts.h"
#include "support/unwritable_folder.h"

using namespace qav;
using namespace qav::app;

namespace {

QString sample(const char* name) { return QStringLiteral(QAV_TESTDATA "/") + QLatin1String(name); }

QStringList logLines(const LogWindow& log) {
  QStringList lines;
  for (int i = 0; i < log.lineCount(); ++i) lines << log.line(i);
  return lines;
}

const QString kSeparator(47, QLatin1Char('='));

}  // namespace

class FilesPageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    settingsDir_ = std::make_unique<QTemporaryDir>();
    qputenv("WINDIR", settingsDir_->path().toLocal8Bit());
    out_ = std::make_unique<QTemporaryDir>();
    options_ = StampOptions{};
    options_.idle = 1;
    prompts_ = ScriptedPrompts{};
    sheet_ = std::make_unique<ZORUDezoz>(options_, prompts_);
    page_ = sheet_->filesPage();
  }
  void cleanup() {
    if (page_->batchRunning()) page_->stopAndWaitForWorker();
    sheet_.reset();
  }

  void initialState() {
    QCOMPARE(progress()->minimum(), 0);
    QCOMPARE(progress()->maximum(), 1000);
    QCOMPARE(progress()->value(), 0);
    QCOMPARE(text(1016), QStringLiteral("0.0%"));
    QVERIFY(!page_->control(1018)->isEnabled());
    for (int id : {1009, 1010, 1011, 1012, 1013, 1014, 1017, 1019}) QVERIFY(page_->control(id)->isEnabled());
  }

  // What the settings loader could not read, or repaired, is in the log at
  // start, as the command line prints it, and the log shows with the sheet;
  // without a warning it stays hidden.
  void settingsWarningsAreShownInTheLogAtStart() {
    sheet_->show();
    QVERIFY(QTest::qWaitForWindowExposed(sheet_.get()));
    // The page decides on its log from a queued call after it shows: that
    // call has run once the posted events are handled.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(page_->logWindow()->lineCount(), 0);
    QVERIFY(!page_->logWindow()->isVisible());
    sheet_.reset();

    const QString settings = settingsDir_->filePath(QStringLiteral("revivi.cfg"));
    QVERIFY(::mkfifo(QFile::encodeName(settings).constData(), 0600) == 0);
    QVERIFY(QDir(settingsDir_->path()).mkdir(QStringLiteral("qav.conf")));
    options_ = StampOptions{};
    options_.idle = 1;
    sheet_ = std::make_unique<ZORUDezoz>(options_, prompts_);
    page_ = sheet_->filesPage();
    const QStringList lines = logLines(*page_->logWindow());
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("Warning: ") + settingsDir_->filePath(QStringLiteral("qav.conf")) +
                           QStringLiteral(": cannot be read (Is a directory); using the defaults"));
    QVERIFY2(lines[1].startsWith(QStringLiteral("Warning: ") + settings + QStringLiteral(": cannot be read (")),
             qPrintable(lines[1]));
    sheet_->show();
    QTRY_VERIFY_WITH_TIMEOUT(page_->logWindow()->isVisible(), 60000);
  }

  void addRemoveSelectAndClear() {
    prompts_.files = {QStringLiteral("/v/a.avi"), QStringLiteral("/v/b.AVI"), QStringLiteral("/v/c.avi")};
    click(1009);
    QCOMPARE(prompts_.lastFilter, QStringLiteral("DV Files (*.avi *.mov *.qt *.mp4 *.m4v *.mkv *.webm *.dv *.dif "
                                                   "*.AVI *.MOV *.QT *.MP4 *.M4V *.MKV *.WEBM *.DV *.DIF)"));
    prompts_.files = {QStringLiteral("/v/a.avi"), QStringLiteral("/v/d.avi")};
    click(1009);  // a file added twice is listed twice
    QCOMPARE(items(), (QStringList{"/v/a.avi", "/v/b.AVI", "/v/c.avi", "/v/a.avi", "/v/d.avi"}));
    prompts_.files.clear();
    click(1009);  // Cancel adds nothing
    QCOMPARE(list()->count(), 5);

    list()->item(0)->setSelected(true);
    list()->item(2)->setSelected(true);
    list()->item(4)->setSelected(true);
    click(1010);
    QCOMPARE(items(), (QStringList{"/v/b.AVI", "/v/a.avi"}));

    click(1012);
    QCOMPARE(list()->selectedItems().size(), 2);
    click(1013);
    QCOMPARE(list()->selectedItems().size(), 0);

    prompts_.answers = {QMessageBox::No};
    click(1011);
    QCOMPARE(prompts_.messages.size(), 1);
    QCOMPARE(prompts_.messages.first().text, QStringLiteral("Clear all files?"));
    QCOMPARE(prompts_.messages.first().caption, QStringLiteral("Warning"));
    QCOMPARE(list()->count(), 2);
    click(1011);  // Yes this time
    QCOMPARE(list()->count(), 0);
    click(1011);  // an empty list: no question
    QCOMPARE(prompts_.messages.size(), 2);
    QVERIFY(!options_.optionsChanged);  // list changes are no option changes
  }

  void clickingAnItemTogglesItsSelection() {
    prompts_.files = {QStringLiteral("/v/a.avi"), QStringLiteral("/v/b.avi")};
    click(1009);
    sheet_->show();
    QVERIFY(QTest::qWaitForWindowExposed(sheet_.get()));
    const QRect first = list()->visualItemRect(list()->item(0));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, first.center());
    const QRect second = list()->visualItemRect(list()->item(1));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(list()->selectedItems().size(), 2);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(list()->selectedItems().size(), 1);
  }

  void browseKeepsOneTrailingSlashAndMarksChanged() {
    prompts_.folder = out_->path() + QStringLiteral("//");
    click(1014);
    QCOMPARE(text(1008), out_->path() + QLatin1Char('/'));
    QCOMPARE(QString::fromStdString(options_.outputFolder), out_->path() + QLatin1Char('/'));
    QVERIFY(options_.optionsChanged);
    prompts_.folder = QStringLiteral("/");
    click(1014);
    QCOMPARE(text(1008), QStringLiteral("/"));
    prompts_.folder.clear();  // Cancel
    click(1014);
    QCOMPARE(text(1008), QStringLiteral("/"));
  }

  void aTypedFolderIsCheckedWhenTheFieldIsLeft_data() {
    QTest::addColumn<QString>("typed");     // OUT stands for the scratch output folder, LOCKED for a read-only one
    QTest::addColumn<QString>("kept");      // the folder kept afterwards; empty: none
    QTest::addColumn<int>("warnings");
    QTest::addColumn<bool>("hint");  // the field marks a folder that does not exist yet
    QTest::addRow("existing, no slash") << QStringLiteral("OUT") << QStringLiteral("OUT/") << 0 << false;
    QTest::addRow("existing, two slashes") << QStringLiteral("OUT//") << QStringLiteral("OUT/") << 0 << false;
    // A new folder's name: kept without a word, marked, created at Start.
    QTest::addRow("missing") << QStringLiteral("OUT/new/sub") << QStringLiteral("OUT/new/sub/") << 0 << true;
    QTest::addRow("a file, not a folder") << QStringLiteral("OUT/file") << QString() << 1 << false;
    // Refused where it is entered, with the system's reason, not file by file at Start.
    QTest::addRow("not writable") << QStringLiteral("LOCKED") << QString() << 1 << false;
  }

  void aTypedFolderIsCheckedWhenTheFieldIsLeft() {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(int, warnings);
    QFETCH(bool, hint);
    QFile(out_->filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
    std::unique_ptr<fixture::UnwritableFolder> locked;
    if (typed == QStringLiteral("LOCKED")) {
      locked = std::make_unique<fixture::UnwritableFolder>(out_->filePath(QStringLiteral("locked")).toStdString());
      if (!locked->unavailable().empty()) QSKIP(locked->unavailable().c_str());
      typed = QString::fromStdString(locked->path());
    }
    typed.replace(QStringLiteral("OUT"), out_->path());
    kept.replace(QStringLiteral("OUT"), out_->path());
    auto* field = qobject_cast<QLineEdit*>(page_->control(1008));
    QVERIFY(!field->isReadOnly());
    field->setText(typed);
    Q_EMIT field->editingFinished();
    QCOMPARE(prompts_.messages.size(), warnings);
    if (warnings > 0) {
      const QString& says = prompts_.messages.first().text;
      QVERIFY2(says.startsWith(QStringLiteral("The output folder ")) && says.contains(QStringLiteral(": ")),
               qPrintable(says));
    }
    QCOMPARE(QString::fromStdString(options_.outputFolder), kept);
    QCOMPARE(field->text(), kept);  // a refused folder gives way to the kept one
    QCOMPARE(options_.optionsChanged != 0, !kept.isEmpty());
    auto* mark = field->findChild<QAction*>(QStringLiteral("folderHint"));
    QVERIFY(mark != nullptr);
    QCOMPARE(mark->isVisible(), hint);
    if (hint) QVERIFY2(mark->toolTip().contains(QStringLiteral("Start offers to create it")), qPrintable(mark->toolTip()));
  }

  // Start with a folder that does not exist yet asks to create it: Yes
  // creates it (with its parents) and stamps, No starts nothing.
  void startOffersToCreateAMissingFolder_data() {
    QTest::addColumn<bool>("yes");
    QTest::addRow("yes") << true;
    QTest::addRow("no") << false;
  }

  void startOffersToCreateAMissingFolder() {
    QFETCH(bool, yes);
    listFilesForTheScratchFolder({sample("pal.avi")});
    const QString folder = out_->filePath(QStringLiteral("new/sub"));
    auto* field = qobject_cast<QLineEdit*>(page_->control(1008));
    field->setText(folder);
    Q_EMIT field->editingFinished();
    QVERIFY(prompts_.messages.isEmpty());
    prompts_.answers = {yes ? QMessageBox::Yes : QMessageBox::No};
    if (yes) {
      QVERIFY(startAndWait());
    } else {
      click(1017);
      QVERIFY(!page_->batchRunning());
    }
    QVERIFY(!prompts_.messages.isEmpty());
    QCOMPARE(prompts_.messages.first().text, QStringLiteral("The output folder %1/ does not exist. Create it?").arg(folder));
    QCOMPARE(prompts_.messages.first().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(QFileInfo(folder).isDir(), yes);
    QCOMPARE(QFile::exists(folder + QStringLiteral("/pal.avi")), yes);
    if (!yes) QCOMPARE(prompts_.messages.size(), 1);
  }

  void droppedFilesJoinTheList() {
    QFile(out_->filePath(QStringLiteral("a.avi"))).open(QIODevice::WriteOnly);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(out_->filePath(QStringLiteral("a.avi"))),
                  QUrl::fromLocalFile(out_->path()),  // a folder is no input
                  QUrl(QStringLiteral("https://example.org/b.avi"))});
    QWidget* viewport = list()->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(list()->count(), 1);
    QCOMPARE(list()->item(0)->text(), out_->filePath(QStringLiteral("a.avi")));
    // Nothing to add: the drag is refused.
    QMimeData none;
    none.setUrls({QUrl::fromLocalFile(out_->path())});
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &none, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &refused);
    QVERIFY(!refused.isAccepted());
  }

  void eachItemShowsItsResultAfterARun() {
    QTemporaryDir in;
    QFile::copy(sample("pal.avi"), in.filePath(QStringLiteral("good.avi")));
    QFile bad(in.filePath(QStringLiteral("bad.avi")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a DV file");
    bad.close();
    listFilesForTheScratchFolder({in.filePath(QStringLiteral("good.avi")), in.filePath(QStringLiteral("bad.avi")),
                                  in.filePath(QStringLiteral("gone.avi"))});
    QSignalSpy finished(page_, &CFilesPage::batchFinished);
    QVERIFY(startAndWait());
    QCOMPARE(CFilesPage::resultOf(list()->item(0)), QStringLiteral("stamped"));
    QCOMPARE(CFilesPage::resultOf(list()->item(1)), QStringLiteral("failed"));
    QCOMPARE(CFilesPage::resultOf(list()->item(2)), QStringLiteral("failed"));
    QVERIFY(list()->item(0)->toolTip().contains(out_->filePath(QStringLiteral("good.avi"))));
    QVERIFY2(list()->item(1)->toolTip().contains(QStringLiteral("Not stamped: File is too small")),
             qPrintable(list()->item(1)->toolTip()));
    // The log's markers stay in the log: a tooltip reads as a sentence.
    for (int i = 0; i < 3; ++i) {
      QVERIFY2(!list()->item(i)->toolTip().contains(QStringLiteral("***")), qPrintable(list()->item(i)->toolTip()));
      QVERIFY2(!list()->item(i)->toolTip().contains(QStringLiteral("ERROR: ")), qPrintable(list()->item(i)->toolTip()));
    }
    QVERIFY2(list()->item(2)->toolTip().contains(QStringLiteral("Can not open ") + in.filePath(QStringLiteral("gone.avi"))),
             qPrintable(list()->item(2)->toolTip()));
    for (int i = 0; i < 3; ++i) QVERIFY(!list()->item(i)->icon().isNull());
    // The next run starts without the marks of the last; it replaces the
    // first run's output, as the user answers.
    prompts_.messages.clear();
    prompts_.existingFilesAnswer = ExistingFilesChoice::ReplaceAll;
    connect(progress(), &QProgressBar::valueChanged, this, [this](int) {
      for (int i = 0; i < list()->count(); ++i) {
        if (!CFilesPage::resultOf(list()->item(i)).isEmpty()) marksDuringRun_ = true;
      }
    });
    click(1017);
    QVERIFY(finished.wait(120000));
    QVERIFY(!marksDuringRun_);
    QCOMPARE(CFilesPage::resultOf(list()->item(0)), QStringLiteral("stamped"));
    // The first run's output was there: asked once, naming it.
    QCOMPARE(prompts_.existingFilesAsked.size(), 1);
    QCOMPARE(prompts_.existingFilesAsked.first(), QStringList{out_->filePath(QStringLiteral("good.avi"))});
  }

  // A failure on one file goes into the log with its reason and into the
  // file's mark; the run goes on to the next file without asking anything,
  // and one summary ends it.
  void failedFilesAreLoggedAndTheRunGoesOnWithoutAModalDialog() {
    QTemporaryDir in;
    QFile bad(in.filePath(QStringLiteral("notes.avi")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a DV file");
    bad.close();
    // ntsc.avi cannot be written: a folder holds its output's name.
    QVERIFY(QDir(out_->path()).mkdir(QStringLiteral("ntsc.avi")));
    // held.avi neither: another program holds its output locked.
    QVERIFY(QFile::copy(sample("pal.avi"), in.filePath(QStringLiteral("held.avi"))));
    const int lock = ::open(QFile::encodeName(out_->filePath(QStringLiteral("held.avi"))).constData(),
                            O_CREAT | O_RDWR, 0644);
    QVERIFY(lock >= 0);
    QCOMPARE(::flock(lock, LOCK_EX), 0);
    listFilesForTheScratchFolder({sample("pal.avi"), in.filePath(QStringLiteral("notes.avi")), sample("ntsc.avi"),
                                  in.filePath(QStringLiteral("held.avi"))});
    prompts_.existingFilesAnswer = ExistingFilesChoice::ReplaceAll;  // asked first about what is at the names
    QVERIFY(startAndWait());
    ::close(lock);
    QCOMPARE(prompts_.existingFilesAsked.size(), 1);
    // The summary is the only message of the run.
    QCOMPARE(prompts_.messages.size(), 1);
    // It names the files that failed, with the warning icon.
    QCOMPARE(prompts_.messages.first().text,
             QStringLiteral("1 out of 4 files stamped successfully, view log for detail.\nFailed:\n  %1\n  %2\n  %3")
                 .arg(in.filePath(QStringLiteral("notes.avi")), sample("ntsc.avi"), in.filePath(QStringLiteral("held.avi"))));
    QCOMPARE(prompts_.messages.first().caption, QStringLiteral("Warning"));
    QCOMPARE(prompts_.messages.first().icon, QMessageBox::Warning);
    const QStringList lines = logLines(*page_->logWindow());
    QCOMPARE(lines.count(kSeparator), 4);
    const QStringList errors = lines.filter(QRegularExpression(QStringLiteral("^(\\*\\*\\*Error|ERROR)")));
    QCOMPARE(errors.size(), 3);
    QVERIFY2(errors.at(0).contains(QStringLiteral("too small")), qPrintable(errors.at(0)));
    QVERIFY2(errors.at(1).contains(out_->filePath(QStringLiteral("ntsc.avi"))), qPrintable(errors.at(1)));
    QVERIFY2(errors.at(2).contains(QStringLiteral("used by another application")), qPrintable(errors.at(2)));
    QCOMPARE(CFilesPage::resultOf(list()->item(3)), QStringLiteral("failed"));
    QCOMPARE(CFilesPage::resultOf(list()->item(0)), QStringLiteral("stamped"));
    QCOMPARE(CFilesPage::resultOf(list()->item(1)), QStringLiteral("failed"));
    QCOMPARE(CFilesPage::resultOf(list()->item(2)), QStringLiteral("failed"));
    QVERIFY(list()->item(2)->toolTip().contains(out_->filePath(QStringLiteral("ntsc.avi"))));
  }

  // A stamp that runs off the picture fails every file the same way: one
  // log line each, and still no message until the summary.
  void aStampOffThePictureFailsEachFileInTheLogOnly() {
    listFilesForTheScratchFolder({sample("pal.avi"), sample("ntsc.avi")});
    options_.position = StampPosition::Custom;
    options_.stampDate = 1;
    options_.dateX = 700;  // on the picture, but the text runs off its right edge
    options_.dateY = 300;
    QVERIFY(startAndWait());
    QCOMPARE(prompts_.messages.size(), 1);
    // Every file failed: an error, not information.
    QCOMPARE(prompts_.messages.first().text,
             QStringLiteral("0 out of 2 files stamped successfully, view log for detail.\nFailed:\n  %1\n  %2")
                 .arg(sample("pal.avi"), sample("ntsc.avi")));
    QCOMPARE(prompts_.messages.first().caption, QStringLiteral("Error"));
    QCOMPARE(prompts_.messages.first().icon, QMessageBox::Critical);
    QCOMPARE(logLines(*page_->logWindow()).filter(QStringLiteral("does not fit inside the picture")).size(), 2);
  }

  // Settings that do not depend on the file are checked once at Start,
  // before the first file: one message names each bad setting with its
  // reason, and nothing is stamped.
  void badSettingsAreToldOnceAtStart() {
    listFilesForTheScratchFolder({sample("pal.avi"), sample("ntsc.avi")});
    // Settings as a settings file from elsewhere may bring them.
    const fixture::UnwritableFolder locked(out_->filePath(QStringLiteral("locked")).toStdString());
    if (!locked.unavailable().empty()) QSKIP(locked.unavailable().c_str());
    options_.outputFolder = locked.path() + "/";  // no one may write there
    const QString folder = QString::fromStdString(options_.outputFolder);
    options_.position = StampPosition::Custom;
    options_.stampDate = 1;
    options_.dateX = 900;
    click(1017);
    QVERIFY(!page_->batchRunning());
    QCOMPARE(prompts_.messages.size(), 1);
    const ScriptedPrompts::Message& told = prompts_.messages.first();
    QCOMPARE(told.caption, QStringLiteral("Error"));
    QVERIFY2(told.text.contains(QStringLiteral("The output folder ") + folder + QStringLiteral(" cannot be written: Permission denied")),
             qPrintable(told.text));
    QVERIFY2(told.text.contains(QStringLiteral("900")), qPrintable(told.text));
    const QStringList lines = logLines(*page_->logWindow());
    QVERIFY(lines.filter(QStringLiteral("Validating input file")).isEmpty());
    QCOMPARE(lines.filter(QStringLiteral("The output folder ") + folder).size(), 1);
    QVERIFY(page_->control(1017)->isEnabled());
  }

  void aStoppedFileIsMarkedInterrupted() {
    prompts_.files = {sample("pal.avi"), sample("ntsc.avi")};
    click(1009);
    prompts_.folder = out_->path();
    click(1014);
    QSignalSpy finished(page_, &CFilesPage::batchFinished);
    connect(progress(), &QProgressBar::valueChanged, this, [this](int value) {
      if (value > 0 && page_->control(1018)->isEnabled()) click(1018);
    });
    click(1017);
    QVERIFY(finished.wait(120000));
    QCOMPARE(CFilesPage::resultOf(list()->item(0)), QStringLiteral("interrupted"));
    // The full path first, then what became of the file.
    QVERIFY(list()->item(0)->toolTip().startsWith(sample("pal.avi") + QStringLiteral("\nInterrupted")));
    // The frames done are kept beside the output, and both the item and the
    // stop's message name that file.
    const QString partial = out_->filePath(QStringLiteral("pal.partial.avi"));
    QVERIFY(QFile::exists(partial));
    QVERIFY(!QFile::exists(out_->filePath(QStringLiteral("pal.avi"))));
    QVERIFY2(list()->item(0)->toolTip().contains(partial), qPrintable(list()->item(0)->toolTip()));
    QVERIFY(!prompts_.messages.isEmpty());
    QCOMPARE(prompts_.messages.last().text, QStringLiteral("File stamp interrupted!\nPartial output kept: ") + partial);
    QCOMPARE(page_->partialOutput(), partial);
    QCOMPARE(CFilesPage::resultOf(list()->item(1)), QString());  // not reached
  }

  void timeLeftFollowsTheProgress() {
    prompts_.files = {sample("pal.avi")};
    click(1009);
    prompts_.folder = out_->path();
    click(1014);
    QSignalSpy finished(page_, &CFilesPage::batchFinished);
    QStringList shown;
    bool held = false;
    connect(progress(), &QProgressBar::valueChanged, this, [&](int) {
      const QString text = page_->timeLeftLabel()->text();
      if (!text.isEmpty()) shown << text;
      // The worker waits while the page takes its progress: held past the
      // file's first second at the first step, it brings an estimate at the
      // next one, which the step after reads, whatever the machine's speed.
      if (!held) {
        held = true;
        QTest::qWait(1100);
      }
    });
    click(1017);
    QVERIFY(finished.wait(120000));
    QVERIFY(!shown.isEmpty());
    static const QRegularExpression form(QStringLiteral("^\\d+:\\d\\d left$"));
    for (const QString& text : shown) QVERIFY2(form.match(text).hasMatch(), qPrintable(text));
    QVERIFY(page_->timeLeftLabel()->text().isEmpty());  // cleared at the end
  }

  void outputNameTemplateIsCheckedAndKept() {
    auto* name = qobject_cast<QLineEdit*>(page_->control(1079));
    QVERIFY(name != nullptr);
    QCOMPARE(name->text(), QStringLiteral("{name}"));
    name->setText(QStringLiteral("{title}.avi"));
    Q_EMIT name->editingFinished();
    QCOMPARE(prompts_.messages.size(), 1);
    QVERIFY(prompts_.messages.first().text.contains(QStringLiteral("unknown field {title}")));
    QCOMPARE(name->text(), QStringLiteral("{name}"));  // the kept template comes back
    QCOMPARE(QString::fromStdString(options_.nameTemplate), QStringLiteral("{name}"));
    QVERIFY(!options_.optionsChanged);
    name->setText(QStringLiteral("{date} {stem}.avi"));
    Q_EMIT name->editingFinished();
    QCOMPARE(prompts_.messages.size(), 1);
    QCOMPARE(QString::fromStdString(options_.nameTemplate), QStringLiteral("{date} {stem}.avi"));
    QVERIFY(options_.optionsChanged);
  }

  void stampingUnderANameTemplate() {
    prompts_.folder = out_->path();
    click(1014);
    prompts_.files = {sample("pal.avi")};
    click(1009);
    auto* name = qobject_cast<QLineEdit*>(page_->control(1079));
    name->setText(QStringLiteral("{date} {stem}.avi"));  // taken at Start without leaving the field
    QSignalSpy finished(page_, &CFilesPage::batchFinished);
    click(1017);
    QVERIFY(!name->isEnabled());
    QVERIFY(finished.wait(120000));
    QVERIFY(name->isEnabled());
    QVERIFY(QFile::exists(out_->path() + QStringLiteral("/2005-03-09 pal.avi")));
  }

  void tooLongAFolderIsRefused() {
    prompts_.folder = QStringLiteral("/") + QString(140, QLatin1Char('x'));
    click(1014);
    QCOMPARE(prompts_.messages.size(), 1);
    QCOMPARE(prompts_.messages.first().caption, QStringLiteral("Warning"));
    QVERIFY(options_.outputFolder.empty());
  }

  void fileTimeChecksSetTheOptions() {
    qobject_cast<QCheckBox*>(page_->control(1077))->click();
    QCOMPARE(options_.firstTimecodeAsCreation, 1);
    QCOMPARE(options_.lastTimecodeAsModification, 0);
    qobject_cast<QCheckBox*>(page_->control(1078))->click();
    QCOMPARE(options_.lastTimecodeAsModification, 1);
    QVERIFY(options_.optionsChanged);
  }

  // "Keep undo file": off by default, kept in the options, and a run with it
  // checked leaves NAME.qav-undo beside the output.
  void undoFileCheckBoxKeepsAnUndoFile() {
    auto* keep = qobject_cast<QCheckBox*>(page_->control(1095));
    QVERIFY(keep != nullptr);
    QVERIFY(!keep->isChecked());
    keep->click();
    QCOMPARE(options_.keepUndoFile, 1);
    QVERIFY(options_.optionsChanged);
    prompts_.folder = out_->path();
    click(1014);
    prompts_.files = {sample("pal.avi")};
    click(1009);
    QSignalSpy finished(page_, &CFilesPage::batchFinished);
    click(1017);
    QVERIFY(finished.wait(120000));
    QVERIFY(QFile::exists(out_->path() + QStringLiteral("/pal.avi")));
    QVERIFY(QFile::exists(out_->path() + QStringLiteral("/pal.avi.qav-undo")));
  }

  void startWithoutFilesOrFolder() {
    click(1017);  // empty list: nothing
    QVERIFY(prompts_.messages.isEmpty());
    QVERIFY(!page_->batchRunning());
    prompts_.files = {sample("pal.avi")};
    click(1009);
    click(1017);
    QCOMPARE(prompts_.messages.size(), 1);
    QCOMPARE(prompts_.messages.first().text, QStringLiteral("Please select a valid output folder."));
    QCOMPARE(prompts_.messages.first().caption, QStringLiteral("Error"));
    QCOMPARE(prompts_.messages.first().icon, QMessageBox::Critical);
    QVERIFY(!page_->batchRunning());
    QVERIFY(page_->control(1017)->isEnabled());
  }

  void batchOfTwoSamples() {
    prompts_.files = {sample("pal.avi"), sample("ntsc.avi")};
    click(1009);
    list()->item(1)->setSelected(true);
    prompts_.folder = out_->path();
    click(1014);
    QSignalSpy finished(page_, &CFilesPage::batchFinished);
    QList<int> positions;
    connect(progress(), &QProgressBar::valueChanged, this, [&](int value) { positions << value; });

    click(1017);
    // During the run: only Stop among the buttons, the list deselected, the
    // Options page disabled at its next activation, View Log usable.
    QVERIFY(page_->batchRunning());
    QCOMPARE(list()->selectedItems().size(), 0);
    for (int id : {1009, 1010, 1011, 1012, 1013, 1014, 1017}) QVERIFY(!page_->control(id)->isEnabled());
    QVERIFY(page_->control(1018)->isEnabled());
    QVERIFY(page_->control(1019)->isEnabled());
    QVERIFY(page_->control(1077)->isEnabled());
    QCOMPARE(options_.idle, 0);
    sheet_->tabs()->setCurrentIndex(1);
    for (int id : {1040, 1020, 1021, 1067, 1068, 1024, 1025, 1043, 1037, 1038}) {
      QVERIFY(!sheet_->optionsPage()->control(id)->isEnabled());
    }
    sheet_->tabs()->setCurrentIndex(0);

    QVERIFY(finished.wait(120000));
    QVERIFY(!page_->batchRunning());
    // After the run: the buttons back, Stop off, the options usable again.
    for (int id : {1009, 1010, 1011, 1012, 1013, 1014, 1017}) QVERIFY(page_->control(id)->isEnabled());
    QVERIFY(!page_->control(1018)->isEnabled());
    QCOMPARE(options_.idle, 1);
    QVERIFY(sheet_->optionsPage()->control(1040)->isEnabled());

    // The bar reached the end of each file, and is back at its start once
    // the run is over: the marks and the summary tell of the run.
    QCOMPARE(positions.count(1000), 2);
    QCOMPARE(progress()->value(), 0);
    QCOMPARE(text(1016), QStringLiteral("0.0%"));
    QCOMPARE(prompts_.messages.size(), 1);
    QCOMPARE(prompts_.messages.first().text, QStringLiteral("All files stamped successfully!"));
    QCOMPARE(prompts_.messages.first().caption, QStringLiteral("Information"));

    const QStringList lines = logLines(*page_->logWindow());
    QCOMPARE(lines.count(kSeparator), 2);
    QCOMPARE(lines.last(), kSeparator);
    QVERIFY(lines.contains(QStringLiteral("Validating input file %1 ...").arg(sample("pal.avi"))));
    QVERIFY(lines.contains(QStringLiteral("Successfully generated %1").arg(out_->filePath("pal.avi"))));
    QVERIFY(lines.contains(QStringLiteral("Successfully generated %1").arg(out_->filePath("ntsc.avi"))));
    QVERIFY(QFile::exists(out_->filePath("ntsc.avi")));

    // The Log window keeps its lines when hidden and shown again, and a
    // second batch adds to them.
    click(1019);
    QVERIFY(page_->logWindow()->isVisible());
    page_->logWindow()->findChild<QPushButton*>(QStringLiteral("id1"))->click();
    QVERIFY(!page_->logWindow()->isVisible());
    prompts_.existingFilesAnswer = ExistingFilesChoice::ReplaceAll;  // the first batch's outputs are there
    click(1017);
    QVERIFY(finished.wait(120000));
    QCOMPARE(logLines(*page_->logWindow()).count(kSeparator), 4);
    QCOMPARE(logLines(*page_->logWindow()).mid(0, lines.size()), lines);
  }

  void stopMidFile() {
    prompts_.files = {sample("pal.avi"), sample("ntsc.avi")};
    click(1009);
    prompts_.folder = out_->path();
    click(1014);
    QSignalSpy finished(page_, &CFilesPage::batchFinished);
    // Stop as soon as the first file is under way: the worker is inside its
    // progress call, which runs here, so the stop lands mid-file.
    connect(progress(), &QProgressBar::valueChanged, this, [this](int value) {
      if (value > 0 && page_->control(1018)->isEnabled()) click(1018);
    });
    click(1017);
    QVERIFY(finished.wait(120000));
    const QStringList lines = logLines(*page_->logWindow());
    QVERIFY(lines.contains(QStringLiteral("Time stamping interrupted")));
    QCOMPARE(lines.count(kSeparator), 1);
    QVERIFY(!lines.contains(QStringLiteral("Validating input file %1 ...").arg(sample("ntsc.avi"))));
    QCOMPARE(prompts_.messages.size(), 1);
    // Stopped after its first frames: the message names the partial file.
    QCOMPARE(prompts_.messages.first().text, QStringLiteral("File stamp interrupted!\nPartial output kept: ") +
                                                 out_->filePath(QStringLiteral("pal.partial.avi")));
    QCOMPARE(prompts_.messages.first().caption, QStringLiteral("Warning"));
    QVERIFY(page_->control(1017)->isEnabled());
    QVERIFY(!page_->control(1018)->isEnabled());
    QVERIFY(progress()->value() < 1000);
  }

  void exitDuringARunAsksThenStopsAndWaits() {
    prompts_.files = {sample("pal.avi"), sample("ntsc.avi")};
    click(1009);
    prompts_.folder = out_->path();
    click(1014);
    sheet_->show();
    click(1017);
    QVERIFY(page_->batchRunning());
    prompts_.answers = {QMessageBox::No};
    sheet_->reject();  // No: the window stays, the run goes on
    QVERIFY(sheet_->isVisible());
    QVERIFY(page_->batchRunning());
    // Yes to stop; the box naming a partial file (when frames were done) and
    // the save question get No.
    prompts_.answers = {QMessageBox::Yes, QMessageBox::No, QMessageBox::No};
    sheet_->reject();
    QVERIFY(!page_->batchRunning());
    QVERIFY(!sheet_->isVisible());
    const QString partial = page_->partialOutput();
    QCOMPARE(prompts_.messages.size(), partial.isEmpty() ? 3 : 4);
    QCOMPARE(prompts_.messages.at(1).caption, QStringLiteral("Warning"));
    if (!partial.isEmpty()) {
      QCOMPARE(prompts_.messages.at(2).text,
               QStringLiteral("Stamping was stopped. The frames stamped so far are kept in ") + partial);
    }
    QCOMPARE(prompts_.messages.last().text, QStringLiteral("Save changes before exiting?"));
    // The worker ended cleanly: its last file is followed by its separator.
    QCOMPARE(logLines(*page_->logWindow()).last(), kSeparator);
  }

  void createLogDecidesViewLog() {
    sheet_->tabs()->setCurrentIndex(1);
    qobject_cast<QCheckBox*>(sheet_->optionsPage()->control(1037))->click();
    sheet_->tabs()->setCurrentIndex(0);
    QVERIFY(!page_->control(1019)->isEnabled());
    sheet_->tabs()->setCurrentIndex(1);
    qobject_cast<QCheckBox*>(sheet_->optionsPage()->control(1037))->click();
    sheet_->tabs()->setCurrentIndex(0);
    QVERIFY(page_->control(1019)->isEnabled());
  }

#ifdef QAV_CLI_PATH
  void guiAndCommandLineWriteTheSameBytes() {
    prompts_.files = {sample("pal.avi")};
    click(1009);
    prompts_.folder = out_->path();
    click(1014);
    QSignalSpy finished(page_, &CFilesPage::batchFinished);
    click(1017);
    QVERIFY(finished.wait(120000));
    sheet_->reject();

    // The same settings file, the same input, another folder.
    QTemporaryDir cliOut;
    QProcess cli;
        cli.start(QStringLiteral(QAV_CLI_PATH), {QStringLiteral("-q"), QStringLiteral("-o"), cliOut.path(), sample("pal.avi")});
    QVERIFY(cli.waitForFinished(120000));
    QCOMPARE(cli.exitCode(), 0);
    QFile gui(out_->filePath("pal.avi"));
    QFile cliFile(cliOut.filePath("pal.avi"));
    QVERIFY(gui.open(QIODevice::ReadOnly));
    QVERIFY(cliFile.open(QIODevice::ReadOnly));
    QVERIFY(gui.size() > 0);
    QVERIFY(gui.readAll() == cliFile.readAll());
  }
#endif

 private:
  void click(int id) { qobject_cast<QPushButton*>(page_->control(id))->click(); }
  // Lists the files and the scratch output folder (no Start).
  void listFilesForTheScratchFolder(const QStringList& files) {
    prompts_.files = files;
    click(1009);
    prompts_.folder = out_->path();
    click(1014);
  }
  // Start, and the run's end; false when it did not end in time.
  bool startAndWait() {
    QSignalSpy finished(page_, &CFilesPage::batchFinished);
    click(1017);
    return finished.wait(120000);
  }
  QString text(int id) const { return qobject_cast<QLineEdit*>(page_->control(id))->text(); }
  QListWidget* list() const { return page_->fileList(); }
  QProgressBar* progress() const { return qobject_cast<QProgressBar*>(page_->control(1015)); }
  QStringList items() const {
    QStringList all;
    for (int i = 0; i < list()->count(); ++i) all << list()->item(i)->text();
    return all;
  }

  std::unique_ptr<QTemporaryDir> settingsDir_;
  std::unique_ptr<QTemporaryDir> out_;
  bool marksDuringRun_ = false;
  StampOptions options_;
  ScriptedPrompts prompts_;
  std::unique_ptr<ZORUDezoz> sheet_;
  CFilesPage* page_ = nullptr;
};

QTEST_MAIN(FilesPageTest)
#include "files_page_test.moc"
