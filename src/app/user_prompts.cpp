// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/user_prompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QWhatsThis>
#include <QWidget>
#include <algorithm>

namespace qav::app {

QMessageBox::StandardButton UserPrompts::message(QWidget* owner, const QString& text, const QString& caption,
                                                 QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, caption, text, buttons, owner);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

// The files listed, at most a screenful of them.
QString existingFilesQuestion(const QStringList& paths) {
  constexpr int kListedFiles = 15;
  QString text = QStringLiteral("These files exist already at the output names:\n");
  for (int i = 0; i < paths.size() && i < kListedFiles; ++i) text += QStringLiteral("\n") + paths[i];
  if (paths.size() > kListedFiles) text += QStringLiteral("\n... and %1 more").arg(paths.size() - kListedFiles);
  return text + QStringLiteral("\n\nReplace them all, skip the files whose outputs exist, or cancel the batch?");
}

ExistingFilesChoice UserPrompts::askAboutExistingFiles(QWidget* owner, const QStringList& paths) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), existingFilesQuestion(paths), QMessageBox::NoButton,
                  owner);
  const QAbstractButton* replace = box.addButton(QStringLiteral("Replace all"), QMessageBox::DestructiveRole);
  QPushButton* skip = box.addButton(QStringLiteral("Skip existing"), QMessageBox::AcceptRole);
  box.setEscapeButton(box.addButton(QMessageBox::Cancel));
  box.setDefaultButton(skip);
  box.exec();
  if (box.clickedButton() == replace) return ExistingFilesChoice::ReplaceAll;
  if (box.clickedButton() == skip) return ExistingFilesChoice::SkipExisting;
  return ExistingFilesChoice::Cancel;
}

QStringList UserPrompts::openFiles(QWidget* owner, const QString& filter) {
  // Qt's own dialog matches the filter's patterns without regard to case, so
  // "*.AVI" also lists clip.avi.
  return QFileDialog::getOpenFileNames(owner, QString(), QString(), filter, nullptr,
                                       QFileDialog::DontUseNativeDialog);
}

QString UserPrompts::chooseFolder(QWidget* owner, const QString& start) {
  return QFileDialog::getExistingDirectory(owner, QStringLiteral("Output Folders"), start,
                                           QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

QString UserPrompts::saveFileName(QWidget* owner, const QString& suggested, const QString& filter) {
  return QFileDialog::getSaveFileName(owner, QStringLiteral("Save Log"), suggested, filter, nullptr,
                                      QFileDialog::DontUseNativeDialog);
}

std::unique_ptr<QFontDialog> UserPrompts::makeFontDialog(QWidget* owner, const QFont& font) {
  auto dialog = std::make_unique<QFontDialog>(owner);
  dialog->setOption(QFontDialog::DontUseNativeDialog);
  dialog->setOption(QFontDialog::ScalableFonts);
  // The stamp has no colour, underline or strike-out: leave the effects out.
  // The sample beside them takes its height from their row, so it keeps
  // the height they had; without it the sample shrinks to nothing.
  int effectsHeight = 0;
  for (QGroupBox* group : dialog->findChildren<QGroupBox*>()) {
    if (group->title().remove(QLatin1Char('&')) != QLatin1String("Effects")) continue;
    effectsHeight = group->sizeHint().height();
    group->hide();
  }
  if (auto* sample = dialog->findChild<QWidget*>(QStringLiteral("qt_fontDialog_sampleEdit"))) {
    if (QWidget* frame = sample->parentWidget()) frame->setMinimumHeight(std::max(effectsHeight, 4 * sample->fontMetrics().height()));
  }
  // The current font last: changing the options refills the family list and
  // would select its first entry again.
  // A face that is not installed (the default "Times New Roman" on most
  // Linux systems) opens on the family drawn in its place, as the stamp is.
  QFont shown = font;
  if (!QFontDatabase::hasFamily(font.family())) shown.setFamily(QFontInfo(font).family());
  dialog->setCurrentFont(shown);
  return dialog;
}

bool UserPrompts::chooseFont(QWidget* owner, QFont& font) {
  const std::unique_ptr<QFontDialog> dialog = makeFontDialog(owner, font);
  if (dialog->exec() != QDialog::Accepted) return false;
  font = dialog->selectedFont();
  return true;
}

int UserPrompts::runDialog(QDialog* dialog) { return dialog->exec(); }

MessageResult askUser(UserPrompts& prompts, QWidget* owner, const std::string& text, const std::string& caption,
                      MessageIcon icon, MessageButtons buttons) {
  QMessageBox::Icon shown = QMessageBox::NoIcon;
  switch (icon) {
    case MessageIcon::Error: shown = QMessageBox::Critical; break;
    case MessageIcon::Information: shown = QMessageBox::Information; break;
    case MessageIcon::Warning:
    case MessageIcon::Exclamation: shown = QMessageBox::Warning; break;
  }
  QMessageBox::StandardButtons offered = QMessageBox::Ok;
  if (buttons == MessageButtons::YesNo) offered = QMessageBox::Yes | QMessageBox::No;
  if (buttons == MessageButtons::YesNoCancel) offered = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  const QMessageBox::StandardButton pressed = prompts.message(owner, QString::fromStdString(text),
                                                              QString::fromStdString(caption), shown, offered);
  if (buttons == MessageButtons::Ok) return MessageResult::Ok;
  if (pressed == QMessageBox::Yes) return MessageResult::Yes;
  if (pressed == QMessageBox::No || buttons == MessageButtons::YesNo) return MessageResult::No;
  return MessageResult::Cancel;
}

void UserPrompts::showHelpPopup(QWidget* control, const QString& text) {
  QWhatsThis::showText(control->mapToGlobal(control->rect().center()), text, control);
}

}  // namespace qav::app
