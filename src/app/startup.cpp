#include "app/startup.h"

#include <QApplication>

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

int runApplication(int argc, char** argv) {
  StampOptions options;
  options.idle = 1;
  selectProcessorKernels();

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qav"));
  QApplication::setApplicationDisplayName(QStringLiteral("QAV"));
  QApplication::setDesktopFileName(QStringLiteral("qav"));
  ensureResources();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/qav.png")));
  // A hidden option for the documentation: qav --screenshot FOLDER [FILE...]
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() >= 3 && arguments.at(1) == QLatin1String("--screenshot")) {
    return takeScreenshots(options, arguments.at(2), arguments.mid(3));
  }
  UserPrompts prompts;
  ZORUDezoz sheet(options, prompts);
  sheet.exec();
  return 0;
}

}  // namespace qav::app
