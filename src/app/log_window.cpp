// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/log_window.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/dialog_units.h"
#include "app/user_prompts.h"
#include "app/window_places.h"

namespace qav::app {

// Builds a modeless window around one list widget, which is itself the store of the log:
// appendLine adds rows, and the other methods read their text back from them. Copying and saving
// share joinedLines, so both give the same line format. saveLines asks for a path and reports a
// failure to the user, while writeLines does the file work without a dialog. OK hides the window
// instead of destroying it, so the rows survive, and the window's place is saved at each hide.
LogWindow::LogWindow(const QFont& font, UserPrompts& prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts), list_(new QListWidget(this)), ok_(new QPushButton(QStringLiteral("OK"), this)) {
  setObjectName(QStringLiteral("logWindow"));
  setWindowTitle(QStringLiteral("QAV Log"));
  setModal(false);
  setFont(font);
  setSizeGripEnabled(true);
  const DialogUnits units(font);

  list_->setObjectName(controlName(1039));
  list_->setAccessibleName(QStringLiteral("Log lines"));
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Long lines (full paths, the reasons of failures) wrap at the list's
  // width and are read whole without scrolling sideways.
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setWordWrap(true);
  list_->setResizeMode(QListView::Adjust);
  list_->setTextElideMode(Qt::ElideNone);

  auto* copy = new QPushButton(QStringLiteral("&Copy"), this);
  copy->setObjectName(QStringLiteral("logCopy"));
  // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus would
  // then take Enter away from OK.
  copy->setAutoDefault(false);
  copy->setToolTip(QStringLiteral("Copy the selected lines, or all lines when none is selected"));
  connect(copy, &QPushButton::clicked, this, &LogWindow::copyLines);
  auto* save = new QPushButton(QStringLiteral("&Save..."), this);
  save->setObjectName(QStringLiteral("logSave"));
  save->setAutoDefault(false);
  save->setToolTip(QStringLiteral("Save all lines to a text file"));
  connect(save, &QPushButton::clicked, this, &LogWindow::saveLines);
  auto* copyKey = new QShortcut(QKeySequence::Copy, list_);
  // Limits the key to moments when the list itself has the focus.
  copyKey->setContext(Qt::WidgetShortcut);
  connect(copyKey, &QShortcut::activated, this, &LogWindow::copyLines);

  ok_->setObjectName(controlName(1));
  ok_->setDefault(true);
  ok_->setMinimumWidth(units.toPixelsX(50));
  connect(ok_, &QPushButton::clicked, this, &QWidget::hide);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(copy);
  buttons->addWidget(save);
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(units.toPixelsX(7), units.toPixelsY(7), units.toPixelsX(7), units.toPixelsY(7));
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  // The template's size to start with; the user may make it any size.
  resize(units.size(258, 258));
  // Two thirds of it still shows whole lines and enough of them.
  setUsableSize(this, units.size(172, 172));
}

void LogWindow::appendLine(const QString& line) {
  list_->addItem(line);
  list_->scrollToBottom();
}

int LogWindow::lineCount() const { return list_->count(); }

QString LogWindow::line(int index) const {
  // item() gives null for an index outside the list, which comes back as an empty string.
  const QListWidgetItem* item = list_->item(index);
  return item ? item->text() : QString();
}

namespace {

// The lines as a text file holds them: each ends with a line break.
QString joinedLines(const QListWidget* list, bool selectedOnly) {
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) {
    // Walking the rows by index keeps the log's order, whatever order they were selected in.
    if (!selectedOnly || list->item(i)->isSelected()) lines << list->item(i)->text();
  }
  // join() puts breaks only between lines, so one more closes the last: rows a and b give
  // "a\nb\n". No rows give empty text and not a lone break.
  return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace

QString LogWindow::copiedText() const { return joinedLines(list_, !list_->selectedItems().isEmpty()); }

void LogWindow::copyLines() { QGuiApplication::clipboard()->setText(copiedText()); }

bool LogWindow::writeLines(const QString& path, QString& reason) const {
  // Written whole and then renamed: a failed save leaves an older file as it was.
  QSaveFile file(path);
  const QByteArray text = joinedLines(list_, false).toUtf8();
  // Runs left to right and stops at the first failure; commit() comes last because it is what
  // replaces the target. Returning before it lets the destructor drop the temporary file.
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
    reason = file.errorString();
    return false;
  }
  return true;
}

bool LogWindow::saveLines() {
  const QString suggested =
      QDir::home().filePath(QStringLiteral("qav-log-%1.txt").arg(QDate::currentDate().toString(Qt::ISODate)));
  const QString path = prompts_.saveFileName(this, suggested, QStringLiteral("Text files (*.txt *.log);;All files (*)"));
  if (path.isEmpty()) return false;
  QString reason;
  if (writeLines(path, reason)) return true;
  // The two-argument arg() fills both places in one pass, so a %2 inside the path is not replaced
  // by the reason.
  prompts_.message(this, QStringLiteral("The log cannot be saved to %1: %2").arg(path, reason), QStringLiteral("Error"),
                   QMessageBox::Critical, QMessageBox::Ok);
  return false;
}

void LogWindow::hideEvent(QHideEvent* event) {
  saveWindowPlace(this, QStringLiteral("log"));
  QDialog::hideEvent(event);
}

}  // namespace qav::app
