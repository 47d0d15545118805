// The Devices page and the device history: recording a finished scan, the grey rows of loggers
// not seen now, the list as CSV and one logger's events. The history itself lives in kvnet.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

#include <ctime>
#include <set>

#include "core/base/file_writer.h"
#include "core/base/log.h"
#include "gui/device_page.h"
#include "gui/list_columns.h"
#include "gui/wx_log_forwarder.h"
#include "gui/wx_prompts.h"
#include "net/device_record.h"
#include "net/device_scan.h"

namespace kvgui {

namespace {

// A key of 0 or more is a key of kv::devices, a negative one a key of unseen_. The cast to long
// brings back the sign that the unsigned item data hides.
long keyOfRow(const wxListCtrl* list, long row) { return static_cast<long>(list->GetItemData(row)); }

// Hands out a copy, so callers do not read a record that may still be changing. Returns false,
// with out untouched, when the key has no record.
bool scannedRecord(long key, kv::DeviceRecord& out) {
  auto it = kv::devices.find(static_cast<int>(key));
  if (it == kv::devices.end() || !it->second) return false;
  out = kv::snapshotRecord(*it->second);
  return true;
}

}  // namespace

// Once every detail read of a scan has ended, the loggers it found go into the history in one
// step; the grey rows follow when they are shown.
void DevicesPage::recordFinishedScan() {
  // Cleared first, so a scan is recorded once; setShowUnseen also reads this flag to decide
  // whether it may add the grey rows itself.
  scanToRecord_ = false;
  std::vector<kv::DeviceRecord> seen;
  for (const auto& [key, record] : kv::devices) {
    if (!record) continue;
    kv::DeviceRecord r = kv::snapshotRecord(*record);
    // Loggers marked as removed are not recorded as seen by this scan.
    if (!r.removed) seen.push_back(r);
  }
  if (history_) history_->recordScan(seen, scanTime_);
  // Comes after recording, because addUnseenRows reads the loggers and their last state back from
  // the history.
  if (showUnseen_) {
    addUnseenRows();
    resizeDeviceColumns();
  }
}

// Appends a grey row for each logger in the history that has no record now. The list must not hold
// grey rows yet: only the map is cleared here and the keys start again at -1, so old rows would
// share keys with new ones. Without a history, or when it cannot be read, no rows are added.
void DevicesPage::addUnseenRows() {
  unseen_.clear();
  if (!history_) return;
  auto known = history_->loggers();
  if (!known) return;
  // Compared by history identity, since the keys of kv::devices mean nothing to the history.
  std::set<std::string> now;
  for (const auto& [key, record] : kv::devices)
    if (record) now.insert(kv::historyIdentity(kv::snapshotRecord(*record)));
  // Counts down, so the first grey row gets -1 and the next -2, and none can collide with a
  // scanned device.
  long next = -1;
  for (const auto& logger : *known) {
    if (now.count(logger.identity)) continue;
    auto texts = kv::unseenRowTexts(logger);
    long row = insertRow(deviceList->GetItemCount(), toWx(texts[0]));
    deviceList->SetItemData(row, static_cast<wxUIntPtr>(next));
    deviceList->SetItemTextColour(row, wxColour(kv::kUnseenRowColour.r, kv::kUnseenRowColour.g, kv::kUnseenRowColour.b));
    for (int c = 1; c < kv::kDeviceColumns; ++c) setCell(row, c, toWx(texts[c]));
    unseen_.emplace(next, logger);
    --next;
  }
}

void DevicesPage::removeUnseenRows() {
  // Runs from the bottom up, because deleting a row moves those below it up, and a forward loop
  // would skip one.
  for (long row = deviceList->GetItemCount() - 1; row >= 0; --row)
    if (keyOfRow(deviceList, row) < 0) deviceList->DeleteItem(row);
  unseen_.clear();
  measureAllRows();  // the widest texts may have gone with them
}

// Old grey rows are removed even when show is true, so calling this twice does not list a logger
// twice.
void DevicesPage::setShowUnseen(bool show) {
  showUnseen_ = show;
  removeUnseenRows();
  // While a scan runs or its details are read, the rows come once it is recorded.
  if (show && !scanRunning_ && !scanToRecord_) addUnseenRows();
  resizeDeviceColumns();
}

// Finds the history identity for both kinds of row. An empty string means there is none: the row
// is out of range, such as the -1 of a failed search, or its record is gone.
std::string DevicesPage::identityOfRow(long row) const {
  if (row < 0 || row >= deviceList->GetItemCount()) return {};
  long key = keyOfRow(deviceList, row);
  if (key < 0) {
    auto it = unseen_.find(key);
    return it == unseen_.end() ? std::string() : it->second.identity;
  }
  kv::DeviceRecord r;
  return scannedRecord(key, r) ? kv::historyIdentity(r) : std::string();
}

// Returns the events as display texts, one array per event in the column order of showHistory. A
// missing or unreadable history gives the same empty result as a logger without events.
std::vector<std::array<std::string, 5>> DevicesPage::historyRows(const std::string& identity) {
  std::vector<std::array<std::string, 5>> rows;
  if (!history_) return rows;
  auto events = history_->events(identity);
  if (!events) return rows;
  for (const auto& e : *events) rows.push_back({kv::csvTimeText(e.time), e.kind, e.before, e.after, e.result});
  return rows;
}

void DevicesPage::showHistory() {
  long row = deviceList->FindItem(-1, static_cast<wxUIntPtr>(static_cast<long>(clickedDevice)));
  const std::string identity = identityOfRow(row);
  if (identity.empty()) return;
  auto rows = historyRows(identity);

  wxDialog dlg(frame_.window(), wxID_ANY, toWx("History of " + identity), wxDefaultPosition, wxSize(820, 420),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "historyDialog");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* list = new wxListCtrl(&dlg, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT, wxDefaultValidator,
                              "historyList");
  const char* headers[] = {"Time", "Event", "Before", "After", "Result"};
  for (int c = 0; c < 5; ++c) list->InsertColumn(c, headers[c]);
  for (const auto& r : rows) {
    long item = list->InsertItem(list->GetItemCount(), shownField(toWx(r[0])));
    for (int c = 1; c < 5; ++c) list->SetItem(item, c, shownField(toWx(r[c])));
  }
  fitColumns(list);  // "Before" and "After" keep their headers when their values are short
  sizer->Add(list, 1, wxALL | wxEXPAND, 10);
  sizer->Add(dlg.CreateSeparatedButtonSizer(wxOK), 0, wxALL | wxEXPAND, 10);
  dlg.SetSizer(sizer);
  dlg.ShowModal();
}

kv::FileOutcome DevicesPage::writeCsv(const std::string& path) {
  kv::TextFileWriter out(path);
  out.write(kv::deviceCsvHeader());
  for (long row = 0; row < deviceList->GetItemCount(); ++row) {
    std::array<std::string, kv::kDeviceColumns> columns;
    for (int c = 0; c < kv::kDeviceColumns; ++c) columns[c] = fromWx(deviceList->GetItemText(row, c));
    long key = keyOfRow(deviceList, row);
    std::string mac;
    int64_t lastSeen = 0;
    if (key < 0) {
      auto it = unseen_.find(key);
      if (it != unseen_.end()) mac = it->second.mac, lastSeen = it->second.lastSeen;
    } else {
      kv::DeviceRecord r;
      if (scannedRecord(key, r)) mac = std::string(kv::fieldText(r.mac));
      lastSeen = scanTime_;
    }
    out.write(kv::deviceCsvLine(columns, mac, lastSeen));
  }
  return out.commit();
}

void DevicesPage::exportCsv() {
  auto path = frame_.prompts().chooseSaveFile("Export list as CSV...", "devices.csv");
  if (!path) return;
  if (const kv::FileOutcome written = writeCsv(*path); !written) {
    const std::string& why = written.failure();
    frame_.prompts().message("ERROR", "The list could not be written to " + *path + (why.empty() ? "" : " (" + why + ")"),
                             kv::PromptIcon::Error);
    return;
  }
  frame_.setStatusText(wxString::Format("Exported %d rows to ", deviceList->GetItemCount()) + toWx(*path));
}

}  // namespace kvgui
