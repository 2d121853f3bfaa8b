// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every option, declared once: its field, type and default; its rule and how
// a broken value is repaired; its command-line flag and help text; where it
// is stored (the 492-byte record or a qav.conf key); whether the Options page
// edits it; and its --show-settings line. The defaults, the repairs, the
// qav.conf keys, the page's store, the command line and --show-settings all
// walk kOptionDeclarations, and the tests walk it to catch a consumer that
// skips an entry.
//
// To add an option: add its field to StampOptions (no initialiser: the
// defaults come from here) and one entry to kDeclarations in
// option_declarations.cpp, stored under a new `confKey` (the 492-byte record
// is full). A range rule goes in option_checks.* and is named by `check`
// with `repair = Repair::Check`. If the Options page edits it, set `onPage`
// and bind a control to it in app/options_page.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/option_checks.h"
#include "settings/stamp_options.h"

namespace qav {

// A read-only view of a constant array (the build is C++17: no std::span).
template <typename T>
class ConstArrayView {
 public:
  constexpr ConstArrayView() = default;
  template <size_t N>
  constexpr ConstArrayView(const T (&items)[N]) : items_(items), size_(N) {}
  template <size_t N>
  constexpr ConstArrayView(const std::array<T, N>& items) : items_(items.data()), size_(N) {}
  constexpr const T* begin() const { return items_; }
  constexpr const T* end() const { return items_ + size_; }
  constexpr const T* data() const { return items_; }
  constexpr size_t size() const { return size_; }
  constexpr const T& operator[](size_t i) const { return items_[i]; }

 private:
  const T* items_ = nullptr;
  size_t size_ = 0;
};
using NameList = ConstArrayView<const char*>;

enum class OptionType : uint8_t {
  Flag,    // 0 or 1
  Number,  // a whole number (an index, a count, a level, a size)
  Choice,  // an index into `names`, written as the name in qav.conf and --show-settings
  Text,    // UTF-8 text
};

// How the command line reads the option's value (cli/cli_options.cpp).
enum class CliReader : uint8_t {
  None,          // not on the command line
  Switch,        // --flag / --no-flag; sets `switchOn` or `switchOff`
  Integer,       // a whole number
  Count,         // a whole number 0 .. 2^32-1
  IndexOrName,   // a number or one of `names` ("none" for an empty name)
  Name,          // one of `names`
  Points,        // points with at most one decimal, stored in tenths
  Place,         // "X,Y": this entry takes X, the next entry Y
  FontFace,      // a face name, checked before it is kept
  NameTemplate,  // an output name template, checked by the job's own rule
};

// How a value read from the settings file is repaired when it breaks its rule.
enum class Repair : uint8_t {
  None,   // no rule of its own (or another entry's rule covers it)
  Flag,   // not 0 or 1: the default
  Check,  // `check` fails: the default
  Own,    // `repairOwn` decides (rules that span several fields)
};

struct OptionDeclaration {
  const char* name = nullptr;  // the record's field name: --show-settings and repair notes
  OptionType type = OptionType::Number;
  int64_t (*get)(const StampOptions&) = nullptr;  // Flag, Number, Choice
  void (*set)(StampOptions&, int64_t) = nullptr;
  std::string (*getText)(const StampOptions&) = nullptr;  // Text
  void (*setText)(StampOptions&, const std::string&) = nullptr;
  int64_t defaultValue = 0;
  const char* defaultText = nullptr;  // Text; null: applyOptionDefaults leaves it alone
  // Names of a Choice (or the names an IndexOrName accepts), in stored order.
  NameList names;

  // The rule. `check` tests the value as it stands in the record (null: none).
  OptionCheck (*check)(const StampOptions&) = nullptr;
  Repair repair = Repair::None;
  void (*repairOwn)(StampOptions&, const StampOptions& defaults, std::vector<std::string>& notes) = nullptr;

  // The command line. `help` may hold "{names}", replaced by `names` joined
  // with ", ", and "{zone formats}", by the time formats that take a zone.
  const char* flags = nullptr;  // CLI11 names, "--date,!--no-date"
  CliReader reader = CliReader::None;
  const char* typeName = "";
  const char* help = "";
  const char* group = "";    // the --help section
  int helpRank = 0;          // place in --help (and the order values are applied), lowest first
  bool refusedAtOnce = false;  // `check` refuses the given value before the others are applied
  int64_t switchOn = 1, switchOff = 0;

  // Storage. A field of the 492-byte record (`recordOffset` within its
  // block, config_file.cpp writes the layout), or a qav.conf key.
  int32_t recordOffset = -1;
  const char* confKey = nullptr;

  bool onPage = false;  // the Options page edits it (storePageOptions copies it)
  bool shown = true;    // has a --show-settings line
  bool runOnly = false; // a choice for one run, kept nowhere

  // Building an entry, one fact at a time (option_declarations.cpp).
  template <typename T>
  constexpr OptionDeclaration with(T OptionDeclaration::*member, T value) const {
    OptionDeclaration d = *this;
    d.*member = value;
    return d;
  }
  constexpr OptionDeclaration field(int64_t (*g)(const StampOptions&), void (*s)(StampOptions&, int64_t)) const {
    return with(&OptionDeclaration::get, g).with(&OptionDeclaration::set, s);
  }
  constexpr OptionDeclaration textField(std::string (*g)(const StampOptions&),
                                        void (*s)(StampOptions&, const std::string&)) const {
    return with(&OptionDeclaration::getText, g).with(&OptionDeclaration::setText, s);
  }
  constexpr OptionDeclaration defaultsTo(int64_t value) const { return with(&OptionDeclaration::defaultValue, value); }
  constexpr OptionDeclaration defaultsToText(const char* text) const {
    return with(&OptionDeclaration::defaultText, text);
  }
  constexpr OptionDeclaration namedBy(NameList list) const { return with(&OptionDeclaration::names, list); }
  constexpr OptionDeclaration rule(OptionCheck (*c)(const StampOptions&), Repair r) const {
    return with(&OptionDeclaration::check, c).with(&OptionDeclaration::repair, r);
  }
  constexpr OptionDeclaration repairedBy(void (*own)(StampOptions&, const StampOptions&,
                                                     std::vector<std::string>&)) const {
    return with(&OptionDeclaration::repair, Repair::Own).with(&OptionDeclaration::repairOwn, own);
  }
  constexpr OptionDeclaration commandLine(const char* f, CliReader r, const char* type, const char* g,
                                          int rank, const char* h) const {
    return with(&OptionDeclaration::flags, f)
        .with(&OptionDeclaration::reader, r)
        .with(&OptionDeclaration::typeName, type)
        .with(&OptionDeclaration::group, g)
        .with(&OptionDeclaration::helpRank, rank)
        .with(&OptionDeclaration::help, h);
  }
  constexpr OptionDeclaration refusesAtOnce() const { return with(&OptionDeclaration::refusedAtOnce, true); }
  constexpr OptionDeclaration switchValues(int64_t on, int64_t off) const {
    return with(&OptionDeclaration::switchOn, on).with(&OptionDeclaration::switchOff, off);
  }
  constexpr OptionDeclaration storedAt(int32_t offset) const { return with(&OptionDeclaration::recordOffset, offset); }
  constexpr OptionDeclaration storedAs(const char* key) const { return with(&OptionDeclaration::confKey, key); }
  constexpr OptionDeclaration editedOnPage() const { return with(&OptionDeclaration::onPage, true); }
  constexpr OptionDeclaration notShown() const { return with(&OptionDeclaration::shown, false); }
  constexpr OptionDeclaration forThisRunOnly() const {
    return with(&OptionDeclaration::runOnly, true).with(&OptionDeclaration::shown, false);
  }
};

constexpr OptionDeclaration declare(const char* name, OptionType type) {
  OptionDeclaration d{};
  d.name = name;
  d.type = type;
  return d;
}

extern const ConstArrayView<OptionDeclaration> kOptionDeclarations;

// The entry named `name`, or null.
const OptionDeclaration* findOptionDeclaration(const std::string& name);

// The value as --show-settings and qav.conf write it: a number, a Choice's
// name, or the text.
std::string optionValueText(const OptionDeclaration& option, const StampOptions& options);

// Reads a value as qav.conf writes it; false (field untouched) for a value
// the option cannot take.
bool readOptionValueText(const OptionDeclaration& option, const std::string& text, StampOptions& options);

// Puts the option's default into `options`.
void applyOptionDefault(const OptionDeclaration& option, StampOptions& options);

}  // namespace qav
