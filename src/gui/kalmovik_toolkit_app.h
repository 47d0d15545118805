#pragma once
// The application object: the hidden log window, the main frame, "Starting up".
#include <wx/app.h>
#include <wx/intl.h>

#include <memory>

#include "gui/gui_options.h"

class wxLogWindow;
class DemoLoggers;

class KalmoVikToolkitApp : public wxApp {
 public:
  KalmoVikToolkitApp();
  ~KalmoVikToolkitApp() override;
  bool OnInit() override;

  // Set by main() before the toolkit starts.
  static GuiOptions& options();

 private:
  wxLocale locale_;  // constructed, never initialised: every text is shown as written
  wxLogWindow* logWindow_ = nullptr;
  std::unique_ptr<DemoLoggers> demo_;
};

wxDECLARE_APP(KalmoVikToolkitApp);
