// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Help: a page topic for the active page (Help button) and a popup for one
// control (F1 on the focused control, Shift+F1 then a click, or a right
// click). The control-to-topic tables are fixed; topic -1 means no help.

#include <QDialog>
#include <QObject>
#include <QString>

class QTextBrowser;

namespace qav::app {

class UserPrompts;

constexpr int kNoHelp = -1;

// Topic of a control id in a page's table; kNoHelp for ids marked so and for
// ids the table does not list.
int filesPageHelpTopic(int controlId);
int optionsPageHelpTopic(int controlId);

// The popup text of a topic (1..41) from the shipped popup file; empty when
// there is none.
QString helpPopupText(int topic);

// Page topic of the active page: "files.htm" for page 0, else "options.htm".
QString pageHelpTopic(int pageIndex);

// The help window: shows one of our help pages.
class HelpWindow : public QDialog {
  Q_OBJECT
 public:
  explicit HelpWindow(QWidget* parent = nullptr);
  void showTopic(const QString& topic);
  QString currentTopic() const { return topic_; }

 protected:
  // Its size and place are kept for the next start.
  void hideEvent(QHideEvent* event) override;

 private:
  QTextBrowser* browser_;
  QString topic_;
  bool placed_ = false;
};

// Control help for one page: watches every control of the page for F1,
// What's-This clicks and right clicks and shows the control's popup.
class ControlHelp : public QObject {
  Q_OBJECT
 public:
  using TopicTable = int (*)(int controlId);
  ControlHelp(QWidget* page, TopicTable table, UserPrompts& prompts);

  // Topic for a widget of the page: the topic of the nearest enclosing
  // control that has an id; kNoHelp when there is none.
  int topicFor(QWidget* widget) const;
  // Shows the popup of the widget's topic; false when it has no help.
  bool requestHelp(QWidget* widget);
  // Installs the watch on every current child (call after building the page).
  void watchChildren();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* page_;
  TopicTable table_;
  UserPrompts& prompts_;
};

}  // namespace qav::app
