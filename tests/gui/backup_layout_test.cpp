// The Backup page at 1280x800 (a technician's laptop) with the chart and the Findings pane shown:
// three years of demo data of the demo installation (ten inverters and its meters), opened from a
// folder with a long name, beside the test installation with its marked rows. Every series list
// shows at least 10 rows; no column is cut or pushed out of sight.
#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/model/calendar.h"
#include "core/workbench/workbench.h"
#include "gui/backup_page.h"
#include "gui/chart_panel.h"
#include "gui/findings_pane.h"
#include "gui/kalmovik_toolkit_frame.h"
#include "gui/wx_log_forwarder.h"
#include "gui_test_support.h"
#include "test_support.h"
#include "workbench_frame_fixture.h"

namespace {

// The pixels a list keeps around a cell's text and its header around a title: with less, the
// text ends in "..." (as the list control and its header draw them).
constexpr int kCellPad = 8;
constexpr int kHeaderPad = 10;

// The list's child windows: the header above, the rows below it.
wxWindow* rowsWindow(wxListCtrl* list) {
  wxWindow* rows = nullptr;
  for (wxWindow* child : list->GetChildren())
    if (!rows || child->GetPosition().y > rows->GetPosition().y) rows = child;
  return rows;
}

// What of a list is cut: a column narrower than its header or one of its texts, a column that
// ends beyond the list's visible width (header and rows beside a vertical scroll bar) unless the
// list may scroll sideways.
std::vector<std::string> cutColumns(wxListCtrl* list, bool scrollsSideways = false) {
  int visible = list->GetClientSize().x;
  for (wxWindow* child : list->GetChildren()) visible = std::min(visible, child->GetClientSize().x);
  std::vector<std::string> cut;
  int right = 0;
  for (int c = 0; c < list->GetColumnCount(); ++c) {
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(c, column);
    const std::string name = fromWx(column.GetText());
    const int width = list->GetColumnWidth(c);
    if (width < list->GetTextExtent(column.GetText()).x + kHeaderPad) cut.push_back(name + ": its header");
    for (long r = 0; r < list->GetItemCount(); ++r) {
      const wxString text = list->GetItemText(r, c);
      if (width < list->GetTextExtent(text).x + kCellPad) {
        cut.push_back(name + ": \"" + fromWx(text) + "\"");
        break;
      }
    }
    right += width;
    if (right > visible && !scrollsSideways)
      cut.push_back(name + ": ends at " + std::to_string(right) + " beyond the visible " + std::to_string(visible));
  }
  return cut;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

class BackupLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder's name makes the configuration's path longer than the installation list is wide.
    folder = dir.file("Anlage Mustermann Solarpark Nordhang Erweiterung 2017 Wechselrichter und Zaehler");
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    kvtest::writeFile(folder + "/config.dat",
                      kvtest::readFile(std::string(KV_GUI_TEST_DATA_DIR) + "/../../data/demo/config.dat"));
    holder_.emplace(workbenchOptions(), wxRect(0, 0, 1280, 800));
    frame = holder_->frame;
    frame->notebook->SetSelection(1);  // the Backup page
    frame->openWorkbenchFiles({folder + "/config.dat"});
    // Three years of demo data ("Demodaten erzeugen"), its question about the records it writes
    // answered with OK.
    guitest::selectRow(frame->installationList, 0);
    wxTEST_DIALOG(frame->runCommand(2062), EnterText("01.01.15"), EnterText("31.12.17"),
                  wxExpectModal<wxMessageDialog>(wxID_OK));
    // The test installation with its marked days and months (the backup's summary box answered).
    wxTEST_DIALOG(frame->openWorkbenchFiles({guitest::guiFixture("config.dat"), guitest::guiFixture("backup_data_marks.dat")}),
                  ExpectMessage());
    ASSERT_EQ(frame->installationList->GetItemCount(), 2);
  }
  void TearDown() override { holder_.reset(); }
  // An installation and its first inverter selected as clicks would; the page laid out again.
  void show(long installation) {
    guitest::selectRow(frame->installationList, installation);
    guitest::selectRow(frame->inverterList, 0);
    guitest::pump(300);
  }
  void expectRoomForTheLists() {
    kvgui::BackupPage& page = frame->backup();
    ASSERT_TRUE(page.chartShown());
    // The chart in front beside the month and year lists, wide and high enough for its plot; the
    // findings on the page behind it.
    auto* chart = dynamic_cast<ChartPanel*>(wxWindow::FindWindowByName("chart", frame));
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->IsShownOnScreen());
    const kv::ChartScene scene = chart->shownScene();
    EXPECT_GT(scene.right - scene.left, 150) << "no room for the plot: " << chart->GetClientSize().x << "x"
                                             << chart->GetClientSize().y;
    EXPECT_GT(scene.bottom - scene.top, 60);
    auto* book = dynamic_cast<wxNotebook*>(chart->GetParent());
    ASSERT_NE(book, nullptr);
    EXPECT_NE(book->FindPage(page.findingsPane), wxNOT_FOUND);
    for (int l = 0; l < kv::kWorkbenchListCount; ++l) {
      wxListCtrl* list = page.backupList(l);
      SCOPED_TRACE(fromWx(list->GetName()));
      if (l >= static_cast<int>(kv::WorkbenchList::Minutes)) {
        EXPECT_GE(list->GetCountPerPage(), 10);
      }
      EXPECT_EQ(joined(cutColumns(list)), "");
    }
  }

  kvtest::TempDir dir;
  std::string folder;
  KalmoVikToolkitFrame* frame = nullptr;

 private:
  std::optional<FrameHolder> holder_;
};

}  // namespace

TEST_F(BackupLayout, AtTheLaptopSizeEverySeriesListShowsTenRowsAndEveryColumnItsHeaderAndTexts) {
  // The demo installation: 1096 days, 36 months, 3 years.
  show(0);
  ASSERT_EQ(frame->dayList->GetItemCount(), 1096);
  ASSERT_EQ(frame->monthList->GetItemCount(), 36);
  expectRoomForTheLists();

  // Its long path lost its beginning, not its file name; the whole path is the row's tooltip.
  const std::string path = folder + "/config.dat";
  const std::string shown = guitest::cellText(frame->installationList, 0, 1);
  EXPECT_NE(shown, path);
  EXPECT_TRUE(guitest::showsPath(shown, path)) << shown;
  EXPECT_NE(shown.find("/config.dat"), std::string::npos) << shown;
  wxWindow* rows = rowsWindow(frame->installationList);
  wxMouseEvent move(wxEVT_MOTION);
  move.SetPosition(wxPoint(20, 5));  // on the first row of the rows' window
  move.SetEventObject(rows);
  rows->GetEventHandler()->ProcessEvent(move);
  EXPECT_EQ(fromWx(frame->installationList->GetToolTipText()), path);

  // The test installation: marked days and months, their marks' texts in full.
  show(1);
  ASSERT_GE(guitest::rowWith(frame->monthList, 3, "Abweichung zu Tagesdaten >10%"), 0);
  ASSERT_GE(guitest::rowWith(frame->dayList, 3, "Datum ausserhalb Regelbereich"), 0);
  expectRoomForTheLists();
  // The Findings page counts the findings on its tab; brought to the front, it has the room of
  // the chart, its calendar cells included.
  auto* book = dynamic_cast<wxNotebook*>(frame->backup().findingsPane->GetParent());
  ASSERT_NE(book, nullptr);
  const int findings = book->FindPage(frame->backup().findingsPane);
  const size_t count = frame->backup().findingsPane->shownFindings().size();
  ASSERT_GT(count, 0u);
  EXPECT_EQ(fromWx(book->GetPageText(findings)), "Befunde (" + std::to_string(count) + ")");
  book->SetSelection(findings);
  guitest::pump(200);
  EXPECT_TRUE(frame->backup().findingsPane->IsShownOnScreen());
  // Its list is wider than the page and scrolls sideways; each column shows header and texts.
  EXPECT_EQ(joined(cutColumns(frame->backup().findingsPane->list, true)), "");
  EXPECT_GE(frame->backup().findingsPane->calendar->cellCentre(0, kv::makeStamp(2017, 6, 4)).x, 0);
}
