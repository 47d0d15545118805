#pragma once
// The Devices page: the scan, the timer that copies changed records into rows, the status text,
// sorting, the pop-up and the device commands (browser, "Configure IP", firmware update).
// Discovery, the records and their texts live in kvnet.
#include <wx/listctrl.h>
#include <wx/timer.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/file_outcome.h"
#include "gui/frame_services.h"
#include "net/device_history.h"
#include "net/device_scan.h"
#include "net/device_view.h"
#include "net/endpoints.h"

class wxNotebook;
namespace kv {
class CredentialStore;
}

namespace kvgui {

// A text of the network as the lists show it: control characters escaped ("\\r", "\\x1b").
wxString shownField(const wxString& text);

class DevicesPage {
 public:
  DevicesPage(FrameServices& frame, wxNotebook* notebook);
  ~DevicesPage();
  DevicesPage(const DevicesPage&) = delete;
  DevicesPage& operator=(const DevicesPage&) = delete;

  wxListCtrl* deviceList = nullptr;
  int clickedDevice = -1;  // key of the device row right-clicked last

  // The refresh timer's first run.
  void startTimer(int firstMs);
  // Starts a scan: the list is emptied, the discovery runs on a thread of its own and its rows
  // come in through the event loop, a few hundred at a time, each batch's detail reads started
  // once its rows are there. Refused (a box says so) while the last scan runs or reads details.
  void OnStartScan();
  // From OnStartScan until the last row of the scan is in the list.
  bool scanRunning() const { return scanRunning_; }
  void OnTimerEvent(wxTimerEvent& event);
  // Shows the scan's status text in the status bar (on idle).
  void onIdle();
  void OnColClick(wxListEvent& event);
  // Sorts the rows by a column (0..5) and remembers it for the rows of the next scan.
  void sortRows(int column, bool ascending);
  void OnListCtrl1DblClick(wxListEvent& event);  // the right-click: the pop-up
  void OnListCtrl1ItemActivated(wxListEvent& event);
  // The pop-up's entries (id, label, enabled) for the clicked row.
  std::vector<PopupEntry> devicePopupEntries(long clickedRow) const;

  // The device commands (CMD_CONFIGURE_IP ... CMD_DEVICE_HISTORY).
  static bool handles(int id);
  void runCommand(int id);

  // The device history: loggers seen before that do not answer now, as grey rows (View menu);
  // the list as CSV (File menu); one logger's events (pop-up "History...").
  void setShowUnseen(bool show);
  bool showUnseen() const { return showUnseen_; }
  void exportCsv();
  // The list as exportCsv writes it; failed with the writer's reason.
  kv::FileOutcome writeCsv(const std::string& path);
  // The identity (MAC:DEVICE:INDEX) of the logger in `row`; empty when there is none.
  std::string identityOfRow(long row) const;
  // The events of a logger as the history dialog lists them: time, kind, before, after, result.
  std::vector<std::array<std::string, 5>> historyRows(const std::string& identity);
  kv::DeviceHistory* history() { return history_.get(); }

 private:
  void setDeviceColumns();
  // Fits every column to the larger of its header and its widest text.
  void resizeDeviceColumns();
  // Row and cell writes that remember the widest text of each column.
  long insertRow(long pos, const wxString& first);
  void setCell(long row, int column, const wxString& text);
  // Measures the texts of every row again (after rows were deleted).
  void measureAllRows();
  // The discovery's result, on the GUI thread.
  void applyScan(kv::ScanResult result);
  // The next batch of the scan's rows, then its detail reads; comes again until all are in.
  void addScanRows();
  // The row showing `key`, or -1. Remembers the rows so that the timer's many look-ups do not
  // each walk the list.
  long rowOfKey(long key);
  void configureIp();
  void openInBrowser(int key);
  void firmwareUpdate();
  void showHistory();
  void recordFinishedScan();
  void addUnseenRows();
  void removeUnseenRows();

  FrameServices& frame_;
  wxTimer timer_;
  wxTimer rowsTimer_;              // the next turn of addScanRows
  kv::BackgroundDiscovery discovery_;
  kv::Endpoints scanEndpoints_;    // what the running scan talks to
  bool scanRunning_ = false;
  kv::ScanResult scanRows_;        // the adopted scan while its rows are added
  size_t nextScanRow_ = 0;         // its next decision to show
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // posted work checks it is still wanted
  std::unordered_map<long, long> rowByKey_;  // rowOfKey's memory; checked before use
  std::array<int, kv::kDeviceColumns> textWidths_{};    // widest text of each column, in pixels
  std::array<int, kv::kDeviceColumns> headerWidths_{};  // each header's own width
  kv::DeviceListSort deviceSort_;
  int appliedSortColumn_ = -1;  // the last sort applied (-1 none), again after each rescan
  bool appliedSortAscending_ = true;
  std::shared_ptr<kv::CredentialStore> credentials_;  // the loggers' web login, kept for the run
  std::shared_ptr<kv::DeviceHistory> history_;
  bool scanToRecord_ = false;  // a scan's detail reads run; it is recorded once they ended
  int64_t scanTime_ = 0;       // when the list's loggers were seen (0: no scan yet)
  bool showUnseen_ = false;
  std::map<long, kv::HistoryLogger> unseen_;  // grey rows by their item data (negative keys)
  wxString shownScanStatus_;  // the scan's state as last put in the status bar
};

}  // namespace kvgui
