// SPDX-License-Identifier: GPL-3.0-or-later
// The preview: pictures made off the GUI thread by the core's preview path,
// newest request first, and a window that follows the list and the options.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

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
    QVERIFY(preview->pictureLabel()->pixmap().isNull() == false);
    QVERIFY2(preview->statusText().startsWith(QStringLiteral("Frame 0 of")), qPrintable(preview->statusText()));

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
    QTRY_VERIFY_WITH_TIMEOUT(preview->statusText() == QStringLiteral("Frame 5 of %1").arg(preview->frameSlider()->maximum() + 1), 60000);

    // OK hides it; Exit closes it with the sheet.
    preview->findChild<QPushButton*>(QStringLiteral("previewOk"))->click();
    QVERIFY(!preview->isVisible());
  }

 private:
  std::unique_ptr<QTemporaryDir> settingsDir_;
};

QTEST_MAIN(PreviewTest)
#include "preview_test.moc"
