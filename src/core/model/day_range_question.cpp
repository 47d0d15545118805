/*
 * Asks for two dates in turn and turns them into one range of stamps. Cancelling, an empty answer,
 * a refused text and a reversed range all end in the same nullopt, so a caller cannot tell them
 * apart.
 */
#include "core/model/day_range_question.h"

#include "core/base/log.h"

namespace kv {

namespace {

// A date, or nothing when the question is cancelled or left empty, or the answer is no date
// (which is said).
std::optional<std::string> askDate(Prompts& prompts, const char* question) {
  auto answer = prompts.askText("Input Text", question, "");
  if (!answer || answer->empty()) return std::nullopt;
  if (!isDayDateText(*answer)) {
    KV_LOG_MSG("<%s> is not a date", answer->c_str());
    prompts.message("Achtung", "Kein gültiges Datum (im Format dd.mm.yy): " + *answer, PromptIcon::Error);
    return std::nullopt;
  }
  return answer;
}

}  // namespace

std::optional<DayRange> askDayRange(Prompts& prompts, const char* startQuestion, const char* endQuestion) {
  // The end question appears only once the start date has been accepted.
  auto startText = askDate(prompts, startQuestion);
  if (!startText) return std::nullopt;
  auto endText = askDate(prompts, endQuestion);
  if (!endText) return std::nullopt;
  DayRange range;
  // askDate passes on only texts that isDayDateText accepted, so these are converted without
  // another check.
  range.start = createStartStamp(parseDateText(*startText, DateDayMonthYear), PeriodDay);
  range.end = createEndStamp(parseDateText(*endText, DateDayMonthYear), PeriodDay);
  range.startText = *startText;
  range.endText = *endText;
  // The same date twice passes: the end is that day's last second, after its midnight.
  if (range.end < range.start) {
    KV_LOG_MSG("End date before start date");
    prompts.message("Achtung", "Das Enddatum liegt vor dem Startdatum: " + *endText + " < " + *startText,
                    PromptIcon::Error);
    return std::nullopt;
  }
  return range;
}

}  // namespace kv
