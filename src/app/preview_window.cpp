// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/preview_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/gui_thread_calls.h"
#include "job/preview_frame.h"

namespace qav::app {

namespace {

// Shown at 3/4 of the frame's height, 4:3 wide: large enough to judge the
// text, small enough to sit beside the sheet.
constexpr int kShownHeight = 432;
constexpr int kShownWidth = kShownHeight * 4 / 3;

PreviewResult makePicture(const PreviewRequest& request) {
  PreviewResult result;
  result.serial = request.serial;
  std::string error;
  FrameImage image;
  if (!decodePreviewFrame(request.path, request.frame, false, request.options, image, error)) {
    result.error = QString::fromStdString(error);
    return result;
  }
  const std::vector<uint8_t> rgb = frameToRgb(image);
  result.picture = QImage(rgb.data(), image.width, image.height, image.width * 3, QImage::Format_RGB888).copy();
  return result;
}

}  // namespace

PreviewRenderer::PreviewRenderer(QObject* parent)
    : QObject(parent), calls_(new GuiThreadCalls(this)), thread_([this] { run(); }) {}

PreviewRenderer::~PreviewRenderer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

uint64_t PreviewRenderer::submit(const std::string& path, int frame, const StampOptions& options) {
  uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    serial = ++lastSerial_;
    pending_ = PreviewRequest{path, frame, options, serial};
  }
  wake_.notify_one();
  return serial;
}

bool PreviewRenderer::busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answered_ != lastSerial_;
}

void PreviewRenderer::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || pending_.has_value(); });
    if (quit_) return;
    const PreviewRequest request = std::move(*pending_);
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
      picture_(new QLabel(this)),
      slider_(new QSlider(Qt::Horizontal, this)),
      status_(new QLabel(this)) {
  setObjectName(QStringLiteral("previewWindow"));
  setWindowTitle(QStringLiteral("QAV Preview"));
  setModal(false);
  picture_->setObjectName(QStringLiteral("previewPicture"));
  picture_->setFixedSize(kShownWidth, kShownHeight);
  picture_->setAlignment(Qt::AlignCenter);
  picture_->setFrameShape(QFrame::StyledPanel);
  slider_->setObjectName(QStringLiteral("previewFrame"));
  slider_->setRange(0, 0);
  slider_->setToolTip(QStringLiteral("Frame to preview"));
  status_->setObjectName(QStringLiteral("previewStatus"));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("previewOk"));
  ok->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, &QWidget::hide);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(status_, 1);
  bottom->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(picture_);
  layout->addWidget(slider_);
  layout->addLayout(bottom);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Dragging asks for a picture at every step; the renderer makes only the
  // newest, so the window keeps up.
  connect(slider_, &QSlider::valueChanged, this, [this] { requestPicture(); });
  connect(renderer_, &PreviewRenderer::done, this, [this](const PreviewResult& result) { showResult(result); });
}

void PreviewWindow::setInput(const QString& path) {
  if (path == path_) return;
  path_ = path;
  int frames = 0;
  std::string error;
  if (!path_.isEmpty()) frames = previewFrameCountHint(path_.toStdString(), error);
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
  requestPicture();
}

void PreviewWindow::requestPicture() {
  if (!isVisible()) return;
  if (path_.isEmpty()) {
    picture_->clear();
    status_->setText(QStringLiteral("Add a file on the Files page to preview it."));
    return;
  }
  status_->setText(QStringLiteral("Frame %1 of %2 ...").arg(slider_->value()).arg(slider_->maximum() + 1));
  wantedSerial_ = renderer_->submit(path_.toStdString(), slider_->value(), options_);
}

void PreviewWindow::showResult(const PreviewResult& result) {
  if (result.serial != wantedSerial_) return;  // an answer to an older request
  shownSerial_ = result.serial;
  if (!result.error.isEmpty()) {
    picture_->clear();
    status_->setText(result.error);
    return;
  }
  picture_->setPixmap(QPixmap::fromImage(
      result.picture.scaled(picture_->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  status_->setText(QStringLiteral("Frame %1 of %2").arg(slider_->value()).arg(slider_->maximum() + 1));
}

}  // namespace qav::app
