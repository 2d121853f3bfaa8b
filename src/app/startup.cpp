// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include <QApplication>
#include <QFileInfo>

#include "app/about_box.h"
#include "app/files_page.h"
#include "app/resources.h"
#include "app/screenshots.h"
#include "app/sheet.h"
#include "app/user_prompts.h"
#include "dv/transform_kernels.h"

namespace qav::app {

const char* selectProcessorKernels() {
  // The first call reads the processor's features and fixes the choice for
  // the process, before any job can run.
  return transformKernels().name;
}

void nameApplication() {
  QApplication::setApplicationName(QStringLiteral("qav"));
  // Window systems show "title — display name" unless the two are equal: the
  // sheet's caption is the whole title.
  QApplication::setApplicationDisplayName(productNameAndVersion());
  QApplication::setDesktopFileName(QStringLiteral("qav"));
  ensureResources();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/qav.png")));
}

int runApplication(int argc, char** argv) {
  StampOptions options;
  options.idle = 1;
  selectProcessorKernels();

  QApplication app(argc, argv);
  nameApplication();
  // A hidden option for the documentation: qav --screenshot FOLDER [FILE...]
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() >= 3 && arguments.at(1) == QLatin1String("--screenshot")) {
    return takeScreenshots(options, arguments.at(2), arguments.mid(3));
  }
  UserPrompts prompts;
  ZORUDezoz sheet(options, prompts);
  // Files named on the command line (a file manager's "Open with") are listed.
  QStringList files;
  for (const QString& argument : arguments.mid(1)) files << QFileInfo(argument).absoluteFilePath();
  if (!files.isEmpty()) sheet.filesPage()->addPaths(files);
  // Shown without a modal loop of its own, so that the Log and Help windows
  // beside it take input; the program ends when the sheet closes.
  QObject::connect(&sheet, &QDialog::finished, &app, &QApplication::quit);
  sheet.show();
  return app.exec();
}

}  // namespace qav::app
