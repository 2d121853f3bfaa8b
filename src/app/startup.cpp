// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <string_view>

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
  QApplication::setApplicationVersion(QStringLiteral(QAV_VERSION));
  // Window systems show "title — display name" unless the two are equal: the
  // sheet's caption is the whole title.
  QApplication::setApplicationDisplayName(productNameAndVersion());
  QApplication::setDesktopFileName(QStringLiteral("qav"));
  ensureResources();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/qav.png")));
}

StartupArguments readStartupArguments(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Burns the camcorder's recording date and time into the picture of DV video files."));
  parser.addHelpOption();
  parser.addVersionOption();
  // -V too, as qav-cli takes both.
  QCommandLineOption versionToo(QStringLiteral("V"), QStringLiteral("Displays version information."));
  versionToo.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(versionToo);
  // A hidden option for the documentation: qav --screenshot FOLDER [FILE...]
  QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Pictures of the windows."),
                                QStringLiteral("folder"));
  screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(screenshot);
  parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("DV files to list on the Files page."),
                               QStringLiteral("[files...]"));
  parser.process(arguments);
  if (parser.isSet(versionToo)) parser.showVersion();
  StartupArguments result;
  for (const QString& argument : parser.positionalArguments()) result.files << QFileInfo(argument).absoluteFilePath();
  result.screenshots = parser.isSet(screenshot);
  result.screenshotFolder = parser.value(screenshot);
  return result;
}

bool asksForHelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "--") return false;  // the rest are file names
    if (argument == "-h" || argument == "--help" || argument == "-?" || argument == "--help-all" ||
        argument == "-v" || argument == "-V" || argument == "--version") {
      return true;
    }
  }
  return false;
}

namespace {

// --help and --version print and end without a window, so they need no
// display: a QCoreApplication is enough for the parser to print them.
int printHelpOrVersion(int argc, char** argv) {
  QCoreApplication core(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("qav"));
  QCoreApplication::setApplicationVersion(QStringLiteral(QAV_VERSION));
  readStartupArguments(QCoreApplication::arguments());  // prints and ends the process
  return 0;
}

}  // namespace

int runApplication(int argc, char** argv) {
  if (asksForHelpOrVersion(argc, argv)) return printHelpOrVersion(argc, argv);
  StampOptions options;
  options.idle = 1;
  selectProcessorKernels();

  QApplication app(argc, argv);
  nameApplication();
  const StartupArguments arguments = readStartupArguments(QApplication::arguments());
  if (arguments.screenshots) return takeScreenshots(options, arguments.screenshotFolder, arguments.files);
  UserPrompts prompts;
  ZORUDezoz sheet(options, prompts);
  if (!arguments.files.isEmpty()) sheet.filesPage()->addPaths(arguments.files);
  // Shown without a modal loop of its own, so that the Log and Help windows
  // beside it take input; the program ends when the sheet closes.
  QObject::connect(&sheet, &QDialog::finished, &app, &QApplication::quit);
  sheet.show();
  return app.exec();
}

}  // namespace qav::app
