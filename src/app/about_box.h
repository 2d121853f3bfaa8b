// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About box: the program's picture, name and version, build date, the
// maker's two lines, the licence and the libraries it is built with.

#include <QDialog>

namespace qav::app {

// Product name and version, as the caption of the main window shows it.
QString productNameAndVersion();
// The day the program was built, as yyyy-mm-dd (UTC).
QString buildDate();
// The licence in one sentence, and the libraries with their versions.
QString licenceText();
QString librariesText();

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit AboutBox(const QFont& font, QWidget* parent = nullptr);
};

}  // namespace qav::app
