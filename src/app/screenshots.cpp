// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/about_box.h"
#include "app/files_page.h"
#include "app/log_window.h"
#include "app/options_page.h"
#include "app/preview_window.h"
#include "app/sheet.h"
#include "app/time_adjust_dialog.h"
#include "app/user_prompts.h"

namespace qav::app {

namespace {

// Answers for a run nobody watches: the inputs for Add, a scratch folder for
// Browse, No to questions and OK to notices.
class UnattendedPrompts : public UserPrompts {
 public:
  UnattendedPrompts(QStringList files, QString folder) : files_(std::move(files)), folder_(std::move(folder)) {}
  QMessageBox::StandardButton message(QWidget*, const QString& text, const QString& caption, QMessageBox::Icon,
                                      QMessageBox::StandardButtons buttons) override {
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    return (buttons & QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
  }
  QStringList openFiles(QWidget*, const QString&) override { return files_; }
  QString chooseFolder(QWidget*, const QString&) override { return folder_; }
  bool chooseFont(QWidget*, QFont&) override { return false; }
  int runDialog(QDialog*) override { return QDialog::Rejected; }
  void showHelpPopup(QWidget*, const QString&) override {}

 private:
  QStringList files_;
  QString folder_;
};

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
  UnattendedPrompts prompts(paths, scratch.path());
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
  files->showLog();
  ok &= save(files->logWindow(), dir.filePath(QStringLiteral("log.png")));
  // The Log window in front of the sheet, as the user sees it beside the list.
  sheet.tabs()->setCurrentIndex(0);
  sheet.move(20, 20);
  files->logWindow()->move(sheet.x() + sheet.width() / 2, sheet.y() + 60);
  ok &= saveScreen({&sheet, files->logWindow()}, dir.filePath(QStringLiteral("log-in-front.png")));
  files->logWindow()->hide();
  if (!inputs.isEmpty()) {
    files->fileList()->item(0)->setSelected(true);
    sheet.showPreview();
    PreviewWindow* preview = sheet.previewWindow();
    preview->frameSlider()->setValue(preview->frameSlider()->maximum() / 2);
    waitForPreview(preview);
    ok &= save(preview, dir.filePath(QStringLiteral("preview.png")));
    preview->hide();
  }
  AboutBox about(sheet.font(), &sheet);
  ok &= save(&about, dir.filePath(QStringLiteral("about.png")));
  about.hide();
  TimeAdjustDialog adjust(options, prompts, sheet.font(), &sheet);
  ok &= save(&adjust, dir.filePath(QStringLiteral("time-adjust.png")));
  adjust.hide();
  sheet.hide();
  return ok ? 0 : 1;
}

}  // namespace qav::app
