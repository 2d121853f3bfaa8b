// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview: one frame of the chosen input, stamped with the current
// options by the same core path as qav-cli --preview. Pictures are made on a
// thread of their own, so the window never waits; when requests pile up, only
// the newest is made.

#include <QDialog>
#include <QImage>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "job/preview_frame.h"
#include "settings/stamp_options.h"

class QLabel;
class QPushButton;
class QSlider;

namespace qav::app {
class GuiThreadCalls;
}

namespace qav::app {

// What to show: a file, a frame of it and the options to stamp it with.
struct PreviewRequest {
  std::string path;
  int frame = 0;
  StampOptions options;
  uint64_t serial = 0;
  bool nextRecording = false;  // show the first frame of the next recording after frame instead
};

// What came of a request: a picture, or the reason there is none.
struct PreviewResult {
  uint64_t serial = 0;
  int frame = 0;  // the frame shown (another than asked for after a jump)
  QImage picture;
  QString error;
  QString notice;  // besides the picture: a jump that found no later recording
  PreviewFacts facts;
};

// "recorded 2005-03-09 21:50:38, time code 00:00:03:12" for the status line,
// the parts the frame has; empty for neither.
QString frameFactsText(const PreviewFacts& facts);

// Why the picture shows no stamp, in words for the window; empty when it
// shows one.
QString previewNote(const PreviewFacts& facts);

// The picture at its display aspect (4:3, or 16:9 for a widescreen
// recording), as large as the room allows and centred in it.
// The stamp's texts can be dragged to another place on it: the window is
// told how far, in the frame's own samples and lines.
class PreviewPicture : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewPicture(QWidget* parent = nullptr);
  // places: where the texts lie on the frame (nothing shown: no drag).
  void setPicture(const QImage& picture, bool widescreen, const StampPlaces& places = {});
  void clear();
  bool hasPicture() const { return !picture_.isNull(); }
  // Where the picture is drawn, in the widget's coordinates.
  QRect pictureRect() const;
  // A text's ink box on the frame, in the widget's coordinates.
  QRect widgetRectOf(const StampTextPlace& place) const;
  const StampPlaces& places() const { return places_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  // The stamp was dragged by (dx, dy) samples and lines of the frame.
  void stampDragged(int dx, int dy);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool onStamp(const QPoint& at) const;
  // The drag so far in frame samples and lines.
  QPoint frameOffset(const QPoint& now) const;

  QImage picture_;
  bool widescreen_ = false;
  StampPlaces places_;
  bool dragging_ = false;
  QPoint dragStart_;
  QPoint dragNow_;
};

// Makes preview pictures on its own thread. submit() replaces any request
// not yet begun; done is called on the thread that made the renderer, with
// results in request order, older ones possibly left out.
class PreviewRenderer : public QObject {
  Q_OBJECT
 public:
  explicit PreviewRenderer(QObject* parent = nullptr);
  ~PreviewRenderer() override;

  // Returns the request's serial number.
  uint64_t submit(const std::string& path, int frame, const StampOptions& options, bool nextRecording = false);
  // Requests submitted and not yet answered.
  bool busy() const;

 Q_SIGNALS:
  void done(const qav::app::PreviewResult& result);

 private:
  void run();
  void deliver();

  GuiThreadCalls* calls_;  // results are announced through it
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<PreviewRequest> pending_;
  std::optional<PreviewResult> finished_;
  uint64_t lastSerial_ = 0;
  uint64_t answered_ = 0;
  bool quit_ = false;
  std::thread thread_;
};

// The preview window: the picture, a slider for the frame, a button to the
// next recording and a status line that names the file and the frame, its
// recording date and time and its time code, and says why no stamp shows.
class PreviewWindow : public QDialog {
  Q_OBJECT
 public:
  explicit PreviewWindow(QWidget* parent = nullptr);

  // The input shown (empty: none) and the options it is stamped with; each
  // change asks for a new picture when the window is visible.
  void setInput(const QString& path);
  void setOptions(const StampOptions& options);

  QString input() const { return path_; }
  const StampOptions& options() const { return options_; }
  QSlider* frameSlider() const { return slider_; }
  // The button that goes to the first frame of the next recording.
  QPushButton* nextRecordingButton() const { return next_; }
  void showNextRecording();
  PreviewPicture* picture() const { return picture_; }
  QString statusText() const;

 Q_SIGNALS:
  // The stamp was dragged: these custom coordinates put it where it was left.
  void customPositionChosen(int dateX, int dateY, int timeX, int timeY);

 public:
  // The serial number of the picture shown; 0 before the first.
  uint64_t shownSerial() const { return shownSerial_; }
  PreviewRenderer* renderer() const { return renderer_; }

 protected:
  void showEvent(QShowEvent* event) override;
  // Its size and place are kept for the next start.
  void hideEvent(QHideEvent* event) override;

 private:
  void requestPicture(bool nextRecording = false);
  // The custom position that puts the stamp (dx, dy) away from where the
  // picture shows it.
  void stampDragged(int dx, int dy);
  void showResult(const PreviewResult& result);
  // "pal.avi, frame 3 of 50", or what the window waits for.
  QString frameName() const;

  PreviewRenderer* renderer_;
  PreviewPicture* picture_;
  QSlider* slider_;
  QPushButton* next_;
  QLabel* status_;
  QString path_;
  StampOptions options_;
  uint64_t wantedSerial_ = 0;
  uint64_t shownSerial_ = 0;
};

}  // namespace qav::app
