#include "gui/kalmovik_toolkit_app.h"

#include <wx/log.h>
#include <wx/msgdlg.h>

#include "core/base/log.h"
#include "core/base/settings.h"
#include "gui/demo_loggers.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui/wx_log_forwarder.h"
#include "net/endpoints.h"

GuiOptions& KalmoVikToolkitApp::options() {
  static GuiOptions opts;
  return opts;
}

KalmoVikToolkitApp::KalmoVikToolkitApp() = default;
KalmoVikToolkitApp::~KalmoVikToolkitApp() = default;

bool KalmoVikToolkitApp::OnInit() {
  // The log goes to standard error and to the hidden log window, which passes it on.
  delete wxLog::SetActiveTarget(new wxLogStderr());
  logWindow_ = new wxLogWindow(nullptr, "log", false, true);
  kv::setLogSink(std::make_shared<WxLogForwarder>());

  // The device side talks where the settings say, as kvtool does (discovery.address and .port,
  // http.port, the time-outs, scan.detail_reads); the demo then points it at its own loggers.
  kv::setNetworkEndpoints(kv::Endpoints::fromUserSettings());

  bool demoRunning = false;
  if (options().demo) {
    demo_ = std::make_unique<DemoLoggers>();
    demoRunning = demo_->start();
  }

  // The layout is kept next to the settings.
  const std::string settings = kv::Settings::defaultPath();
  options().layoutFile = settings.substr(0, settings.rfind('/') + 1) + "layout.conf";
  auto* frame = new KalmoVikToolkitFrame(nullptr, wxID_ANY, options());
  frame->Show();
  SetTopWindow(frame);
  KV_LOG_MSG("Starting up");
  {
    const kv::Endpoints e = kv::networkEndpoints();
    KV_LOG_MSG("Devices: discovery to %s:%u, web servers on port %u", e.discoveryAddress.c_str(),
               static_cast<unsigned>(e.discoveryPort), static_cast<unsigned>(e.httpPort));
  }
  if (options().demo) {
    if (demoRunning) {
      // The demo shows the list at once: one scan of the simulated loggers.
      frame->CallAfter([frame] {
        wxCommandEvent scan(wxEVT_MENU, wxID_ANY);
        frame->OnStartScan(scan);
      });
    } else {
      wxMessageBox("The simulated loggers of the demo could not be started (see the log).", "ERROR",
                   wxOK | wxICON_ERROR, frame);
    }
  }
  return true;
}
