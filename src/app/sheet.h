// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: a two-page sheet (Files, Options) with "Exit", "Help" and
// "About" buttons and one common font. Closing it, by Exit or the close box,
// runs the exit rules: a running batch is stopped and awaited after asking,
// then the options are saved if the user wants.

#include <QDialog>
#include <memory>

#include "app/dialog_units.h"
#include "settings/stamp_options.h"

class QPushButton;
class QTabWidget;

namespace qav::app {

class AboutBox;
class CFilesPage;
class COptionsPage;
class HelpWindow;
class PreviewWindow;
class UserPrompts;

// The sheet font: the desktop's general font, for every page and dialog.
QFont sheetFont();

class ZORUDezoz : public QDialog {
  Q_OBJECT
 public:
  // prompts must outlive the sheet.
  ZORUDezoz(StampOptions& options, UserPrompts& prompts, QWidget* parent = nullptr);
  ~ZORUDezoz() override;

  CFilesPage* filesPage() const { return files_; }
  COptionsPage* optionsPage() const { return optionsPage_; }
  QTabWidget* tabs() const { return tabs_; }
  HelpWindow* helpWindow() const { return help_.get(); }
  PreviewWindow* previewWindow() const { return preview_; }
  // The dialog units both pages are laid out in.
  const DialogUnits& pageUnits() const { return units_; }

  // The Help button: the topic of the active page.
  void showPageHelp();
  void showAbout();
  // The Preview button: the preview window for the chosen input.
  void showPreview();
  // The menu offered on the tab bar (right click): "&About QAV...".
  QMenu* makeTabBarMenu();

 public Q_SLOTS:
  void reject() override;  // Exit and the close box

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Escape closes dialogs, never the main window: it would lose the file list.
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void pageChanged(int index);
  // The input the preview shows: the first selected item, else the first item.
  QString previewInput() const;
  // The exit rules; false when the user chose to stay.
  bool confirmExit();

  StampOptions& options_;
  UserPrompts& prompts_;
  QTabWidget* tabs_;
  DialogUnits units_;
  CFilesPage* files_;
  COptionsPage* optionsPage_;
  std::unique_ptr<HelpWindow> help_;
  PreviewWindow* preview_;
  int activePage_ = 0;
  bool switchingBack_ = false;
  bool previewPlaced_ = false;
};

}  // namespace qav::app
