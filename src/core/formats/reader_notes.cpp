/*
 * Turns a reader's current position into load summary notes, so that the importers report skipped
 * or altered lines in one way.
 */
#include "core/formats/reader_notes.h"

#include <string>

#include "core/base/log.h"

namespace kv {

void noteLine(const LineReader& reader, LoadIssue kind) { noteLoadIssue(kind, reader.path(), reader.lineNumber()); }

void noteClamped(const LineReader& reader, bool clamped) {
  if (clamped) noteLine(reader, LoadIssue::ValueClamped);
}

bool checkedLineDate(const LineReader& reader, std::string_view line, std::string_view date, int kind, Stamp& stamp) {
  if (parseDateTextChecked(date, kind, stamp)) return true;
  // The log format needs a terminated string, which a view does not guarantee.
  const std::string text(line);
  KV_LOG_MSG("Suspicious Date found <%s>", text.c_str());
  noteLine(reader, LoadIssue::BadDate);
  return false;
}

}  // namespace kv
