// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything the pages ask the user through a modal window: message boxes,
// the file, folder and font pickers, modal dialogs and help popups. The
// program uses the real windows; widget tests put a scripted answerer here so
// that nothing blocks.

#include <QFont>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "job/window_ops.h"

#include "job/window_ops.h"

class QDialog;
class QFontDialog;
class QWidget;

namespace qav::app {

class UserPrompts {
 public:
  virtual ~UserPrompts() = default;

  virtual QMessageBox::StandardButton message(QWidget* owner, const QString& text, const QString& caption,
                                              QMessageBox::Icon icon, QMessageBox::StandardButtons buttons);
  // Asked once per batch when files exist at its output names: Replace all,
  // Skip existing or Cancel.
  virtual ExistingFilesChoice askAboutExistingFiles(QWidget* owner, const QStringList& paths);
  // Full paths of the chosen files; empty on Cancel.
  virtual QStringList openFiles(QWidget* owner, const QString& filter);
  // The chosen folder; empty on Cancel.
  virtual QString chooseFolder(QWidget* owner, const QString& start);
  // A name to save a file under, starting from suggested; empty on Cancel.
  virtual QString saveFileName(QWidget* owner, const QString& suggested, const QString& filter);
  // Starts from font; true with the chosen font on OK.
  virtual bool chooseFont(QWidget* owner, QFont& font);
  // The font dialog chooseFont shows, set up and opened on font.
  static std::unique_ptr<QFontDialog> makeFontDialog(QWidget* owner, const QFont& font);
  // Runs a modal dialog; returns its result (QDialog::Accepted or Rejected).
  virtual int runDialog(QDialog* dialog);
  // A control's help popup.
  virtual void showHelpPopup(QWidget* control, const QString& text);
};

// A message box of the window operations, asked through prompts and owned
// by owner: the buttons offered and the one pressed, in the operations'
// terms. Escape gives Cancel where it is offered, else No.
MessageResult askUser(UserPrompts& prompts, QWidget* owner, const std::string& text, const std::string& caption,
                      MessageIcon icon, MessageButtons buttons);

}  // namespace qav::app
