#pragma once
// The one question for a range of days that commands ask: a start and an end date as DD.MM.YY.
#include <optional>
#include <string>

#include "core/base/prompts.h"
#include "core/model/calendar.h"

namespace kv {

struct DayRange {
  Stamp start = 0;  // the local midnight of the first day
  Stamp end = 0;    // the last second of the last day
  std::string startText;
  std::string endText;
};

// Asks "Input Text" / `startQuestion`, then `endQuestion`. Nothing when a question is cancelled or
// left empty, when an answer is no date ("Kein gültiges Datum (im Format dd.mm.yy): ..."), or when
// the end lies before the start ("Das Enddatum liegt vor dem Startdatum: END < START"); the two
// refusals are said in an "Achtung" box.
std::optional<DayRange> askDayRange(Prompts& prompts, const char* startQuestion, const char* endQuestion);

}  // namespace kv
