// SPDX-License-Identifier: GPL-3.0-or-later
// The preview: pictures made off the GUI thread by the core's preview path,
// newest request first, and a window that follows the list and the options.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>
#include <QAbstractButton>
#include <cmath>
#include <QLineEdit>

#include "app/files_page.h"
#include "app/options_page.h"
#include "app/preview_window.h"
#include "app/sheet.h"
#include "job/preview_frame.h"
#include "scripted_prompts.h"

using namespace qav;
using namespace qav::app;

namespace {

QString sample(const char* name) { return QStringLiteral(QAV_TESTDATA "/") + QLatin1String(name); }

// The picture the command line's preview path gives for the same request.
QImage corePicture(const QString& path, int frame, const StampOptions& options) {
  FrameImage image;
  std::string error;
  if (!decodePreviewFrame(path.toStdString(), frame, false, options, image, error)) return {};
  const std::vector<uint8_t> rgb = frameToRgb(image);
  return QImage(rgb.data(), image.width, image.height, image.width * 3, QImage::Format_RGB888).copy();
}

StampOptions defaultOptions() {
  StampOptions options;
  applyOptionDefaults(options);
  options.idle = 1;
  return options;
}

}  // namespace

class PreviewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    if (!QFile::exists(sample("pal.avi"))) QSKIP("sample files missing; run the make_samples test");
    settingsDir_ = std::make_unique<QTemporaryDir>();
    qputenv("WINDIR", settingsDir_->path().toLocal8Bit());
  }

  void rendererGivesTheCorePictureForTheNewestRequest() {
    PreviewRenderer renderer;
    QList<PreviewResult> results;
    connect(&renderer, &PreviewRenderer::done, this, [&](const PreviewResult& r) { results << r; });
    StampOptions options = defaultOptions();
    StampOptions noDate = options;
    noDate.stampDate = 0;
    renderer.submit(sample("pal.avi").toStdString(), 0, options);
    renderer.submit(sample("pal.avi").toStdString(), 10, options);
    const uint64_t last = renderer.submit(sample("pal.avi").toStdString(), 20, noDate);
    QVERIFY(renderer.busy());
    QTRY_VERIFY_WITH_TIMEOUT(!renderer.busy(), 60000);
    QVERIFY(!results.isEmpty());
    QVERIFY(results.size() <= 3);
    for (int i = 1; i < results.size(); ++i) QVERIFY(results[i - 1].serial < results[i].serial);
    QCOMPARE(results.last().serial, last);
    QVERIFY(results.last().error.isEmpty());
    QCOMPARE(results.last().picture, corePicture(sample("pal.avi"), 20, noDate));
    QVERIFY(results.last().picture != corePicture(sample("pal.avi"), 20, options));
  }

  void rendererReportsWhatCannotBeShown_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("frame");
    QTest::addColumn<QString>("says");
    QTest::addRow("missing file") << QStringLiteral("/nonexistent/clip.avi") << 0 << QStringLiteral("/nonexistent/clip.avi");
    QTest::addRow("frame past the end") << sample("pal.avi") << 100000 << QStringLiteral("does not exist");
  }

  void rendererReportsWhatCannotBeShown() {
    QFETCH(QString, path);
    QFETCH(int, frame);
    QFETCH(QString, says);
    PreviewRenderer renderer;
    QList<PreviewResult> results;
    connect(&renderer, &PreviewRenderer::done, this, [&](const PreviewResult& r) { results << r; });
    renderer.submit(path.toStdString(), frame, defaultOptions());
    QTRY_VERIFY_WITH_TIMEOUT(results.size() == 1, 60000);
    const PreviewResult result = results.first();
    QVERIFY(result.picture.isNull());
    QVERIFY2(result.error.contains(says), qPrintable(result.error));
  }

  void windowFollowsTheListTheOptionsAndTheSlider() {
    StampOptions options = defaultOptions();
    ScriptedPrompts prompts;
    ZORUDezoz sheet(options, prompts);
    prompts.files = {sample("pal.avi"), sample("ntsc.avi")};
    sheet.filesPage()->addFiles();
    PreviewWindow* preview = sheet.previewWindow();
    sheet.findChild<QPushButton*>(QStringLiteral("previewButton"))->click();
    QVERIFY(preview->isVisible());
    // No item selected: the first one.
    QCOMPARE(preview->input(), sample("pal.avi"));
    QVERIFY(preview->frameSlider()->maximum() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(preview->shownSerial() != 0 && !preview->renderer()->busy(), 60000);
    QVERIFY(preview->picture()->hasPicture());
    // The window names the file and the frame it shows.
    QVERIFY2(preview->statusText().startsWith(QStringLiteral("pal.avi, frame 0 of")), qPrintable(preview->statusText()));
    QCOMPARE(preview->windowTitle(), QStringLiteral("QAV Preview - pal.avi"));

    // Selecting an item shows it.
    sheet.filesPage()->fileList()->item(1)->setSelected(true);
    QCOMPARE(preview->input(), sample("ntsc.avi"));

    // An option changed on the Options page reaches the preview at once.
    sheet.tabs()->setCurrentIndex(1);
    QCOMPARE(preview->options().stampDate, 1);
    const uint64_t before = preview->shownSerial();
    QTest::mouseClick(sheet.optionsPage()->control(1020), Qt::LeftButton);
    QCOMPARE(options.stampDate, 0);
    QCOMPARE(preview->options().stampDate, 0);
    QTRY_VERIFY_WITH_TIMEOUT(preview->shownSerial() > before && !preview->renderer()->busy(), 60000);

    // The slider picks the frame.
    preview->frameSlider()->setValue(5);
    // The status names the frame, its recording date and time and its time code.
    QTRY_VERIFY_WITH_TIMEOUT(preview->statusText().startsWith(QStringLiteral("ntsc.avi, frame 5 of %1, recorded ")
                                                                  .arg(preview->frameSlider()->maximum() + 1)),
                             60000);
    QVERIFY2(QRegularExpression(QStringLiteral("^ntsc\\.avi, frame 5 of \\d+, recorded \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d, "
                                               "time code 00:00:00:05$"))
                 .match(preview->statusText())
                 .hasMatch(),
             qPrintable(preview->statusText()));

    // OK hides it; Exit closes it with the sheet.
    preview->findChild<QPushButton*>(QStringLiteral("previewOk"))->click();
    QVERIFY(!preview->isVisible());
  }

  // Next recording goes to the first frame where the recording time jumps,
  // and the slider follows; past the last recording it says so and stays.
  void nextRecordingJumpsToWhereTheTimeJumps() {
    StampOptions options = defaultOptions();
    ScriptedPrompts prompts;
    ZORUDezoz sheet(options, prompts);
    prompts.files = {sample("sessions.avi")};  // 2005-03-09 23:59:59 over midnight, then 2006-07-01 10:00:00 at frame 50
    sheet.filesPage()->addFiles();
    sheet.showPreview();
    PreviewWindow* preview = sheet.previewWindow();
    QTRY_VERIFY_WITH_TIMEOUT(preview->shownSerial() != 0 && !preview->renderer()->busy(), 60000);
    QVERIFY2(preview->statusText().contains(QStringLiteral("recorded 2005-03-09 23:59:59")), qPrintable(preview->statusText()));
    QPushButton* next = preview->nextRecordingButton();
    QVERIFY(next->text().contains(QLatin1Char('&')));
    next->click();
    // Midnight does not start a recording: the next one is the tape's second.
    QTRY_COMPARE_WITH_TIMEOUT(preview->frameSlider()->value(), 50, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!preview->renderer()->busy(), 60000);
    QVERIFY2(preview->statusText().startsWith(QStringLiteral("sessions.avi, frame 50 of 75, recorded 2006-07-01 10:00:00")),
             qPrintable(preview->statusText()));
    next->click();
    QTRY_VERIFY_WITH_TIMEOUT(preview->statusText().contains(QStringLiteral("(no later recording in this file)")), 60000);
    QCOMPARE(preview->frameSlider()->value(), 50);
  }

  // Dragging the stamp in the preview sets a custom position: the Options
  // page switches to Custom and its fields show where the stamp was left.
  void draggingTheStampSetsACustomPosition() {
    StampOptions options = defaultOptions();
    ScriptedPrompts prompts;
    ZORUDezoz sheet(options, prompts);
    // The date and the time, both dragged together.
    auto* time = qobject_cast<QAbstractButton*>(sheet.optionsPage()->control(1021));
    if (!time->isChecked()) time->click();
    QCOMPARE(options.stampTime, 1);
    prompts.files = {sample("pal.avi")};
    sheet.filesPage()->addFiles();
    sheet.showPreview();
    PreviewWindow* preview = sheet.previewWindow();
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    QTRY_VERIFY_WITH_TIMEOUT(preview->shownSerial() != 0 && !preview->renderer()->busy(), 60000);
    PreviewPicture* picture = preview->picture();
    const StampPlaces before = picture->places();
    QVERIFY(before.date.shown);
    QVERIFY(before.time.shown);
    QVERIFY(options.position != StampPosition::Custom);
    const QRect date = picture->widgetRectOf(before.date);
    const QPoint from = date.center();
    // Towards the middle of the picture, so that both texts stay on it.
    const QRect shown = picture->pictureRect();
    const QPoint stampMiddle = (date | picture->widgetRectOf(before.time)).center();
    const QPoint by(stampMiddle.x() < shown.center().x() ? shown.width() / 10 : -shown.width() / 10,
                    stampMiddle.y() < shown.center().y() ? shown.height() / 4 : -shown.height() / 4);
    QTest::mousePress(picture, Qt::LeftButton, {}, from);
    QTest::mouseMove(picture, from + by / 2);
    QTest::mouseMove(picture, from + by);
    QTest::mouseRelease(picture, Qt::LeftButton, {}, from + by);
    // In the frame's samples and lines.
    const int dx = static_cast<int>(std::lround(double(by.x()) * 720 / picture->pictureRect().width()));
    const int dy = static_cast<int>(std::lround(double(by.y()) * 576 / picture->pictureRect().height()));
    QCOMPARE(options.position, StampPosition::Custom);
    QCOMPARE(int(options.dateX), before.date.customX + dx);
    QCOMPARE(int(options.dateY), before.date.customY + dy);
    QCOMPARE(int(options.timeX), before.time.customX + dx);
    QCOMPARE(int(options.timeY), before.time.customY + dy);
    QVERIFY(options.optionsChanged);
    // The numbers follow in the Options page's fields, which Custom enables.
    auto* dateX = qobject_cast<QLineEdit*>(sheet.optionsPage()->control(1033));
    QCOMPARE(dateX->text(), QString::number(before.date.customX + dx));
    QVERIFY(dateX->isEnabled());
    QVERIFY(prompts.messages.isEmpty());
    // The picture is made again with the stamp where it was left.
    QTRY_VERIFY_WITH_TIMEOUT(!preview->renderer()->busy() && picture->places().date.x0 == before.date.x0 + dx, 60000);
    QCOMPARE(picture->places().date.y0, before.date.y0 + dy);
    // A press beside the stamp moves nothing.
    QTest::mousePress(picture, Qt::LeftButton, {}, picture->pictureRect().topLeft() + QPoint(2, 2));
    QTest::mouseRelease(picture, Qt::LeftButton, {}, picture->pictureRect().center());
    QCOMPARE(int(options.dateX), before.date.customX + dx);
  }

  void windowFollowsTheFileClickedLast() {
    // A click toggles an item's selection, so the first selected item may
    // be one picked long before: the preview shows the one clicked last.
    StampOptions options = defaultOptions();
    ScriptedPrompts prompts;
    ZORUDezoz sheet(options, prompts);
    prompts.files = {sample("pal.avi"), sample("ntsc.avi")};
    sheet.filesPage()->addFiles();
    QListWidget* list = sheet.filesPage()->fileList();
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    sheet.showPreview();
    for (int row : {0, 1}) {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
    QCOMPARE(list->selectedItems().size(), 2);
    QCOMPARE(sheet.previewWindow()->input(), sample("ntsc.avi"));
    // Clicking it again unselects it: the other selected file is shown.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    QCOMPARE(sheet.previewWindow()->input(), sample("pal.avi"));
  }

  void pictureAtItsDisplayAspect_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<double>("aspect");
    QTest::addRow("4:3") << sample("pal.avi") << 4.0 / 3.0;
    QTest::addRow("16:9") << sample("pal-wide.avi") << 16.0 / 9.0;
  }

  void pictureAtItsDisplayAspect() {
    QFETCH(QString, path);
    QFETCH(double, aspect);
    PreviewWindow preview;
    preview.setOptions(defaultOptions());
    preview.setInput(path);
    preview.show();
    QTRY_VERIFY_WITH_TIMEOUT(preview.shownSerial() != 0 && !preview.renderer()->busy(), 60000);
    QVERIFY(preview.picture()->hasPicture());
    // However the window is shaped, the picture keeps its display aspect.
    for (const QSize size : {QSize(900, 500), QSize(500, 900)}) {
      preview.resize(size);
      QApplication::processEvents();
      const QRect shown = preview.picture()->pictureRect();
      QVERIFY(preview.picture()->rect().contains(shown));
      QVERIFY2(qAbs(double(shown.width()) / shown.height() - aspect) < 0.02,
               qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
    }
  }

  void theWindowSaysWhyNoStampShows() {
    // A custom place at the picture's right edge: the text would run off it.
    StampOptions options = defaultOptions();
    options.position = 4;
    options.dateX = 700;
    options.dateY = 300;
    options.stampTime = 0;
    PreviewWindow preview;
    preview.setOptions(options);
    preview.setInput(sample("pal.avi"));
    preview.show();
    QTRY_VERIFY_WITH_TIMEOUT(preview.shownSerial() != 0 && !preview.renderer()->busy(), 60000);
    QVERIFY2(preview.statusText().contains(QStringLiteral("does not fit inside the picture")),
             qPrintable(preview.statusText()));
    // The schedule leaves the stamp off this frame: periodic, on for the
    // first second of every minute, and frame 30 is past it.
    options = defaultOptions();
    options.stampMode = 3;
    options.onSeconds = 1;
    options.periodSeconds = 60;
    preview.setOptions(options);
    preview.frameSlider()->setValue(30);
    QTRY_VERIFY_WITH_TIMEOUT(preview.statusText().startsWith(QStringLiteral("pal.avi, frame 30 of")) &&
                                 !preview.renderer()->busy(),
                             60000);
    QVERIFY2(preview.statusText().contains(QStringLiteral("does not show on this frame")),
             qPrintable(preview.statusText()));
    // Said in words for each case, and nothing when the stamp shows.
    PreviewFacts facts;
    QVERIFY(previewNote(facts).contains(QStringLiteral("no recording date")));
    facts.dated = true;
    facts.stamped = true;
    QVERIFY(previewNote(facts).isEmpty());
  }

 private:
  std::unique_ptr<QTemporaryDir> settingsDir_;
};

QTEST_MAIN(PreviewTest)
#include "preview_test.moc"
