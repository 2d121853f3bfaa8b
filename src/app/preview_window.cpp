// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/preview_window.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QLabel>
#include <QMouseEvent>
#include <cmath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/gui_thread_calls.h"
#include "app/window_places.h"

namespace qav::app {

namespace {

// Shown at first at 3/4 of the frame's height, 4:3 wide: large enough to
// judge the text, small enough to sit beside the sheet. The window may be
// made any size; the picture follows it.
constexpr int kShownHeight = 432;
// Both products are taken before the division, so the whole-number arithmetic stays exact: 432 * 4
// / 3 is 576.
constexpr int kShownWidth = kShownHeight * 4 / 3;
constexpr int kSmallestHeight = 144;
constexpr int kUsableHeight = 288;

// Runs on the renderer's thread and touches nothing but its request and its own result. A failure
// comes back as text in error with no picture, and the serial is copied first, so even a failed
// result can be matched to its request.
PreviewResult makePicture(const PreviewRequest& request) {
  PreviewResult result;
  result.serial = request.serial;
  result.frame = request.frame;
  std::string error;
  if (request.nextRecording) {
    const int next = findNextRecording(request.path, request.frame, request.options, error);
    // The search has two ways to find nothing. -2 is a failure and ends the request with its
    // message; another negative value means no later recording, so the frame asked for is still
    // drawn and the notice goes beside it.
    if (next == -2) {
      result.error = QString::fromStdString(error);
      return result;
    }
    if (next >= 0) {
      result.frame = next;
    } else {
      result.notice = QStringLiteral("no later recording in this file");
    }
  }
  FrameImage image;
  if (!decodePreviewFrame(request.path, result.frame, false, request.options, image, error, &result.facts)) {
    result.error = QString::fromStdString(error);
    return result;
  }
  const std::vector<uint8_t> rgb = frameToRgb(image);
  // QImage only borrows the buffer it is given, and rgb is freed when this function returns, so
  // copy() makes an image that owns its pixels. The line length is passed because the rows are
  // packed at 3 bytes a pixel, while QImage would otherwise expect each row to be padded to a
  // multiple of 4.
  result.picture = QImage(rgb.data(), image.width, image.height, image.width * 3, QImage::Format_RGB888).copy();
  return result;
}

}  // namespace

// The tests go from the most basic reason to the least, and the first that holds is the one given:
// a frame without a date is never reported as a stamp that does not fit.
QString previewNote(const PreviewFacts& facts) {
  if (!facts.dated) return QStringLiteral("This frame has no recording date and time: it is left as it is.");
  if (facts.outsidePicture) {
    return QStringLiteral("The stamp does not fit inside the picture: choose a custom position where it fits, "
                          "or a smaller font or a shorter format.");
  }
  if (!facts.stamped) return QStringLiteral("The stamp does not show on this frame (see Duration on the Options page).");
  return QString();
}

QString frameFactsText(const PreviewFacts& facts) {
  QStringList parts;
  if (facts.dated) {
    // The fields count as in the C library's tm: years from 1900 and months from 0. A tm_year of
    // 105 with a tm_mon of 2 prints as 2005-03.
    const RecordingDateTime& r = facts.recording;
    parts << QStringLiteral("recorded %1-%2-%3 %4:%5:%6")
                 .arg(r.tm_year + 1900, 4, 10, QLatin1Char('0'))
                 .arg(r.tm_mon + 1, 2, 10, QLatin1Char('0'))
                 .arg(r.tm_mday, 2, 10, QLatin1Char('0'))
                 .arg(r.tm_hour, 2, 10, QLatin1Char('0'))
                 .arg(r.tm_min, 2, 10, QLatin1Char('0'))
                 .arg(r.tm_sec, 2, 10, QLatin1Char('0'));
  }
  if (facts.hasTimecode) {
    const DvTimecode& t = facts.timecode;
    parts << QStringLiteral("time code %1:%2:%3:%4")
                 .arg(t.hours, 2, 10, QLatin1Char('0'))
                 .arg(t.minutes, 2, 10, QLatin1Char('0'))
                 .arg(t.seconds, 2, 10, QLatin1Char('0'))
                 .arg(t.frames, 2, 10, QLatin1Char('0'));
  }
  return parts.join(QStringLiteral(", "));
}

PreviewPicture::PreviewPicture(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The places must belong to this very picture, since hit testing and the drag boxes scale them by
// its size. A drag under way goes on when a new picture arrives; clear() is what breaks one off.
void PreviewPicture::setPicture(const QImage& picture, bool widescreen, const StampPlaces& places) {
  picture_ = picture;
  widescreen_ = widescreen;
  places_ = places;
  const bool movable = places_.date.shown || places_.time.shown;
  setToolTip(movable ? QStringLiteral("Drag the date or time to place it (a custom position)") : QString());
  update();
}

void PreviewPicture::clear() {
  picture_ = QImage();
  places_ = StampPlaces{};
  dragging_ = false;
  update();
}

// Scales a box from frame samples to screen pixels, rounding outwards so that no ink is cut off.
// x1 and y1 count as one past the end, while QRect's corner is inclusive, hence the - 1. With 720
// samples shown 576 wide and the picture at the left edge, x0 = 101 gives 80 and x1 = 151 gives
// 121 - 1 = 120.
QRect PreviewPicture::widgetRectOf(const StampTextPlace& place) const {
  if (picture_.isNull() || !place.shown) return QRect();
  const QRect shown = pictureRect();
  const double sx = double(shown.width()) / picture_.width();
  const double sy = double(shown.height()) / picture_.height();
  return QRect(QPoint(shown.x() + int(place.x0 * sx), shown.y() + int(place.y0 * sy)),
               QPoint(shown.x() + int(place.x1 * sx + 0.999) - 1, shown.y() + int(place.y1 * sy + 0.999) - 1));
}

bool PreviewPicture::onStamp(const QPoint& at) const {
  // A little room around the ink, so that thin text is easy to take.
  const QMargins grip(4, 4, 4, 4);
  for (const StampTextPlace* place : {&places_.date, &places_.time}) {
    // The test of shown must come first: a text not shown has a null rectangle, and the margins
    // would grow that into a small area at the widget's corner that could be grabbed.
    if (place->shown && widgetRectOf(*place).marginsAdded(grip).contains(at)) return true;
  }
  return false;
}

// Each direction has its own scale, because the picture is stretched to its display aspect. With
// 720 samples shown 576 wide, a move of 40 pixels is 50 samples. The empty checks keep the
// divisions from a zero width or height.
QPoint PreviewPicture::frameOffset(const QPoint& now) const {
  const QRect shown = pictureRect();
  if (shown.isEmpty() || picture_.isNull()) return QPoint();
  const QPoint moved = now - dragStart_;
  return QPoint(static_cast<int>(std::lround(double(moved.x()) * picture_.width() / shown.width())),
                static_cast<int>(std::lround(double(moved.y()) * picture_.height() / shown.height())));
}

void PreviewPicture::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onStamp(event->position().toPoint())) {
    dragging_ = true;
    // Both points start out equal, so the boxes are first drawn exactly over the texts, before the
    // mouse has moved.
    dragStart_ = dragNow_ = event->position().toPoint();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void PreviewPicture::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) {
    dragNow_ = event->position().toPoint();
    update();
    event->accept();
    return;
  }
  setCursor(onStamp(event->position().toPoint()) ? Qt::OpenHandCursor : Qt::ArrowCursor);
  QWidget::mouseMoveEvent(event);
}

void PreviewPicture::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_ && event->button() == Qt::LeftButton) {
    dragging_ = false;
    unsetCursor();
    update();
    const QPoint offset = frameOffset(event->position().toPoint());
    // A click without movement, or one too small to amount to a sample or line, reports nothing
    // and so does not turn the position into a custom one. The places held here stay as they were
    // until the next setPicture().
    if (!offset.isNull()) Q_EMIT stampDragged(offset.x(), offset.y());
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

QRect PreviewPicture::pictureRect() const {
  // Square pixels on the screen: the frame's 720 samples a line stand for
  // 4:3 or 16:9 of its height.
  const double aspect = widescreen_ ? 16.0 / 9.0 : 4.0 / 3.0;
  // Takes the full width first and falls back to the full height when that is too tall. A widget
  // of 800 by 500 at 4:3 would need 600 lines, so the picture becomes 667 by 500, starting 66
  // pixels from the left.
  int width = this->width();
  int height = static_cast<int>(width / aspect + 0.5);
  if (height > this->height()) {
    height = this->height();
    width = static_cast<int>(height * aspect + 0.5);
  }
  return QRect((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

QSize PreviewPicture::sizeHint() const { return QSize(kShownWidth, kShownHeight); }

QSize PreviewPicture::minimumSizeHint() const { return QSize(kSmallestHeight * 4 / 3, kSmallestHeight); }

void PreviewPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Dark));
  if (picture_.isNull()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(pictureRect(), picture_);
  if (!dragging_) return;
  // Where the texts will go: their boxes follow the mouse until it is let go.
  painter.setPen(QPen(Qt::yellow, 1, Qt::DashLine));
  for (const StampTextPlace* place : {&places_.date, &places_.time}) {
    if (place->shown) painter.drawRect(widgetRectOf(*place).translated(dragNow_ - dragStart_));
  }
}

// The thread starts inside this initializer list. thread_ is declared last in the class so that
// the mutex, the condition variable, the slots and calls_ are ready before run() uses them; keep
// it last when adding members.
PreviewRenderer::PreviewRenderer(QObject* parent)
    : QObject(parent), calls_(new GuiThreadCalls(this)), thread_([this] { run(); }) {}

// The flag is set under the lock so that the wake-up cannot slip between the thread's test and its
// wait. A picture already being made is finished first, so join() can take that long; a request
// still pending is dropped.
PreviewRenderer::~PreviewRenderer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

uint64_t PreviewRenderer::submit(const std::string& path, int frame, const StampOptions& options, bool nextRecording) {
  uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counting up before use makes the first serial 1, which leaves 0 to mean no request yet.
    serial = ++lastSerial_;
    pending_ = PreviewRequest{path, frame, options, serial, nextRecording};
  }
  wake_.notify_one();
  return serial;
}

bool PreviewRenderer::busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Comparing with the newest serial alone is enough, as requests that were replaced never get an
  // answer: answered_ may go straight from 3 to 6.
  return answered_ != lastSerial_;
}

void PreviewRenderer::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || pending_.has_value(); });
    if (quit_) return;
    const PreviewRequest request = std::move(*pending_);
    // A moved-from optional still holds a value, so without the reset the wait would end at once
    // and the same request would be made again. The lock is then let go while the picture is made,
    // so that submit() and busy() need not wait for the decoding.
    pending_.reset();
    lock.unlock();
    PreviewResult result = makePicture(request);
    lock.lock();
    // The result waits in its slot, under the lock; the GUI thread is only
    // told to come and take it. A newer result replaces one not yet taken.
    finished_ = std::move(result);
    calls_->post([this] { deliver(); });
  }
}

// Two results finished in quick succession post two calls. The first takes the newer result and
// the second finds the slot empty and does nothing. The signal goes out after the lock is
// released, because a receiver may call submit() or busy(), which take the same mutex.
void PreviewRenderer::deliver() {
  std::optional<PreviewResult> result;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    result.swap(finished_);
    if (result) answered_ = result->serial;
  }
  if (result) Q_EMIT done(*result);
}

PreviewWindow::PreviewWindow(QWidget* parent)
    : QDialog(parent),
      renderer_(new PreviewRenderer(this)),
      picture_(new PreviewPicture(this)),
      slider_(new QSlider(Qt::Horizontal, this)),
      next_(new QPushButton(QStringLiteral("&Next recording"), this)),
      status_(new QLabel(this)) {
  setObjectName(QStringLiteral("previewWindow"));
  setWindowTitle(QStringLiteral("QAV Preview"));
  setModal(false);
  picture_->setObjectName(QStringLiteral("previewPicture"));
  picture_->setAccessibleName(QStringLiteral("Stamped picture"));
  slider_->setObjectName(QStringLiteral("previewFrame"));
  slider_->setRange(0, 0);
  slider_->setToolTip(QStringLiteral("Frame to preview"));
  slider_->setAccessibleName(QStringLiteral("Frame"));
  status_->setObjectName(QStringLiteral("previewStatus"));
  // Long notes and paths wrap rather than widen the window.
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("previewOk"));
  // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press them.
  ok->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, &QWidget::hide);

  next_->setObjectName(QStringLiteral("previewNextRecording"));
  next_->setAutoDefault(false);
  next_->setToolTip(QStringLiteral("The first frame of the next recording (where the recording time jumps)"));
  connect(next_, &QPushButton::clicked, this, &PreviewWindow::showNextRecording);

  auto* frameRow = new QHBoxLayout;
  frameRow->addWidget(slider_, 1);
  frameRow->addWidget(next_);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(status_, 1);
  bottom->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(picture_);
  layout->addLayout(frameRow);
  layout->addLayout(bottom);
  setSizeGripEnabled(true);
  // Half the frame's size is the least at which the text can be judged.
  const QSize around = sizeHint() - picture_->sizeHint();
  setUsableSize(this, QSize(kUsableHeight * 4 / 3, kUsableHeight) + around);

  // Dragging asks for a picture at every step; the renderer makes only the
  // newest, so the window keeps up.
  connect(slider_, &QSlider::valueChanged, this, [this] { requestPicture(); });
  connect(renderer_, &PreviewRenderer::done, this, [this](const PreviewResult& result) { showResult(result); });
  connect(picture_, &PreviewPicture::stampDragged, this, &PreviewWindow::stampDragged);
}

void PreviewWindow::stampDragged(int dx, int dy) {
  const StampPlaces& places = picture_->places();
  // Both texts move together; one not shown keeps its numbers, moved alike,
  // so that switching it on later puts it beside the other again.
  const auto moved = [](int value, int by) { return std::max(0, value + by); };
  // A shown text starts from the custom coordinates that match where it was drawn, since the
  // options' own numbers need not describe that place. Each result stops at 0: a dateX of 20
  // dragged by -50 becomes 0, not -30, which would not fit the unsigned options.
  const int dateX = places.date.shown ? places.date.customX : static_cast<int>(options_.dateX);
  const int dateY = places.date.shown ? places.date.customY : static_cast<int>(options_.dateY);
  const int timeX = places.time.shown ? places.time.customX : static_cast<int>(options_.timeX);
  const int timeY = places.time.shown ? places.time.customY : static_cast<int>(options_.timeY);
  Q_EMIT customPositionChosen(moved(dateX, dx), moved(dateY, dy), moved(timeX, dx), moved(timeY, dy));
}

void PreviewWindow::setInput(const QString& path) {
  // Naming the same file again keeps the chosen frame and asks for nothing.
  if (path == path_) return;
  path_ = path;
  setWindowTitle(path_.isEmpty() ? QStringLiteral("QAV Preview")
                                 : QStringLiteral("QAV Preview - %1").arg(QFileInfo(path_).fileName()));
  int frames = 0;
  std::string error;
  if (!path_.isEmpty()) frames = previewFrameCountHint(path_.toStdString(), error);
  // Changing the range or value would emit valueChanged and ask for pictures by itself; with the
  // slider quiet, the one call below does it. A hint of 50 frames gives 0 to 49, and a hint of 0
  // leaves just frame 0.
  const QSignalBlocker quiet(slider_);
  slider_->setRange(0, qMax(0, frames - 1));
  slider_->setValue(0);
  requestPicture();
}

void PreviewWindow::setOptions(const StampOptions& options) {
  options_ = options;
  requestPicture();
}

QString PreviewWindow::statusText() const { return status_->text(); }

void PreviewWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A file or options set while the window was hidden were stored without a request, so the
  // picture is brought up to date here.
  requestPicture();
}

void PreviewWindow::hideEvent(QHideEvent* event) {
  saveWindowPlace(this, QStringLiteral("preview"));
  QDialog::hideEvent(event);
}

QString PreviewWindow::frameName() const {
  return QStringLiteral("%1, frame %2 of %3")
      .arg(QFileInfo(path_).fileName())
      .arg(slider_->value())
      .arg(slider_->maximum() + 1);
}

void PreviewWindow::showNextRecording() { requestPicture(true); }

// The slider calls this through a lambda that drops its value: connected directly, the frame
// number would convert to nextRecording, and each frame but 0 would start a jump.
void PreviewWindow::requestPicture(bool nextRecording) {
  if (!isVisible()) return;
  if (path_.isEmpty()) {
    picture_->clear();
    status_->setText(QStringLiteral("Add a file on the Files page to preview it."));
    return;
  }
  status_->setText(frameName() + QStringLiteral(" ..."));
  status_->setToolTip(path_);
  wantedSerial_ = renderer_->submit(path_.toStdString(), slider_->value(), options_, nextRecording);
}

void PreviewWindow::showResult(const PreviewResult& result) {
  // Serials also sort out answers for a file or options that have since changed, which a
  // comparison of frame numbers would miss.
  if (result.serial != wantedSerial_) return;  // an answer to an older request
  shownSerial_ = result.serial;
  if (!result.error.isEmpty()) {
    picture_->clear();
    status_->setText(result.error);
    return;
  }
  if (result.frame != slider_->value()) {
    // A jump to the next recording: the slider shows where it landed.
    const QSignalBlocker quiet(slider_);
    // This has to come before frameName(), which reads the frame from the slider. Unblocked, the
    // change would submit a request for the picture that has just arrived.
    slider_->setValue(result.frame);
  }
  picture_->setPicture(result.picture, result.facts.widescreen, result.facts.places);
  QString text = frameName();
  const QString facts = frameFactsText(result.facts);
  if (!facts.isEmpty()) text += QStringLiteral(", ") + facts;
  if (!result.notice.isEmpty()) text += QStringLiteral(" (") + result.notice + QLatin1Char(')');
  const QString note = previewNote(result.facts);
  status_->setText(note.isEmpty() ? text : text + QStringLiteral(": ") + note);
}

}  // namespace qav::app
