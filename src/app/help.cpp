// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/help.h"

#include <QHBoxLayout>
#include <QPushButton>

#include <QContextMenuEvent>
#include <QFile>
#include <QHash>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "app/dialog_units.h"
#include "app/resources.h"
#include "app/user_prompts.h"
#include "app/window_places.h"

namespace qav::app {

namespace {

struct TopicPair {
  int controlId;
  int topic;
};

// Files page: control id → popup topic.
constexpr TopicPair kFilesTopics[] = {
    {1007, 20}, {1009, 21}, {1010, 22}, {1011, 23}, {1012, 24}, {1013, 25}, {1014, 26},
    {1008, 27}, {1017, 28}, {1018, 29}, {1019, 30}, {1015, 31}, {1077, 34}, {1078, 35},
    {1016, kNoHelp}, {133, kNoHelp}, {1050, kNoHelp}, {1051, kNoHelp},
    // Beyond the template: the output name (its label has none).
    {1079, 38}, {1052, kNoHelp},
    // The undo file (qav-cli --restore gives the original back).
    {1095, 41},
};

// Options page: a radio button and its edit share a topic; the x and the y
// fields share one topic each.
constexpr TopicPair kOptionsTopics[] = {
    {1020, 1},  {1021, 2},  {1022, 3},  {1023, 4},  {1024, 5},  {1025, 6},  {1026, 7},  {1027, 8},
    {1028, 9},  {1029, 7},  {1030, 8},  {1031, 9},  {1032, 9},  {1043, 10}, {1037, 11}, {1038, 12},
    {1040, 13}, {1041, 14}, {1067, 15}, {1033, 16}, {1034, 16}, {1036, 17}, {1035, 17}, {1068, 18},
    {1039, 19}, {1044, 32}, {1042, 33}, {1079, 36}, {1080, 37},
    {136, kNoHelp},  {1066, kNoHelp}, {1062, kNoHelp}, {1050, kNoHelp}, {1051, kNoHelp},
    {1052, kNoHelp}, {1053, kNoHelp}, {1054, kNoHelp}, {1055, kNoHelp}, {1056, kNoHelp},
    {1057, kNoHelp}, {1058, kNoHelp}, {1059, kNoHelp}, {1060, kNoHelp}, {1061, kNoHelp},
    {1063, kNoHelp}, {1064, kNoHelp}, {1065, kNoHelp}, {1076, kNoHelp}, {1081, kNoHelp},
    // Beyond the template: White text and Neighbours.
    {1090, 39}, {1091, 40}, {1092, kNoHelp},
};

template <size_t N>
int lookUp(const TopicPair (&table)[N], int controlId) {
  for (const TopicPair& pair : table) {
    if (pair.controlId == controlId) return pair.topic;
  }
  return kNoHelp;
}

// The popup file: ".topic N" lines, each followed by its text.
QHash<int, QString> readPopupFile() {
  ensureResources();
  QHash<int, QString> topics;
  QFile file(QStringLiteral(":/help/popups.txt"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return topics;
  QTextStream in(&file);
  int current = 0;
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.startsWith(QLatin1String(".topic "))) {
      current = line.mid(7).trimmed().toInt();
      continue;
    }
    if (current <= 0) continue;
    QString& text = topics[current];
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += line;
  }
  return topics;
}

}  // namespace

int filesPageHelpTopic(int controlId) { return lookUp(kFilesTopics, controlId); }
int optionsPageHelpTopic(int controlId) { return lookUp(kOptionsTopics, controlId); }

QString helpPopupText(int topic) {
  static const QHash<int, QString> topics = readPopupFile();  // read-only after the first call
  return topics.value(topic);
}

QString pageHelpTopic(int pageIndex) {
  return pageIndex == 0 ? QStringLiteral("files.htm") : QStringLiteral("options.htm");
}

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent), browser_(new QTextBrowser(this)) {
  ensureResources();
  setObjectName(QStringLiteral("helpWindow"));
  setWindowTitle(QStringLiteral("QAV Help"));
  browser_->setObjectName(QStringLiteral("helpBrowser"));
  browser_->setSearchPaths({QStringLiteral(":/help")});
  // OK, Escape and the close box only hide it, as they do the Log window.
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("helpOk"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QWidget::hide);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(browser_);
  layout->addLayout(buttons);
  setSizeGripEnabled(true);
  resize(560, 520);
  // Lines of a readable length, and a screenful of them.
  setUsableSize(this, QSize(400, 320));
}

void HelpWindow::showTopic(const QString& topic) {
  topic_ = topic;
  browser_->setSource(QUrl(QStringLiteral("qrc:/help/") + topic));
  // The first time where it was when the program last ended, else beside
  // the main window; never larger than the screen.
  if (!placed_) {
    placed_ = true;
    if (!restoreWindowPlace(this, QStringLiteral("help")) && parentWidget() != nullptr) {
      placeBeside(this, parentWidget()->window());
    }
    fitToScreen(this);
  }
  show();
  raise();
  activateWindow();
}

void HelpWindow::hideEvent(QHideEvent* event) {
  saveWindowPlace(this, QStringLiteral("help"));
  QDialog::hideEvent(event);
}

ControlHelp::ControlHelp(QWidget* page, TopicTable table, UserPrompts& prompts)
    : QObject(page), page_(page), table_(table), prompts_(prompts) {
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), page);
  f1->setContext(Qt::WidgetWithChildrenShortcut);
  connect(f1, &QShortcut::activated, this, [this] {
    QWidget* focus = page_->focusWidget();
    requestHelp(focus ? focus : page_);
  });
}

int ControlHelp::topicFor(QWidget* widget) const {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    const int id = controlIdOf(w);
    if (id != 0) return table_(id);
    if (w == page_) break;
  }
  return kNoHelp;
}

bool ControlHelp::requestHelp(QWidget* widget) {
  const int topic = topicFor(widget);
  if (topic == kNoHelp) return false;
  const QString text = helpPopupText(topic);
  if (text.isEmpty()) return false;
  prompts_.showHelpPopup(widget, text);
  return true;
}

void ControlHelp::watchChildren() {
  for (QWidget* child : page_->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool ControlHelp::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  switch (event->type()) {
    case QEvent::QueryWhatsThis:
      return topicFor(widget) != kNoHelp;
    case QEvent::WhatsThis:
      requestHelp(widget);
      return true;
    case QEvent::ContextMenu:
      // Right click gives the control's help, as on the template's pages;
      // edits do not get their clipboard menu here.
      requestHelp(widget);
      return true;
    default:
      return false;
  }
}

}  // namespace qav::app
