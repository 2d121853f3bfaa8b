// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/log_window.h"

#include <QListWidget>
#include <QPushButton>

#include "app/dialog_units.h"

namespace qav::app {

LogWindow::LogWindow(const QFont& font, QWidget* parent)
    : QDialog(parent), list_(new QListWidget(this)), ok_(new QPushButton(QStringLiteral("OK"), this)) {
  setObjectName(QStringLiteral("logWindow"));
  setWindowTitle(QStringLiteral("QAV Log"));
  setModal(false);
  setFont(font);
  const DialogUnits units(font);
  setTemplateSize(this, units, 258, 258);

  list_->setObjectName(controlName(1039));
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setTextElideMode(Qt::ElideNone);
  list_->setUniformItemSizes(true);
  place(list_, units, 7, 7, 244, 226);

  ok_->setObjectName(controlName(1));
  ok_->setDefault(true);
  place(ok_, units, 103, 237, 50, 14);
  connect(ok_, &QPushButton::clicked, this, &QWidget::hide);
  fitTexts(this, units);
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

}  // namespace qav::app
