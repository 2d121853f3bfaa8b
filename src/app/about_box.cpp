// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/about_box.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>
#include <unicode/uvernum.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialog_units.h"
#include "app/resources.h"

namespace qav::app {

// Builds the texts of the About box and the dialog that shows them. The texts come from macros
// fixed at compile time, joined by version numbers asked of Qt and Fontconfig while the program
// runs. The constructor sets the font first, then makes the controls as children of the dialog,
// which owns them, and last arranges them in three columns: picture, text lines, OK button. Sizes
// are converted from dialog units, so they follow the font.
QString productNameAndVersion() { return QStringLiteral("QAV ") + QStringLiteral(QAV_VERSION); }

QString buildDate() { return QStringLiteral(QAV_BUILD_DATE); }

QString licenceText() {
  return QStringLiteral("Free software under the GNU General Public License, version 3 or later; "
                        "it comes with no warranty.");
}

QString librariesText() {
  // Fontconfig packs its version into one number, major * 10000 + minor * 100 + revision: 21402 is
  // taken apart below as 2, 14 and 2.
  const int fc = FcGetVersion();
  // Each arg call fills the lowest-numbered places still open, so the calls must keep the order of
  // the numbers in the text.
  return QStringLiteral("Built with Qt %1 (running %2), FreeType %3.%4.%5, Fontconfig %6.%7.%8, libpng %9, ICU %10")
      .arg(QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion()))
      .arg(FREETYPE_MAJOR)
      .arg(FREETYPE_MINOR)
      .arg(FREETYPE_PATCH)
      .arg(fc / 10000)
      .arg(fc / 100 % 100)
      .arg(fc % 100)
      .arg(QStringLiteral(PNG_LIBPNG_VER_STRING), QStringLiteral(U_ICU_VERSION));
}

namespace {

// A line of text that can be selected and copied but not edited.
QLineEdit* addTextLine(QWidget* parent, int id, const QString& text, const QString& accessibleName) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(controlName(id));
  edit->setReadOnly(true);
  edit->setFrame(false);
  edit->setFocusPolicy(Qt::NoFocus);
  edit->setAccessibleName(accessibleName);
  // A text longer than its field then shows its beginning, not its end.
  edit->setCursorPosition(0);
  showAsText(edit);
  // A line edit's size hint does not follow its text, so the width is measured here, with 8 pixels
  // to spare.
  edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(text) + 8);
  return edit;
}

QLabel* addWrappedText(QWidget* parent, const QString& name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

AboutBox::AboutBox(const QFont& font, QWidget* parent) : QDialog(parent) {
  ensureResources();
  setObjectName(QStringLiteral("aboutBox"));
  setWindowTitle(QStringLiteral("About QAV"));
  // Must come before the children are made: they inherit this font, and addTextLine measures with
  // it.
  setFont(font);
  const DialogUnits units(font);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(controlName(1));
  ok->setDefault(true);
  ok->setMinimumWidth(units.toPixelsX(32));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("aboutPicture"));
  const QSize pictureSize = units.size(21, 20);
  picture->setFixedSize(pictureSize);
  // Keeping the proportions can leave the pixmap smaller than the label in one direction.
  picture->setPixmap(QPixmap(QStringLiteral(":/qav.png"))
                         .scaled(pictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  picture->setAccessibleName(QStringLiteral("QAV"));

  auto* lines = new QVBoxLayout;
  lines->setSpacing(units.toPixelsY(3));
  lines->addWidget(addTextLine(this, 1006, productNameAndVersion(), QStringLiteral("Version")));
  lines->addWidget(addTextLine(this, 1073, buildDate(), QStringLiteral("Build date")));
  lines->addWidget(addTextLine(this, 1074, QStringLiteral(QAV_ABOUT_NOTICE), QStringLiteral("Notice")));
  if (!QStringLiteral(QAV_ABOUT_WEB).isEmpty()) {
    lines->addWidget(addTextLine(this, 1075, QStringLiteral(QAV_ABOUT_WEB), QStringLiteral("Web address")));
  } else {
    // Without an address the field still exists under its control name, hidden and outside the
    // layout, so a search by id finds it and no gap shows.
    addTextLine(this, 1075, QString(), QStringLiteral("Web address"))->hide();
  }
  lines->addWidget(addWrappedText(this, QStringLiteral("aboutLicence"), licenceText()));
  lines->addWidget(addWrappedText(this, QStringLiteral("aboutLibraries"), librariesText()));
  lines->addStretch(1);

  auto* okColumn = new QVBoxLayout;
  okColumn->addWidget(ok);
  okColumn->addStretch(1);
  auto* pictureColumn = new QVBoxLayout;
  pictureColumn->addWidget(picture);
  pictureColumn->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(pictureColumn);
  // Only this column has a stretch factor, so it takes the spare width.
  layout->addLayout(lines, 1);
  layout->addLayout(okColumn);
  // The template's width to start with; the texts wrap in it.
  resize(std::max(sizeHint().width(), units.toPixelsX(217 + 60)), sizeHint().height());
}

}  // namespace qav::app
