// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/about_box.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/dialog_units.h"
#include "app/resources.h"

namespace qav::app {

QString productNameAndVersion() { return QStringLiteral("QAV ") + QStringLiteral(QAV_VERSION); }

namespace {

QLineEdit* addTextLine(QWidget* parent, const DialogUnits& units, int id, int y, const QString& text) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(controlName(id));
  edit->setReadOnly(true);
  edit->setFrame(false);
  edit->setFocusPolicy(Qt::NoFocus);
  showAsText(edit);
  place(edit, units, 38, y, 122, 10);
  return edit;
}

}  // namespace

AboutBox::AboutBox(const QFont& font, QWidget* parent) : QDialog(parent) {
  ensureResources();
  setObjectName(QStringLiteral("aboutBox"));
  setWindowTitle(QString());
  setFont(font);
  const DialogUnits units(font);
  setTemplateSize(this, units, 217, 71);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(controlName(1));
  ok->setDefault(true);
  place(ok, units, 178, 7, 32, 14);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("aboutPicture"));
  place(picture, units, 7, 7, 21, 20);

  addTextLine(this, units, 1006, 10, productNameAndVersion());
  addTextLine(this, units, 1073, 23, QStringLiteral("2005-03-09"));
  addTextLine(this, units, 1074, 36, QStringLiteral(QAV_ABOUT_NOTICE));
  addTextLine(this, units, 1075, 49, QStringLiteral(QAV_ABOUT_WEB));
  fitTexts(this, units);
  picture->setPixmap(QPixmap(QStringLiteral(":/qav.png"))
                         .scaled(picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace qav::app
