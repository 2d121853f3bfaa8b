// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/log_window.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialog_units.h"
#include "app/window_places.h"

namespace qav::app {

LogWindow::LogWindow(const QFont& font, QWidget* parent)
    : QDialog(parent), list_(new QListWidget(this)), ok_(new QPushButton(QStringLiteral("OK"), this)) {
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
  // Long lines (full paths, the reasons of failures) scroll sideways whole.
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list_->setTextElideMode(Qt::ElideNone);
  list_->setUniformItemSizes(true);

  ok_->setObjectName(controlName(1));
  ok_->setDefault(true);
  ok_->setMinimumWidth(units.toPixelsX(50));
  connect(ok_, &QPushButton::clicked, this, &QWidget::hide);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addStretch(1);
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
  const QListWidgetItem* item = list_->item(index);
  return item ? item->text() : QString();
}

void LogWindow::hideEvent(QHideEvent* event) {
  saveWindowPlace(this, QStringLiteral("log"));
  QDialog::hideEvent(event);
}

}  // namespace qav::app
