// The Devices page: scan, the timer that copies changed records into rows, status text,
// sorting, the pop-up and the browser. Discovery, the records and their texts live in kvnet.
#include "gui/device_page.h"

#include "core/base/text.h"

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

#include "core/base/log.h"
#include "gui/gui_ids.h"
#include "gui/wx_log_forwarder.h"
#include "gui/wx_prompts.h"
#include "net/credentials.h"
#include "net/device_scan.h"
#include "net/device_view.h"
#include "net/endpoints.h"

namespace kvgui {

namespace {

wxColour toColour(const kv::Rgb& c) { return wxColour(c.r, c.g, c.b); }

// The record under `key`, copied under recordsLock; false when the scan has no such record.
bool recordOf(int key, kv::DeviceRecord& out) {
  auto it = kv::devices.find(key);
  if (it == kv::devices.end() || !it->second) return false;
  out = kv::snapshotRecord(*it->second);
  return true;
}

// A grey row's logger as a record, for sorting it among the others.
kv::DeviceRecord historyRecord(const kv::HistoryLogger& l) {
  kv::DeviceRecord r = kv::makeDeviceRecord();
  kv::setField(r.mac, l.mac);
  kv::setField(r.device, l.device);
  kv::setField(r.index, l.index);
  kv::setField(r.ip, l.ip);
  if (!l.serial.empty()) kv::setField(r.serial, l.serial);
  if (!l.loggerType.empty()) kv::setField(r.loggerType, l.loggerType);
  if (!l.firmware.empty()) kv::setField(r.firmware, l.firmware);
  if (!l.firmwareDate.empty()) kv::setField(r.firmwareDate, l.firmwareDate);
  kv::setField(r.rtos, l.rtos);
  return r;
}

}  // namespace

DevicesPage::DevicesPage(FrameServices& frame, wxNotebook* notebook) : frame_(frame) {
  auto* panel = new wxPanel(notebook, ID_PANEL1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL1");
  auto* sizer = new wxFlexGridSizer(0, 1, 0, 0);
  sizer->AddGrowableCol(0);
  sizer->AddGrowableRow(0);
  deviceList = new wxListCtrl(panel, ID_LISTCTRL1, wxDefaultPosition, wxSize(320, 80), wxLC_REPORT,
                              wxDefaultValidator, "ID_LISTCTRL1");
  sizer->Add(deviceList, 1, wxALL | wxEXPAND, 5);
  panel->SetSizer(sizer);
  sizer->Fit(panel);
  sizer->SetSizeHints(panel);
  notebook->AddPage(panel, "Devices", false);

  deviceList->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &DevicesPage::OnListCtrl1DblClick, this);
  deviceList->Bind(wxEVT_LIST_ITEM_ACTIVATED, &DevicesPage::OnListCtrl1ItemActivated, this);
  deviceList->Bind(wxEVT_LIST_COL_CLICK, &DevicesPage::OnColClick, this);
  timer_.Bind(wxEVT_TIMER, &DevicesPage::OnTimerEvent, this);
  rowsTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { addScanRows(); });
  // Its one report of a failure goes to a message box on the main window.
  history_ = std::make_shared<kv::DeviceHistory>(kv::historyDefaultPath(), std::make_shared<WxPrompts>(frame_.window()),
                                                 "kalmovik-toolkit");
  setDeviceColumns();
  for (int c = 0; c < kv::kDeviceColumns; ++c) {  // the list is empty: the fit is the header's
    deviceList->SetColumnWidth(c, wxLIST_AUTOSIZE_USEHEADER);
    headerWidths_[c] = deviceList->GetColumnWidth(c);
  }
}

DevicesPage::~DevicesPage() {
  timer_.Stop();
  rowsTimer_.Stop();
  alive_.reset();     // work posted to the event loop finds the page gone
  discovery_.stop();  // and the discovery's thread ends before the page does
}

void DevicesPage::startTimer(int firstMs) { timer_.StartOnce(firstMs); }

void DevicesPage::setDeviceColumns() {
  if (deviceList->GetColumnCount() == 0) {
    for (int c = 0; c < kv::kDeviceColumns; ++c)
      deviceList->InsertColumn(c, kv::kDeviceColumnHeaders[c], wxLIST_FORMAT_LEFT);
    return;
  }
  for (int c = 0; c < kv::kDeviceColumns; ++c) {
    wxListItem col;
    col.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_FORMAT);
    col.SetText(kv::kDeviceColumnHeaders[c]);
    col.SetAlign(wxLIST_FORMAT_LEFT);
    deviceList->SetColumn(c, col);
  }
}

// The list's own fit of a column to its contents (wxLIST_AUTOSIZE, and wxLIST_AUTOSIZE_USEHEADER,
// which takes the larger of header and contents) measures every row again whenever its cache is
// stale, after every batch of new rows: a third of a second at 10,000 rows. The page measures
// each text once as it sets it, and each header once while the list is empty.
// Texts from the network are drawn with their control characters escaped, as kvtool scan prints
// them (ESC, CR or LF in an RTOS text would otherwise reach the list as raw glyphs), the C1 ones
// (U+0080 to U+009F, also what a byte 0x80 to 0x9F outside UTF-8 becomes in toWx) included.
wxString shownField(const wxString& text) {
  for (wxUniChar c : text)
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return toWx(kv::escapeControls(fromWx(text)));
  return text;
}

long DevicesPage::insertRow(long pos, const wxString& shown) {
  const wxString first = shownField(shown);
  const long row = deviceList->InsertItem(pos, first);
  textWidths_[0] = std::max(textWidths_[0], deviceList->GetTextExtent(first).GetWidth());
  return row;
}

void DevicesPage::setCell(long row, int column, const wxString& shown) {
  const wxString text = shownField(shown);
  deviceList->SetItem(row, column, text);
  textWidths_[column] = std::max(textWidths_[column], deviceList->GetTextExtent(text).GetWidth());
}

void DevicesPage::measureAllRows() {
  textWidths_.fill(0);
  for (long row = 0; row < deviceList->GetItemCount(); ++row)
    for (int c = 0; c < kv::kDeviceColumns; ++c)
      textWidths_[c] = std::max(textWidths_[c], deviceList->GetTextExtent(deviceList->GetItemText(row, c)).GetWidth());
}

void DevicesPage::resizeDeviceColumns() {
  // The larger of header and contents, with the margin the list's own fit leaves.
  constexpr int kMargin = 10;
  bool changed = false;
  const bool rows = deviceList->GetItemCount() > 0;
  for (int c = 0; c < kv::kDeviceColumns; ++c) {
    const int width = rows ? std::max(headerWidths_[c], textWidths_[c] + kMargin) : headerWidths_[c];
    if (deviceList->GetColumnWidth(c) == width) continue;
    deviceList->SetColumnWidth(c, width);
    changed = true;
  }
  // The header does not repaint itself for new widths: its labels would stand over the old ones.
  if (changed) deviceList->Refresh();
}

void DevicesPage::OnStartScan() {
  if (kv::scanMustWait(frame_.prompts(), scanRunning_)) return;
  // The last scan's reads have ended, but the timer may not have recorded it yet: it is recorded
  // before its records go.
  if (scanToRecord_) recordFinishedScan();
  scanRunning_ = true;
  kv::devices.clear();
  kv::deviceCount = 0;
  deviceList->DeleteAllItems();
  textWidths_.fill(0);
  rowByKey_.clear();
  unseen_.clear();  // went with the other rows
  deviceList->RemoveSortIndicator();  // the new rows come in discovery order
  setDeviceColumns();

  // The discovery's thread posts its result to the GUI thread; a page gone by then takes nothing.
  scanEndpoints_ = kv::networkEndpoints();
  std::weak_ptr<int> alive = alive_;
  const bool started = discovery_.start(scanEndpoints_, [this, alive](kv::ScanResult result) {
    auto posted = std::make_shared<kv::ScanResult>(std::move(result));
    wxTheApp->CallAfter([this, alive, posted] {
      if (alive.lock()) applyScan(std::move(*posted));
    });
  });
  shownScanStatus_ = toWx(discovery_.statusText());  // "Scanning..." at once, not at the next idle
  frame_.setStatusText(shownScanStatus_);
  if (!started) {
    kv::ScanResult failed;
    failed.outcome = kv::ScanResult::Failed;
    applyScan(std::move(failed));
  }
}

void DevicesPage::applyScan(kv::ScanResult result) {
  if (result.outcome != kv::ScanResult::Done) {
    scanRunning_ = false;
    shownScanStatus_.clear();
    // Why is in the log; an empty list with "Scan finished" alone would look like a quiet network.
    frame_.prompts().message("ERROR",
                             "The discovery broadcast to " + scanEndpoints_.discoveryAddress + ":" +
                                 std::to_string(scanEndpoints_.discoveryPort) + " failed (the log says why).",
                             kv::PromptIcon::Error);
    return;
  }
  kv::adoptScanTable(result);
  scanRows_ = std::move(result);
  nextScanRow_ = 0;
  scanTime_ = static_cast<int64_t>(std::time(nullptr));
  addScanRows();
}

void DevicesPage::addScanRows() {
  // A turn adds rows for about 20 ms, so that a click or a key waits no longer than a frame or two.
  const auto turnEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  const size_t first = nextScanRow_;
  size_t last = first;
  for (; last < scanRows_.decisions.size(); ++last) {
    if ((last - first) % 16 == 15 && std::chrono::steady_clock::now() > turnEnd) break;
    const kv::ScanDecision& d = scanRows_.decisions[last];
    if (!d.record) continue;
    if (d.kind == kv::ScanDecision::New) {
      kv::DeviceRecord rec = kv::snapshotRecord(*d.record);
      auto texts = kv::newRowTexts(rec);
      long pos = std::min<long>(d.key, deviceList->GetItemCount());
      long row = insertRow(pos, toWx(texts[0]));
      deviceList->SetItemTextColour(row, toColour(kv::rowTextColour(rec)));
      deviceList->SetItemData(row, d.key);
      for (int c = 1; c < kv::kDeviceColumns; ++c) setCell(row, c, toWx(texts[c]));
    } else if (d.kind == kv::ScanDecision::Known) {
      long row = rowOfKey(d.key);
      if (row < 0)
        KV_LOG_MSG("Access to removed list item detected (2)");
      else
        setCell(row, 1, toWx(d.ip));
    }
  }
  // Their rows are there: the timer can show what the reads find.
  kv::startDetailReads(scanRows_, scanEndpoints_, first, last);
  nextScanRow_ = last;
  if (last < scanRows_.decisions.size()) {
    // Through a timer, not CallAfter: the event loop serves the user's events in between (it would
    // run posted calls one after the other until none is left).
    rowsTimer_.StartOnce(1);
    return;
  }
  const kv::DiscoveryLoss loss = scanRows_.loss;
  scanRows_ = kv::ScanResult{};
  scanToRecord_ = true;
  scanRunning_ = false;
  resizeDeviceColumns();
  // The list keeps the order the user chose by a column header across the rescan.
  if (appliedSortColumn_ >= 0) sortRows(appliedSortColumn_, appliedSortAscending_);
  shownScanStatus_.clear();  // the next idle shows the scan's state again
  // A list the discovery could not complete says so.
  if (loss.any()) frame_.prompts().message("WARNING", kv::discoveryLossText(loss), kv::PromptIcon::Warning);
}

long DevicesPage::rowOfKey(long key) {
  const long rows = deviceList->GetItemCount();
  auto known = rowByKey_.find(key);
  if (known != rowByKey_.end() && known->second < rows &&
      static_cast<long>(deviceList->GetItemData(known->second)) == key)
    return known->second;
  // Rows were inserted, deleted or sorted since: learn them all again.
  rowByKey_.clear();
  for (long row = 0; row < rows; ++row) rowByKey_[static_cast<long>(deviceList->GetItemData(row))] = row;
  known = rowByKey_.find(key);
  return known == rowByKey_.end() ? -1 : known->second;
}

void DevicesPage::OnTimerEvent(wxTimerEvent&) {
  // A pass takes a few hundred rows at most; a longer backlog is served in passes close together,
  // with the user's events in between.
  constexpr size_t kRowsPerPass = 300;
  bool resized = false;
  const std::vector<kv::DeviceRowUpdate> updates = kv::collectChangedRows(kRowsPerPass);
  for (const auto& u : updates) {
    long row = rowOfKey(u.key);
    if (row < 0) {
      KV_LOG_MSG("Access to removed list item detected");
      kv::markRemoved(u.key);
      continue;
    }
    auto texts = kv::rowTexts(u.record);
    for (int c = 2; c <= 5; ++c) setCell(row, c, toWx(texts[c]));
    kv::DeviceAdvice advice = kv::adviceFor(u.record);
    if (advice.setText) setCell(row, 6, toWx(advice.text));
    if (advice.setBackground) deviceList->SetItemBackgroundColour(row, toColour(advice.background));
    resized = true;
  }
  if (resized) resizeDeviceColumns();
  if (scanToRecord_ && kv::detailReadsRunning() == 0) {
    recordFinishedScan();
    // The details the sort may go by (serial, type, firmware) are in now.
    if (appliedSortColumn_ >= 0) sortRows(appliedSortColumn_, appliedSortAscending_);
  }
  timer_.StartOnce(updates.size() < kRowsPerPass ? 50 : 1);
}

void DevicesPage::onIdle() {
  // Only a change of the scan's state is shown; other pages' texts stay until then.
  // While a scan runs, its discovery's last word stands until its rows are in.
  wxString text = toWx(scanRunning_ ? discovery_.statusText() : kv::scanStatusText());
  if (text != shownScanStatus_) {
    shownScanStatus_ = text;
    frame_.setStatusText(text);
  }
}

namespace {
struct SortContext {
  std::map<long, kv::DeviceRecord> records;
  int column;
  bool ascending;
};

int wxCALLBACK compareRows(wxIntPtr item1, wxIntPtr item2, wxIntPtr data) {
  auto* ctx = reinterpret_cast<SortContext*>(data);
  auto a = ctx->records.find(static_cast<long>(item1));
  auto b = ctx->records.find(static_cast<long>(item2));
  if (a == ctx->records.end() || b == ctx->records.end()) return 0;
  return kv::compareDevices(a->second, b->second, ctx->column, ctx->ascending);
}
}  // namespace

void DevicesPage::OnColClick(wxListEvent& event) {
  bool ascending = true;
  int column = event.GetColumn();
  if (!deviceSort_.onColumnClick(column, ascending)) return;
  sortRows(column, ascending);
}

void DevicesPage::sortRows(int column, bool ascending) {
  // Remembered, so that the rows of the next scan come in the same order.
  appliedSortColumn_ = column;
  appliedSortAscending_ = ascending;
  SortContext ctx{{}, column, ascending};
  for (long row = 0; row < deviceList->GetItemCount(); ++row) {
    long key = static_cast<long>(deviceList->GetItemData(row));
    kv::DeviceRecord rec;
    if (key < 0) {
      auto it = unseen_.find(key);
      if (it != unseen_.end()) ctx.records.emplace(key, historyRecord(it->second));
    } else if (recordOf(static_cast<int>(key), rec)) {
      ctx.records.emplace(key, rec);
    }
  }
  deviceList->SortItems(compareRows, reinterpret_cast<wxIntPtr>(&ctx));
  deviceList->ShowSortIndicator(column, ascending);
}

std::vector<PopupEntry> DevicesPage::devicePopupEntries(long clickedRow) const {
  std::vector<PopupEntry> entries;
  if (deviceList->GetSelectedItemCount() == 1) {
    bool ipAllowed = false;
    kv::DeviceRecord rec;
    if (clickedRow >= 0 && recordOf(static_cast<int>(deviceList->GetItemData(clickedRow)), rec))
      ipAllowed = kv::configureIpAllowed(rec);
    entries.push_back({CMD_OPEN_BROWSER, "Open in Browser", true});
    entries.push_back({CMD_CONFIGURE_IP, "Configure IP", ipAllowed});
  }
  entries.push_back({CMD_RESCAN, "Rescan", true});
  if (deviceList->GetSelectedItemCount() == 1) entries.push_back({CMD_DEVICE_HISTORY, "History...", true});
  return entries;
}

void DevicesPage::OnListCtrl1DblClick(wxListEvent& event) {
  long row = event.GetIndex();
  if (row < 0) return;
  clickedDevice = static_cast<int>(deviceList->GetItemData(row));
  KV_LOG_MSG("Clicked Item %d", clickedDevice);
  frame_.popupMenu(devicePopupEntries(row));
}

void DevicesPage::OnListCtrl1ItemActivated(wxListEvent& event) {
  long row = event.GetIndex();
  if (row < 0) return;
  openInBrowser(static_cast<int>(deviceList->GetItemData(row)));
}

void DevicesPage::openInBrowser(int key) {
  kv::DeviceRecord rec;
  if (!recordOf(key, rec)) return;
  // The address comes from the network: only a plain IPv4 address becomes a URL.
  std::string ip(kv::fieldText(rec.ip));
  if (!kv::isDottedIPv4(ip)) {
    KV_LOG_MSG("Not opening the browser for the address <%s>", ip.c_str());
    return;
  }
  std::string url = kv::deviceUrl(rec);
  const uint16_t port = kv::networkEndpoints().httpPort;
  if (port != 80) url += ":" + std::to_string(port);  // e.g. the demo's simulated loggers
  if (!frame_.launchBrowser(toWx(url)))
    frame_.prompts().message("ERROR", "The web browser could not be started.", kv::PromptIcon::Error);
}

bool DevicesPage::handles(int id) { return id >= CMD_CONFIGURE_IP && id <= CMD_DEVICE_HISTORY; }

void DevicesPage::runCommand(int id) {
  switch (id) {
    case CMD_CONFIGURE_IP: configureIp(); return;
    case CMD_RESCAN: OnStartScan(); return;
    case CMD_OPEN_BROWSER: openInBrowser(clickedDevice); return;
    case CMD_FIRMWARE_UPDATE: firmwareUpdate(); return;
    case CMD_DEVICE_HISTORY: showHistory(); return;
    default: return;
  }
}

}  // namespace kvgui
