/*
 * Counts, by kind, what a load did not take as it stood, and words the result. A LoadSummaryScope
 * makes its summary the thread's current one, noteLoadIssue() adds to that, and the end of the
 * scope restores the previous summary and merges into it. Entries and kKindTexts share the numeric
 * order of LoadIssue, which lines() relies on to pair counts with texts.
 */
#include "core/base/load_summary.h"

#include "core/base/text.h"

namespace kv {
namespace {

// The summary being collected; loads run on one thread at a time.
thread_local LoadSummary* current = nullptr;

struct KindText {
  const char* singular;
  const char* plural;
  const char* what;
  bool alone = false;  // said once as it stands, without a count or where it happened
};

// In the order of LoadIssue.
constexpr KindText kKindTexts[] = {
    {"line", "lines", "skipped: longer than 65535 characters"},
    {"line", "lines", "skipped: not a calendar date"},
    {"line", "lines", "skipped: wrong inverter count"},
    {"line", "lines", "skipped: unknown or malformed record"},
    {"day", "days", "set aside as implausible"},
    {"month value", "month values", "set aside as implausible (stored as 0)"},
    {"year value", "year values", "set aside as implausible (stored as 0)"},
    {"file position", "file positions",
     "matched no device: their values went to device 999, which no writer exports"},
    {"line", "lines", "with values clamped to the range of their field"},
    {"file", "files",
     "in the days.csv layout the toolkit writes (Wh or kWh): written for the logger's import; the toolkit does not "
     "read this layout"},
    {"", "", "no configuration loaded: names, interfaces and the yield ceiling are unknown; load config.dat first",
     true},
};
// Catches a kind added without its text, but not two texts in the wrong order.
static_assert(sizeof kKindTexts / sizeof kKindTexts[0] == static_cast<size_t>(LoadIssue::Count));

}  // namespace

void LoadSummary::note(LoadIssue kind, const std::string& file, long line) {
  Entry& e = entries[static_cast<size_t>(kind)];
  // Only the first note of a kind stores its place; later ones just raise the count.
  if (e.count++ == 0) {
    e.firstFile = file;
    e.firstLine = line;
  }
}

void LoadSummary::merge(const LoadSummary& other) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& o = other.entries[i];
    if (o.count == 0) continue;
    // Tested before the counts are added: a place already known here stays, otherwise the other
    // summary's is taken over.
    if (entries[i].count == 0) {
      entries[i].firstFile = o.firstFile;
      entries[i].firstLine = o.firstLine;
    }
    entries[i].count += o.count;
  }
}

bool LoadSummary::empty() const {
  for (const Entry& e : entries)
    if (e.count != 0) return false;
  return true;
}

std::vector<std::string> LoadSummary::lines() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (e.count == 0) continue;
    const KindText& k = kKindTexts[i];
    if (k.alone) {
      out.push_back(k.what);
      continue;
    }
    std::string text = counted(e.count, k.singular, k.plural) + " " + k.what;
    if (e.firstLine > 0 || !e.firstFile.empty()) {
      text += " (first: ";
      if (e.firstLine > 0) text += "line " + intToText(e.firstLine) + (e.firstFile.empty() ? "" : " of ");
      text += e.firstFile + ")";
    }
    out.push_back(std::move(text));
  }
  return out;
}

std::string LoadSummary::text() const {
  std::string all;
  for (const auto& line : lines()) {
    if (!all.empty()) all += '\n';
    all += line;
  }
  return all;
}

// previous_ takes the old value of current before the body replaces it. Scopes must end in reverse
// order on the thread that made them.
LoadSummaryScope::LoadSummaryScope(LoadSummary& summary) : summary_(summary), previous_(current) {
  current = &summary_;
}

LoadSummaryScope::~LoadSummaryScope() {
  current = previous_;
  // A scope nested on the same summary must not merge it into itself: a count of 2 would become 4.
  if (previous_ && previous_ != &summary_) previous_->merge(summary_);
}

void noteLoadIssue(LoadIssue kind, const std::string& file, long line) {
  if (current) current->note(kind, file, line);
}

}  // namespace kv
