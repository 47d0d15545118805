// The desktop program's load of a backup, as a technician runs it: the real frame under a display
// (Xvfb in bench/run), the configuration and the backup opened as from the "Load" tool, timed from
// the command until the installation, inverter, day and minute lists are filled; message boxes on
// the way are clicked away at once. Prints the wall time of each run and the best of them.
//   kv_gui_load CONFIG BACKUP [RUNS]
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "click_away.h"
#include "core/base/log.h"
#include "core/model/calendar.h"
#include "gui/gui_options.h"
#include "gui/kalmovik_toolkit_frame.h"

class GuiLoadApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

wxIMPLEMENT_APP_NO_MAIN(GuiLoadApp);

namespace {

bool filled(KalmoVikToolkitFrame* frame) {
  return frame->installationList->GetItemCount() > 0 && frame->inverterList->GetItemCount() > 0 &&
         frame->dayList->GetItemCount() > 0 && frame->minuteList->GetItemCount() > 0;
}

// One load in a fresh frame: seconds from the command to the filled lists, or -1.
double loadOnce(const std::string& config, const std::string& backup) {
  GuiOptions options;
  options.workbench = true;
  auto* frame = new KalmoVikToolkitFrame(nullptr, wxID_ANY, options);
  frame->exitProcess = [](int) {};
  frame->Show();
  wxTheApp->Yield(true);
  const auto start = std::chrono::steady_clock::now();
  frame->openWorkbenchFiles({config, backup});
  // Whatever the lists still need from the event loop (painting included) belongs to the load.
  const auto deadline = start + std::chrono::seconds(120);
  while (!filled(frame) && std::chrono::steady_clock::now() < deadline) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
  wxTheApp->ProcessPendingEvents();
  wxTheApp->Yield(true);
  const auto end = std::chrono::steady_clock::now();
  const bool ok = filled(frame);
  frame->Destroy();
  wxTheApp->Yield(true);
  return ok ? std::chrono::duration<double>(end - start).count() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  kv::pinLocalTimeZone();
  if (argc < 3) {
    std::fprintf(stderr, "usage: kv_gui_load CONFIG BACKUP [RUNS]\n");
    return 2;
  }
  const std::string config = argv[1], backup = argv[2];
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  int wxArgc = 1;
  if (!wxEntryStart(wxArgc, argv)) {
    std::fprintf(stderr, "kv_gui_load: no display (run it under xvfb-run -a)\n");
    return 1;
  }
  wxTheApp->CallOnInit();
  delete wxLog::SetActiveTarget(new wxLogStderr());
  wxLog::SetLogLevel(wxLOG_Error);
  kv::setLogLevel(kv::LogError);
  ClickAway clickAway;
  clickAway.Register();
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    const double s = loadOnce(config, backup);
    if (s < 0) {
      std::fprintf(stderr, "kv_gui_load: the lists were not filled\n");
      best = -1;
      break;
    }
    std::printf("run %d: %.3f s\n", i + 1, s);
    if (best < 0 || s < best) best = s;
  }
  if (best >= 0) std::printf("best: %.3f s (%d message boxes clicked away)\n", best, clickAway.answered);
  clickAway.Unregister();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return best < 0 ? 1 : 0;
}
