#pragma once
// The Devices page: the scan, the timer that copies changed records into rows, the status text,
// sorting, the pop-up and the device commands (browser, "Configure IP", firmware update).
// Discovery, the records and their texts live in kvnet.
#include <wx/listctrl.h>
#include <wx/timer.h>

#include <memory>
#include <vector>

#include "gui/frame_services.h"
#include "net/device_view.h"

class wxNotebook;
namespace kv {
class CredentialStore;
}

namespace kvgui {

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
  void OnStartScan();
  void OnTimerEvent(wxTimerEvent& event);
  // Shows the scan's status text in the status bar (on idle).
  void onIdle();
  void OnColClick(wxListEvent& event);
  void OnListCtrl1DblClick(wxListEvent& event);  // the right-click: the pop-up
  void OnListCtrl1ItemActivated(wxListEvent& event);
  // The pop-up's entries (id, label, enabled) for the clicked row.
  std::vector<PopupEntry> devicePopupEntries(long clickedRow) const;

  // The device commands (CMD_CONFIGURE_IP ... CMD_FIRMWARE_UPDATE).
  static bool handles(int id);
  void runCommand(int id);

 private:
  void setDeviceColumns();
  void resizeDeviceColumns();
  void configureIp();
  void openInBrowser(int key);
  void firmwareUpdate();

  FrameServices& frame_;
  wxTimer timer_;
  kv::DeviceListSort deviceSort_;
  std::shared_ptr<kv::CredentialStore> credentials_;
  wxString shownScanStatus_;  // the scan's state as last put in the status bar  // the loggers' web login, kept for the run
};

}  // namespace kvgui
