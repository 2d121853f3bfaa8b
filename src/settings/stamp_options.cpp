// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/stamp_options.h"

namespace qav {

namespace {

void applyFontDefaults(FontRecord& font) {
  font = FontRecord{};
  font.weight = 700;  // bold
  font.quality = 3;
  font.faceName = u"Times New Roman";
}

}  // namespace

void applyOptionDefaults(StampOptions& o) {
  o.idle = 1;
  o.language = 3;  // Default: the C locale's spelling
  o.stampDate = 1;
  o.dateFormat = 0;
  o.stampTime = 0;
  o.timeFormat = 0;
  o.timeZone = 0;
  o.adjustDays = 0;
  o.adjustHours = 0;
  o.adjustMinutes = 0;
  o.adjustSeconds = 0;
  applyFontDefaults(o.font);
  o.fontPointSize = 220;  // 22 pt
  o.upperCase = 0;
  o.outline = 1;
  o.outlineLevel = -220;
  o.brightness = 220;
  o.stampMode = AllFrames;
  o.sceneSeconds = 8;
  o.dateChangeSeconds = 7;
  o.onSeconds = 6;
  o.periodSeconds = 60;
  o.fade = 0;
  o.fadeSeconds = 3;
  o.position = BottomLeft;
  o.dateX = 0;
  o.dateY = 0;
  o.timeX = 320;
  o.timeY = 320;
  o.createLog = 1;
  o.saveOnExitStored = 1;
  o.firstTimecodeAsCreation = 0;
  o.lastTimecodeAsModification = 0;
  o.saveOnExit = 1;
}

}  // namespace qav
