// The device pop-up's commands that need more than the list: "Configure IP" (2000) and the
// firmware update (2003, reached by Ctrl+U).
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include <ctime>

#include "core/base/log.h"
#include "core/base/settings.h"
#include "gui/gui_ids.h"
#include "gui/device_page.h"
#include "gui/my_get_ip_dialog.h"
#include "gui/wx_log_forwarder.h"
#include "gui/wx_prompts.h"
#include "net/credentials.h"
#include "net/device_record.h"
#include "net/device_view.h"
#include "net/firmware_update.h"
#include "net/ip_config.h"

namespace kvgui {

void DevicesPage::configureIp() {
  auto it = kv::devices.find(clickedDevice);
  if (it == kv::devices.end() || !it->second) return;
  std::shared_ptr<kv::DeviceRecord> stored = it->second;
  kv::DeviceRecord rec = kv::snapshotRecord(*stored);
  // A logger that answered from several addresses: the user says which one is the logger's.
  std::optional<std::string> address = kv::chooseLoggerAddress(frame_.prompts(), rec, "Configure IP");
  if (!address) return;
  kv::setField(rec.ip, *address);

  myGetIPDialog dlg(frame_.window(), "Please enter the networking options.", "Ip-Address:", "IP / DHCP Configuration");
  dlg.ipText->SetValue(toWx(std::string(kv::fieldText(rec.ip))));
  dlg.netmaskText->SetValue(toWx(std::string(kv::fieldText(rec.netmask))));
  dlg.gatewayText->SetValue(toWx(std::string(kv::fieldText(rec.gateway))));
  dlg.dhcpCheck->SetValue(kv::fieldText(rec.dhcp).substr(0, 1) != "0");
  frame_.prepareIpDialog(dlg);
  if (dlg.ShowModal() != wxID_OK) return;

  kv::IpSettingsChoice choice;
  choice.ip = fromWx(dlg.ip);
  choice.netmask = fromWx(dlg.netmask);
  choice.gateway = fromWx(dlg.gateway);
  choice.useDhcp = dlg.useDhcp;
  int sent = kv::applyIpSettings(*stored, choice, kv::networkEndpoints());
  if (history_)
    history_->recordIpSettings(rec, choice.ip, choice.netmask, choice.gateway, choice.useDhcp, sent == kv::SetIpSent,
                               static_cast<int64_t>(std::time(nullptr)));
  OnStartScan();
}

void DevicesPage::firmwareUpdate() {
  if (deviceList->GetSelectedItemCount() == 0) {  // nothing to update: no image, no password asked
    frame_.setStatusText("Update firmware: select the loggers to update first");
    return;
  }
  kv::firmwarePath.clear();
  wxFileDialog dlg(nullptr, "Please select the Firmware File.", wxEmptyString, wxEmptyString,
                   "Firmware Files (*.bin)|*.bin|All Files (*.*)|*.*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dlg.ShowModal() != wxID_OK || dlg.GetPath().empty()) return;
  const std::string imagePath = pathFromWx(dlg.GetPath());

  std::vector<std::shared_ptr<kv::DeviceRecord>> selected;
  for (long row = deviceList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
       row = deviceList->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    auto it = kv::devices.find(static_cast<int>(deviceList->GetItemData(row)));
    if (it != kv::devices.end() && it->second) selected.push_back(it->second);
  }

  kv::Settings settings;
  settings.load(kv::Settings::defaultPath());
  if (!credentials_) credentials_ = kv::makeCredentialStore();
  const std::string user = kv::loggerWebUser(settings);
  auto login = kv::obtainLoggerLogin(user, *credentials_, [this](const std::string& who) -> std::optional<std::string> {
    wxPasswordEntryDialog ask(frame_.window(), "Password of the loggers' web login \"" + toWx(who) + "\":", "Logger login");
    if (ask.ShowModal() != wxID_OK) return std::nullopt;
    std::string password = fromWx(ask.GetValue());
    ask.SetValue(wxEmptyString);  // the dialog's own copy
    return password;
  });
  if (!login) {
    KV_LOG_MSG("Firmware update: no logger login given");
    return;
  }

  kv::FirmwareJob job;
  job.login = *login;
  job.credentials = credentials_;  // a refused password is forgotten there
  // The worker's questions ("Apply Update?") belong to the main window, centred on it.
  job.prompts = std::make_shared<WxPrompts>(frame_.window());
  job.options = kv::FirmwareUpdateOptions::fromSettings(settings, kv::networkEndpoints());
  job.history = history_;  // every update is recorded when it ends
  // A logger that answered from several addresses is asked about, naming them all.
  int started = kv::startFirmwareUpdates(selected, imagePath, job, &frame_.prompts());
  KV_LOG_MSG("Firmware update started for %d logger(s)", started);
}

}  // namespace kvgui
