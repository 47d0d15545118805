#pragma once
// What a load, import or conversion did not take as it stood: lines skipped and why, days, months
// and years set aside as implausible, file positions that matched no device, values clamped.
// Every reader notes such things with noteLoadIssue(); whoever runs a load (kvtool, the workbench
// dispatcher) collects them with a LoadSummaryScope and shows the summary afterwards, one line per
// kind with its count and where it first happened. Nothing noted means all was taken.
#include <array>
#include <string>
#include <vector>

namespace kv {

enum class LoadIssue : int {
  LineTooLong,         // a line longer than the line limit: skipped
  BadDate,             // a date field that is no calendar date: the line skipped
  WrongInverterCount,  // a line whose device count differs from the installation's: skipped
  UnknownRecord,       // a line of no known record kind, or malformed: skipped
  DaySetAside,         // a day set aside as implausible (kept apart, value 0 in its place)
  MonthSetAside,       // a month value set aside as implausible (stored as 0)
  YearSetAside,        // a year value set aside as implausible (stored as 0)
  UnmatchedPosition,   // a device position of the file that matched no device (values to 999)
  ValueClamped,        // a line with values outside the range of their fields, stored as the nearest ones
  WriteOnlyLayout,     // a file in a layout the toolkit writes for the logger only: nothing read
  NoConfiguration,     // devices made from a data file alone: what only a configuration says is unknown
  Count
};

struct LoadSummary {
  struct Entry {
    long count = 0;
    std::string firstFile;  // where the kind first happened
    long firstLine = 0;     // 0: no line number
  };
  std::array<Entry, static_cast<size_t>(LoadIssue::Count)> entries;

  void note(LoadIssue kind, const std::string& file, long line);
  void merge(const LoadSummary& other);
  bool empty() const;
  long count(LoadIssue kind) const { return entries[static_cast<size_t>(kind)].count; }
  const Entry& entry(LoadIssue kind) const { return entries[static_cast<size_t>(kind)]; }
  void clear() { *this = LoadSummary(); }
  // One text per kind that happened, e.g.
  // "3 lines skipped: not a calendar date (first: line 12 of /data/days_hist.js)".
  std::vector<std::string> lines() const;
  // The lines joined by line feeds; empty when nothing was noted.
  std::string text() const;
};

// Collects what the readers note while it lives (scopes nest: the innermost collects, and hands
// what it got on to the one outside when it ends, so an outer run sees everything).
class LoadSummaryScope {
 public:
  explicit LoadSummaryScope(LoadSummary& summary);
  ~LoadSummaryScope();
  LoadSummaryScope(const LoadSummaryScope&) = delete;
  LoadSummaryScope& operator=(const LoadSummaryScope&) = delete;

 private:
  LoadSummary& summary_;
  LoadSummary* previous_;
};

// Notes one issue into the summary being collected (nothing when no scope is active). `line` is
// the file's line number from 1, 0 when there is none.
void noteLoadIssue(LoadIssue kind, const std::string& file, long line);

}  // namespace kv
