// The main window as built: pages, tools, menus and the small handlers.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/modalhook.h>
#include <wx/splitter.h>
#include <wx/toolbar.h>
#include <wx/weakref.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "core/base/log.h"
#include "gui/demo_loggers.h"
#include "gui/gui_ids.h"
#include "gui/wx_prompts.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui/wx_log_forwarder.h"
#include "gui_test_support.h"
#include "workbench_frame_fixture.h"
#include "net/endpoints.h"
#include "test_support.h"

namespace {

// Labels come back in page order, so one comparison with an expected vector checks number, order
// and text of the tabs together.
std::vector<std::string> tabLabels(wxNotebook* nb) {
  std::vector<std::string> out;
  for (size_t i = 0; i < nb->GetPageCount(); ++i) out.push_back(fromWx(nb->GetPageText(i)));
  return out;
}

// Reads the tools by position rather than by id, so a tool added, dropped or moved changes the
// result.
std::vector<std::string> toolLabels(wxToolBar* tb) {
  std::vector<std::string> out;
  for (size_t i = 0; i < tb->GetToolsCount(); ++i) out.push_back(fromWx(tb->GetToolByPos(int(i))->GetLabel()));
  return out;
}


}  // namespace

TEST(MainWindow, DefaultShowsDevicesPageAndRescanQuitTools) {
  FrameHolder h;
  EXPECT_EQ(tabLabels(h.frame->notebook), (std::vector<std::string>{"Devices"}));
  EXPECT_EQ(toolLabels(h.frame->toolBar), (std::vector<std::string>{"Rescan", "Quit"}));
  EXPECT_EQ(h.frame->installationList, nullptr);
  EXPECT_EQ(fromWx(h.frame->GetTitle()), "KalmoVik-Toolkit");
  ASSERT_EQ(h.frame->deviceList->GetColumnCount(), 7);
  std::vector<std::string> headers;
  for (int c = 0; c < 7; ++c) {
    wxListItem col;
    col.SetMask(wxLIST_MASK_TEXT);
    h.frame->deviceList->GetColumn(c, col);
    headers.push_back(fromWx(col.GetText()));
  }
  EXPECT_EQ(headers, (std::vector<std::string>{"MAC-Address:Device:Index", "IP-Address", "Serial", "KVTyp",
                                               "Firmware", "RTOS", "Advice"}));
  wxMenuBar* bar = h.frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(fromWx(bar->FindItem(idMenuRescan)->GetItemLabel()), "&Rescan\tF2");
  EXPECT_EQ(fromWx(bar->FindItem(idMenuQuit)->GetItemLabel()), "Quit\tAlt-F4");
  EXPECT_EQ(fromWx(bar->FindItem(idMenuAbout)->GetItemLabel()), "About\tF1");
  EXPECT_EQ(fromWx(bar->FindItem(idMenuExportCsv)->GetItemLabel()), "&Export list as CSV...\tCtrl+E");
  // The firmware update has its entry and key, greyed while no logger is selected.
  wxMenuItem* firmware = bar->FindItem(CMD_FIRMWARE_UPDATE);
  ASSERT_NE(firmware, nullptr);
  EXPECT_EQ(fromWx(firmware->GetItemLabel()), "&Update firmware...\tCtrl+U");
  h.frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_FALSE(firmware->IsEnabled());
  // Its command reached otherwise asks for no image and no password with nothing to update.
  h.frame->runCommand(CMD_FIRMWARE_UPDATE);
  EXPECT_EQ(fromWx(h.frame->statusBar->GetStatusText()), "Update firmware: select the loggers to update first");
  wxMenuItem* unseen = bar->FindItem(idMenuShowUnseen);
  ASSERT_NE(unseen, nullptr);
  EXPECT_TRUE(unseen->IsCheckable());
  EXPECT_FALSE(unseen->IsChecked()) << "off by default";
  EXPECT_EQ(bar->FindMenu("View"), 1) << "after File";
}

TEST(MainWindow, WorkbenchKeepsThreePagesAndLoadTool) {
  GuiOptions o;
  o.workbench = true;
  FrameHolder h(o);
  EXPECT_EQ(tabLabels(h.frame->notebook), (std::vector<std::string>{"Devices", "Backup", "ConfigAuth"}));
  EXPECT_EQ(toolLabels(h.frame->toolBar), (std::vector<std::string>{"Rescan", "Load", "Quit"}));
  ASSERT_NE(h.frame->installationList, nullptr);
  ASSERT_NE(h.frame->cfgAuthCheck, nullptr);
  wxListItem col;
  col.SetMask(wxLIST_MASK_TEXT);
  h.frame->cfgAuthCheck->GetColumn(1, col);
  EXPECT_EQ(fromWx(col.GetText()), "AUTH");
}

TEST(MainWindow, QuitMenuEndsProcessWithStatusZero) {
  FrameHolder h;
  wxCommandEvent quit(wxEVT_MENU, idMenuQuit);
  // ProcessEvent runs the handler before it returns, so the status can be checked at once without
  // pumping.
  h.frame->GetEventHandler()->ProcessEvent(quit);
  EXPECT_EQ(h.exitStatus, 0);
}

TEST(MainWindow, AboutBoxHasOkOnlyAndBelongsToTheWindow) {
  FrameHolder h;
  // Stands in for the user: wxTEST_DIALOG hands the dialog to OnInvoked instead of showing it, and
  // the returned id becomes the result of ShowModal. It also reports a failure if the expected
  // dialog does not come.
  struct ExpectAbout : wxExpectModalBase<wxMessageDialog, ExpectAbout> {
    explicit ExpectAbout(wxWindow* frame) : frame_(frame) {}
    wxWindow* frame_;
    int OnInvoked(wxMessageDialog* dlg) const override {
      EXPECT_EQ(fromWx(dlg->GetTitle()), "Welcome to...");
      EXPECT_TRUE(dlg->GetMessage().StartsWith("KalmoVik Toolkit v1.2\n"));
      EXPECT_NE(dlg->GetMessage().Find("Build from "), wxNOT_FOUND);
      EXPECT_FALSE(dlg->GetMessageDialogStyle() & wxCANCEL);
      EXPECT_EQ(dlg->GetParent(), frame_);  // centred on the window, not on the screen
      return wxID_OK;
    }
  };
  wxCommandEvent about(wxEVT_MENU, idMenuAbout);
  wxTEST_DIALOG(h.frame->GetEventHandler()->ProcessEvent(about), ExpectAbout(h.frame));
}

TEST(CommandLine, HelpUnknownOptionsAndFiles) {
  // Runs the built program as a child process, so its real exit status and output streams are
  // checked.
  kvtest::RunResult help = kvtest::runProgram({KV_GUI_PATH, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--workbench"), std::string::npos);
  EXPECT_NE(help.out.find("--demo"), std::string::npos);
  EXPECT_NE(help.out.find("Ctrl+U"), std::string::npos);

  kvtest::RunResult bad = kvtest::runProgram({KV_GUI_PATH, "--frobnicate"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("unknown option"), std::string::npos);
  // Files belong to the workbench.
  EXPECT_EQ(kvtest::runProgram({KV_GUI_PATH, "config.dat"}).status, 2);

  GuiOptions o;
  // ":5" is the value of --display and must be consumed with it; otherwise it would turn up as a
  // third entry in the files checked below.
  const char* argv[] = {"kalmovik-toolkit", "--workbench", "--display", ":5", "a/config.dat", "b.dat"};
  ASSERT_EQ(parseGuiOptions(6, const_cast<char**>(argv), o), 0);
  EXPECT_TRUE(o.workbench);
  EXPECT_FALSE(o.demo);
  EXPECT_EQ(o.files, (std::vector<std::string>{"a/config.dat", "b.dat"}));
}

TEST(MainWindow, ManualIsLookedForInTheWorkingDirectory) {
  FrameHolder h;
  kvtest::TempDir dir;
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  std::vector<std::string> started;
  h.frame->runCommandLine = [&](const wxString& c) {
    started.push_back(fromWx(c));
    return true;
  };
  // Without Manual.pdf the user guide that ships with the program opens in the browser.
  std::vector<std::string> urls;
  h.frame->openUrl = [&](const wxString& url) {
    urls.push_back(fromWx(url));
    return true;
  };
  wxCommandEvent manual(wxEVT_MENU, idMenuManual);
  h.frame->GetEventHandler()->ProcessEvent(manual);
  EXPECT_TRUE(started.empty());
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0].rfind("file://", 0), 0u) << urls[0];
  EXPECT_NE(urls[0].find("user-guide.html"), std::string::npos) << urls[0];
  const wxString guide = KalmoVikToolkitFrame::userGuidePath();
  ASSERT_FALSE(guide.empty());
  const std::string html = kvtest::readFile(fromWx(guide));
  for (const char* topic : {"Devices", "Backup", "ConfigAuth", "Journal", "Ctrl+Z", "Shift+F10", "settings.conf"})
    EXPECT_NE(html.find(topic), std::string::npos) << topic;

  // With the file there, its path from the working directory goes to the viewer (or, without a
  // registered viewer, the user is told so).
  kvtest::writeFile(dir.file("Manual.pdf"), "%PDF-1.4\n");
  wxTEST_DIALOG(h.frame->GetEventHandler()->ProcessEvent(manual), wxExpectModal<wxMessageDialog>(wxOK).Optional());
  if (!started.empty()) {
    EXPECT_NE(started[0].find(dir.file("Manual.pdf")), std::string::npos) << started[0];
  }
  ASSERT_EQ(::chdir(old), 0);
}

namespace {
// Keeps the log's texts while it lives, then puts the previous sink back.
struct LogCapture : kv::LogSink {
  std::vector<std::string> texts;
  // Guards texts, since log entries may be written from more than one thread.
  std::mutex lock;
  void write(const kv::LogEntry& entry) override {
    std::lock_guard<std::mutex> hold(lock);
    texts.push_back(entry.text);
  }
};
}  // namespace

TEST(Demo, TakesAFreeWebPortWhenItsOwnIsTakenAndSaysWhich) {
  // Someone else has the web port the demo tries first, on the first logger's address: here a
  // port this test takes for itself (no other test can hold it), given to the demo as its own.
  int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(blocker, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Port 0 lets the system choose a free port; getsockname below tells which one it was.
  a.sin_port = 0;
  ::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  socklen_t length = sizeof a;
  ASSERT_EQ(::getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &length), 0);
  const uint16_t taken = ntohs(a.sin_port);

  // Endpoints and log sink are shared by the whole process and the demo changes the endpoints, so
  // both are kept here and put back before the first check that can leave the test.
  const kv::Endpoints before = kv::networkEndpoints();
  auto capture = std::make_shared<LogCapture>();
  auto previous = kv::setLogSink(capture);
  bool started = false;
  uint16_t port = 0;
  {
    // The inner block ends the demo while the capture is still the sink and before the old
    // endpoints return. The results are copied out because they are needed afterwards.
    DemoLoggers demo(taken);
    started = demo.start();
    port = demo.httpPort();
    EXPECT_EQ(kv::networkEndpoints().httpPort, port);
  }
  kv::setLogSink(previous);
  kv::setNetworkEndpoints(before);
  ::close(blocker);
  // Asserted only now, since a failed ASSERT returns at once and would have skipped the restoring
  // above.
  ASSERT_TRUE(started);
  EXPECT_NE(port, taken);
  const std::string said = "Demo: port " + std::to_string(taken) +
                           " is taken, the simulated loggers' web servers use port " + std::to_string(port);
  EXPECT_NE(std::find(capture->texts.begin(), capture->texts.end(), said), capture->texts.end()) << said;
}

// A box with the caption "Message" shows it as its title like any other caption (GTK would leave
// the default caption out). The box is really shown; the title is read from GTK.
TEST(MessageBoxes, TheCaptionMessageIsTheTitle) {
  using TitleOf = const char* (*)(void*);
  using Respond = void (*)(void*, int);
  // Looks the GTK functions up in the libraries already loaded, so the test needs no GTK headers;
  // widgets are passed as plain pointers.
  auto titleOf = reinterpret_cast<TitleOf>(::dlsym(RTLD_DEFAULT, "gtk_window_get_title"));
  auto respond = reinterpret_cast<Respond>(::dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
  ASSERT_TRUE(titleOf && respond);
  // wx calls Enter just before a dialog is shown modally. The hook queues its work there and lets
  // the dialog appear, so the title comes from the real GTK window.
  struct ReadTitle : wxModalDialogHook {
    TitleOf titleOf;
    Respond respond;
    std::vector<std::string> titles;
    int Enter(wxDialog* dialog) override {
      // The queued calls may run after the dialog is gone; the weak reference is then null and
      // they do nothing.
      wxWeakRef<wxDialog> dlg(dialog);
      // Once GTK's dialog is up: read its title, then press OK.
      pending = [this, dlg](int tries) {
        if (!dlg) return;
        void* widget = dlg->GetHandle();
        const char* title = widget ? titleOf(widget) : nullptr;
        // The title may not be there yet, so the read is queued again, up to 50 times after the
        // first. With no tries left an empty title is recorded, which fails the comparison at the
        // end instead of repeating forever.
        if ((!title || !*title) && tries > 0) {
          wxTheApp->CallAfter([this, tries] { pending(tries - 1); });
          return;
        }
        titles.push_back(title ? title : "");
        if (widget) respond(widget, -5);  // GTK_RESPONSE_OK
      };
      // message() blocks until the dialog closes, so the answer must be queued beforehand; the
      // dialog's own event loop then runs it.
      wxTheApp->CallAfter([this] { pending(50); });
      return wxID_NONE;  // show it
    }
    void Exit(wxDialog*) override {}
    // A member, because the function queues itself again and must still exist after Enter has
    // returned.
    std::function<void(int)> pending;
  } hook;
  hook.titleOf = titleOf;
  hook.respond = respond;
  hook.Register();
  WxPrompts prompts(nullptr);
  // Returns only once the hook has pressed OK, so the titles are collected in the order of the
  // calls.
  prompts.message("Message", "Achtung WR-Zuordnung fehlerhaft", kv::PromptIcon::Information);
  prompts.message("Achtung", "Bitte Anlage auswählen", kv::PromptIcon::Information);
  hook.Unregister();
  EXPECT_EQ(hook.titles, (std::vector<std::string>{"Message", "Achtung"}));
}

// Size, position and sashes are saved on close and restored by the next start.
TEST(MainWindow, LayoutIsRestoredOnTheNextStart) {
  static kvtest::TempDir dir;  // outlives the frames and the layout file's last write at exit
  GuiOptions o;
  o.workbench = true;
  o.layoutFile = dir.file("kalmovik-toolkit/layout.conf");
  // Searches by name below the given frame only, and yields null if no splitter of that name is
  // there.
  auto outerSplitter = [](wxWindow* frame) {
    return dynamic_cast<wxSplitterWindow*>(wxWindow::FindWindowByName("ID_SPLITTERWINDOW1", frame));
  };
  int sash = 0;
  {
    FrameHolder h(o);
    // The pumps give the window system time to apply the first layout and then the new size; the
    // splitter's height is read only after that.
    guitest::pump(300);
    h.frame->SetSize(wxRect(40, 30, 1000, 640));
    guitest::pump(200);
    wxSplitterWindow* outer = outerSplitter(h.frame);
    ASSERT_NE(outer, nullptr);
    // A place other than the default share (0.3) that the splitter, at this size, can take.
    sash = outer->GetClientSize().y * 6 / 10;
    ASSERT_GT(sash, 100);
    // With a client height of 500, for instance, the sash goes to 300, while the default share
    // would give 150, so a restored position cannot be mistaken for the default.
    outer->SetSashPosition(sash);
    guitest::pump(100);
    // A splitter may adjust a position it is given; this makes sure the remembered value is the
    // one really in place when the layout is saved.
    ASSERT_EQ(outer->GetSashPosition(), sash);
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, h.frame->GetId());
    // The close handler saves the layout and asks for the process to end, which the holder only
    // records; the frame itself goes at the end of the block, before the second one is built.
    h.frame->GetEventHandler()->ProcessEvent(close);
    EXPECT_EQ(h.exitStatus, 0);
  }
  ASSERT_TRUE(kvtest::fileExists(o.layoutFile));
  FrameHolder again(o);
  guitest::pump(300);
  EXPECT_EQ(again.frame->GetSize(), wxSize(1000, 640));
  EXPECT_EQ(again.frame->GetPosition(), wxPoint(40, 30));
  ASSERT_NE(outerSplitter(again.frame), nullptr);
  // A difference of up to two pixels is accepted for the sash, while size and position must match
  // exactly.
  EXPECT_NEAR(outerSplitter(again.frame)->GetSashPosition(), sash, 2);
}

// Every key a menu entry shows is listed in the README and in the manual page.
TEST(MainWindow, EveryMenuKeyIsDocumented) {
  GuiOptions o;
  o.workbench = true;
  FrameHolder h(o);
  const std::string root = std::string(KV_GUI_TEST_DATA_DIR) + "/../../..";
  const std::string readme = kvtest::readFile(root + "/README.md");
  const std::string man = kvtest::readFile(root + "/packaging/man/kalmovik-toolkit.1.in");
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(man.empty());
  std::vector<std::string> keys;
  std::function<void(wxMenu*)> walk = [&](wxMenu* menu) {
    for (wxMenuItem* item : menu->GetMenuItems()) {
      if (item->IsSubMenu()) walk(item->GetSubMenu());
      const wxString label = item->GetItemLabel();
      if (label.Contains("\t")) keys.push_back(fromWx(label.AfterFirst('\t')));
    }
  };
  wxMenuBar* bar = h.frame->GetMenuBar();
  for (size_t m = 0; m < bar->GetMenuCount(); ++m) walk(bar->GetMenu(m));
  ASSERT_GE(keys.size(), 15u);
  for (std::string key : keys) {
    if (key == "Ctrl+Shift+2" || key == "Ctrl+Shift+3") continue;  // "Ctrl+Shift+1 ... 4"
    if (key == "Ctrl+Shift+4") key = "4";
    if (key == "Del") key = "Delete";
    if (key == "Alt-F4") key = "Alt+F4";  // the menu's own spelling
    EXPECT_NE(readme.find(key), std::string::npos) << key;
    EXPECT_NE(man.find(key), std::string::npos) << key;
  }
}
