#pragma once
// A frame whose discovery points at simulated loggers on loopback (free ports on 127.0.x.y).
#include <gtest/gtest.h>
#include <wx/menu.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/device_page.h"
#include "gui/gui_ids.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui/wx_log_forwarder.h"
#include "gui_test_support.h"
#include "net/device_record.h"
#include "net/device_scan.h"
#include "net/endpoints.h"
#include "sim/demo.h"
#include "sim/simulator.h"
#include "test_support.h"



constexpr int kAdvice = 6;

class DevicePage : public ::testing::Test {
 protected:
  // Starts the simulated loggers (in this process's own loopback subnet, on free ports) and a frame
  // whose discovery points at them. Call it as ASSERT_NO_FATAL_FAILURE(start(...)): a failed
  // start ends the test.
  void start(kvsim::SimOptions options, int exchangeTimeoutMs = 3000) {
    const std::string subnet = kvtest::ownLoopbackSubnet();
    ASSERT_FALSE(subnet.empty()) << "no loopback subnet of this test process's own";
    options.discoveryAddress = "127.0.0.1";
    options.firstAddress = subnet + "2";
    options.rebootSeconds = 1;
    kv::Endpoints e;
    std::string error;
    sim = kvsim::startOnFreePorts(options, e, error);
    ASSERT_TRUE(sim) << "the simulated loggers did not start: " << error;
    e.connectTimeoutMs = 1000;
    e.exchangeTimeoutMs = exchangeTimeoutMs;
    kv::setNetworkEndpoints(e);
    GuiOptions o;
    o.firstTimerMs = 100;
    frame = new KalmoVikToolkitFrame(nullptr, wxID_ANY, o);
    frame->exitProcess = [](int) {};
    frame->Show();
    list = frame->deviceList;
  }
  void TearDown() override {
    if (frame) {
      // Let running detail reads end before the loggers go away.
      guitest::waitFor([] { return kv::detailReadsRunning() == 0; }, 15000);
      frame->Destroy();
      guitest::pump(20);
    }
    if (sim) sim->stop();
  }
  // The Rescan command, then the event loop until the scan's rows are all in the list (the
  // discovery runs on a thread of its own; its rows come in through the event loop).
  void rescan() {
    wxCommandEvent e(wxEVT_MENU, idMenuRescan);
    frame->GetEventHandler()->ProcessEvent(e);
    waitForScan();
  }
  void waitForScan() {
    EXPECT_TRUE(guitest::waitFor([&] { return !frame->devices().scanRunning(); }, 20000)) << "the scan did not end";
  }
  bool allRead() {
    if (list->GetItemCount() == 0) return false;
    for (long r = 0; r < list->GetItemCount(); ++r)
      if (guitest::cellText(list, r, 2) == "---" || kv::detailReadsRunning() != 0) return false;
    return true;
  }
  void clickColumn(int col) {
    wxListEvent e(wxEVT_LIST_COL_CLICK, list->GetId());
    e.SetEventObject(list);
    e.m_col = col;
    list->GetEventHandler()->ProcessEvent(e);
  }
  void selectOnly(std::vector<long> rows) {
    for (long r = 0; r < list->GetItemCount(); ++r) list->SetItemState(r, 0, wxLIST_STATE_SELECTED);
    for (long r : rows) list->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
  // Right-clicks a row; returns the labels of the pop-up (disabled ones in brackets).
  std::vector<std::string> rightClick(long row) {
    std::vector<std::string> labels;
    frame->showPopup = [&](wxMenu& menu) {
      for (auto* item : menu.GetMenuItems())
        labels.push_back(item->IsEnabled() ? fromWx(item->GetItemLabelText())
                                           : "[" + fromWx(item->GetItemLabelText()) + "]");
    };
    wxListEvent e(wxEVT_LIST_ITEM_RIGHT_CLICK, list->GetId());
    e.SetEventObject(list);
    e.m_itemIndex = row;
    list->GetEventHandler()->ProcessEvent(e);
    return labels;
  }

  std::unique_ptr<kvsim::Simulator> sim;
  KalmoVikToolkitFrame* frame = nullptr;
  wxListCtrl* list = nullptr;
};


