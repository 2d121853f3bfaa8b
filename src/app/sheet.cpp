// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sheet.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "app/about_box.h"
#include "app/files_page.h"
#include "app/help.h"
#include "app/log_window.h"
#include "app/options_page.h"
#include "app/preview_window.h"
#include "app/resources.h"
#include "app/user_prompts.h"
#include "app/window_places.h"

namespace qav::app {

namespace {

// A page that scrolls when the window is lower or narrower than the page
// needs (a small screen, a large scale), and otherwise takes all the room
// the window gives it.
class PageScroller : public QScrollArea {
 public:
  explicit PageScroller(QWidget* page) {
    setObjectName(page->objectName() + QStringLiteral("Scroller"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setWidget(page);
  }
  QSize sizeHint() const override {
    return widget()->sizeHint() + QSize(2 * frameWidth(), 2 * frameWidth());
  }
  QSize minimumSizeHint() const override {
    // Low enough for a 1920x1080 screen at scale 2: the page scrolls there.
    return widget()->minimumSizeHint().boundedTo(QSize(widget()->minimumSizeHint().width(), 120));
  }
};

}  // namespace

QFont sheetFont() { return QFontDatabase::systemFont(QFontDatabase::GeneralFont); }

ZORUDezoz::ZORUDezoz(StampOptions& options, UserPrompts& prompts, QWidget* parent)
    : QDialog(parent), options_(options), prompts_(prompts), tabs_(new QTabWidget(this)), units_(sheetFont()) {
  ensureResources();
  setObjectName(QStringLiteral("ZORUDezoz"));
  setWindowTitle(productNameAndVersion());
  setWindowIcon(QIcon(QStringLiteral(":/qav.png")));
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  // Never modal: the Log and Help windows beside it must take input.
  setModal(false);
  const QFont font = sheetFont();
  setFont(font);

  // The Files page first, then the Options page: both read the settings,
  // and both are fully initialised before the window shows.
  files_ = new CFilesPage(options_, prompts_, font);
  optionsPage_ = new COptionsPage(options_, prompts_, font);
  // One set of units for both pages, wide enough for every text of either.
  const double widen = std::max(textFitFactor(files_, units_), textFitFactor(optionsPage_, units_));
  if (widen > 1.0) {
    units_ = units_.widenedBy(widen);
    relayout(files_, units_);
    relayout(optionsPage_, units_);
  }
  tabs_->setObjectName(QStringLiteral("sheetTabs"));
  tabs_->addTab(new PageScroller(files_), QStringLiteral("Files"));
  tabs_->addTab(new PageScroller(optionsPage_), QStringLiteral("Options"));
  tabs_->setCurrentIndex(0);

  auto* exit = new QPushButton(QStringLiteral("E&xit"), this);
  exit->setObjectName(QStringLiteral("exitButton"));
  exit->setAutoDefault(false);
  auto* help = new QPushButton(QStringLiteral("&Help"), this);
  help->setObjectName(QStringLiteral("helpButton"));
  help->setAutoDefault(false);
  auto* about = new QPushButton(QStringLiteral("Ab&out"), this);
  about->setObjectName(QStringLiteral("aboutButton"));
  about->setAutoDefault(false);
  about->setToolTip(QStringLiteral("About QAV..."));
  auto* preview = new QPushButton(QStringLiteral("&Preview"), this);
  preview->setObjectName(QStringLiteral("previewButton"));
  preview->setAutoDefault(false);
  preview->setToolTip(QStringLiteral("One frame of the selected file, stamped with the current options"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(about);
  buttons->addWidget(preview);
  buttons->addStretch(1);
  buttons->addWidget(exit);
  buttons->addWidget(help);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addLayout(buttons);
  setSizeGripEnabled(true);
  // Files dropped anywhere on the window join the list.
  setAcceptDrops(true);

  connect(exit, &QPushButton::clicked, this, &ZORUDezoz::reject);
  connect(help, &QPushButton::clicked, this, &ZORUDezoz::showPageHelp);
  connect(about, &QPushButton::clicked, this, &ZORUDezoz::showAbout);
  connect(preview, &QPushButton::clicked, this, &ZORUDezoz::showPreview);
  connect(tabs_, &QTabWidget::currentChanged, this, &ZORUDezoz::pageChanged);
  tabs_->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tabs_->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    std::unique_ptr<QMenu> menu(makeTabBarMenu());
    menu->exec(tabs_->tabBar()->mapToGlobal(pos));
  });
  // Shift+F1: the question-mark mode; the next click on a control shows its help.
  auto* whatsThis = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1), this);
  connect(whatsThis, &QShortcut::activated, this, [] { QWhatsThis::enterWhatsThisMode(); });
  connect(files_, &CFilesPage::batchFinished, this, [this] { optionsPage_->applyEnableRules(); });

  // The preview follows the options as the Options page stores them and the
  // input as the list changes.
  preview_ = new PreviewWindow(this);
  preview_->setOptions(options_);
  connect(optionsPage_, &COptionsPage::optionsStored, preview_, [this] { preview_->setOptions(options_); });
  // Dragging the stamp in the preview sets the custom position; the Options
  // page's fields show the numbers.
  connect(preview_, &PreviewWindow::customPositionChosen, optionsPage_, &COptionsPage::setCustomPosition);
  QListWidget* list = files_->fileList();
  const auto followList = [this] {
    preview_->setInput(previewInput());
    optionsPage_->setSampleInput(previewInput());
  };
  connect(list, &QListWidget::itemSelectionChanged, preview_, followList);
  connect(list, &QListWidget::currentItemChanged, preview_, followList);
  connect(list->model(), &QAbstractItemModel::rowsInserted, preview_, followList);
  connect(list->model(), &QAbstractItemModel::rowsRemoved, preview_, followList);
  connect(list->model(), &QAbstractItemModel::modelReset, preview_, followList);

  files_->activate();
  // The template's size to start with, or the size and place of the last
  // run; never larger than the screen.
  resize(sizeHint());
  if (!restoreWindowPlace(this, QStringLiteral("main"))) {
    fitToScreen(this);
    // Too low for the pages: they scroll, and the window is wider by the
    // scroll bar, so that they need not scroll sideways as well.
    if (height() < sizeHint().height()) {
      resize(width() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this), height());
      fitToScreen(this);
    }
  }
}

ZORUDezoz::~ZORUDezoz() {
  // The preview goes first: the pages' lists still report changes as they
  // are taken apart, and its connections must not reach a half-gone sheet.
  delete preview_;
}

QMenu* ZORUDezoz::makeTabBarMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("tabBarMenu"));
  QAction* about = menu->addAction(QStringLiteral("&About QAV..."));
  connect(about, &QAction::triggered, this, &ZORUDezoz::showAbout);
  return menu;
}

void ZORUDezoz::pageChanged(int index) {
  if (switchingBack_) return;
  if (activePage_ == 1 && index != 1 && !optionsPage_->deactivate()) {
    // A number field holds no number: stay on the page until it is mended.
    switchingBack_ = true;
    tabs_->setCurrentIndex(1);
    switchingBack_ = false;
    return;
  }
  activePage_ = index;
  if (index == 0) {
    files_->activate();
  } else {
    optionsPage_->activate();
  }
}

void ZORUDezoz::showPageHelp() {
  // Parented, so that it stays in front of the sheet and is usable beside it.
  if (!help_) help_ = std::make_unique<HelpWindow>(this);
  help_->showTopic(pageHelpTopic(tabs_->currentIndex()));
}

QString ZORUDezoz::previewInput() const {
  const QListWidget* list = files_->fileList();
  // The file last clicked when it is selected: a click toggles, so the
  // first selected file may be one picked long before.
  const QListWidgetItem* current = list->currentItem();
  if (current != nullptr && current->isSelected()) return current->text();
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->isSelected()) return list->item(i)->text();
  }
  return list->count() > 0 ? list->item(0)->text() : QString();
}

void ZORUDezoz::showPreview() {
  preview_->setInput(previewInput());
  // Beside the sheet, so that it does not hide the Options page it follows.
  if (!previewPlaced_) {
    previewPlaced_ = true;
    if (!restoreWindowPlace(preview_, QStringLiteral("preview"))) placeBeside(preview_, this);
  }
  preview_->show();
  preview_->raise();
}

void ZORUDezoz::showAbout() {
  AboutBox about(font(), this);
  prompts_.runDialog(&about);
}

bool ZORUDezoz::confirmExit() {
  if (files_->batchRunning()) {
    if (prompts_.message(this, QStringLiteral("Files are being stamped. Stop stamping and exit?"),
                         QStringLiteral("Warning"), QMessageBox::Warning,
                         QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
      return false;
    }
    files_->stopAndWaitForWorker();
    const QString partial = files_->partialOutput();
    if (!partial.isEmpty()) {
      prompts_.message(this, QStringLiteral("Stamping was stopped. The frames stamped so far are kept in %1").arg(partial),
                       QStringLiteral("Information"), QMessageBox::Information, QMessageBox::Ok);
    }
  }
  return optionsPage_->closeSheet();
}

void ZORUDezoz::reject() {
  if (!confirmExit()) return;
  saveWindowPlace(this, QStringLiteral("main"));
  if (help_) help_->close();
  preview_->close();
  files_->logWindow()->close();
  QDialog::reject();
}

void ZORUDezoz::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void ZORUDezoz::dragEnterEvent(QDragEnterEvent* event) { files_->handleFileDrop(event); }

void ZORUDezoz::dragMoveEvent(QDragMoveEvent* event) { files_->handleFileDrop(event); }

void ZORUDezoz::dropEvent(QDropEvent* event) { files_->handleFileDrop(event); }

void ZORUDezoz::closeEvent(QCloseEvent* event) {
  // The close box behaves as Exit.
  event->ignore();
  reject();
}

}  // namespace qav::app
