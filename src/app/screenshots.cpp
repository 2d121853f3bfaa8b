// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/about_box.h"
#include "app/files_page.h"
#include "app/help.h"
#include "app/log_window.h"
#include "app/options_page.h"
#include "app/preview_window.h"
#include "app/sheet.h"
#include "app/time_adjust_dialog.h"
#include "app/user_prompts.h"

namespace qav::app {

namespace {

void settle() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QEventLoop wait;
    QTimer::singleShot(40, &wait, &QEventLoop::quit);
    wait.exec();
  }
}

bool report(bool ok, const QString& path) {
  std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

bool save(QWidget* window, const QString& path) {
  window->show();
  window->raise();
  settle();
  return report(window->grab().save(path), path);
}

// The screen as the X server shows it around the given windows, so that
// their stacking shows: which window is in front of which.
bool saveScreen(const QList<QWidget*>& windows, const QString& path) {
  QRect area;
  for (QWidget* window : windows) {
    window->show();
    window->raise();
    settle();
    area |= window->frameGeometry();
  }
  settle();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return report(false, path);
  const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  return report(!shot.isNull() && shot.save(path), path);
}

// Waits, with the events running, until the preview shows its picture.
void waitForPreview(PreviewWindow* preview) {
  for (int i = 0; i < 600 && (preview->shownSerial() == 0 || preview->renderer()->busy()); ++i) {
    QEventLoop wait;
    QTimer::singleShot(50, &wait, &QEventLoop::quit);
    wait.exec();
  }
}

// Answers for a run nobody watches: the inputs for Add, a scratch folder for
// Browse, No to questions (Yes when told to) and OK to notices, Replace all
// for the run's own earlier outputs. The message boxes named in captureAs()
// are shown and saved as pictures, in the order they come.
class UnattendedPrompts : public UserPrompts {
 public:
  UnattendedPrompts(QStringList files, QString folder) : files_(std::move(files)), folder_(std::move(folder)) {}
  QMessageBox::StandardButton message(QWidget* owner, const QString& text, const QString& caption,
                                      QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) override {
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    if (!captures_.isEmpty() && text.startsWith(captures_.first().textStart)) {
      // In front of the window it belongs to, as the user sees it.
      QMessageBox box(icon, caption, text, buttons, owner);
      QList<QWidget*> windows{&box};
      if (owner != nullptr) windows.prepend(owner->window());
      captured_ &= saveScreen(windows, captures_.takeFirst().path);
    }
    if ((buttons & QMessageBox::Yes) && answerYes_) {
      answerYes_ = false;
      return QMessageBox::Yes;
    }
    return (buttons & QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
  }
  ExistingFilesChoice askAboutExistingFiles(QWidget*, const QStringList&) override {
    return ExistingFilesChoice::ReplaceAll;
  }
  QStringList openFiles(QWidget*, const QString&) override { return files_; }
  QString chooseFolder(QWidget*, const QString&) override { return folder_; }
  QString saveFileName(QWidget*, const QString&, const QString&) override { return QString(); }
  bool chooseFont(QWidget*, QFont&) override { return false; }
  int runDialog(QDialog*) override { return QDialog::Rejected; }
  void showHelpPopup(QWidget*, const QString&) override {}

  // A picture of the next box whose text starts so.
  struct Capture {
    QString path;
    QString textStart;
  };
  void captureAs(const QList<Capture>& captures) { captures_ = captures; }
  // The next Yes/No question is answered Yes.
  void answerYesOnce() { answerYes_ = true; }
  // Every picture asked for was written (else it is said which not).
  bool captured() const {
    for (const Capture& c : captures_) report(false, c.path);
    return captured_ && captures_.isEmpty();
  }

 private:
  QStringList files_;
  QString folder_;
  QList<Capture> captures_;
  bool captured_ = true;
  bool answerYes_ = false;
};

// The Files page's run from Start until the worker ends; `progressed` is
// called on each step of the progress bar.
void runBatch(CFilesPage* files, const std::function<void(int)>& progressed) {
  QProgressBar* progress = files->findChild<QProgressBar*>();
  const QMetaObject::Connection watch = QObject::connect(progress, &QProgressBar::valueChanged, files, progressed);
  QEventLoop run;
  QObject::connect(files, &CFilesPage::batchFinished, &run, &QEventLoop::quit);
  files->start();
  if (files->batchRunning()) run.exec();
  QObject::disconnect(watch);
}

// A rerun stopped when a tenth of its first file is done, and the box that
// names the partial file; then one closed during its run ("Stop stamping
// and exit?" -> Yes) and the box that names the partial file then. Closing
// ends the sheet, so these come last.
bool saveStopDialogs(ZORUDezoz& sheet, UnattendedPrompts& prompts, const QDir& dir) {
  CFilesPage* files = sheet.filesPage();
  sheet.tabs()->setCurrentIndex(0);
  sheet.show();
  prompts.captureAs({{dir.filePath(QStringLiteral("stopped.png")), QStringLiteral("File stamp interrupted!\nPartial")}});
  runBatch(files, [files](int perMille) {
    if (perMille >= 100) files->requestStop();
  });
  bool ok = prompts.captured();

  prompts.answerYesOnce();
  prompts.captureAs({{dir.filePath(QStringLiteral("exit-question.png")), QStringLiteral("Files are being stamped.")},
                     {dir.filePath(QStringLiteral("exit-stopped.png")), QStringLiteral("Stamping was stopped.")}});
  bool asked = false;
  QEventLoop closed;
  QObject::connect(&sheet, &QDialog::finished, &closed, &QEventLoop::quit);
  runBatch(files, [&](int perMille) {
    if (perMille < 100) return;
    // Posted rather than timed: the worker's own calls, queued one after
    // another, would hold a timer back until the file is done.
    if (!asked) QMetaObject::invokeMethod(&sheet, [&sheet] { sheet.reject(); }, Qt::QueuedConnection);
    asked = true;
    // A two-second sample is stamped in a blink: each step waits a little
    // (the worker waits for it) so that the stop lands inside the file.
    QThread::msleep(100);
  });
  if (sheet.isVisible()) closed.exec();
  return ok && prompts.captured();
}

}  // namespace

int takeScreenshots(StampOptions& options, const QString& folder, const QStringList& inputs) {
  QDir().mkpath(folder);
  const QDir dir(folder);
  QTemporaryDir scratch;
  QStringList paths;
  for (const QString& input : inputs) paths << QFileInfo(input).absoluteFilePath();
  // One file that is no DV AVI, so that the list shows a failure mark too.
  if (!paths.isEmpty()) {
    const QString notDv = scratch.filePath(QStringLiteral("notes.avi"));
    QFile file(notDv);
    if (file.open(QIODevice::WriteOnly)) file.write("not a DV file\n");
    paths << notDv;
  }
  // The outputs go to a folder of their own, so that the file that is no DV
  // file fails on its own account rather than as its own output.
  const QString outputFolder = scratch.filePath(QStringLiteral("stamped"));
  QDir().mkpath(outputFolder);
  UnattendedPrompts prompts(paths, outputFolder);
  ZORUDezoz sheet(options, prompts);
  bool ok = true;

  CFilesPage* files = sheet.filesPage();
  if (!inputs.isEmpty()) {
    files->addFiles();
    files->chooseOutputFolder();
    QEventLoop run;
    QObject::connect(files, &CFilesPage::batchFinished, &run, &QEventLoop::quit);
    files->start();
    if (files->batchRunning()) run.exec();
  }
  sheet.tabs()->setCurrentIndex(0);
  ok &= save(&sheet, dir.filePath(QStringLiteral("files.png")));
  sheet.tabs()->setCurrentIndex(1);
  ok &= save(&sheet, dir.filePath(QStringLiteral("options.png")));
  // The same window made larger: the list, the fields and the bar take the room.
  const QSize usual = sheet.size();
  sheet.tabs()->setCurrentIndex(0);
  sheet.resize(usual.width() * 3 / 2, usual.height() * 5 / 4);
  ok &= save(&sheet, dir.filePath(QStringLiteral("files-larger.png")));
  sheet.resize(usual);
  // The Log window where it opens: beside the sheet, clear of Stop.
  sheet.move(20, 20);
  settle();
  files->showLog();
  ok &= save(files->logWindow(), dir.filePath(QStringLiteral("log.png")));
  ok &= saveScreen({&sheet, files->logWindow()}, dir.filePath(QStringLiteral("log-beside.png")));
  files->logWindow()->hide();
  sheet.showPageHelp();
  ok &= save(sheet.helpWindow(), dir.filePath(QStringLiteral("help.png")));
  sheet.helpWindow()->hide();
  if (!inputs.isEmpty()) {
    files->fileList()->item(0)->setSelected(true);
    sheet.showPreview();
    PreviewWindow* preview = sheet.previewWindow();
    preview->frameSlider()->setValue(preview->frameSlider()->maximum() / 2);
    waitForPreview(preview);
    ok &= save(preview, dir.filePath(QStringLiteral("preview.png")));
    // Beside the Options page whose changes it follows.
    sheet.tabs()->setCurrentIndex(1);
    ok &= saveScreen({&sheet, preview}, dir.filePath(QStringLiteral("preview-beside.png")));
    preview->hide();
  }
  AboutBox about(sheet.font(), &sheet);
  ok &= save(&about, dir.filePath(QStringLiteral("about.png")));
  about.hide();
  TimeAdjustDialog adjust(options, prompts, sheet.font(), &sheet);
  // A day and two hours on: the line under the fields shows the first
  // recording before and after.
  if (!paths.isEmpty()) adjust.showFirstRecordingOf(paths.first());
  adjust.spinBox(0)->setValue(1);
  adjust.spinBox(1)->setValue(2);
  ok &= save(&adjust, dir.filePath(QStringLiteral("time-adjust.png")));
  adjust.hide();
  if (!inputs.isEmpty()) ok &= saveStopDialogs(sheet, prompts, dir);
  sheet.hide();
  return ok ? 0 : 1;
}

}  // namespace qav::app
