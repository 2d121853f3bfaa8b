// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/files_page.h"

#include <sys/stat.h>

#include <cerrno>

#include <QApplication>
#include <QEventLoop>
#include <QCheckBox>
#include <QDir>
#include <QAction>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QStyle>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <system_error>
#include <type_traits>

#include "app/dialog_units.h"
#include "app/gui_thread_calls.h"
#include "app/help.h"
#include "app/log_window.h"
#include "app/user_prompts.h"
#include "app/window_places.h"
#include "avi/container_walker.h"
#include "job/batch.h"
#include "job/batch_checks.h"
#include "job/log_lines.h"
#include "settings/config_file.h"
#include "settings/option_checks.h"

namespace qav::app {

namespace {

// The file dialog's filter: every container's extensions, in lower and upper case.
QString dvFileFilter() {
  QStringList patterns;
  for (const std::string& extension : containerFileExtensions()) patterns << "*." + QString::fromStdString(extension);
  for (const std::string& extension : containerFileExtensions())
    patterns << "*." + QString::fromStdString(extension).toUpper();
  return QStringLiteral("DV Files (%1)").arg(patterns.join(' '));
}

// Draws each path elided in the middle, so the file's own name shows however
// narrow the list is, and makes every row as tall as its result icon needs,
// whether or not the first row has one.
class PathDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideMiddle;
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Never wider than the list: the row takes the list's width.
    size.setWidth(1);
    size.setHeight(std::max({size.height(), option.decorationSize.height() + 2, option.fontMetrics.height() + 2}));
    return size;
  }
};

}  // namespace

// The window operations of the Files page. A call from the worker thread is
// carried out on the GUI thread by a blocking queued call, so it has taken
// effect when it returns and calls keep their order; a call from the GUI
// thread itself runs directly.
class FilesPageOps : public WindowOps {
 public:
  explicit FilesPageOps(CFilesPage& page) : page_(page) {}

  MessageResult messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                           MessageButtons buttons) override {
    return onGuiThread([&] {
      if (caption == "Error" || caption == "Warning") page_.noteProblem(QString::fromStdString(text));
      if (page_.closing_) return unattendedAnswer(buttons);
      return askUser(page_.prompts_, &page_, text, caption, icon, buttons);
    });
  }
  ExistingFilesChoice askAboutExistingFiles(const std::vector<std::string>& paths) override {
    return onGuiThread([&] {
      if (page_.closing_) return ExistingFilesChoice::Cancel;
      QStringList list;
      for (const std::string& path : paths) list << QString::fromStdString(path);
      return page_.prompts_.askAboutExistingFiles(&page_, list);
    });
  }
  void appendLogLine(const std::string& line) override {
    onGuiThread([&] {
      page_.log_->appendLine(QString::fromStdString(line));
      if (isErrorLogLine(line)) page_.noteProblem(QString::fromStdString(logLineAsSentence(line)));
    });
  }
  int fileCount() override {
    return onGuiThread([&] { return page_.list_->count(); });
  }
  std::string fileText(int index) override {
    return onGuiThread([&] {
      const QListWidgetItem* item = page_.list_->item(index);
      return item ? item->text().toStdString() : std::string();
    });
  }
  void selectFile(int index, bool selected) override {
    onGuiThread([&] {
      if (QListWidgetItem* item = page_.list_->item(index)) item->setSelected(selected);
      if (selected) page_.fileStarted(index);
    });
  }
  void setProgressPosition(int perMille) override {
    onGuiThread([&] {
      page_.progress_->setValue(perMille);
      page_.showTimeLeft(perMille);
    });
  }
  void setPercentText(const std::string& text) override {
    onGuiThread([&] { page_.percent_->setText(QString::fromStdString(text)); });
  }
  void enableControl(PageControl control, bool enabled) override {
    onGuiThread([&] { page_.button(control)->setEnabled(enabled); });
  }
  bool startThread(std::function<void()> entry) override {
    return onGuiThread([&] { return page_.startWorker(std::move(entry)); });
  }

 private:
  template <typename F>
  auto onGuiThread(F&& work) -> decltype(work()) {
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
      page_.guiCalls_->runAndWait([&] { work(); });
    } else {
      Result result{};
      page_.guiCalls_->runAndWait([&] { result = work(); });
      return result;
    }
  }

  CFilesPage& page_;
};

CFilesPage::CFilesPage(StampOptions& options, UserPrompts& prompts, const QFont& font, QWidget* parent)
    : QWidget(parent),
      options_(options),
      prompts_(prompts),
      guiCalls_(new GuiThreadCalls(this)),
      ops_(std::make_unique<FilesPageOps>(*this)) {
  setObjectName(controlName(133));
  setFont(font);
  std::vector<std::string> warnings;
  if (!loadOptions(options_, settingsFilePath(), &warnings)) {
    options_.firstTimecodeAsCreation = 0;
    options_.lastTimecodeAsModification = 0;
  }
  // A window of its own, parented so that it stays in front of the sheet.
  log_ = std::make_unique<LogWindow>(font, prompts_, this);
  // Settings repaired or unreadable are said as the command line says them.
  for (const std::string& warning : warnings)
    log_->appendLine(QStringLiteral("Warning: ") + QString::fromStdString(warning));
  logAtStart_ = !warnings.empty();
  buildControls(font);
  // Initialisation: Stop off, the progress at its start, the values shown.
  button(PageControl::Stop)->setEnabled(false);
  progress_->setRange(0, 1000);
  resetProgress();
  params_.ui = ops_.get();
  params_.options = &options_;
  params_.stopFlag = &stopFlag_;
  params_.fileTimes = &fileTimes_;
  refresh();
  help_ = new ControlHelp(this, &filesPageHelpTopic, prompts_);
  help_->watchChildren();
}

CFilesPage::~CFilesPage() {
  // The window is closed through the sheet, which waits for the worker; this
  // is the last guard against a worker outliving its page.
  if (batchRunning()) stopAndWaitForWorker();
  joinWorker();
}

void CFilesPage::buildControls(const QFont& font) {
  const DialogUnits units(font);
  setTemplateSize(this, units, 226, 260);

  auto label = [&](int id, const char* text, int x, int y, int w, int h, QWidget* buddy) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setObjectName(controlName(id));
    l->setBuddy(buddy);
    place(l, units, x, y, w, h);
  };
  auto push = [&](int id, const char* text, int x, int y) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(controlName(id));
    b->setAutoDefault(false);
    place(b, units, x, y, 44, 14);
    return b;
  };
  auto check = [&](int id, const char* text, int y) {
    auto* c = new QCheckBox(QString::fromUtf8(text), this);
    c->setObjectName(controlName(id));
    place(c, units, 6, y, 196, 8);
    return c;
  };

  list_ = new QListWidget(this);
  list_->setObjectName(controlName(1007));
  list_->setAccessibleName(QStringLiteral("Files to Stamp"));
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Paths are elided in the middle instead: the file's own name always shows.
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list_->setUniformItemSizes(true);
  list_->setIconSize(QSize(16, 16));
  list_->setItemDelegate(new PathDelegate(list_));
  label(1050, "F&iles to Stamp", 6, 7, 68, 8, list_);
  place(list_, units, 6, 18, 160, 112);
  auto& b = buttons_;
  b[int(PageControl::Add)] = push(1009, "&Add", 176, 18);
  b[int(PageControl::Remove)] = push(1010, "&Remove", 176, 37);
  b[int(PageControl::ClearAll)] = push(1011, "&Clear All", 176, 56);
  b[int(PageControl::SelectAll)] = push(1012, "S&elect All", 176, 75);
  b[int(PageControl::UnselectAll)] = push(1013, "&Unselect All", 176, 94);
  // The output name under the list, as wide as the folder below it, so a
  // template such as "{date} {time} {stem}.avi" shows whole.
  name_ = new QLineEdit(this);
  name_->setObjectName(controlName(1079));
  name_->setAccessibleName(QStringLiteral("Output Name"));
  name_->setToolTip(QStringLiteral("The name of each output file: text and the fields {name} {stem} {ext} "
                                   "{parent} {date} {time} {n}"));
  label(1052, "Output &Name", 6, 137, 50, 8, name_);
  place(name_, units, 58, 134, 108, 14);
  folder_ = new QLineEdit(this);
  folder_->setObjectName(controlName(1008));
  folder_->setAccessibleName(QStringLiteral("Output Folder"));
  folder_->setToolTip(QStringLiteral("Type a folder, or choose one with Browse"));
  // A mark at the field's end while the folder does not exist yet.
  folderHint_ = folder_->addAction(style()->standardIcon(QStyle::SP_MessageBoxInformation), QLineEdit::TrailingPosition);
  folderHint_->setObjectName(QStringLiteral("folderHint"));
  folderHint_->setVisible(false);
  label(1051, "Output &Folder", 6, 159, 55, 8, folder_);
  place(folder_, units, 6, 170, 160, 14);
  b[int(PageControl::Browse)] = push(1014, "&Browse", 176, 170);
  firstTime_ = check(1077, "Use the first timecode as output file's creation time.", 188);
  lastTime_ = check(1078, "Use the last timecode as output file's modification time.", 198);
  undoFile_ = check(1095, "Keep undo file", 208);
  undoFile_->setToolTip(QStringLiteral("Beside each output, NAME.qav-undo keeps the original bytes of what the "
                                       "stamp changed: with it, qav-cli --restore gives back the original file"));
  progress_ = new QProgressBar(this);
  progress_->setObjectName(controlName(1015));
  progress_->setTextVisible(false);
  progress_->setAccessibleName(QStringLiteral("Progress of the current file"));
  place(progress_, units, 6, 217, 214, 8);
  percent_ = new QLineEdit(this);
  percent_->setObjectName(controlName(1016));
  percent_->setReadOnly(true);
  percent_->setFrame(false);
  percent_->setAlignment(Qt::AlignRight);
  percent_->setFocusPolicy(Qt::NoFocus);
  percent_->setAccessibleName(QStringLiteral("Percent of the current file"));
  showAsText(percent_);
  percent_->setTextMargins(0, 0, 0, 0);
  setGrowsLeft(percent_, QStringLiteral("100.0%"));
  place(percent_, units, 198, 226, 22, 12);
  // Time left in the current file, just left of the percent.
  timeLeft_ = new QLabel(this);
  timeLeft_->setObjectName(QStringLiteral("timeLeft"));
  timeLeft_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  place(timeLeft_, units, 110, 226, 86, 12);
  b[int(PageControl::Start)] = push(1017, "&Start", 30, 240);
  b[int(PageControl::Stop)] = push(1018, "S&top", 90, 240);
  viewLog_ = push(1019, "View &Log", 150, 240);
  // Room beyond the template goes to the list, the name and folder fields
  // and the progress bar; the buttons on the right keep to the right edge,
  // Start, Stop and View Log stay together in the middle. The list may give
  // up some of its height for a low screen.
  setGrowthSplits(this, 160, 110, QSize(0, 62));
  for (QWidget* bottom : {static_cast<QWidget*>(b[int(PageControl::Start)]),
                          static_cast<QWidget*>(b[int(PageControl::Stop)]), static_cast<QWidget*>(viewLog_)}) {
    setGrowth(bottom, kMovesDown | kMovesHalfRight);
  }
  // Delete removes the selected files, as Remove does.
  auto* remove = new QShortcut(QKeySequence::Delete, list_);
  remove->setContext(Qt::WidgetShortcut);
  connect(remove, &QShortcut::activated, this, [this] {
    if (button(PageControl::Remove)->isEnabled()) removeSelected();
  });

  connect(b[int(PageControl::Add)], &QPushButton::clicked, this, [this] { addFiles(); });
  connect(b[int(PageControl::Remove)], &QPushButton::clicked, this, [this] { removeSelected(); });
  connect(b[int(PageControl::ClearAll)], &QPushButton::clicked, this, [this] { clearList(); });
  connect(b[int(PageControl::SelectAll)], &QPushButton::clicked, this, [this] { selectAll(); });
  connect(b[int(PageControl::UnselectAll)], &QPushButton::clicked, this, [this] { unselectAll(); });
  connect(b[int(PageControl::Browse)], &QPushButton::clicked, this, [this] { chooseOutputFolder(); });
  connect(b[int(PageControl::Start)], &QPushButton::clicked, this, [this] { start(); });
  connect(b[int(PageControl::Stop)], &QPushButton::clicked, this, [this] { requestStop(); });
  connect(viewLog_, &QPushButton::clicked, this, [this] { showLog(); });
  connect(folder_, &QLineEdit::editingFinished, this, [this] { outputFolderTyped(); });
  // Files dropped from a file manager join the list as if added.
  list_->viewport()->setAcceptDrops(true);
  list_->viewport()->installEventFilter(this);
  connect(firstTime_, &QCheckBox::clicked, this, [this] { fileTimeOptionChanged(); });
  connect(lastTime_, &QCheckBox::clicked, this, [this] { fileTimeOptionChanged(); });
  connect(undoFile_, &QCheckBox::clicked, this, [this] {
    options_.optionsChanged = 1;
    options_.keepUndoFile = undoFile_->isChecked() ? 1 : 0;
  });
  connect(name_, &QLineEdit::editingFinished, this, [this] { nameTemplateEdited(); });
  // The worker reads the template when it starts; it stays fixed while it runs.
  connect(this, &CFilesPage::batchFinished, this, [this] { name_->setEnabled(true); });
}

QPushButton* CFilesPage::button(PageControl control) const { return buttons_[static_cast<int>(control)]; }

QWidget* CFilesPage::control(int id) const { return findChild<QWidget*>(controlName(id)); }

void CFilesPage::activate() { viewLog_->setEnabled(options_.createLog == 1); }

void CFilesPage::refresh() {
  viewLog_->setEnabled(options_.createLog == 1);
  folder_->setText(QString::fromStdString(options_.outputFolder));
  showFolderHint();
  name_->setText(QString::fromStdString(options_.nameTemplate));
  firstTime_->setChecked(options_.firstTimecodeAsCreation != 0);
  lastTime_->setChecked(options_.lastTimecodeAsModification != 0);
  undoFile_->setChecked(options_.keepUndoFile != 0);
  fileTimes_.firstTimecodeAsCreation.store(options_.firstTimecodeAsCreation);
  fileTimes_.lastTimecodeAsModification.store(options_.lastTimecodeAsModification);
  update();
}

void CFilesPage::addFiles() {
  const QStringList files = prompts_.openFiles(this, dvFileFilter());
  if (files.isEmpty()) return;
  addPaths(files);
}

bool CFilesPage::addPaths(const QStringList& paths) {
  if (batchRunning()) return false;
  for (const QString& path : paths) {
    auto* item = new QListWidgetItem(path, list_);
    item->setToolTip(path);
  }
  refresh();
  return true;
}

QStringList CFilesPage::droppedFiles(const QMimeData* data) {
  QStringList paths;
  if (data == nullptr) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) paths << url.toLocalFile();
  }
  return paths;
}

bool CFilesPage::handleFileDrop(QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      if (!batchRunning() && !droppedFiles(drag->mimeData()).isEmpty()) {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList paths = droppedFiles(drop->mimeData());
      if (!paths.isEmpty() && addPaths(paths)) {
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
      } else {
        drop->ignore();
      }
      return true;
    }
    default:
      return false;
  }
}

bool CFilesPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && handleFileDrop(event)) return true;
  return QWidget::eventFilter(watched, event);
}

void CFilesPage::removeSelected() {
  int selected = static_cast<int>(list_->selectedItems().size());
  if (selected < 1) return;
  for (int i = list_->count() - 1; i >= 0 && selected > 0; --i) {
    if (list_->item(i)->isSelected()) {
      delete list_->takeItem(i);
      --selected;
    }
  }
  refresh();
}

void CFilesPage::clearList() {
  if (list_->count() == 0) return;
  if (prompts_.message(this, QStringLiteral("Clear all files?"), QStringLiteral("Warning"), QMessageBox::Warning,
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  list_->clear();
  resetProgress();
  refresh();
}

void CFilesPage::selectAll() {
  if (list_->count() == 0) return;
  list_->selectAll();
  refresh();
}

void CFilesPage::unselectAll() {
  if (list_->count() == 0) return;
  list_->clearSelection();
  refresh();
}

void CFilesPage::chooseOutputFolder() {
  const QString folder = prompts_.chooseFolder(this, QString::fromStdString(options_.outputFolder));
  if (folder.isEmpty()) return;
  keepOutputFolder(folder);
}

void CFilesPage::outputFolderTyped() {
  const QString typed = folder_->text().trimmed();
  if (typed.isEmpty() || typed == QString::fromStdString(options_.outputFolder)) {
    refresh();
    return;
  }
  // A relative name means the same folder wherever the program starts next.
  keepOutputFolder(QFileInfo(typed).absoluteFilePath());
}

namespace {

// Nothing at the name, nor at some folder above it: a folder that can be
// created. A file at the name, or a folder that cannot be read, is no
// missing folder.
bool folderIsMissing(const QString& folder) {
  if (folder.isEmpty()) return false;
  struct stat st {};
  return ::stat(QFile::encodeName(folder).constData(), &st) != 0 && errno == ENOENT;
}

}  // namespace

bool CFilesPage::keepOutputFolder(QString folder) {
  // The kept folder ends in exactly one '/': "/srv/video" and "/srv/video/"
  // both give "/srv/video/", the root stays "/".
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  const OptionCheck check = checkOutputFolder(folder.toStdString());
  // Checked here, when it is entered, as at Start: a folder that cannot
  // take the stamped files is refused with the system's reason. One that
  // does not exist yet is kept: the field says so, and Start offers to
  // create it (a modal warning each time the field is left would stand in
  // the way of typing a new folder's name).
  const bool missing = check.ok && folderIsMissing(folder);
  const std::string problem = !check.ok ? check.message : missing ? std::string() : outputFolderProblem(folder.toStdString());
  if (!problem.empty()) {
    prompts_.message(this, QString::fromStdString(problem), QStringLiteral("Warning"), QMessageBox::Warning,
                     QMessageBox::Ok);
    refresh();
    return false;
  }
  options_.optionsChanged = 1;
  options_.outputFolder = folder.toStdString();
  refresh();
  return true;
}

void CFilesPage::showFolderHint() {
  const bool missing = folderIsMissing(QString::fromStdString(options_.outputFolder));
  folderHint_->setVisible(missing);
  folderHint_->setToolTip(missing ? QStringLiteral("This folder does not exist yet: Start offers to create it.")
                                  : QString());
}

bool CFilesPage::createMissingOutputFolder() {
  const QString folder = QString::fromStdString(options_.outputFolder);
  if (list_->count() == 0 || !folderIsMissing(folder)) return true;
  if (prompts_.message(this, QStringLiteral("The output folder %1 does not exist. Create it?").arg(folder),
                       QStringLiteral("Warning"), QMessageBox::Question,
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    return false;
  }
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), error);
  if (error) {
    prompts_.message(this,
                     QStringLiteral("The output folder %1 cannot be created: %2")
                         .arg(folder, QString::fromLocal8Bit(error.message().c_str())),
                     QStringLiteral("Error"), QMessageBox::Critical, QMessageBox::Ok);
    showFolderHint();
    return false;
  }
  showFolderHint();
  return true;
}

void CFilesPage::start() {
  if (!createMissingOutputFolder()) return;
  nameTemplateEdited();
  name_->setEnabled(false);
  clearResults();
  startBatch(params_, &outcome_);
  // idle is written here and when the worker has ended, both on this thread.
  if (batchRunning()) {
    options_.idle = 0;
  } else {
    name_->setEnabled(true);  // the batch did not start
  }
}

void CFilesPage::nameTemplateEdited() {
  const std::string typed = name_->text().toStdString();
  if (typed == options_.nameTemplate) return;
  std::string error;
  if (!checkNameTemplate(typed, error)) {
    prompts_.message(this, QString::fromStdString("The output name: " + error), QStringLiteral("Warning"),
                     QMessageBox::Warning, QMessageBox::Ok);
    name_->setText(QString::fromStdString(options_.nameTemplate));
    return;
  }
  options_.optionsChanged = 1;
  options_.nameTemplate = typed;
}

void CFilesPage::requestStop() {
  button(PageControl::Stop)->setEnabled(false);
  stopFlag_.store(1);
  refresh();
}

void CFilesPage::showLog() {
  // The first time where it was when the program last ended, else beside
  // the sheet, never over Stop and the progress; later where the user left it.
  if (!logPlaced_) {
    logPlaced_ = true;
    if (!restoreWindowPlace(log_.get(), QStringLiteral("log"))) placeBeside(log_.get(), window());
  }
  log_->show();
  log_->raise();
  log_->activateWindow();
}

void CFilesPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!logAtStart_) return;
  logAtStart_ = false;
  // Once the sheet has its place, so that the log goes beside it.
  QTimer::singleShot(0, this, &CFilesPage::showLog);
}

void CFilesPage::fileTimeOptionChanged() {
  options_.optionsChanged = 1;
  options_.firstTimecodeAsCreation = firstTime_->isChecked() ? 1 : 0;
  options_.lastTimecodeAsModification = lastTime_->isChecked() ? 1 : 0;
  fileTimes_.firstTimecodeAsCreation.store(options_.firstTimecodeAsCreation);
  fileTimes_.lastTimecodeAsModification.store(options_.lastTimecodeAsModification);
  update();
}

bool CFilesPage::startWorker(std::function<void()> entry) {
  joinWorker();  // the previous batch's thread has ended; collect it
  workerAlive_.store(true);
  try {
    worker_ = std::thread([this, entry = std::move(entry)] {
      entry();
      workerAlive_.store(false);
      guiCalls_->post([this] {
        joinWorker();
        options_.idle = 1;
        // The bar told of the last file; the list's marks and the summary
        // now tell of the whole run.
        resetProgress();
        showResults();
        Q_EMIT batchFinished();
      });
    });
  } catch (const std::system_error&) {
    workerAlive_.store(false);
    return false;
  }
  return true;
}

void CFilesPage::joinWorker() {
  if (worker_.joinable() && !workerAlive_.load()) worker_.join();
}

QString CFilesPage::partialOutput() const {
  if (workerAlive_.load() || outcome_.files.empty()) return {};
  return QString::fromStdString(outcome_.files.back().report.partialOutput);
}

void CFilesPage::stopAndWaitForWorker() {
  closing_ = true;
  stopFlag_.store(1);
  // The worker may be blocked in a call into this thread: keep carrying out
  // its calls until it has ended, never block on it.
  if (workerAlive_.load()) {
    QEventLoop loop;
    connect(this, &CFilesPage::batchFinished, &loop, &QEventLoop::quit);
    // batchFinished is posted after the worker's last call, so it cannot be
    // missed between the test above and exec().
    loop.exec();
  }
  joinWorker();
  closing_ = false;
}

namespace {

constexpr int kResultRole = Qt::UserRole + 1;

QString clockText(qint64 seconds) {
  if (seconds >= 3600) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  }
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString CFilesPage::resultOf(const QListWidgetItem* item) { return item->data(kResultRole).toString(); }

void CFilesPage::fileStarted(int index) {
  currentFile_ = index;
  if (index >= 0 && index < problems_.size()) problems_[index].clear();
  fileClock_.start();
  timeLeft_->clear();
}

void CFilesPage::noteProblem(const QString& text) {
  if (currentFile_ >= 0 && currentFile_ < problems_.size()) problems_[currentFile_] << text;
}

void CFilesPage::showTimeLeft(int perMille) {
  // An estimate from this file's pace so far; none in the first second,
  // when it would jump about.
  const qint64 elapsed = fileClock_.isValid() ? fileClock_.elapsed() : 0;
  if (perMille <= 0 || perMille >= 1000 || elapsed < 1000) {
    if (perMille >= 1000) timeLeft_->clear();
    return;
  }
  const qint64 left = (elapsed * (1000 - perMille) / perMille + 999) / 1000;
  timeLeft_->setText(QStringLiteral("%1 left").arg(clockText(left)));
}

void CFilesPage::resetProgress() {
  progress_->setValue(0);
  percent_->setText(QStringLiteral("0.0%"));
  timeLeft_->clear();
}

void CFilesPage::clearResults() {
  problems_ = QList<QStringList>(list_->count());
  currentFile_ = -1;
  timeLeft_->clear();
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    item->setIcon(QIcon());
    item->setToolTip(item->text());
    item->setData(kResultRole, QVariant());
  }
}

void CFilesPage::showResults() {
  timeLeft_->clear();
  currentFile_ = -1;
  for (int i = 0; i < static_cast<int>(outcome_.files.size()) && i < list_->count(); ++i) {
    const BatchFileOutcome& file = outcome_.files[static_cast<size_t>(i)];
    QListWidgetItem* item = list_->item(i);
    const QStringList& problems = problems_.value(i);
    const bool lastOfAStoppedRun = outcome_.stopped && i + 1 == static_cast<int>(outcome_.files.size());
    QString result;
    QString tip;
    QStyle::StandardPixmap icon;
    if (file.success) {
      result = QStringLiteral("stamped");
      tip = QStringLiteral("Stamped: %1").arg(QString::fromStdString(file.outputPath));
      icon = QStyle::SP_DialogApplyButton;
    } else if (file.skipped) {
      result = QStringLiteral("skipped");
      tip = QStringLiteral("Skipped: its files exist already (%1)").arg(QString::fromStdString(file.outputPath));
      icon = QStyle::SP_MessageBoxInformation;
    } else if (lastOfAStoppedRun) {
      result = QStringLiteral("interrupted");
      const std::string& partial = file.report.partialOutput;
      tip = partial.empty() ? QStringLiteral("Interrupted by Stop before its first frame: nothing was kept")
                            : QStringLiteral("Interrupted by Stop: %1 holds the frames stamped so far")
                                  .arg(QString::fromStdString(partial));
      icon = QStyle::SP_MessageBoxWarning;
    } else {
      result = QStringLiteral("failed");
      tip = QStringLiteral("Not stamped: %1").arg(problems.isEmpty() ? QStringLiteral("see the log") : problems.first());
      icon = QStyle::SP_MessageBoxCritical;
    }
    if (!problems.isEmpty() && file.success) tip += QLatin1Char('\n') + problems.join(QLatin1Char('\n'));
    item->setData(kResultRole, result);
    item->setToolTip(item->text() + QLatin1Char('\n') + tip);
    item->setIcon(style()->standardIcon(icon));
  }
}

}  // namespace qav::app
