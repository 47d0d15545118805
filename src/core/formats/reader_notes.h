#pragma once
// What every reader says of a line it did not take as it stood: one note in the load summary,
// at the reader's current line, and the date check that leads to it.
#include <string_view>

#include "core/base/line_reader.h"
#include "core/base/load_summary.h"
#include "core/model/calendar.h"

namespace kv {

// Notes an issue of the reader's current line.
void noteLine(const LineReader& reader, LoadIssue kind);
// Notes the current line when its values were clamped to the range of their fields.
void noteClamped(const LineReader& reader, bool clamped);
// The stamp of a line's date text (DateDayMonthYear, DateTime, ...); false, logged ("Suspicious
// Date found <LINE>") and noted as a bad date, for one that is no calendar date or lies beyond
// the stamp range. Such a line must not be stored.
bool checkedLineDate(const LineReader& reader, std::string_view line, std::string_view date, int kind, Stamp& stamp);

}  // namespace kv
