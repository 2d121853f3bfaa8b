// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stands in for every modal window of the desktop program in widget tests:
// records each message box and answers it from a script, returns the files,
// folder and font the test chose, and records help popups.

#include <QDialog>
#include <QList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "app/user_prompts.h"
#include "settings/stamp_options.h"

namespace qav::app {

class ScriptedPrompts : public UserPrompts {
 public:
  struct Message {
    QString text;
    QString caption;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
  };

  QMessageBox::StandardButton message(QWidget*, const QString& text, const QString& caption,
                                      QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) override {
    messages.append({text, caption, icon, buttons});
    if (!answers.isEmpty()) return answers.takeFirst();
    return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
  }
  ExistingFilesChoice askAboutExistingFiles(QWidget*, const QStringList& paths) override {
    existingFilesAsked.append(paths);
    return existingFilesAnswer;
  }
  QStringList openFiles(QWidget*, const QString& filter) override {
    lastFilter = filter;
    return files;
  }
  QString chooseFolder(QWidget*, const QString&) override { return folder; }
  QString saveFileName(QWidget*, const QString& suggested, const QString&) override {
    suggestedSaveName = suggested;
    return saveName;
  }
  bool chooseFont(QWidget*, QFont& current) override {
    fontDialogStart = current;
    if (!fontAccepted) return false;
    current = font;
    return true;
  }
  int runDialog(QDialog* dialog) override {
    ++dialogsRun;
    return dialogRunner ? dialogRunner(dialog) : QDialog::Rejected;
  }
  void showHelpPopup(QWidget* control, const QString& text) override { popups.append({control, text}); }

  QList<Message> messages;
  QList<QStringList> existingFilesAsked;  // each list of existing files the batch asked about
  ExistingFilesChoice existingFilesAnswer = ExistingFilesChoice::Cancel;
  QList<QMessageBox::StandardButton> answers;  // taken in order; then Yes or Ok
  QStringList files;
  QString lastFilter;
  QString folder;
  QString saveName;           // the answer to a Save dialog; empty: Cancel
  QString suggestedSaveName;  // what the program offered there
  bool fontAccepted = false;
  QFont font;
  QFont fontDialogStart;
  std::function<int(QDialog*)> dialogRunner;
  int dialogsRun = 0;
  QList<QPair<QWidget*, QString>> popups;
};

// A fresh start for a window test: no settings file (WINDIR names a new,
// empty folder, which lives as long as the returned object), an idle
// options record and an empty script.
inline std::unique_ptr<QTemporaryDir> startFresh(StampOptions& options, ScriptedPrompts& prompts) {
  auto settingsDir = std::make_unique<QTemporaryDir>();
  qputenv("WINDIR", settingsDir->path().toLocal8Bit());
  options = StampOptions{};
  options.idle = 1;
  prompts = ScriptedPrompts{};
  return settingsDir;
}

}  // namespace qav::app
