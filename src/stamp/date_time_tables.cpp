// SPDX-License-Identifier: GPL-3.0-or-later
// Data only: the stamp text tables.
#include "stamp/date_time_tables.h"

namespace qav {

const char16_t kChineseWeekdays[7] = {u'日', u'一', u'二', u'三', u'四', u'五', u'六'};

const char16_t* const kAmPmMarkers[2] = {u"AM", u"PM"};

}  // namespace qav
