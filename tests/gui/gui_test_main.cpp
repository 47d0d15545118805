// Test main of the GUI tests: starts the toolkit without its main loop, runs GoogleTest, ends
// the toolkit. Listing the tests needs no display.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <ctime>

#include "core/base/log.h"
#include "gui/wx_log_forwarder.h"
#include "gui_test_support.h"
#include "test_support.h"

class GuiTestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

namespace {

void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE() << "wx assertion " << cond.utf8_string() << " " << msg.utf8_string() << " at "
                << file.utf8_string() << ":" << line << " in " << func.utf8_string();
}

// A modal dialog that no test answers would wait for a click forever and the test binary would
// be killed by its time-out, naming nothing. This hook is registered before all others, so it
// sees a dialog only when no test's expectation took it: it lets the dialog come up and, if it is
// still open after a while, fails the running test naming the dialog and closes it.
class UnansweredDialogWatch : public wxModalDialogHook {
 public:
  int Enter(wxDialog* dialog) override {
    auto timer = std::make_unique<wxTimer>();
    wxWeakRef<wxDialog> dlg(dialog);
    timer->Bind(wxEVT_TIMER, [dlg](wxTimerEvent&) {
      if (!dlg) return;
      ADD_FAILURE() << "A modal dialog \"" << dlg->GetTitle().utf8_string()
                    << "\" was left open: " << describe(dlg.get()).utf8_string();
      close(dlg.get());
    });
    timer->StartOnce(kPatienceMs);
    open_[dialog] = std::move(timer);
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override { open_.erase(dialog); }

 private:
  static constexpr int kPatienceMs = 15000;

  static wxString describe(wxDialog* dlg) {
    if (auto* box = dynamic_cast<wxMessageDialog*>(dlg)) return box->GetMessage();
    return dlg->GetClassInfo()->GetClassName();
  }
  // GTK's message box runs its own loop and ends only on a response of its GTK dialog; every
  // other dialog ends with EndModal.
  static void close(wxDialog* dlg) {
    using Respond = void (*)(void*, int);
    static auto respond = reinterpret_cast<Respond>(::dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    if (dynamic_cast<wxMessageDialog*>(dlg) && respond && dlg->GetHandle())
      respond(dlg->GetHandle(), -6);  // GTK_RESPONSE_CANCEL
    else if (dlg->IsModal())
      dlg->EndModal(wxID_CANCEL);
  }

  std::map<wxDialog*, std::unique_ptr<wxTimer>> open_;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(GuiTestApp);

namespace guitest {

void pump(int ms) {
  wxLongLong end = wxGetLocalTimeMillis() + ms;
  while (wxGetLocalTimeMillis() < end) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
    wxMilliSleep(5);
  }
}

bool waitFor(const std::function<bool()>& cond, int ms) {
  wxLongLong end = wxGetLocalTimeMillis() + ms;
  for (;;) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
    if (cond()) return true;
    if (wxGetLocalTimeMillis() >= end) return false;
    wxMilliSleep(5);
  }
}

std::string cellText(wxListCtrl* list, long row, int column) { return fromWx(list->GetItemText(row, column)); }

std::vector<std::string> columnTexts(wxListCtrl* list, int column) {
  std::vector<std::string> out;
  for (long r = 0; r < list->GetItemCount(); ++r) out.push_back(cellText(list, r, column));
  return out;
}

}  // namespace guitest

int main(int argc, char** argv) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // The device history of the pages under test goes to a temporary data folder.
  kvtest::TempDir dataHome;
  setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

  if (!wxEntryStart(argc, argv)) {
    // Say which display was tried and what the X library says of it, so that a refused connection
    // is told apart from a missing display.
    const char* display = std::getenv("DISPLAY");
    const char* authority = std::getenv("XAUTHORITY");
    std::string xsays = "libX11 not loaded";
    using Open = void* (*)(const char*);
    using Close = int (*)(void*);
    auto open = reinterpret_cast<Open>(::dlsym(RTLD_DEFAULT, "XOpenDisplay"));
    auto close = reinterpret_cast<Close>(::dlsym(RTLD_DEFAULT, "XCloseDisplay"));
    if (open && close) {
      void* d = open(display);
      xsays = d ? "a second XOpenDisplay succeeded" : "XOpenDisplay fails too";
      if (d) close(d);
    }
    std::fprintf(stderr, "The GUI tests need a display (run them under xvfb-run -a). DISPLAY=%s XAUTHORITY=%s: %s\n",
                 display ? display : "(unset)", authority ? authority : "(unset)", xsays.c_str());
    return 1;
  }
  wxTheApp->CallOnInit();
  wxSetAssertHandler(failOnAssert);
  delete wxLog::SetActiveTarget(new wxLogStderr());
  kv::setLogSink(std::make_shared<WxLogForwarder>());
  UnansweredDialogWatch watch;
  watch.Register();
  int rc = RUN_ALL_TESTS();
  watch.Unregister();
  kv::setLogSink(nullptr);
  wxTheApp->OnExit();
  wxEntryCleanup();
  return rc;
}
