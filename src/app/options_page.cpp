// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/options_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/dialog_units.h"
#include "app/help.h"
#include "app/time_adjust_dialog.h"
#include "app/user_prompts.h"
#include "app/wrap_widgets.h"
#include "job/save_on_exit.h"
#include "job/window_ops.h"
#include "settings/config_file.h"
#include "settings/option_checks.h"
#include "settings/option_declarations.h"
#include "settings/option_tables.h"
#include "settings/time_adjustment.h"
#include "stamp/date_time_text.h"

namespace qav::app {

namespace {

// Builds the options page and keeps its widgets in step with two records: options_, the one given
// to the constructor, and values_, the page's working copy. bindControls ties widgets to option
// declarations; readControls and showValues walk those bindings to move values from the widgets to
// values_ and back, and end in storeValues, which hands values_ on to options_. Handlers go
// through markChanged, which reads the widgets, then correct values_, show it again and call
// applyEnableRules where usability may change. Number fields are checked when they lose the focus,
// through eventFilter and onFocusLost.
constexpr const char* kPositionTexts[kPositionCount] = {"Bottom-Right", "Bottom-Left", "Top-Right",
                                                         "Top-Left", "Custom"};

// The date every row of the date-format list shows: the format lists'
// moment, shared with --list-formats.
QString dateFormatSample(const StampOptions& options, int language, int row) {
  StampOptions sampleOptions = options;
  sampleOptions.language = language;
  sampleOptions.dateFormat = row;
  return QString::fromStdU16String(formatDateText(formatSampleMoment(), sampleOptions)).left(50);
}

QFont fontFromRecord(const StampOptions& options) {
  QFont font(QString::fromStdU16String(options.font.faceName));
  // A weight of 0 is read as 400, normal weight; qBound keeps other values inside 1 to 1000, the
  // range QFont accepts.
  font.setWeight(static_cast<QFont::Weight>(qBound(1, options.font.weight == 0 ? 400 : options.font.weight, 1000)));
  font.setItalic(options.font.italic != 0);
  // fontPointSize counts tenths of a point: 125 gives 12.5. Zero or less leaves QFont's default
  // size.
  if (options.fontPointSize > 0) font.setPointSizeF(options.fontPointSize / 10.0);
  return font;
}

// Applies a font chosen in the font dialog to the record: face, weight,
// italic, and the height as a 96-dpi cell height, like a logical font.
void fontToRecord(const QFont& font, StampOptions& options) {
  FontRecord& record = options.font;
  record.faceName = font.family().left(31).toStdU16String();
  record.weight = font.weight();
  record.italic = font.italic() ? 1 : 0;
  // pointSizeF() is -1 for a font sized in pixels; qMax lifts that to one tenth, so the record
  // holds a positive size.
  const int tenths = qMax(1, qRound(font.pointSizeF() * 10));
  // Turns tenths of a point into pixels at 96 dpi: 720 is 72 points times 10, and adding half of
  // it rounds to the nearest. 12 pt is 120 tenths, (11520 + 360) / 720 = 16, stored as -16; 10 pt
  // gives 9960 / 720 = 13, stored as -13.
  record.height = -((tenths * 96 + 360) / 720);
  options.fontPointSize = tenths;
}

// Accepts a whole decimal number that fits 32 bits, with blanks around it allowed; 0 passes. Empty
// text, "-1", "1.5" or "5000000000" return false and leave value untouched, so the caller's old
// number survives a bad entry.
bool readUnsigned(QLineEdit* field, uint32_t& value) {
  bool ok = false;
  const uint32_t parsed = field->text().trimmed().toUInt(&ok, 10);
  if (ok) value = parsed;
  return ok;
}

}  // namespace

// The exit rule asks its question through the window operations; only the
// message box, owned by this page, is needed of them.
class COptionsPage::OwnerMessages : public NoWindowOps {
 public:
  OwnerMessages(COptionsPage& page, UserPrompts& prompts) : page_(page), prompts_(prompts) {}
  MessageResult messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                           MessageButtons buttons = MessageButtons::Ok) override {
    return askUser(prompts_, &page_, text, caption, icon, buttons);
  }
 private:
  COptionsPage& page_;
  UserPrompts& prompts_;
};

COptionsPage::COptionsPage(StampOptions& options, UserPrompts& prompts, const QFont& font, QWidget* parent)
    : QWidget(parent), options_(options), prompts_(prompts) {
  setObjectName(controlName(136));
  setFont(font);
  // The settings file is tried first, and the defaults are the fallback when loading reports
  // failure. values_ is copied only afterwards, so both records start out equal.
  if (!loadOptions(options_, settingsFilePath())) applyOptionDefaults(options_);
  values_ = options_;
  buildControls(font);
  // Initialisation: the lists, the values, the rules that depend on them.
  fillLanguageList();
  // Lists are filled before showValues, since a row can be selected only once it exists; the date
  // rows also need values_.language, copied above.
  fillDateFormatList();
  showValues();
  fontText_->setText(fontDescription());
  applyEnableRules();
  help_ = new ControlHelp(this, &optionsPageHelpTopic, prompts_);
  // Covers only the children that exist now, so it stays after everything that creates controls.
  help_->watchChildren();
}

void COptionsPage::buildControls(const QFont& font) {
  const DialogUnits units(font);
  setTemplateSize(this, units, 226, 260);

  auto frame = [&](int id, const char* text, int x, int y, int w, int h) {
    auto* box = new QGroupBox(QString::fromUtf8(text), this);
    if (id) box->setObjectName(controlName(id));
    place(box, units, x, y, w, h);
  };
  auto label = [&](int id, const char* text, int x, int y, int w, int h, Qt::Alignment align = Qt::AlignLeft) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    if (id) l->setObjectName(controlName(id));
    l->setAlignment(align | Qt::AlignVCenter);
    place(l, units, x, y, w, h);
    return l;
  };
  auto check = [&](int id, const char* text, int x, int y, int w, int h) {
    auto* c = new QCheckBox(QString::fromUtf8(text), this);
    c->setObjectName(controlName(id));
    place(c, units, x, y, w, h);
    return c;
  };
  auto combo = [&](int id, int x, int y, int w, int h) {
    auto* c = new QComboBox(this);
    c->setObjectName(controlName(id));
    place(c, units, x, y, w, h);
    return c;
  };
  auto edit = [&](int id, int x, int y, int w, int h) {
    auto* e = new QLineEdit(this);
    e->setObjectName(controlName(id));
    place(e, units, x, y, w, h);
    e->installEventFilter(this);
    return e;
  };
  auto slider = [&](int id, int x, int y, int w, int h) {
    auto* s = new QSlider(Qt::Horizontal, this);
    s->setObjectName(controlName(id));
    s->setRange(-kLevelLimit, kLevelLimit);
    s->setTickPosition(QSlider::NoTicks);
    s->setPageStep(16);
    place(s, units, x, y, w, h);
    return s;
  };
  auto radio = [&](int id, const char* text, int x, int y, int w, int h) {
    auto* r = new QRadioButton(QString::fromUtf8(text), this);
    r->setObjectName(controlName(id));
    // Auto-exclusive, as radio buttons are: that is also what tells a
    // screen reader they are radio buttons and not check boxes.
    place(r, units, x, y, w, h);
    return r;
  };

  // Frames first, so that they lie beneath their controls.
  frame(1052, "What to Stamp", 4, 4, 215, 58);
  frame(1053, "How to Stamp", 4, 66, 215, 141);
  frame(1060, "Where to Stamp", 4, 211, 215, 28);

  QLabel* languageLabel = label(1062, "&Language", 41, 15, 32, 10, Qt::AlignRight);
  language_ = combo(1040, 79, 13, 90, 60);
  languageLabel->setBuddy(language_);
  stampDate_ = check(1020, "&Date", 12, 29, 31, 12);
  label(0, "Format", 51, 31, 22, 10, Qt::AlignRight)->setObjectName(QStringLiteral("dateFormatLabel"));
  dateFormat_ = combo(1022, 79, 29, 90, 60);
  stampTime_ = check(1021, "T&ime", 12, 45, 31, 12);
  label(0, "Format", 51, 47, 22, 10, Qt::AlignRight)->setObjectName(QStringLiteral("timeFormatLabel"));
  timeFormat_ = combo(1023, 79, 45, 90, 60);
  // These rows carry no item data, so the row number is the stored value and the table's order
  // must match the option's values. The same holds for the zone, neighbour and position lists.
  for (const TimeFormat& format : kTimeFormats) timeFormat_->addItem(QString::fromLatin1(format.sample));
  timeAdjust_ = new WrapButton(QStringLiteral("Time Ad&just"), this);
  timeAdjust_->setObjectName(controlName(1068));
  place(timeAdjust_, units, 177, 15, 32, 24);
  setWrapsText(timeAdjust_);
  timeZone_ = combo(1041, 176, 45, 35, 48);
  for (int32_t zone = 0; zone < kTimeZoneCount; ++zone) timeZone_->addItem(QString::fromLatin1(timeZoneListName(zone)));

  font_ = new QPushButton(QStringLiteral("&Font"), this);
  font_->setObjectName(controlName(1067));
  place(font_, units, 12, 76, 32, 14);
  fontText_ = new QLineEdit(this);
  fontText_->setObjectName(controlName(1066));
  fontText_->setReadOnly(true);
  place(fontText_, units, 49, 78, 124, 12);
  upperCase_ = new WrapCheckBox(QStringLiteral("&Upper Case"), this);
  upperCase_->setObjectName(controlName(1039));
  place(upperCase_, units, 178, 72, 33, 19);
  setWrapsText(upperCase_);

  QLabel* brightnessLabel = label(1050, "&Brightness", 12, 99, 35, 8);
  label(1054, "Min", 52, 99, 12, 8);
  brightness_ = slider(1024, 66, 97, 127, 12);
  brightnessLabel->setBuddy(brightness_);
  label(1055, "Max", 196, 99, 14, 8);
  outline_ = check(1044, "Ou&tline", 12, 113, 34, 12);
  label(1076, "Min", 52, 115, 12, 8);
  outlineLevel_ = slider(1042, 66, 113, 127, 12);
  label(1065, "Max", 196, 115, 14, 8);
  whiteText_ = check(1090, "&White text", 12, 126, 50, 10);
  // How the macroblocks beside the text are coded again, in stored order.
  QLabel* neighboursLabel = label(1092, "&Neighbours", 66, 127, 38, 8, Qt::AlignRight);
  neighbours_ = combo(1091, 107, 125, 102, 48);
  neighboursLabel->setBuddy(neighbours_);
  for (const char* text : {"Keep where possible", "Re-quantise with text", "Always keep"}) {
    neighbours_->addItem(QString::fromLatin1(text));
  }

  label(1051, "Duration", 12, 156, 28, 8);
  // The index in mode_ is the stamp mode that gets stored, so these four must stay in the order of
  // the mode values.
  mode_[0] = radio(1025, "Stamp &all frames", 44, 136, 67, 10);
  mode_[1] = radio(1026, "Stamp for ", 44, 149, 45, 10);
  sceneSeconds_ = edit(1029, 90, 148, 20, 12);
  label(1056, "sec. whenever scene changes", 113, 149, 102, 10);
  mode_[2] = radio(1027, "Stamp for ", 44, 162, 45, 10);
  dateSeconds_ = edit(1030, 90, 161, 20, 12);
  label(1059, "sec. whenever date changes", 113, 162, 101, 10);
  mode_[3] = radio(1028, "Stamp for ", 44, 175, 45, 10);
  onSeconds_ = edit(1031, 90, 174, 20, 12);
  label(1057, "sec. every", 113, 175, 40, 10);
  periodSeconds_ = edit(1032, 153, 174, 25, 12);
  label(1058, "sec.", 181, 175, 25, 10);
  fade_ = check(1079, "Fade in/out in", 44, 192, 62, 10);
  fadeSeconds_ = edit(1080, 105, 191, 20, 12);
  label(1081, "sec.", 129, 192, 14, 10);

  position_ = combo(1043, 12, 221, 56, 62);
  for (const char* text : kPositionTexts) position_->addItem(QString::fromLatin1(text));
  label(1063, "Date(x,y)", 70, 223, 30, 10);
  dateX_ = edit(1033, 100, 221, 19, 12);
  dateY_ = edit(1036, 120, 221, 19, 12);
  label(1064, "Time(x,y)", 143, 223, 30, 10);
  timeX_ = edit(1034, 173, 221, 19, 12);
  timeY_ = edit(1035, 193, 221, 19, 12);
  // Keeps signs and letters out of the coordinates, but still lets through empty text and numbers
  // too large for 32 bits; readControl catches those. The seconds fields have no validator and
  // rely on readControl alone.
  const auto* digitsOnly = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
  for (QLineEdit* e : {dateX_, dateY_, timeX_, timeY_}) e->setValidator(digitsOnly);

  createLog_ = check(1037, "&Create log", 27, 244, 57, 12);
  saveOnExit_ = check(1038, "Sa&ve options on exit", 115, 244, 83, 12);
  nameUnlabelledControls();
  bindControls();
  // Room beyond the template widens the lists, the font field, the sliders
  // and the frames; the column on the right keeps to the right edge.
  setGrowthSplits(this, 150, 1000);

  // Handlers.
  connect(language_, &QComboBox::activated, this, [this] { languageChanged(); });
  connect(dateFormat_, &QComboBox::activated, this, [this] { markChanged(); });
  connect(stampDate_, &QCheckBox::clicked, this, [this] { dateSwitched(); });
  connect(stampTime_, &QCheckBox::clicked, this, [this] { timeSwitched(); });
  connect(timeFormat_, &QComboBox::activated, this, [this] { timeFormatChanged(); });
  connect(timeZone_, &QComboBox::activated, this, [this] { markChanged(); });
  connect(neighbours_, &QComboBox::activated, this, [this] { markChanged(); });
  for (int m = 0; m < 4; ++m) connect(mode_[m], &QRadioButton::clicked, this, [this, m] { modeChosen(m); });
  connect(position_, &QComboBox::activated, this, [this] { positionChanged(); });
  connect(font_, &QPushButton::clicked, this, [this] { chooseFont(); });
  connect(timeAdjust_, &QPushButton::clicked, this, [this] { adjustTime(); });
  connect(outline_, &QCheckBox::clicked, this, [this] { outlineSwitched(); });
  connect(fade_, &QCheckBox::clicked, this, [this] { fadeSwitched(); });
  for (QCheckBox* c : {createLog_, saveOnExit_, whiteText_, static_cast<QCheckBox*>(upperCase_)}) {
    connect(c, &QCheckBox::clicked, this, [this] { markChanged(); });
  }
  for (QSlider* s : {brightness_, outlineLevel_}) {
    connect(s, &QSlider::sliderReleased, this, [this] { markChanged(); });
    // Keys and clicks beside the handle move it without a drag; the value
    // changes after the action is reported, so look at it afterwards.
    connect(s, &QSlider::actionTriggered, this, [this](int action) {
      if (action != QAbstractSlider::SliderMove) QMetaObject::invokeMethod(this, [this] { markChanged(); }, Qt::QueuedConnection);
    });
  }
}

// Each control edits one declared option; the exchange walks them in this
// order (reading stops at the first number field that holds no number).
void COptionsPage::bindControls() {
  const std::pair<const char*, QWidget*> controls[] = {
      {"stampDate", stampDate_},         {"dateFormat", dateFormat_},
      {"stampTime", stampTime_},         {"timeFormat", timeFormat_},
      {"createLog", createLog_},         {"upperCase", upperCase_},
      {"brightness", brightness_},       {"sceneSeconds", sceneSeconds_},
      {"periodSeconds", periodSeconds_}, {"onSeconds", onSeconds_},
      {"dateChangeSeconds", dateSeconds_}, {"language", language_},
      {"timeZone", timeZone_},           {"position", position_},
      {"dateX", dateX_},                 {"dateY", dateY_},
      {"timeX", timeX_},                 {"timeY", timeY_},
      {"outlineLevel", outlineLevel_},   {"outline", outline_},
      {"whiteText", whiteText_},         {"neighbours", neighbours_},
      {nullptr, saveOnExit_},  // the run-time saveOnExit; the record keeps it on exit
      {"fade", fade_},                   {"fadeSeconds", fadeSeconds_},
      {"stampMode", mode_[0]},  // the first of the four mode buttons
  };
  for (const auto& [name, control] : controls) {
    // A binding without an option is treated as saveOnExit when read and shown, so each name in
    // the table must match a declaration.
    bindings_.push_back({name != nullptr ? findOptionDeclaration(name) : nullptr, control});
  }
}

QWidget* COptionsPage::control(int id) const { return findChild<QWidget*>(controlName(id)); }

// Skips the saveOnExit binding, which has no declared name. "stampMode" gives the first mode
// button; an unknown name gives null.
QWidget* COptionsPage::controlFor(const std::string& option) const {
  for (const Binding& binding : bindings_) {
    if (binding.option != nullptr && option == binding.option->name) return binding.control;
  }
  return nullptr;
}

// Moves one widget's state into values_ through the declaration's setter, with the widget's class
// deciding how it is read. The result is false only for a number field without a valid number,
// after a warning and with the focus put back there; that option then keeps its former value.
bool COptionsPage::readControl(const Binding& binding) {
  if (binding.option == nullptr) {
    // Kept in both records, since showControl takes this one from options_ and not from values_.
    options_.saveOnExit = saveOnExit_->isChecked() ? 1 : 0;
    values_.saveOnExit = options_.saveOnExit;
    return true;
  }
  const OptionDeclaration& option = *binding.option;
  // Tested before the casts: the four mode buttons share this one binding, and a radio button
  // matches none of the classes below. With the third button checked, 2 is stored.
  if (binding.control == mode_[0]) {
    for (int m = 0; m < 4; ++m) {
      if (mode_[m]->isChecked()) option.set(values_, m);
    }
  } else if (auto* box = qobject_cast<QCheckBox*>(binding.control)) {
    option.set(values_, box->isChecked() ? 1 : 0);
  } else if (auto* list = qobject_cast<QComboBox*>(binding.control)) {
    // A list whose items carry their stored value (the languages) may show
    // them in another order.
    const QVariant stored = list->currentData();
    // The language list shows Default in row 0 but its item carries 3, so 3 is stored; a list
    // without item data gives its row number.
    option.set(values_, stored.isValid() ? stored.toInt() : list->currentIndex());
  } else if (auto* slider = qobject_cast<QSlider*>(binding.control)) {
    option.set(values_, slider->value());
  } else if (auto* field = qobject_cast<QLineEdit*>(binding.control)) {
    uint32_t value = 0;
    if (!readUnsigned(field, value)) {
      // The field is called by its accessible name, so a new number field also needs an entry in
      // nameUnlabelledControls, or the message starts with a bare colon.
      prompts_.message(this, QStringLiteral("%1: please enter a positive integer.").arg(field->accessibleName()),
                       QStringLiteral("Warning"),
                       QMessageBox::Warning, QMessageBox::Ok);
      field->setFocus();
      field->selectAll();
      return false;
    }
    option.set(values_, value);
  }
  return true;
}

// Counterpart of readControl, with the same order of cases: a new kind of widget needs a branch in
// both.
void COptionsPage::showControl(const Binding& binding) {
  if (binding.option == nullptr) {
    saveOnExit_->setChecked(options_.saveOnExit != 0);
    return;
  }
  const int64_t value = binding.option->get(values_);
  if (binding.control == mode_[0]) {
    for (int m = 0; m < 4; ++m) mode_[m]->setChecked(m == value);
  } else if (auto* box = qobject_cast<QCheckBox*>(binding.control)) {
    box->setChecked(value != 0);
  } else if (auto* list = qobject_cast<QComboBox*>(binding.control)) {
    // A value outside the list shows the default row.
    const int shown = static_cast<int>(value >= 0 && value < list->count() ? value : binding.option->defaultValue);
    // Turns the stored value into a row: in the language list 3 is found at row 0 and 0 at row 1.
    // Lists without item data use the value itself as the row.
    const int row = list->itemData(0).isValid() ? list->findData(shown) : shown;
    list->setCurrentIndex(row);
  } else if (auto* slider = qobject_cast<QSlider*>(binding.control)) {
    slider->setValue(static_cast<int>(value));
  } else if (auto* field = qobject_cast<QLineEdit*>(binding.control)) {
    field->setText(QString::number(value));
  }
}

void COptionsPage::fillLanguageList() {
  // Default and Numeric first, then the languages by name; each item
  // carries its stored index.
  constexpr int kNumeric = 0;
  constexpr int kChinese = 2;
  constexpr int kDefault = 3;
  std::vector<int> order;
  for (int i = 0; i < kLanguageCount; ++i) {
    if (i != kNumeric && i != kDefault) order.push_back(i);
  }
  // Sorts by the names in the table, so the entry at index 2 takes its place by its table name and
  // not by the characters shown for it. strcmp compares bytes, so capitals come before small
  // letters.
  std::sort(order.begin(), order.end(),
            [](int a, int b) { return std::strcmp(kLanguageNames[a], kLanguageNames[b]) < 0; });
  // Gives 3, 0 and then the rest; these numbers, not the rows, are what the option stores.
  order.insert(order.begin(), {kDefault, kNumeric});
  language_->clear();
  for (int i : order) {
    QString name = i == kChinese ? QStringLiteral("中文") : QString::fromLatin1(kLanguageNames[i]);
    // "Default" is fixed, not the system's language: the list says which.
    if (i == kDefault) name += QStringLiteral(" (US English)");
    language_->addItem(name, i);
  }
  language_->setItemData(0, QStringLiteral("US English month and weekday names, whatever the system's language"),
                         Qt::ToolTipRole);
}

// The number of rows depends on values_.language, so the list is rebuilt when the language
// changes. Clearing loses the selected row, hence showValues has to follow, as it does in the
// constructor and in languageChanged.
void COptionsPage::fillDateFormatList() {
  dateFormat_->clear();
  const int count = dateFormatCount(values_.language);
  for (int row = 0; row < count; ++row) dateFormat_->addItem(dateFormatSample(values_, values_.language, row), row);
}

void COptionsPage::storeValues() {
  storePageOptions(options_, values_);
  Q_EMIT optionsStored();
}

// A bad number stops the walk before storeValues, so apart from saveOnExit nothing new reaches
// options_. By then values_ may hold the controls read so far mixed with older values for the
// rest, which is why the switch handlers and the checks stop on false.
bool COptionsPage::readControls() {
  for (const Binding& binding : bindings_) {
    if (!readControl(binding)) return false;
  }
  storeValues();
  return true;
}

// Overwrites the widgets with values_, so text typed but not yet read is lost; handlers call
// markChanged before they alter values_ and come here.
void COptionsPage::showValues() {
  showAdjustmentMark();
  for (const Binding& binding : bindings_) showControl(binding);
  storeValues();
}

// Works from values_, not from the widgets, so these must have been read before. The first pass
// sets the controls by idle alone and the later lines narrow that, so the order matters. With
// periodic stamping and fade on, the two periodic fields and the fade seconds are usable, while
// the scene and date seconds are not.
void COptionsPage::applyEnableRules() {
  // Every control is usable while no batch runs; the rules below narrow that.
  const bool idle = options_.idle == 1;
  for (const Binding& binding : bindings_) binding.control->setEnabled(idle);
  // These have no binding of their own: two buttons, and the three mode buttons beyond the first,
  // which stands for the group.
  for (QWidget* w : std::initializer_list<QWidget*>{timeAdjust_, font_, mode_[1], mode_[2], mode_[3]}) {
    w->setEnabled(idle);
  }
  const StampOptions& v = values_;
  const bool custom = v.position == Custom;
  dateFormat_->setEnabled(idle && v.stampDate);
  timeFormat_->setEnabled(idle && v.stampTime);
  timeZone_->setEnabled(idle && v.stampTime && timeFormatTakesZone(v.timeFormat));
  outlineLevel_->setEnabled(idle && v.outline);
  sceneSeconds_->setEnabled(idle && v.stampMode == SceneChange);
  dateSeconds_->setEnabled(idle && v.stampMode == DateChange);
  onSeconds_->setEnabled(idle && v.stampMode == Periodic);
  periodSeconds_->setEnabled(idle && v.stampMode == Periodic);
  fade_->setEnabled(idle && v.stampMode != AllFrames);
  fadeSeconds_->setEnabled(idle && v.fade && v.stampMode != AllFrames);
  dateX_->setEnabled(idle && v.stampDate && custom);
  dateY_->setEnabled(idle && v.stampDate && custom);
  timeX_->setEnabled(idle && v.stampTime && custom);
  timeY_->setEnabled(idle && v.stampTime && custom);
}

// Idle may have changed since the page was last in front, so the rules are worked out again.
void COptionsPage::activate() { applyEnableRules(); }

// Stores the values already held before reading the widgets: if a field then turns out to hold no
// number, options_ still has what values_ held, and the result is false.
bool COptionsPage::deactivate() {
  storeValues();
  return readControls();
}

// The widgets are not read here, so the exit rule sees values_ as the last read left it. False
// means that the user cancelled.
bool COptionsPage::closeSheet() {
  OwnerMessages owner(*this, prompts_);
  bool cancelled = false;
  confirmSaveOnExit(options_, values_, owner, settingsFilePath(), &cancelled);
  return !cancelled;
}

// Built from options_, so a new font has to be in that record before this is called. Only a weight
// of exactly 700 adds the word Bold.
QString COptionsPage::fontDescription() const {
  QString text = QString::fromStdU16String(options_.font.faceName);
  if (options_.font.weight == 700) text += QStringLiteral(" Bold");
  if (options_.font.italic != 0) text += QStringLiteral(" Italic");
  return text + QStringLiteral(" %1 pt").arg(options_.fontPointSize / 10);
}

// The flag goes up before the reading, so a change is remembered even when a field holds no number
// and false comes back.
bool COptionsPage::markChanged() {
  options_.optionsChanged = 1;
  return readControls();
}

void COptionsPage::warn(const std::string& message) {
  prompts_.message(this, QString::fromStdString(message), QStringLiteral("Warning"), QMessageBox::Warning,
                   QMessageBox::Ok);
}

void COptionsPage::languageChanged() {
  if (!markChanged()) return;
  // A row of the old language's list need not exist in the new one, so the first row is chosen
  // before the list is refilled.
  values_.dateFormat = 0;
  fillDateFormatList();
  showValues();
}

// When the date goes off, checkDateSwitched settles both switches and timeSwitched then deals with
// the time side. Each of the two methods calls the other only while its own switch is 0, so the
// chain ends at the first switch found on; it relies on the checks leaving at least one on.
void COptionsPage::dateSwitched() {
  if (!markChanged()) return;
  if (values_.stampDate == 0) {
    const DateTimeCheck check = checkDateSwitched(values_.stampDate, values_.stampTime);
    values_.stampDate = check.stampDate;
    values_.stampTime = check.stampTime;
    // The widgets have to show the settled values first, because timeSwitched begins by reading
    // them back.
    showValues();
    timeSwitched();
  }
  applyEnableRules();
}

void COptionsPage::timeSwitched() {
  if (!markChanged()) return;
  if (values_.stampTime == 0) {
    const DateTimeCheck check = checkTimeSwitched(values_.stampDate, values_.stampTime);
    values_.stampDate = check.stampDate;
    values_.stampTime = check.stampTime;
    showValues();
    dateSwitched();
  }
  applyEnableRules();
}

void COptionsPage::timeFormatChanged() {
  if (!markChanged()) return;
  const OptionCheck check = checkTimeZone(values_.timeFormat, values_.timeZone);
  // The corrected zone is taken only for formats without a zone; for the others the user's choice
  // stays.
  if (!timeFormatTakesZone(values_.timeFormat)) {
    values_.timeZone = static_cast<int32_t>(check.corrected);
    showValues();
  }
  applyEnableRules();
}

void COptionsPage::modeChosen(int mode) {
  values_.stampMode = mode;
  // The buttons are set before markChanged, since that reads the mode back from them.
  for (int m = 0; m < 4; ++m) mode_[m]->setChecked(m == mode);
  if (!markChanged()) return;
  applyEnableRules();
}

void COptionsPage::positionChanged() {
  if (!markChanged()) return;
  applyEnableRules();
}

void COptionsPage::setCustomPosition(int dateX, int dateY, int timeX, int timeY) {
  if (options_.idle == 0) return;  // the page is fixed while a batch runs
  // Comes before the assignments for two reasons: a later read would put the old widget values
  // back into values_, and showValues would wipe out typing not yet read.
  if (!markChanged()) return;
  values_.position = StampPosition::Custom;
  // Clamped while still signed: -5 becomes 0, where a bare cast to 32 bits unsigned would give
  // 4294967291.
  values_.dateX = static_cast<uint32_t>(std::max(0, dateX));
  values_.dateY = static_cast<uint32_t>(std::max(0, dateY));
  values_.timeX = static_cast<uint32_t>(std::max(0, timeX));
  values_.timeY = static_cast<uint32_t>(std::max(0, timeY));
  showValues();
  applyEnableRules();
  // Runs after showValues, because the check reads the fields again; a text that is not stamped is
  // not checked.
  if (values_.stampDate != 0) checkCustomPlaceOf("date", values_.dateX, values_.dateY);
  if (values_.stampTime != 0) checkCustomPlaceOf("time", values_.timeX, values_.timeY);
}

void COptionsPage::outlineSwitched() {
  if (!markChanged()) return;
  applyEnableRules();
}

void COptionsPage::fadeSwitched() {
  if (!markChanged()) return;
  applyEnableRules();
}

void COptionsPage::chooseFont() {
  QFont chosen = fontFromRecord(options_);
  if (!prompts_.chooseFont(this, chosen)) return;
  const OptionCheck face = checkFontFace(chosen.family().toStdString());
  if (!face.ok) {
    warn(face.message);
    return;
  }
  // Nothing is written until the face has passed and the other controls have been read, so a
  // cancelled dialog, a refused face or a bad number leaves the old font in place.
  if (!markChanged()) return;
  fontToRecord(chosen, options_);
  // Both records get the font, since the next storeValues works from values_. The signal below is
  // sent again because the one from markChanged went out before the font was in.
  values_.font = options_.font;
  values_.fontPointSize = options_.fontPointSize;
  fontText_->setText(fontDescription());
  Q_EMIT optionsStored();
}

void COptionsPage::adjustTime() {
  TimeAdjustDialog dialog(options_, prompts_, font(), this);
  dialog.showFirstRecordingOf(sampleInput_);
  if (prompts_.runDialog(&dialog) != QDialog::Accepted) return;
  // The accepted adjustment is in options_; without this copy values_ would still hold the old one
  // when markChanged stores it.
  values_.adjustDays = options_.adjustDays;
  values_.adjustHours = options_.adjustHours;
  values_.adjustMinutes = options_.adjustMinutes;
  values_.adjustSeconds = options_.adjustSeconds;
  values_.adjustYears = options_.adjustYears;
  values_.adjustMonths = options_.adjustMonths;
  markChanged();
  showAdjustmentMark();
}

QString COptionsPage::adjustmentText(const StampOptions& v) {
  const std::string parts = timeAdjustmentText(timeAdjustmentOf(v));
  if (parts.empty()) return {};
  return QStringLiteral("Time adjustment active: ") + QString::fromStdString(parts);
}

void COptionsPage::showAdjustmentMark() {
  // Every stamped time moves with the adjustment: make that hard to miss.
  const QString text = adjustmentText(values_);
  QFont font = timeAdjust_->font();
  // Bold is switched both ways, so the mark also goes away once the adjustment is removed.
  font.setBold(!text.isEmpty());
  timeAdjust_->setFont(font);
  timeAdjust_->setToolTip(text.isEmpty() ? QStringLiteral("No time adjustment") : text);
}

// Reads the fields first, so that the check sees what was just typed. A refused value is replaced
// by the check's corrected one and shown after the warning; the other duration checks follow the
// same steps.
void COptionsPage::checkSceneDuration() {
  if (!markChanged()) return;
  const OptionCheck check = qav::checkSceneSeconds(values_.sceneSeconds);
  if (check.ok) return;
  warn(check.message);
  values_.sceneSeconds = static_cast<uint32_t>(check.corrected);
  showValues();
}

void COptionsPage::checkDateChangeDuration() {
  if (!markChanged()) return;
  const OptionCheck check = qav::checkDateChangeSeconds(values_.dateChangeSeconds);
  if (check.ok) return;
  warn(check.message);
  values_.dateChangeSeconds = static_cast<uint32_t>(check.corrected);
  showValues();
}

void COptionsPage::checkPeriodicTiming() {
  if (!markChanged()) return;
  // The qav:: is needed: inside the class the bare name means this method. On and period are
  // checked as a pair, and both are taken from the result.
  const PeriodicCheck check = qav::checkPeriodicTiming(values_.onSeconds, values_.periodSeconds);
  if (check.ok) return;
  warn(check.message);
  values_.onSeconds = check.onSeconds;
  values_.periodSeconds = check.periodSeconds;
  showValues();
}

void COptionsPage::checkFadeDuration() {
  if (!markChanged()) return;
  // The limit for the fade is worked out from the current mode and the three durations, so it has
  // to follow the read above.
  const uint32_t onTime =
      modeOnTime(values_.stampMode, values_.sceneSeconds, values_.dateChangeSeconds, values_.onSeconds);
  const OptionCheck check = qav::checkFadeSeconds(values_.fadeSeconds, onTime);
  if (check.ok) return;
  warn(check.message);
  values_.fadeSeconds = static_cast<uint32_t>(check.corrected);
  showValues();
}

void COptionsPage::onFocusLost(QWidget* field) {
  if (field == sceneSeconds_) {
    checkSceneDuration();
  } else if (field == dateSeconds_) {
    checkDateChangeDuration();
  } else if (field == onSeconds_ || field == periodSeconds_) {
    checkPeriodicTiming();
  } else if (field == fadeSeconds_) {
    checkFadeDuration();
  } else if (field == dateX_ || field == dateY_) {
    // x and y go by reference: markChanged inside the check first refills values_ from the fields,
    // and the references then show the new numbers, not those from before the edit.
    checkCustomPlaceOf("date", values_.dateX, values_.dateY);
  } else if (field == timeX_ || field == timeY_) {
    checkCustomPlaceOf("time", values_.timeX, values_.timeY);
  }
}

void COptionsPage::checkCustomPlaceOf(const char* text, uint32_t& x, uint32_t& y) {
  if (!markChanged()) return;
  const OptionCheck check = checkCustomPlace(text, x, y);
  if (check.ok) return;
  // Corrected where it is entered, as every wrong entry is: the coordinate
  // off the picture starts again from its edge.
  warn(check.message);
  // Each axis is tested alone, with 0 for the other, to find which one failed. With x off the
  // picture and y on it, the first test fails and the second passes, so x alone is replaced.
  if (checkCustomPlace(text, x, 0).ok == false) x = static_cast<uint32_t>(check.corrected);
  if (checkCustomPlace(text, 0, y).ok == false) y = static_cast<uint32_t>(check.corrected);
  showValues();
}

void COptionsPage::nameUnlabelledControls() {
  // Screen readers name each control by its label; these have none beside
  // them (or share one), so they are named here.
  const std::pair<QWidget*, const char*> names[] = {
      {dateFormat_, "Date format"},        {timeFormat_, "Time format"},
      {timeZone_, "Time zone"},            {fontText_, "Font in use"},
      {outlineLevel_, "Outline level"},    {sceneSeconds_, "Seconds after a scene change"},
      {dateSeconds_, "Seconds after a date change"}, {onSeconds_, "Seconds on"},
      {periodSeconds_, "Period in seconds"}, {fadeSeconds_, "Fade seconds"},
      {position_, "Where to stamp"},       {dateX_, "Date x"},
      {dateY_, "Date y"},                  {timeX_, "Time x"},
      {timeY_, "Time y"},                  {language_, "Language"},
      {brightness_, "Brightness"},         {neighbours_, "Neighbours"},
  };
  for (const auto& [control, name] : names) control->setAccessibleName(QString::fromLatin1(name));
}

bool COptionsPage::eventFilter(QObject* watched, QEvent* event) {
  // inFocusCheck_ blocks re-entry: a check may show a warning or move the focus to another field,
  // and the FocusOut from that would start a second check inside the first.
  if (event->type() == QEvent::FocusOut && !inFocusCheck_) {
    // A warning box or a popup taking the focus is no loss of focus by the user.
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      inFocusCheck_ = true;
      onFocusLost(static_cast<QWidget*>(watched));
      inFocusCheck_ = false;
    }
  }
  // The event is passed on in either case, so the field still does its own focus handling.
  return QWidget::eventFilter(watched, event);
}

}  // namespace qav::app
