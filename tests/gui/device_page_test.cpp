// The Devices page against simulated loggers on loopback: scan, rows filled by the real timer,
// sorting, the pop-up and its rule, the refused second scan, the browser.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "gui/device_page.h"
#include "gui/gui_ids.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui/wx_log_forwarder.h"
#include "device_page_fixture.h"
#include "gui_test_support.h"
#include "net/device_record.h"
#include "net/endpoints.h"
#include "sim/simulator.h"


TEST_F(DevicePage, ScanFillsRowsThroughTheTimer) {
  kvsim::SimOptions o;
  o.loggers = 3;
  o.overrides[3] = {"clock-offset=400000"};  // more than 3 days off
  ASSERT_NO_FATAL_FAILURE(start(o));
  // The column widths each time the header is painted: its labels must stand over the widths
  // the rows have.
  wxWindow* header = nullptr;  // the child above the rows
  for (wxWindow* child : list->GetChildren())
    if (!header || child->GetPosition().y < header->GetPosition().y) header = child;
  ASSERT_EQ(list->GetChildren().size(), 2u);
  ASSERT_NE(header, nullptr);
  // Shared with the handler, which may still run while the fixture closes the window.
  auto widthsAtPaint = std::make_shared<std::vector<int>>();
  std::vector<int>& paintedWidths = *widthsAtPaint;
  header->Bind(wxEVT_PAINT, [widthsAtPaint, shown = list](wxPaintEvent& e) {
    widthsAtPaint->clear();
    for (int c = 0; c < shown->GetColumnCount(); ++c) widthsAtPaint->push_back(shown->GetColumnWidth(c));
    e.Skip();
  });
  rescan();
  ASSERT_EQ(list->GetItemCount(), 3);
  ASSERT_TRUE(guitest::waitFor([&] { return allRead(); }, 20000));
  ASSERT_TRUE(guitest::waitFor([&] { return fromWx(frame->statusBar->GetStatusText()) == "Scan finished"; }, 2000));
  guitest::pump(200);  // the last timer run

  const std::vector<kvsim::SimLoggerSpec> loggers = sim->loggers();
  std::vector<std::string> expectedSerials, shownSerials;
  for (const auto& l : loggers) expectedSerials.push_back(l.serial);
  for (long r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    std::string ip = guitest::cellText(list, r, 1);
    const auto& logger = loggers.at(static_cast<size_t>(r));
    EXPECT_EQ(ip, logger.address);
    EXPECT_EQ(guitest::cellText(list, r, 0), logger.mac + ":" + logger.device + ":" + logger.index);
    shownSerials.push_back(guitest::cellText(list, r, 2));
    EXPECT_NE(guitest::cellText(list, r, 4), "--- ---");
    EXPECT_EQ(list->GetItemTextColour(r), wxColour(0, 0, 0));  // index "0"
  }
  EXPECT_EQ(shownSerials, expectedSerials);
  EXPECT_EQ(guitest::cellText(list, 0, kAdvice), "");
  EXPECT_EQ(list->GetItemBackgroundColour(0), wxColour(255, 255, 255));
  EXPECT_EQ(guitest::cellText(list, 2, kAdvice), "Check Date settings!");
  EXPECT_EQ(list->GetItemBackgroundColour(2), wxColour(255, 140, 140));

  guitest::pump(100);
  std::vector<int> widths;
  for (int c = 0; c < list->GetColumnCount(); ++c) widths.push_back(list->GetColumnWidth(c));
  EXPECT_EQ(paintedWidths, widths);

  // The page measures its texts itself; the widths are those of the list's own fit to the larger
  // of header and contents (here the firmware, RTOS and advice columns are wider than their
  // headers, the others' headers are wider than their contents).
  for (int c = 0; c < list->GetColumnCount(); ++c) {
    list->SetColumnWidth(c, wxLIST_AUTOSIZE_USEHEADER);
    EXPECT_EQ(widths[static_cast<size_t>(c)], list->GetColumnWidth(c)) << "column " << c;
  }
}

// The discovery runs beside the event loop: the command returns at once with an empty list and
// "Scanning...", the user's events are served while it runs (a second Rescan is refused), and
// the rows come once it has ended.
TEST_F(DevicePage, ScanLeavesTheEventLoopFree) {
  kvsim::SimOptions o;
  o.loggers = 3;
  ASSERT_NO_FATAL_FAILURE(start(o));
  // Queued before the scan starts, so it runs before anything the scan posts: with the discovery on
  // the GUI thread it would only run once the rows were in.
  bool probeRan = false, runningAtProbe = false;
  int rowsAtProbe = -1;
  wxTheApp->CallAfter([&] {
    probeRan = true;
    runningAtProbe = frame->devices().scanRunning();
    rowsAtProbe = list->GetItemCount();
  });
  wxCommandEvent command(wxEVT_MENU, idMenuRescan);
  frame->GetEventHandler()->ProcessEvent(command);
  EXPECT_TRUE(frame->devices().scanRunning());
  EXPECT_EQ(list->GetItemCount(), 0);
  EXPECT_EQ(fromWx(frame->statusBar->GetStatusText()), "Scanning...");
  struct ExpectRefusal : wxExpectModalBase<wxMessageDialog, ExpectRefusal> {
    int OnInvoked(wxMessageDialog* dlg) const override {
      EXPECT_EQ(fromWx(dlg->GetMessage()), "Please wait until the previous scan is finished");
      return wxID_OK;
    }
  };
  wxTEST_DIALOG(frame->GetEventHandler()->ProcessEvent(command), ExpectRefusal());

  waitForScan();
  ASSERT_TRUE(probeRan);
  EXPECT_TRUE(runningAtProbe);
  EXPECT_EQ(rowsAtProbe, 0);
  EXPECT_EQ(list->GetItemCount(), 3);
  ASSERT_TRUE(guitest::waitFor([&] { return allRead(); }, 20000));
}

// The window closed while the discovery runs: the discovery stops and nothing of it arrives later.
TEST_F(DevicePage, ClosingDuringTheDiscoveryLeavesNothingBehind) {
  kvsim::SimOptions o;
  o.loggers = 2;
  ASSERT_NO_FATAL_FAILURE(start(o));
  wxCommandEvent command(wxEVT_MENU, idMenuRescan);
  frame->GetEventHandler()->ProcessEvent(command);
  ASSERT_TRUE(frame->devices().scanRunning());
  frame->Destroy();
  frame = nullptr;
  guitest::pump(1500);  // longer than a discovery of two loggers takes
  EXPECT_TRUE(kv::devices.empty());
  EXPECT_EQ(kv::detailReadsRunning(), 0);
}

// A broadcast that cannot be sent is said, not shown as an empty list of a quiet network.
TEST_F(DevicePage, FailedBroadcastIsSaid) {
  kvsim::SimOptions o;
  o.loggers = 1;
  ASSERT_NO_FATAL_FAILURE(start(o));
  kv::Endpoints e = kv::networkEndpoints();
  e.discoveryAddress = "127.0.0.256";  // no address: the datagram cannot be sent
  kv::setNetworkEndpoints(e);
  wxString shown;
  wxTEST_DIALOG(rescan(), ExpectMessage(&shown));
  EXPECT_EQ(fromWx(shown), "ERROR: The discovery broadcast to 127.0.0.256:" + std::to_string(e.discoveryPort) +
                               " failed (the log says why).");
  EXPECT_EQ(list->GetItemCount(), 0);
  EXPECT_FALSE(frame->devices().scanRunning());
}

// A text from the network with control characters shows them escaped, as kvtool scan prints it
// (every cell of the device list and of the history dialog goes through shownField).
TEST(DeviceListText, ControlCharactersAreShownEscaped) {
  EXPECT_EQ(kvgui::shownField(wxString::FromUTF8("RT\x1b[2JOS\r\nX")), "RT\\x1b[2JOS\\r\\nX");
  EXPECT_EQ(kvgui::shownField("a\tb\x7f"), "a\\tb\\x7f");
  // C1 controls (CSI as UTF-8, NEL as a Latin-1 byte outside UTF-8) too; U+00A0 is no control.
  EXPECT_EQ(kvgui::shownField(wxString::FromUTF8("x\xc2\x9b" "1m")), "x\\x9b1m");
  EXPECT_EQ(kvgui::shownField(toWx("a\x85" "b")), "a\\x85b");
  EXPECT_EQ(kvgui::shownField(wxString::FromUTF8("1\xc2\xa0kW")), wxString::FromUTF8("1\xc2\xa0kW"));
  EXPECT_EQ(kvgui::shownField(wxString::FromUTF8("Zähler 3.4-58")), wxString::FromUTF8("Zähler 3.4-58"));
}

TEST_F(DevicePage, SortingAColumnTwiceReversesIt) {
  kvsim::SimOptions o;
  o.loggers = 3;
  o.overrides[1] = {"serial=300"};
  o.overrides[2] = {"serial=100"};
  o.overrides[3] = {"serial=200"};
  ASSERT_NO_FATAL_FAILURE(start(o));
  rescan();
  ASSERT_TRUE(guitest::waitFor([&] { return allRead(); }, 20000));
  EXPECT_EQ(list->GetSortIndicator(), -1);
  clickColumn(2);
  EXPECT_EQ(guitest::columnTexts(list, 2), (std::vector<std::string>{"100", "200", "300"}));
  EXPECT_EQ(list->GetSortIndicator(), 2);
  EXPECT_TRUE(list->IsAscendingSortIndicator());
  clickColumn(2);
  EXPECT_EQ(guitest::columnTexts(list, 2), (std::vector<std::string>{"300", "200", "100"}));
  EXPECT_FALSE(list->IsAscendingSortIndicator());
  // Column 6 sorts nothing but still toggles the direction.
  clickColumn(kAdvice);
  EXPECT_EQ(guitest::columnTexts(list, 2), (std::vector<std::string>{"300", "200", "100"}));
  EXPECT_EQ(list->GetSortIndicator(), 2);
  clickColumn(1);
  auto ips = guitest::columnTexts(list, 1);
  EXPECT_TRUE(std::is_sorted(ips.rbegin(), ips.rend())) << ips[0] << " " << ips[2];
  EXPECT_EQ(list->GetSortIndicator(), 1);
  EXPECT_FALSE(list->IsAscendingSortIndicator());
  // A rescan keeps the order chosen: the new rows come sorted by the same column and direction.
  ASSERT_TRUE(guitest::waitFor([&] { return allRead(); }, 20000));
  rescan();
  EXPECT_EQ(list->GetSortIndicator(), 1);
  EXPECT_FALSE(list->IsAscendingSortIndicator());
  EXPECT_EQ(guitest::columnTexts(list, 1), ips);
  // Once the details are in, a sort by them still holds.
  clickColumn(2);  // the direction toggled by the last click: ascending
  ASSERT_TRUE(guitest::waitFor([&] { return allRead(); }, 20000));
  rescan();
  EXPECT_TRUE(guitest::waitFor(
      [&] { return allRead() && guitest::columnTexts(list, 2) == std::vector<std::string>{"100", "200", "300"}; },
      20000))
      << guitest::columnTexts(list, 2)[0];
}

TEST_F(DevicePage, PopupOffersConfigureIpByTheRowAndRescanOnlyForSeveralRows) {
  kvsim::SimOptions o;
  o.loggers = 2;
  o.overrides[2] = {"device=1"};
  ASSERT_NO_FATAL_FAILURE(start(o));
  rescan();
  ASSERT_EQ(list->GetItemCount(), 2);
  selectOnly({0});
  EXPECT_EQ(rightClick(0), (std::vector<std::string>{"Open in Browser", "Configure IP", "Rescan", "History..."}));
  EXPECT_EQ(frame->devices().clickedDevice, 0);
  selectOnly({1});
  EXPECT_EQ(rightClick(1), (std::vector<std::string>{"Open in Browser", "[Configure IP]", "Rescan", "History..."}));
  selectOnly({0, 1});
  EXPECT_EQ(rightClick(0), (std::vector<std::string>{"Rescan"}));

  // "Open in Browser" and a double-click open the logger's page.
  std::vector<std::string> opened;
  frame->openUrl = [&](const wxString& url) {
    opened.push_back(fromWx(url));
    return true;
  };
  frame->runCommand(CMD_OPEN_BROWSER);
  wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, list->GetId());
  activate.SetEventObject(list);
  activate.m_itemIndex = 1;
  list->GetEventHandler()->ProcessEvent(activate);
  // The simulated loggers serve on another port than 80, which the address then carries.
  const std::string port = ":" + std::to_string(sim->httpPort());
  EXPECT_EQ(opened, (std::vector<std::string>{"http://" + guitest::cellText(list, 0, 1) + port,
                                              "http://" + guitest::cellText(list, 1, 1) + port}));
}

TEST_F(DevicePage, RescanWhileDetailsAreReadIsRefused) {
  kvsim::SimOptions o;
  o.loggers = 1;
  o.faults = {"http-silent"};  // the detail read waits for its time-out
  ASSERT_NO_FATAL_FAILURE(start(o, 3000));
  rescan();
  ASSERT_EQ(list->GetItemCount(), 1);
  ASSERT_GT(kv::detailReadsRunning(), 0);
  struct ExpectRefusal : wxExpectModalBase<wxMessageDialog, ExpectRefusal> {
    int OnInvoked(wxMessageDialog* dlg) const override {
      EXPECT_EQ(fromWx(dlg->GetTitle()), "ERROR");
      EXPECT_EQ(fromWx(dlg->GetMessage()), "Please wait until the previous scan is finished");
      return wxID_OK;
    }
  };
  const std::string logger = guitest::cellText(list, 0, 0);
  wxTEST_DIALOG(rescan(), ExpectRefusal());
  // The list and the running read are left as they were (the timer may have shown its progress).
  EXPECT_EQ(list->GetItemCount(), 1);
  EXPECT_EQ(guitest::cellText(list, 0, 0), logger);
  EXPECT_GT(kv::detailReadsRunning(), 0);
  EXPECT_EQ(guitest::cellText(list, 0, 2), "---") << "no details: the read still waits for its answer";
}
