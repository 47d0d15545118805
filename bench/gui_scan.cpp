// The Devices page under a flood of discovery replies: the real frame under a display (Xvfb in
// bench/run), simulated loggers on loopback that answer every discovery request ten times (fault
// reply-flood), a scan started as from the Rescan command. Measured from the command on:
//   - the longest time the event loop did not run (a timer ticks every 10 ms; the longest gap
//     between two ticks is how late a click, a key or the About box would have been served),
//   - when the rows were shown and when every row had its details.
//   kv_gui_scan [LOGGERS] [RUNS]      (default 1000 loggers, i.e. 10,000 replies; 1 run)
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "click_away.h"
#include "core/base/log.h"
#include "core/model/calendar.h"
#include "gui/gui_ids.h"
#include "gui/device_page.h"
#include "gui/gui_options.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "net/device_details.h"
#include "net/icmp_echo.h"
#include "net/endpoints.h"
#include "sim/demo.h"
#include "sim/simulator.h"

class GuiScanApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

wxIMPLEMENT_APP_NO_MAIN(GuiScanApp);

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct ScanFigures {
  double longestStall = 0;  // s
  double stallAt = 0;       // s from the command until the longest stall began
  double rowsShown = -1;    // s from the command until the scan's rows were all there
  double allRead = -1;      // s until no detail read ran and every row had its details
  long rows = 0;
};

bool everyRowRead(wxListCtrl* list) {
  if (list->GetItemCount() == 0 || kv::detailReadsRunning() != 0) return false;
  for (long r = 0; r < list->GetItemCount(); ++r)
    if (list->GetItemText(r, 2) == "---") return false;
  return true;
}

ScanFigures scanOnce() {
  GuiOptions options;
  options.firstTimerMs = 50;
  auto* frame = new KalmoVikToolkitFrame(nullptr, wxID_ANY, options);
  frame->exitProcess = [](int) {};
  frame->Show();
  wxTheApp->Yield(true);
  wxListCtrl* list = frame->deviceList;

  ScanFigures f;
  Clock::time_point start = Clock::now();
  Clock::time_point lastTick = start;
  wxTimer ticker;
  ticker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    const Clock::time_point now = Clock::now();
    if (secondsBetween(lastTick, now) > f.longestStall) {
      f.longestStall = secondsBetween(lastTick, now);
      f.stallAt = secondsBetween(start, lastTick);
    }
    lastTick = now;
  });

  start = Clock::now();
  lastTick = start;
  ticker.Start(10);
  bool scanStarted = false;
  frame->CallAfter([frame, &scanStarted] {
    wxCommandEvent scan(wxEVT_MENU, idMenuRescan);
    frame->GetEventHandler()->ProcessEvent(scan);
    scanStarted = true;
  });
  const Clock::time_point deadline = start + std::chrono::seconds(300);
  while (Clock::now() < deadline) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    const Clock::time_point now = Clock::now();
    if (f.rowsShown < 0 && scanStarted && !frame->devices().scanRunning()) f.rowsShown = secondsBetween(start, now);
    if (f.rowsShown >= 0 && everyRowRead(list)) {
      f.allRead = secondsBetween(start, now);
      break;
    }
  }
  ticker.Stop();
  // The last gap, up to the end, counts too.
  f.longestStall = std::max(f.longestStall, secondsBetween(lastTick, Clock::now()));
  f.rows = list->GetItemCount();
  frame->Destroy();
  wxTheApp->Yield(true);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  kv::pinLocalTimeZone();
  const int loggers = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
  // A scan that lost replies says so in a box: it is clicked away and counted.
  ClickAway clickAway;
  if (loggers < 1 || loggers > 1000 || runs < 1) {
    std::fprintf(stderr, "usage: kv_gui_scan [LOGGERS (1..1000)] [RUNS]\n");
    return 2;
  }
  int wxArgc = 1;
  if (!wxEntryStart(wxArgc, argv)) {
    std::fprintf(stderr, "kv_gui_scan: no display (run it under xvfb-run -a)\n");
    return 1;
  }
  wxTheApp->CallOnInit();
  delete wxLog::SetActiveTarget(new wxLogStderr());
  wxLog::SetLogLevel(wxLOG_Error);
  kv::setLogLevel(kv::LogError);
  kv::setEchoReportStream(nullptr);  // the echoes' reply lines are no figures
  clickAway.Register();

  kvsim::SimOptions sim;
  sim.loggers = loggers;
  sim.firstAddress = "127.0.60.2";
  sim.faults = {"reply-flood"};
  kv::Endpoints endpoints;
  std::string error;
  auto simulator = kvsim::startOnFreePorts(sim, endpoints, error);
  if (!simulator) {
    std::fprintf(stderr, "kv_gui_scan: the simulated loggers did not start: %s\n", error.c_str());
    return 1;
  }
  endpoints.connectTimeoutMs = 2000;
  endpoints.exchangeTimeoutMs = 5000;
  kv::setNetworkEndpoints(endpoints);

  int status = 0;
  for (int i = 0; i < runs; ++i) {
    const int boxesBefore = clickAway.answered;
    const ScanFigures f = scanOnce();
    if (f.allRead < 0) {
      std::fprintf(stderr, "kv_gui_scan: run %d: the rows were not all read (%ld rows)\n", i + 1, f.rows);
      status = 1;
      break;
    }
    std::printf("run %d: %ld rows, longest stall %.3f s (from %.3f s on), rows shown after %.3f s, all read after %.3f s, "
                "%d boxes\n",
                i + 1, f.rows, f.longestStall, f.stallAt, f.rowsShown, f.allRead, clickAway.answered - boxesBefore);
  }
  simulator->stop();
  clickAway.Unregister();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return status;
}
