// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Files page: the input list, the output folder, the two file-time
// options, Start, Stop, the progress and the Log window. A batch runs on one
// worker thread that reaches the page only through the window operations,
// each carried out on the GUI thread before the worker goes on.

#include <QWidget>
#include <QElapsedTimer>
#include <QStringList>
#include <atomic>
#include <memory>
#include <thread>

#include "job/batch.h"
#include "job/batch_params.h"
#include "job/window_ops.h"
#include "settings/stamp_options.h"

class QAction;
class QCheckBox;
class QMimeData;
class QLabel;
class QListWidgetItem;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace qav::app {

class ControlHelp;
class GuiThreadCalls;
class LogWindow;
class UserPrompts;

class CFilesPage : public QWidget {
  Q_OBJECT
 public:
  CFilesPage(StampOptions& options, UserPrompts& prompts, const QFont& font, QWidget* parent = nullptr);
  ~CFilesPage() override;

  // Button handlers.
  void addFiles();
  void removeSelected();
  void clearList();
  void selectAll();
  void unselectAll();
  void chooseOutputFolder();
  // The output folder field was left (or Return pressed): the typed folder,
  // checked as a chosen one; a refused folder is reported and the field
  // shows the kept one again. A folder that does not exist yet is kept,
  // marked in the field; Start offers to create it.
  void outputFolderTyped();
  // Appends files (Add, drops, the command line); false while a batch runs.
  bool addPaths(const QStringList& paths);
  // A drag or drop of files, on the list or anywhere on the main window:
  // the files are added. False for any other event.
  bool handleFileDrop(QEvent* event);
  static QStringList droppedFiles(const QMimeData* data);
  void start();
  void requestStop();
  void showLog();
  void fileTimeOptionChanged();
  // The output name template as typed: kept when it names known fields only.
  void nameTemplateEdited();

  void activate();
  void refresh();

  // True from Start until the worker has ended.
  bool batchRunning() const { return workerAlive_.load(); }
  // Raises the stop flag and waits for the worker while still carrying out
  // its window operations; message boxes it asks for meanwhile are answered
  // without being shown.
  void stopAndWaitForWorker();
  // Where the last run's stopped file kept its frames; empty when none.
  QString partialOutput() const;

  LogWindow* logWindow() const { return log_.get(); }
  ControlHelp* help() const { return help_; }
  QListWidget* fileList() const { return list_; }
  QWidget* control(int id) const;
  QLabel* timeLeftLabel() const { return timeLeft_; }

  // The result mark of a list item after a run: "stamped", "failed",
  // "interrupted", or empty when the item was not reached.
  static QString resultOf(const QListWidgetItem* item);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 Q_SIGNALS:
  // The worker has ended (emitted on the GUI thread).
  void batchFinished();

 private:
  friend class FilesPageOps;
  void buildControls(const QFont& font);
  bool startWorker(std::function<void()> entry);
  void joinWorker();
  QPushButton* button(PageControl control) const;
  // Keeps a typed or chosen folder: one trailing '/', checked; false after
  // telling the user why not.
  bool keepOutputFolder(QString folder);
  // The field's mark for a folder that does not exist yet.
  void showFolderHint();
  // At Start: a kept folder that does not exist yet is created when the
  // user agrees; false when it was not (the batch does not start).
  bool createMissingOutputFolder();
  // Called on the GUI thread as the worker reports.
  void fileStarted(int index);
  void noteProblem(const QString& text);
  void showTimeLeft(int perMille);
  void clearResults();
  void resetProgress();
  void showResults();

  StampOptions& options_;
  UserPrompts& prompts_;
  ControlHelp* help_ = nullptr;
  GuiThreadCalls* guiCalls_;  // the worker's calls into this page
  std::unique_ptr<LogWindow> log_;
  std::unique_ptr<WindowOps> ops_;
  BatchParams params_;
  FileTimeSwitches fileTimes_;  // the check boxes as the worker reads them
  BatchOutcome outcome_;         // written by the worker; read here after it has ended
  QList<QStringList> problems_;  // per list item: what went wrong, as reported
  int currentFile_ = -1;
  QElapsedTimer fileClock_;
  std::atomic<int> stopFlag_{0};
  std::atomic<bool> workerAlive_{false};
  bool logAtStart_ = false;  // the settings loader warned: the log shows with the page
  bool closing_ = false;
  bool logPlaced_ = false;
  std::thread worker_;

  QListWidget* list_ = nullptr;       // 1007
  QLineEdit* folder_ = nullptr;       // 1008
  QAction* folderHint_ = nullptr;     // on 1008: the folder does not exist yet
  QLineEdit* name_ = nullptr;         // 1079, output name template
  QCheckBox* firstTime_ = nullptr;    // 1077
  QCheckBox* lastTime_ = nullptr;     // 1078
  QCheckBox* undoFile_ = nullptr;     // 1095, "Keep undo file", stored in qav.conf
  QProgressBar* progress_ = nullptr;  // 1015
  QLineEdit* percent_ = nullptr;      // 1016
  QLabel* timeLeft_ = nullptr;
  QPushButton* buttons_[8] = {};      // in PageControl order
  QPushButton* viewLog_ = nullptr;    // 1019
};

}  // namespace qav::app
