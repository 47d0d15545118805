// The Devices page and the device history: a scan recorded once its details are read, the grey
// rows of loggers not seen now (View menu), "History..." and "Export list as CSV...".
#include <gtest/gtest.h>
#include <wx/menu.h>

#include <cstdlib>
#include <sstream>

#include "device_page_fixture.h"
#include "gui/device_page.h"
#include "gui_test_support.h"
#include "net/device_history.h"
#include "test_support.h"

namespace {

// A scan whose reads have ended is recorded even when the next Rescan comes before the timer's
// pass that would have recorded it: the new scan empties the list.
TEST_F(DevicePage, ScanIsRecordedWhenTheNextRescanComesFirst) {
  kvtest::DataHome data;
  kvsim::SimOptions o;
  o.loggers = 2;
  o.faults = {"http-silent"};  // the reads end only at their 3 s time-out
  ASSERT_NO_FATAL_FAILURE(start(o, 3000));
  kv::DeviceHistory* history = frame->devices().history();
  ASSERT_NE(history, nullptr);
  rescan();
  ASSERT_GT(kv::detailReadsRunning(), 0) << "the reads still wait: the scan cannot have been recorded yet";
  // Waits without the event loop: the timer cannot run and record the scan.
  ASSERT_TRUE(kv::waitForDetailReads(15000));
  ASSERT_EQ(history->loggers().value_or(std::vector<kv::HistoryLogger>{}).size(), 0u);
  wxCommandEvent command(wxEVT_MENU, idMenuRescan);
  frame->GetEventHandler()->ProcessEvent(command);
  auto recorded = history->loggers();
  ASSERT_TRUE(recorded);
  ASSERT_EQ(recorded->size(), 2u);
  EXPECT_EQ((*recorded)[0].ip, sim->loggers().at(0).address);
  waitForScan();
}

TEST_F(DevicePage, ScansAreRecordedAndLoggersNotSeenNowShowGrey) {
  kvtest::DataHome data;
  kvsim::SimOptions o;
  o.loggers = 2;
  o.firmware = "old";
  ASSERT_NO_FATAL_FAILURE(start(o));
  kv::DeviceHistory* history = frame->devices().history();
  ASSERT_NE(history, nullptr);
  // A logger seen on another site last month, which does not answer here.
  kv::DeviceRecord away = kv::makeDeviceRecord();
  kv::setField(away.mac, "0019A7BEEF01");
  kv::setField(away.device, "2");
  kv::setField(away.index, "0");
  kv::setField(away.ip, "10.1.1.9");
  // Control characters from the network, a C0 and a C1 one (CSI as UTF-8): shown escaped.
  kv::setField(away.rtos, "RTX-4.73\x1b[2J\xc2\x9b" "1m");
  kv::setField(away.serial, "1799999");
  ASSERT_TRUE(history->recordScan({away}, 1795000000));  // 18.11.2026

  rescan();
  ASSERT_TRUE(guitest::waitFor([&] { return allRead(); }, 15000));
  // Recorded once every detail read has ended, with what the reads found.
  ASSERT_TRUE(guitest::waitFor(
      [&] {
        auto l = history->loggers();
        return l && l->size() == 3 && (*l)[0].serial == "1700001";
      },
      5000));
  EXPECT_EQ(list->GetItemCount(), 2) << "not shown by default";

  // View > "Show loggers not seen now": the third logger as a grey row.
  wxCommandEvent show(wxEVT_MENU, idMenuShowUnseen);
  show.SetInt(1);
  frame->GetEventHandler()->ProcessEvent(show);
  ASSERT_EQ(list->GetItemCount(), 3);
  EXPECT_EQ(guitest::cellText(list, 2, 0), "0019A7BEEF01:2:0");
  EXPECT_EQ(guitest::cellText(list, 2, 1), "10.1.1.9");
  EXPECT_EQ(guitest::cellText(list, 2, 2), "1799999");
  EXPECT_EQ(guitest::cellText(list, 2, 5), "RTX-4.73\\x1b[2J\\x9b1m");
  EXPECT_EQ(guitest::cellText(list, 2, kAdvice), "nicht gesehen seit 18.11.2026");
  EXPECT_EQ(list->GetItemTextColour(2), wxColour(168, 168, 168));
  EXPECT_EQ(frame->devices().identityOfRow(2), "0019A7BEEF01:2:0");

  // The pop-up of the grey row: its history, no configuration of a logger that is not there.
  selectOnly({2});
  EXPECT_EQ(rightClick(2), (std::vector<std::string>{"Open in Browser", "[Configure IP]", "Rescan", "History..."}));
  auto rows = frame->devices().historyRows("0019A7BEEF01:2:0");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "seen");
  auto seenHere = frame->devices().historyRows(frame->devices().identityOfRow(0));
  ASSERT_EQ(seenHere.size(), 1u);
  EXPECT_EQ(seenHere[0][4], "first seen; ok");

  // Sorting takes the grey row along.
  clickColumn(2);
  clickColumn(2);
  EXPECT_EQ(guitest::cellText(list, 0, 2), "1799999") << "descending by serial";

  // File > "Export list as CSV...": the rows as shown, MAC and last seen; a cell that a
  // spreadsheet would take for a formula ("-") begins with "'".
  kvtest::TempDir dir;
  const std::string path = dir.file("devices.csv");
  ASSERT_TRUE(frame->devices().writeCsv(path));
  auto lines = kvtest::linesOf(kvtest::readFile(path));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "MAC-Address:Device:Index,IP-Address,Serial,KVTyp,Firmware,RTOS,Advice,MAC,Last seen\r");
  EXPECT_EQ(lines[1],
            "0019A7BEEF01:2:0,10.1.1.9,1799999,'---,'--- ---,RTX-4.73\\x1b[2J\\x9b1m,nicht gesehen seit 18.11.2026,"
            "0019A7BEEF01,"
            "2026-11-18 12:06:40\r");
  EXPECT_EQ(lines[2].rfind("0019A7000002:2:0,", 0), 0u) << lines[2];

  // Off again: the grey row goes.
  show.SetInt(0);
  frame->GetEventHandler()->ProcessEvent(show);
  EXPECT_EQ(list->GetItemCount(), 2);
}

}  // namespace
