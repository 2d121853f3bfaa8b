// SPDX-License-Identifier: GPL-3.0-or-later
// Data only: the stamp text tables.
#include "stamp/date_time_tables.h"

namespace qav {

// Index as stored in the options. Numeric, English and Default spell names in
// English; Chinese uses fixed patterns (its locale only serves upper case).
const StampLanguage kStampLanguages[kStampLanguageCount] = {
    {"Numeric", "en_US", 11},   {"English", "en_US", 11},  {"Chinese", "zh", 2},
    {"Default", "en_US", 9},    {"Czech", "cs", 9},        {"Danish", "da", 9},
    {"Dutch", "nl", 9},         {"Finnish", "fi", 9},      {"French", "fr", 9},
    {"German", "de", 9},        {"Greek", "el", 9},        {"Italian", "it", 9},
    {"Japanese", "ja", 9},      {"Korean", "ko", 9},       {"Norwegian", "nb", 9},
    {"Polish", "pl", 9},        {"Portuguese", "pt", 9},   {"Romanian", "ro", 9},
    {"Russian", "ru", 9},       {"Spanish", "es", 9},      {"Swedish", "sv", 9},
};

const char16_t* const kNumericEnglishDateFormats[2 * kNumericEnglishFormatsPerLanguage] = {
    // Numeric
    u"%Y-%m-%d", u"%d-%m-%Y", u"%m-%d-%Y", u"%Y.%m.%d", u"%d.%m.%Y", u"%m.%d.%Y",
    u"%Y/%m/%d", u"%d/%m/%Y", u"%m/%d/%Y", u"%d-%m-%y", u"%m-%d-%y",
    // English
    u"%b-%#d-%Y", u"%#d-%b-%Y", u"%b %#d %Y", u"%#d %b %Y", u"%B %#d, %Y", u"%a %b %#d, %Y",
    u"%A %B %#d, %Y", u"%b-%#d-%y", u"%#d-%b-%y", u"%b %#d %y", u"%#d %b %y",
};

const char16_t* const kCommonDateFormats[kCommonDateFormatCount] = {
    u"%#x",          u"%#d %B %Y",    u"%#d %b %Y",    u"%A %#d %B %Y",
    u"%A %#d %b %Y", u"%a %#d %B %Y", u"%a %#d %b %Y", u"%#d %b %y",
    u"%a %#d %b %y", u"",             u"",
};

const char16_t* const kChineseDateFormats[kChineseDateFormatCount] = {
    u"%d年%d月%d日",
    u"%d年%d月%d日 星期%c",
};

// Sunday first, as tm_wday counts.
const char16_t kChineseWeekdays[7] = {u'日', u'一', u'二', u'三', u'四', u'五', u'六'};

const char16_t* const kTimeFormats[kTimeFormatCount] = {
    u"%#H:%M:%S", u"%#H:%M", u"%#I:%M:%S%p", u"%#I:%M%p", u"%H:%M:%S",
    u"%H:%M",     u"%I:%M:%S%p", u"%I:%M%p", u"%#H:%M:%S", u"%H:%M:%S",
};

// What the Options page shows for 21:50:38 (09:50:38 for the morning and
// frame-number rows).
const char16_t* const kTimeFormatSamples[kTimeFormatCount] = {
    u"21:50:38", u"21:50", u"9:50:38pm", u"9:50pm",     u"09:50:38",
    u"09:50",    u"09:50:38am", u"09:50am", u"9:50:38:11", u"09:50:38:11",
};

const char16_t* const kTimeZoneSuffixes[kTimeZoneCount] = {
    u"", u"GMT", u"EST", u"CST", u"MST", u"PST", u"EET", u"CET", u"MEZ",
};

const char16_t* const kAmPmMarkers[2] = {u"AM", u"PM"};

}  // namespace qav
