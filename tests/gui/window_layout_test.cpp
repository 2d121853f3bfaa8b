// SPDX-License-Identifier: GPL-3.0-or-later
// Every window on the screens it must fit: each can be made larger, nothing
// is clipped at its first size or larger, windows that work beside the main
// window open beside it, sizes and places come back at the next start, and
// the file list, the keys and the command line behave as a desktop user
// expects. ctest runs this program twice: on a 1366x768 screen at scale 1,
// and with QT_SCALE_FACTOR=2 on a 1920x1080 screen.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFontDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app/about_box.h"
#include "app/dialog_units.h"
#include "app/files_page.h"
#include "app/help.h"
#include "app/log_window.h"
#include "app/options_page.h"
#include "app/preview_window.h"
#include "app/sheet.h"
#include "app/time_adjust_dialog.h"
#include "app/window_places.h"
#include "scripted_prompts.h"

using namespace qav;
using namespace qav::app;

namespace {

bool scaledByTwo() { return qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2"); }

// Width a control's one-line text needs, 0 for controls without one.
int textNeed(const QWidget* w) {
  const auto plain = [](QString text) { return text.remove(QLatin1Char('&')); };
  if (const auto* label = qobject_cast<const QLabel*>(w)) {
    if (label->wordWrap() || label->text().isEmpty() || label->textFormat() == Qt::RichText) return 0;
    return label->fontMetrics().horizontalAdvance(plain(label->text()));
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
    if (button->text().isEmpty() || button->inherits("qav::app::WrapButton") ||
        button->inherits("qav::app::WrapCheckBox")) {
      return 0;
    }
    int need = button->fontMetrics().horizontalAdvance(plain(button->text()));
    if (qobject_cast<const QCheckBox*>(w) != nullptr || qobject_cast<const QRadioButton*>(w) != nullptr) {
      need += button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button);
    }
    return need;
  }
  return 0;
}

// The visible controls of a window that stick out of their parent, out of
// the window, or are narrower than their text.
QStringList clippedControls(QWidget* window) {
  QStringList clipped;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->isWindow() || !w->isVisibleTo(window) || w->window() != window) continue;
    QWidget* parent = w->parentWidget();
    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    // A page inside its scroller may be larger than the view: it scrolls.
    const bool scrolled = qobject_cast<QScrollArea*>(parent->parentWidget()) != nullptr;
    if (!scrolled && !parent->rect().contains(w->geometry())) {
      clipped << name + QStringLiteral(" outside its parent");
      continue;
    }
    if (textNeed(w) > w->width()) clipped << name + QStringLiteral(" narrower than its text");
  }
  return clipped;
}

// The screen the window must fit, in the scale's own pixels.
QRect screenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

QString describe(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString sample(const char* name) { return QStringLiteral(QAV_TESTDATA "/") + QLatin1String(name); }

}  // namespace

class WindowLayoutTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { settingsDir_ = startFresh(options_, prompts_); }

  void theScreenIsTheOneAsked() {
    const QSize expected = scaledByTwo() ? QSize(960, 540) : QSize(1366, 768);
    QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), expected);
  }

  void everyWindowGrowsAndNothingIsClipped_data() {
    QTest::addColumn<QString>("window");
    for (const char* name : {"files", "options", "log", "preview", "help", "about", "timeAdjust"}) {
      QTest::newRow(name) << QString::fromLatin1(name);
    }
  }

  void everyWindowGrowsAndNothingIsClipped() {
    QFETCH(QString, window);
    ZORUDezoz sheet(options_, prompts_);
    prompts_.files = {QStringLiteral("/video/Familie Urlaub 2005/Kassette 3 - Sommer/Rohmaterial/band3.avi")};
    sheet.filesPage()->addFiles();
    std::unique_ptr<QDialog> own;
    QWidget* w = &sheet;
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    if (window == QLatin1String("options")) sheet.tabs()->setCurrentIndex(1);
    if (window == QLatin1String("log")) {
      sheet.filesPage()->showLog();
      w = sheet.filesPage()->logWindow();
    } else if (window == QLatin1String("preview")) {
      sheet.showPreview();
      w = sheet.previewWindow();
    } else if (window == QLatin1String("help")) {
      sheet.showPageHelp();
      w = sheet.helpWindow();
    } else if (window == QLatin1String("about")) {
      own = std::make_unique<AboutBox>(sheet.font(), &sheet);
      w = own.get();
      w->show();
    } else if (window == QLatin1String("timeAdjust")) {
      own = std::make_unique<TimeAdjustDialog>(options_, prompts_, sheet.font(), &sheet);
      w = own.get();
      w->show();
    }
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Its first size fits the screen and clips nothing.
    QVERIFY2(screenArea().contains(w->frameGeometry()),
             qPrintable(describe(w->frameGeometry()) + QStringLiteral(" on ") + describe(screenArea())));
    QStringList clipped = clippedControls(w);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(", "))));
    // No cage: the window takes a larger size, and still clips nothing.
    QVERIFY(w->minimumSize() != w->maximumSize());
    const QSize larger = w->size() * 5 / 4 + QSize(40, 40);
    w->resize(larger);
    QApplication::processEvents();
    QCOMPARE(w->size(), larger);
    clipped = clippedControls(w);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(", "))));
  }

  // A mnemonic's '&' is not drawn, so it must not widen the pages.
  void aMnemonicMarkTakesNoRoom() {
    QWidget window;
    const DialogUnits units(window.font());
    auto* label = new QLabel(QStringLiteral("&Brightness"), &window);
    auto* button = new QPushButton(QStringLiteral("Sa&ve"), &window);
    const auto placeJustWide = [&](QWidget* control, const QString& drawn, int margin, int y) {
      const int needed = control->fontMetrics().horizontalAdvance(drawn) + margin;
      int wide = 1;
      while (units.rect(0, 0, wide, 8).width() < needed) ++wide;
      place(control, units, 0, y, wide, 8);
    };
    placeJustWide(label, QStringLiteral("Brightness"), 2, 0);
    placeJustWide(button, QStringLiteral("Save"), 8, 20);
    QCOMPARE(textFitFactor(&window, units), 1.0);
  }

  void extraRoomGoesToTheListFieldsAndBar() {
    ZORUDezoz sheet(options_, prompts_);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    CFilesPage* files = sheet.filesPage();
    const QSize list = files->fileList()->size();
    const QSize folder = files->control(1008)->size();
    const QSize bar = files->control(1015)->size();
    const QRect add = files->control(1009)->geometry();
    const auto bottomRow = [files] {
      return QList<int>{files->control(1017)->x(), files->control(1018)->x(), files->control(1019)->x()};
    };
    const QList<int> row = bottomRow();
    sheet.resize(sheet.size() + QSize(200, 150));
    QApplication::processEvents();
    QCOMPARE(files->fileList()->size(), list + QSize(200, 150));
    QCOMPARE(files->control(1008)->width(), folder.width() + 200);
    QCOMPARE(files->control(1015)->width(), bar.width() + 200);
    // The buttons keep to the right edge, at their height.
    QCOMPARE(files->control(1009)->geometry(), add.translated(200, 0));
    // Start, Stop and View Log stay together, below the list, in the middle.
    QVERIFY(files->control(1017)->y() > files->fileList()->geometry().bottom());
    QCOMPARE(bottomRow(), (QList<int>{row[0] + 100, row[1] + 100, row[2] + 100}));
  }

  void theMainWindowFitsItsScreenAndEveryButtonCanBeReached() {
    ZORUDezoz sheet(options_, prompts_);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QVERIFY(screenArea().contains(sheet.frameGeometry()));
    for (int page : {0, 1}) {
      sheet.tabs()->setCurrentIndex(page);
      QApplication::processEvents();
      for (const char* name : {"aboutButton", "previewButton", "exitButton", "helpButton"}) {
        auto* button = sheet.findChild<QPushButton*>(QLatin1String(name));
        QVERIFY(sheet.rect().contains(QRect(button->mapTo(&sheet, QPoint()), button->size())));
      }
      // A page the window cannot show whole scrolls; none is cut off.
      auto* scroller = qobject_cast<QScrollArea*>(sheet.tabs()->currentWidget());
      QVERIFY(scroller != nullptr);
      const QWidget* pageWidget = scroller->widget();
      const bool fits = scroller->viewport()->height() >= pageWidget->minimumSizeHint().height();
      QVERIFY(fits || scroller->verticalScrollBar()->maximum() > 0);
    }
  }

  void sizesAndPlacesComeBackAtTheNextStart() {
    QRect sheetPlace;
    QRect logPlace;
    {
      ZORUDezoz sheet(options_, prompts_);
      sheet.show();
      QVERIFY(QTest::qWaitForWindowExposed(&sheet));
      // Another size and place that fits the screen (taller would not at scale 2).
      sheet.setGeometry(QRect(screenArea().topLeft() + QPoint(30, 24), sheet.size() + QSize(60, -20)));
      sheet.filesPage()->showLog();
      LogWindow* log = sheet.filesPage()->logWindow();
      log->setGeometry(QRect(screenArea().topLeft() + QPoint(50, 60), log->size() - QSize(20, 30)));
      sheetPlace = sheet.geometry();
      logPlace = log->geometry();
      sheet.reject();
    }
    ZORUDezoz again(options_, prompts_);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    // The same size; the same place, give or take the rounding of a scale.
    const auto samePlace = [](const QRect& a, const QRect& b) {
      return a.size() == b.size() && (a.topLeft() - b.topLeft()).manhattanLength() <= 4;
    };
    QVERIFY2(samePlace(again.geometry(), sheetPlace), qPrintable(describe(again.geometry())));
    again.filesPage()->showLog();
    QVERIFY2(samePlace(again.filesPage()->logWindow()->geometry(), logPlace),
             qPrintable(describe(again.filesPage()->logWindow()->geometry())));
  }

  void logAndPreviewOpenBesideAndNeverOverStop_data() {
    QTest::addColumn<int>("where");  // the main window at the left edge, in the middle, at the right edge
    QTest::newRow("left") << 0;
    QTest::newRow("middle") << 1;
    QTest::newRow("right") << 2;
  }

  void logAndPreviewOpenBesideAndNeverOverStop() {
    QFETCH(int, where);
    ZORUDezoz sheet(options_, prompts_);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    const QRect area = screenArea();
    const int x = area.left() + (area.width() - sheet.frameGeometry().width()) * where / 2;
    sheet.move(x, area.top());
    QApplication::processEvents();
    CFilesPage* files = sheet.filesPage();
    const auto globalRect = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint()), w->size()); };
    files->showLog();
    sheet.showPreview();
    QVERIFY(QTest::qWaitForWindowExposed(files->logWindow()));
    QVERIFY(QTest::qWaitForWindowExposed(sheet.previewWindow()));
    for (QWidget* beside : {static_cast<QWidget*>(files->logWindow()), static_cast<QWidget*>(sheet.previewWindow())}) {
      const QRect frame = beside->frameGeometry();
      QVERIFY(area.contains(frame));
      for (int id : {1015, 1017, 1018, 1019}) {
        QVERIFY2(!frame.intersects(globalRect(files->control(id))), qPrintable(beside->objectName()));
      }
      // Never squeezed below its usable size where the screen has the room.
      const QSize usable = usableSize(beside).boundedTo(area.size() - QSize(40, 40));
      QVERIFY2(beside->width() >= usable.width() && beside->height() >= usable.height(),
               qPrintable(beside->objectName() + QLatin1Char(' ') + describe(beside->geometry())));
      // With room for its usable width on a side, nothing of the main window is covered.
      const int room = std::max(area.right() - sheet.frameGeometry().right(), sheet.frameGeometry().left() - area.left());
      if (room >= usable.width() + 8 + 40) {
        QVERIFY2(!frame.intersects(sheet.frameGeometry()), qPrintable(beside->objectName()));
      }
    }
  }

  // Log, Preview and Help opened one after another: never one on top of
  // another at the same spot, each at least at its usable size.
  void sideWindowsOpenApartAndUsable_data() {
    QTest::addColumn<int>("where");
    QTest::newRow("left") << 0;
    QTest::newRow("middle") << 1;
    QTest::newRow("right") << 2;
  }

  void sideWindowsOpenApartAndUsable() {
    QFETCH(int, where);
    ZORUDezoz sheet(options_, prompts_);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    const QRect area = screenArea();
    sheet.move(area.left() + (area.width() - sheet.frameGeometry().width()) * where / 2, area.top());
    QApplication::processEvents();
    sheet.filesPage()->showLog();
    QVERIFY(QTest::qWaitForWindowExposed(sheet.filesPage()->logWindow()));
    sheet.showPreview();
    QVERIFY(QTest::qWaitForWindowExposed(sheet.previewWindow()));
    sheet.showPageHelp();
    QVERIFY(QTest::qWaitForWindowExposed(sheet.helpWindow()));
    const QList<QWidget*> side{sheet.filesPage()->logWindow(), sheet.previewWindow(), sheet.helpWindow()};
    for (QWidget* w : side) {
      const QSize usable = usableSize(w).boundedTo(area.size() - QSize(40, 40));
      QVERIFY2(w->width() >= usable.width() && w->height() >= usable.height(),
               qPrintable(w->objectName() + QLatin1Char(' ') + describe(w->geometry())));
      QVERIFY2(area.contains(w->frameGeometry()), qPrintable(w->objectName() + QLatin1Char(' ') + describe(w->frameGeometry())));
    }
    // A title bar's height apart at least, so no window hides another whole.
    for (int a = 0; a < side.size(); ++a) {
      for (int b = a + 1; b < side.size(); ++b) {
        const QPoint apart = side[a]->frameGeometry().topLeft() - side[b]->frameGeometry().topLeft();
        QVERIFY2(apart.manhattanLength() >= 24, qPrintable(side[a]->objectName() + QStringLiteral(" on ") + side[b]->objectName() +
                                                           QLatin1Char(' ') + describe(side[a]->frameGeometry()) + QStringLiteral(" / ") +
                                                           describe(side[b]->frameGeometry()) + QStringLiteral(", main ") +
                                                           describe(sheet.frameGeometry())));
      }
    }
  }

  // A size kept at another scale or squeezed into a strip is not used, nor
  // is a squeezed size kept.
  void anUnusableSizeIsNeitherKeptNorUsed() {
    {
      QSettings places(windowPlacesPath(), QSettings::IniFormat);
      places.setValue(QStringLiteral("preview/geometry"), QRect(screenArea().topLeft() + QPoint(10, 40), QSize(237, 503)));
    }
    ZORUDezoz sheet(options_, prompts_);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    sheet.showPreview();
    PreviewWindow* preview = sheet.previewWindow();
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    const QSize usable = usableSize(preview).boundedTo(screenArea().size() - QSize(40, 40));
    QVERIFY2(preview->width() >= usable.width(), qPrintable(describe(preview->geometry())));
    preview->resize(usable.width() / 2, usable.height());
    preview->hide();
    QSettings places(windowPlacesPath(), QSettings::IniFormat);
    QVERIFY(!places.contains(QStringLiteral("preview/geometry")));
    // A usable size is kept as before.
    preview->show();
    preview->resize(usable + QSize(10, 10));
    preview->hide();
    places.sync();
    QCOMPARE(places.value(QStringLiteral("preview/geometry")).toRect().size(), usable + QSize(10, 10));
  }

  void fileListShowsEachNameWholeWithItsPathAsTooltip() {
    ZORUDezoz sheet(options_, prompts_);
    const QString path = QStringLiteral("/video/Familie Urlaub 2005/Kassette 3 - Sommer am See mit Oma und Opa/"
                                        "Rohmaterial/band3-teil2.avi");
    prompts_.files = {path, QStringLiteral("/v/a.avi")};
    sheet.filesPage()->addFiles();
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QListWidget* list = sheet.filesPage()->fileList();
    // No sideways scrolling: the row is as wide as the list and the path is
    // elided in its middle, so its end, the file's name, shows.
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    QVERIFY(list->viewport()->rect().contains(list->visualItemRect(list->item(0))));
    const QString shown = list->fontMetrics().elidedText(path, Qt::ElideMiddle, list->visualItemRect(list->item(0)).width());
    QVERIFY2(shown.endsWith(QStringLiteral("band3-teil2.avi")), qPrintable(shown));
    QCOMPARE(list->item(0)->toolTip(), path);
    // Rows are tall enough for the result icons, so icons never overlap.
    const QRect first = list->visualItemRect(list->item(0));
    QVERIFY(first.height() >= list->iconSize().height());
    QVERIFY(!first.intersects(list->visualItemRect(list->item(1))));
  }

  void deleteKeyRemovesTheSelectedFiles() {
    ZORUDezoz sheet(options_, prompts_);
    prompts_.files = {QStringLiteral("/v/a.avi"), QStringLiteral("/v/b.avi"), QStringLiteral("/v/c.avi")};
    sheet.filesPage()->addFiles();
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QListWidget* list = sheet.filesPage()->fileList();
    list->item(1)->setSelected(true);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(1)->text(), QStringLiteral("/v/c.avi"));
  }

  void progressStartsAgainAfterClearAll() {
    ZORUDezoz sheet(options_, prompts_);
    prompts_.files = {QStringLiteral("/v/a.avi")};
    sheet.filesPage()->addFiles();
    auto* bar = qobject_cast<QProgressBar*>(sheet.filesPage()->control(1015));
    auto* percent = qobject_cast<QLineEdit*>(sheet.filesPage()->control(1016));
    // As the last file of a run leaves them.
    bar->setValue(1000);
    percent->setText(QStringLiteral("100.0%"));
    qobject_cast<QPushButton*>(sheet.filesPage()->control(1011))->click();
    QCOMPARE(bar->value(), 0);
    QCOMPARE(percent->text(), QStringLiteral("0.0%"));
  }

  void everyControlHasAMnemonicOrAnAccessibleName() {
    ZORUDezoz sheet(options_, prompts_);
    CFilesPage* files = sheet.filesPage();
    for (int id : {1009, 1010, 1011, 1012, 1013, 1014, 1017, 1018, 1019}) {
      QVERIFY2(qobject_cast<QPushButton*>(files->control(id))->text().contains(QLatin1Char('&')),
               qPrintable(QString::number(id)));
    }
    for (const char* name : {"aboutButton", "previewButton", "exitButton", "helpButton"}) {
      QVERIFY(sheet.findChild<QPushButton*>(QLatin1String(name))->text().contains(QLatin1Char('&')));
    }
    for (int id : {1007, 1008, 1079, 1015, 1016}) {
      QVERIFY2(!files->control(id)->accessibleName().isEmpty(), qPrintable(QString::number(id)));
    }
    QCOMPARE(files->fileList()->accessibleName(), QStringLiteral("Files to Stamp"));
    QCOMPARE(files->control(1008)->accessibleName(), QStringLiteral("Output Folder"));
  }

  void fontDialogShowsItsSample() {
    // Without the effects beside it, the sample once shrank to nothing.
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSize(22);
    const std::unique_ptr<QFontDialog> dialog = UserPrompts::makeFontDialog(nullptr, font);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto* sample = dialog->findChild<QLineEdit*>(QStringLiteral("qt_fontDialog_sampleEdit"));
    QVERIFY(sample != nullptr);
    QVERIFY(!sample->text().isEmpty());
    QVERIFY2(sample->height() >= sample->fontMetrics().height(), qPrintable(QString::number(sample->height())));
    dialog->hide();
  }

  void aboutBoxNamesVersionLicenceAndLibraries() {
    AboutBox about(QApplication::font());
    QCOMPARE(about.findChild<QLineEdit*>(QStringLiteral("id1006"))->text(), QStringLiteral("QAV " QAV_VERSION));
    // The day of this build, not a date written into the source.
    const QString built = about.findChild<QLineEdit*>(QStringLiteral("id1073"))->text();
    QCOMPARE(built, QStringLiteral(QAV_BUILD_DATE));
    QVERIFY2(QDate::fromString(built, Qt::ISODate).isValid(), qPrintable(built));
    QVERIFY(about.findChild<QLabel*>(QStringLiteral("aboutLicence"))->text().contains(QStringLiteral("GNU General Public License")));
    const QString libraries = about.findChild<QLabel*>(QStringLiteral("aboutLibraries"))->text();
    for (const char* library : {"Qt", "FreeType", "Fontconfig", "libpng", "ICU"}) {
      QVERIFY2(libraries.contains(QLatin1String(library)), qPrintable(libraries));
    }
  }

#ifdef QAV_GUI_PATH
  // With a display, and without any (a terminal over ssh, a build chroot):
  // neither needs a window.
  void helpAndVersionPrintAndEnd_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("display");
    for (const bool display : {true, false}) {
      const char* where = display ? "" : ", no display";
      QTest::addRow("--version%s", where) << QStringLiteral("--version") << QStringLiteral("qav " QAV_VERSION) << display;
      QTest::addRow("-v%s", where) << QStringLiteral("-v") << QStringLiteral("qav " QAV_VERSION) << display;
      QTest::addRow("-V%s", where) << QStringLiteral("-V") << QStringLiteral("qav " QAV_VERSION) << display;
      QTest::addRow("--help%s", where) << QStringLiteral("--help") << QStringLiteral("Usage:") << display;
    }
  }

  void helpAndVersionPrintAndEnd() {
    QFETCH(QString, argument);
    QFETCH(QString, says);
    QFETCH(bool, display);
    QProcess qav;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (display) {
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
      for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR"}) {
        environment.remove(QLatin1String(name));
      }
    }
    environment.insert(QStringLiteral("WINDIR"), settingsDir_->path());
    qav.setProcessEnvironment(environment);
    qav.start(QStringLiteral(QAV_GUI_PATH), {argument});
    // It prints and ends by itself: no window waits for a user.
    QVERIFY(qav.waitForFinished(120000));
    QCOMPARE(qav.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(qav.readAllStandardOutput());
    QVERIFY2(out.contains(says), qPrintable(out));
  }
#endif

 private:
  std::unique_ptr<QTemporaryDir> settingsDir_;
  StampOptions options_;
  ScriptedPrompts prompts_;
};

int main(int argc, char** argv) {
  // The screen of the scale this run is for, as the offscreen platform's
  // configuration describes it; fake frames as a window manager draws them.
  QTemporaryDir configDir;
  const bool two = scaledByTwo();
  const QString config = configDir.filePath(QStringLiteral("screens.json"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) return 1;
  file.write(QStringLiteral("{\"windowFrameMargins\": true, \"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, "
                            "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                 .arg(two ? 1920 : 1366)
                 .arg(two ? 1080 : 768)
                 .toUtf8());
  file.close();
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
  QApplication app(argc, argv);
  WindowLayoutTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_layout_test.moc"
