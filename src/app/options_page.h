// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Options page: what, how and where to stamp, plus the log and save
// options. Every handler first reads the controls into the page's values;
// every exchange ends by storing the values into the options record, so a
// batch always sees what the page shows. Wrong entries are corrected with a
// warning, by the shared option rules.

#include <QWidget>

#include <string>
#include <vector>

#include "settings/stamp_options.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace qav {
struct OptionDeclaration;
}

namespace qav::app {

class ControlHelp;
class UserPrompts;

class COptionsPage : public QWidget {
  Q_OBJECT
 public:
  COptionsPage(StampOptions& options, UserPrompts& prompts, const QFont& font, QWidget* parent = nullptr);

  // The page's own copy of the values it shows.
  const StampOptions& values() const { return values_; }

  // Data exchange: controls → values (false, after telling the user, when a
  // number field holds no unsigned number) or values → controls. Both end by
  // storing the values into the options record.
  bool readControls();
  void showValues();

  void activate();     // the page becomes the visible one
  bool deactivate();   // another page is chosen; false keeps this one
  bool closeSheet();   // the window is being closed: the exit rule; false when the user stays

  // The font description shown beside the Font button.
  QString fontDescription() const;

  ControlHelp* help() const { return help_; }
  QWidget* control(int id) const;
  // The control bound to the declared option `option` (null for none).
  QWidget* controlFor(const std::string& option) const;

  // Handlers, public so that the sheet and the tests drive the same code as
  // the controls.
  void languageChanged();
  void dateSwitched();
  void timeSwitched();
  void timeFormatChanged();
  void modeChosen(int mode);
  void positionChanged();
  void outlineSwitched();
  void fadeSwitched();
  void chooseFont();
  void adjustTime();
  // The stamp placed by hand (dragged in the preview): position Custom with
  // these coordinates, shown in the fields and checked as typed ones are.
  void setCustomPosition(int dateX, int dateY, int timeX, int timeY);
  // The input whose first recording the Time Adjustment dialog shows.
  void setSampleInput(const QString& path) { sampleInput_ = path; }
  void checkSceneDuration();
  void checkDateChangeDuration();
  void checkPeriodicTiming();
  void checkFadeDuration();
  // A custom place ("date" or "time") that lost its focus: one off the
  // picture is corrected with a warning.
  void checkCustomPlaceOf(const char* text, uint32_t& x, uint32_t& y);
  bool markChanged();

  void applyEnableRules();

  // The text of the mark a time adjustment other than zero puts on the Time
  // Adjust button; empty when there is none.
  static QString adjustmentText(const StampOptions& values);

 Q_SIGNALS:
  // The options record holds new values from this page.
  void optionsStored();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class OwnerMessages;
  // A control and the declared option it edits (null: the run-time saveOnExit).
  struct Binding {
    const OptionDeclaration* option;
    QWidget* control;
  };
  void buildControls(const QFont& font);
  void bindControls();
  // Accessible names for the controls no label beside them names.
  void nameUnlabelledControls();
  bool readControl(const Binding& binding);
  void showControl(const Binding& binding);
  void fillLanguageList();
  void fillDateFormatList();
  void storeValues();
  void warn(const std::string& message);
  void onFocusLost(QWidget* field);
  void showAdjustmentMark();

  StampOptions& options_;
  StampOptions values_;
  QString sampleInput_;
  UserPrompts& prompts_;
  ControlHelp* help_ = nullptr;
  bool inFocusCheck_ = false;
  std::vector<Binding> bindings_;  // in the order of the exchange

  QComboBox* language_ = nullptr;     // 1040
  QCheckBox* stampDate_ = nullptr;    // 1020
  QComboBox* dateFormat_ = nullptr;   // 1022
  QCheckBox* stampTime_ = nullptr;    // 1021
  QComboBox* timeFormat_ = nullptr;   // 1023
  QPushButton* timeAdjust_ = nullptr; // 1068
  QComboBox* timeZone_ = nullptr;     // 1041
  QPushButton* font_ = nullptr;       // 1067
  QLineEdit* fontText_ = nullptr;     // 1066
  QCheckBox* upperCase_ = nullptr;    // 1039
  QSlider* brightness_ = nullptr;     // 1024
  QCheckBox* outline_ = nullptr;      // 1044
  QCheckBox* whiteText_ = nullptr;    // 1090, stored in qav.conf
  QComboBox* neighbours_ = nullptr;   // 1091, stored in qav.conf
  QSlider* outlineLevel_ = nullptr;   // 1042
  QRadioButton* mode_[4] = {};        // 1025..1028
  QLineEdit* sceneSeconds_ = nullptr; // 1029
  QLineEdit* dateSeconds_ = nullptr;  // 1030
  QLineEdit* onSeconds_ = nullptr;    // 1031
  QLineEdit* periodSeconds_ = nullptr;// 1032
  QCheckBox* fade_ = nullptr;         // 1079
  QLineEdit* fadeSeconds_ = nullptr;  // 1080
  QComboBox* position_ = nullptr;     // 1043
  QLineEdit* dateX_ = nullptr;        // 1033
  QLineEdit* dateY_ = nullptr;        // 1036
  QLineEdit* timeX_ = nullptr;        // 1034
  QLineEdit* timeY_ = nullptr;        // 1035
  QCheckBox* createLog_ = nullptr;    // 1037
  QCheckBox* saveOnExit_ = nullptr;   // 1038
};

}  // namespace qav::app
