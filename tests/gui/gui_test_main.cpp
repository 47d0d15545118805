// Test main of the GUI tests: starts the toolkit without its main loop, runs GoogleTest, ends
// the toolkit. Listing the tests needs no display.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdlib>
#include <ctime>

#include "core/base/log.h"
#include "gui/wx_log_forwarder.h"
#include "gui_test_support.h"

class GuiTestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

namespace {

void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE() << "wx assertion " << cond.utf8_string() << " " << msg.utf8_string() << " at "
                << file.utf8_string() << ":" << line << " in " << func.utf8_string();
}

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
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "The GUI tests need a display (run them under xvfb-run -a).\n");
    return 1;
  }
  wxTheApp->CallOnInit();
  wxSetAssertHandler(failOnAssert);
  delete wxLog::SetActiveTarget(new wxLogStderr());
  kv::setLogSink(std::make_shared<WxLogForwarder>());
  int rc = RUN_ALL_TESTS();
  kv::setLogSink(nullptr);
  wxTheApp->OnExit();
  wxEntryCleanup();
  return rc;
}
