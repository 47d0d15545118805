// The Backup page (with --workbench): the six lists render the workbench core's rows; selections,
// right-clicks and pop-up commands are forwarded to it.
#include "gui/backup_page.h"

#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/persist/window.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/thread.h>
#include <wx/time.h>

#include <algorithm>
#include <memory>

#include "core/base/log.h"
#include "core/formats/backup_v3_reader.h"
#include "core/formats/file_type.h"
#include "gui/chart_panel.h"
#include "gui/colour_contrast.h"
#include "gui/scene_painter.h"
#include "gui/gui_ids.h"
#include "gui/list_columns.h"
#include "gui/wx_log_forwarder.h"
#include "gui/wx_prompts.h"

namespace {

using kv::WorkbenchList;

// Column headers (the core leaves them to the window).
const std::vector<const char*>& headersOf(WorkbenchList list) {
  // The tables are static, so the returned reference stays valid after the call. The order within
  // a table has to match ListRow::columns, because renderWorkbenchChanges writes columns[c] into
  // column c without looking at the header. The texts are UTF-8 and are converted when bindLists
  // inserts the columns.
  static const std::vector<const char*> inst = {"Nr", "Konfiguration", "WR", "Funktion 1", "Verbrauchszähler",
                                                "Gesamtzähler"};
  static const std::vector<const char*> inv = {"Index", "Name", "Schnittstelle", "Typ", "Seriennummer", "Strings"};
  static const std::vector<const char*> min = {"Tag", "Werte", "Eday Zähler", "Eday Pac", "Pac max"};
  static const std::vector<const char*> day = {"Nr", "Tag", "Ertrag (Wh)", "Markierung", "Tageskurve"};
  static const std::vector<const char*> month = {"Nr", "Monat", "Ertrag (Wh)", "Markierung"};
  static const std::vector<const char*> year = {"Nr", "Jahr", "Ertrag (Wh)", "Markierung"};
  switch (list) {
    case WorkbenchList::Installations: return inst;
    case WorkbenchList::Inverters: return inv;
    case WorkbenchList::Minutes: return min;
    case WorkbenchList::Days: return day;
    case WorkbenchList::Months: return month;
    case WorkbenchList::Years: return year;
  }
  // Reached only for a value that no case names; the installation headers then serve as the
  // result.
  return inst;
}

wxColour toColour(const kv::Colour& c) { return kvgui::toWxColour(c); }

// Black or white, whichever contrasts more with the background (the WCAG contrast ratio):
// marked rows stay readable under a dark theme's light text.
wxColour readableTextOn(const wxColour& background) {
  return kvgui::contrastRatio(background, *wxBLACK) >= kvgui::contrastRatio(background, *wxWHITE) ? *wxBLACK
                                                                                                   : *wxWHITE;
}

// A log target for wxLogChain: messages logged on the GUI thread go to the status bar as
// progress (at most every 100 ms) while work of the core holds the event loop.
class ProgressToStatusBar : public wxLog {
 public:
  // Keeps only a reference, so the frame has to outlive this target; runInCore holds the target
  // for the length of one piece of work.
  explicit ProgressToStatusBar(kvgui::FrameServices& frame) : frame_(frame) {}

 protected:
  // In wxLog a larger level is a less important one, so status, info and debug records are dropped
  // here while errors, warnings and plain messages pass. Records from other threads are dropped
  // too, as the status bar may only be touched on the GUI thread.
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
    if (level > wxLOG_Message || !wxThread::IsMain()) return;
    const wxLongLong now = wxGetLocalTimeMillis();
    // A message that comes too early is dropped, not kept for later. With messages at 1000, 1050
    // and 1100 ms the first and the third are shown, because a gap of exactly 100 passes.
    if (now - lastShown_ < 100) return;
    lastShown_ = now;
    frame_.showProgress(msg);
  }

 private:
  kvgui::FrameServices& frame_;
  // Zero lies far enough back that the first message passes the time check.
  wxLongLong lastShown_ = 0;
};

// A plain click (no Ctrl, no Shift) on a row leaves only that row selected. The list control
// itself forgets rows that were selected by the program (SetItemState) and would keep them next
// to the clicked one; the deselections it sends here reach the workbench like the user's own.
void selectOnlyOnPlainClick(wxListCtrl* list) {
  list->Bind(wxEVT_LEFT_DOWN, [list](wxMouseEvent& e) {
    e.Skip();
    if (e.ControlDown() || e.ShiftDown() || e.MetaDown()) return;
    int flags = 0;
    const long hit = list->HitTest(e.GetPosition(), flags);
    if (hit < 0 || !(flags & wxLIST_HITTEST_ONITEM)) return;
    for (long r : kvgui::selectedRowsOf(list))
      if (r != hit) list->SetItemState(r, 0, wxLIST_STATE_SELECTED);
  });
}

// A report list in its own panel, added to a one-column grid sizer (border 3, expanding).
wxListCtrl* listInPanel(wxPanel* panel, long id, const char* name) {
  auto* sizer = new wxFlexGridSizer(0, 1, 0, 0);
  sizer->AddGrowableCol(0);
  sizer->AddGrowableRow(0);
  auto* list = new wxListCtrl(panel, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT, wxDefaultValidator, name);
  // The sashes share the page out, not the lists' own wishes: a list's best size (an empty
  // list's default, later its columns) would hold its pane wider than the sash puts it.
  list->SetMinSize(list->FromDIP(wxSize(10, 10)));
  sizer->Add(list, 1, wxALL | wxEXPAND, 3);
  panel->SetSizer(sizer);
  sizer->Fit(panel);
  sizer->SetSizeHints(panel);
  return list;
}

// The minimum pane size keeps a pane from being dragged shut, which would unsplit the window. The
// gravity of 0.5 is a starting value; placeSashes replaces it with the share of the splitter.
wxSplitterWindow* newSplitter(wxWindow* parent, long id, long style, const char* name) {
  auto* s = new wxSplitterWindow(parent, id, wxDefaultPosition, wxDefaultSize, style, name);
  s->SetMinSize(wxSize(10, 10));
  s->SetMinimumPaneSize(10);
  s->SetSashGravity(0.5);
  return s;
}

// A panel whose only content is a splitter filling it. A splitter inside another splitter's pane
// gets no border of its own: the sash already parts it from its neighbour, and the lists need the width.
void fillWithSplitter(wxPanel* panel, wxSplitterWindow* splitter, int border = 0) {
  auto* sizer = new wxFlexGridSizer(0, 1, 0, 0);
  sizer->AddGrowableCol(0);
  sizer->AddGrowableRow(0);
  sizer->Add(splitter, 1, wxALL | wxEXPAND, border);
  panel->SetSizer(sizer);
  sizer->Fit(panel);
  sizer->SetSizeHints(panel);
}

}  // namespace

namespace kvgui {

BackupPage::BackupPage(FrameServices& frame, wxNotebook* notebook, bool shown)
    : frame_(frame), workbench_(frame.prompts()) {
  if (!shown) return;
  build(notebook);
  buildFindingsPane();
  buildJournalPane();
  bindLists();
  placeSashes();
}

void BackupPage::build(wxNotebook* notebook) {
  const long split3d = wxSP_3D;
  panel_ = new wxPanel(notebook, ID_PANEL2, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL2");
  auto* s1 = newSplitter(panel_, ID_SPLITTERWINDOW1, wxSP_3DSASH | wxSP_3DBORDER | wxSP_NOBORDER,
                         "ID_SPLITTERWINDOW1");
  // Top: installations beside inverters (a few rows each, many columns).
  auto* p3 = new wxPanel(s1, ID_PANEL3, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL3");
  auto* s4 = newSplitter(p3, ID_SPLITTERWINDOW4, split3d, "ID_SPLITTERWINDOW4");
  auto* p9 = new wxPanel(s4, ID_PANEL9, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL9");
  installationList = listInPanel(p9, ID_BACKUPINST, "ID_BACKUPINST");
  auto* p10 = new wxPanel(s4, ID_PANEL10, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL10");
  inverterList = listInPanel(p10, ID_BACKUPINV, "ID_BACKUPINV");
  s4->SplitVertically(p9, p10);
  fillWithSplitter(p3, s4);
  // Below: minutes | days above months | years | the chart of the selection with the findings.
  // Two rows of series lists take the page's height; the chart takes the width the month and
  // year lists leave.
  auto* p4 = new wxPanel(s1, ID_PANEL4, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL4");
  auto* s2 = newSplitter(p4, ID_SPLITTERWINDOW2, split3d | wxSP_NOBORDER, "ID_SPLITTERWINDOW2");
  auto* p5 = new wxPanel(s2, ID_PANEL5, wxPoint(19, 3), wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL5");
  auto* s5 = newSplitter(p5, ID_SPLITTERWINDOW5, split3d, "ID_SPLITTERWINDOW5");
  auto* p11 = new wxPanel(s5, ID_PANEL11, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL11");
  minuteList = listInPanel(p11, ID_BACKUPMIN, "ID_BACKUPMIN");
  auto* p12 = new wxPanel(s5, ID_PANEL12, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL12");
  dayList = listInPanel(p12, ID_BACKUPDAY, "ID_BACKUPDAY");
  s5->SplitVertically(p11, p12);
  fillWithSplitter(p5, s5);
  auto* p6 = new wxPanel(s2, ID_PANEL6, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL6");
  auto* side = newSplitter(p6, wxID_ANY, split3d | wxSP_NOBORDER, "ID_SPLITTERCHARTSIDE");
  auto* monthsYears = new wxPanel(side, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANELMONTHSYEARS");
  auto* s3 = newSplitter(monthsYears, ID_SPLITTERWINDOW3, split3d | wxSP_NOBORDER, "ID_SPLITTERWINDOW3");
  auto* p7 = new wxPanel(s3, ID_PANEL7, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL7");
  monthList = listInPanel(p7, ID_BACKUPMONTH, "ID_BACKUPMONTH");
  auto* p8 = new wxPanel(s3, ID_PANEL8, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "ID_PANEL8");
  yearList = listInPanel(p8, ID_BACKUPYEAR, "ID_BACKUPYEAR");
  s3->SplitVertically(p7, p8);
  fillWithSplitter(monthsYears, s3);
  monthsYears_ = monthsYears;
  chartAndFindings(side);
  side->SplitVertically(monthsYears, chartBook_);
  fillWithSplitter(p6, side);
  s2->SplitHorizontally(p5, p6);
  fillWithSplitter(p4, s2);
  s1->SplitHorizontally(p3, p4);
  fillWithSplitter(panel_, s1, 3);
  splitters_[0] = s1;
  splitters_[1] = s4;
  splitters_[2] = s2;
  splitters_[3] = s5;
  splitters_[4] = s3;
  splitters_[5] = side;
  notebook->AddPage(panel_, "Backup", false);
}

namespace {

// A sash kept by wx's persistence as its share of the splitter (in 1/10000), not as a pixel
// position: the window takes its restored size in steps, and a share survives them.
class PersistentSashShare : public wxPersistentWindow<wxSplitterWindow> {
 public:
  // The share points into the page's sashShare_, so the page has to live as long as this object
  // may restore.
  PersistentSashShare(wxSplitterWindow* splitter, double* share)
      : wxPersistentWindow<wxSplitterWindow>(splitter), share_(share) {}
  // The kind and the window's name together form the key of the stored value. Changing this text
  // or the name given to newSplitter makes the saved share unfindable, and two splitters of the
  // same name would share one value.
  wxString GetKind() const override { return "SashShare"; }
  void Save() const override {
    wxSplitterWindow* sp = Get();
    // The sash position is measured across the split: along the width for panes side by side,
    // along the height for panes one above the other.
    const int extent = sp->GetSplitMode() == wxSPLIT_VERTICAL ? sp->GetClientSize().x : sp->GetClientSize().y;
    // Adding 0.5 rounds to the nearest step: a sash at 250 of 801 pixels gives 3121.09 and is
    // stored as 3121. A splitter without extent stores nothing, which also avoids a division by
    // zero.
    if (extent > 0) SaveValue("Share", static_cast<int>(10000.0 * sp->GetSashPosition() / extent + 0.5));
  }
  // Only fills in the share and does not move the sash; the size handler of placeSashes does that
  // later. A stored 3121 becomes 0.3121. A missing value, or one at or beyond either edge, leaves
  // the share as it was.
  bool Restore() override {
    int share = 0;
    if (!RestoreValue("Share", &share) || share <= 0 || share >= 10000) return false;
    *share_ = share / 10000.0;
    return true;
  }

 private:
  double* share_;
};

}  // namespace

void BackupPage::placeSashes() {
  // Each sash goes to its share of the splitter once the splitter has a real size, and keeps the
  // share when the window grows or shrinks (gravity = share).
  for (int i = 0; i < kSplitters; ++i) {
    wxSplitterWindow* sp = splitters_[i];
    sp->SetSashGravity(sashShare_[i]);
    sp->Bind(wxEVT_SIZE, [this, i, sp](wxSizeEvent& e) {
      int extent = sp->GetSplitMode() == wxSPLIT_VERTICAL ? e.GetSize().x : e.GetSize().y;
      if (!sashPlaced_[i] && extent > 200) {
        sashPlaced_[i] = true;
        sp->CallAfter([this, i, sp] {  // after the splitter has handled its own size event
          wxSize size = sp->GetClientSize();
          sp->SetSashGravity(sashShare_[i]);
          sp->SetSashPosition(
              static_cast<int>((sp->GetSplitMode() == wxSPLIT_VERTICAL ? size.x : size.y) * sashShare_[i]));
          fitSashesToColumns();
        });
      } else if (sashPlaced_[i] && sp->GetSplitMode() == wxSPLIT_VERTICAL) {
        sp->CallAfter([this] { fitSashesToColumns(); });  // the window's new width shared out again
      }
      e.Skip();
    });
  }
}

// Registers each splitter that exists and loads its share at once. The persistence manager takes
// over the new object, so it must not be deleted here.
void BackupPage::rememberSashes() {
  for (int i = 0; i < kSplitters; ++i)
    if (splitters_[i])
      wxPersistenceManager::Get().RegisterAndRestore(splitters_[i], new PersistentSashShare(splitters_[i], &sashShare_[i]));
}

// Save looks up the object registered for the splitter, so rememberSashes has to have run before.
void BackupPage::saveSashes() {
  for (auto* splitter : splitters_)
    if (splitter) wxPersistenceManager::Get().Save(splitter);
}

// Turns a list number into its control. The number is the position in WorkbenchList, from 0 to
// kWorkbenchListCount - 1; the callers use the result without a null test, so they must stay in
// that range.
wxListCtrl* BackupPage::backupList(int list) const {
  switch (static_cast<WorkbenchList>(list)) {
    case WorkbenchList::Installations: return installationList;
    case WorkbenchList::Inverters: return inverterList;
    case WorkbenchList::Minutes: return minuteList;
    case WorkbenchList::Days: return dayList;
    case WorkbenchList::Months: return monthList;
    case WorkbenchList::Years: return yearList;
  }
  return nullptr;
}

void BackupPage::bindLists() {
  for (int l = 0; l < kv::kWorkbenchListCount; ++l) {
    wxListCtrl* list = backupList(l);
    const auto& headers = headersOf(static_cast<WorkbenchList>(l));
    for (size_t c = 0; c < headers.size(); ++c)
      list->InsertColumn(static_cast<long>(c), wxString::FromUTF8(headers[c]), wxLIST_FORMAT_LEFT);
  }
  // The width the path column's header needs (the list has no rows yet: only the header counts).
  installationList->SetColumnWidth(1, wxLIST_AUTOSIZE_USEHEADER);
  pathHeader_ = installationList->GetColumnWidth(1);
  installationList->Bind(wxEVT_LIST_ITEM_SELECTED, &BackupPage::OnBackupInstSelected, this);
  inverterList->Bind(wxEVT_LIST_ITEM_SELECTED, &BackupPage::OnBackupInvSelected, this);
  minuteList->Bind(wxEVT_LIST_ITEM_SELECTED, &BackupPage::OnBackupMinSelected, this);
  dayList->Bind(wxEVT_LIST_ITEM_SELECTED, &BackupPage::OnBackupDaySelected, this);
  monthList->Bind(wxEVT_LIST_ITEM_SELECTED, &BackupPage::OnBackupMonthSelected, this);
  yearList->Bind(wxEVT_LIST_ITEM_SELECTED, &BackupPage::OnBackupYearSelected, this);
  installationList->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &BackupPage::OnBackupInstRightClick, this);
  inverterList->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &BackupPage::OnBackupInvRightClick, this);
  minuteList->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &BackupPage::OnBackupMinRightClick, this);
  dayList->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &BackupPage::OnBackupDayRightClick, this);
  monthList->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &BackupPage::OnBackupMonthRightClick, this);
  yearList->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &BackupPage::OnBackupYearRightClick, this);
  for (int l = 0; l < kv::kWorkbenchListCount; ++l) selectOnlyOnPlainClick(backupList(l));
  // The path column follows the list's width; the whole path is the row's tooltip.
  installationList->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    e.Skip();
    installationList->CallAfter([this] { fitPathColumn(); });
  });
  rowTooltips(installationList, [this](long row) {
    const auto& rows = workbench_.view(WorkbenchList::Installations).rows;
    return row < static_cast<long>(rows.size()) && rows[row].columns.size() > 1 ? toWx(rows[row].columns[1])
                                                                                : wxString();
  });
  // A deselection changes which rows the commands work on.
  for (int l = 0; l < kv::kWorkbenchListCount; ++l)
    backupList(l)->Bind(wxEVT_LIST_ITEM_DESELECTED, [this, l](wxListEvent& e) {
      if (!rendering_) workbench_.setSelectedRows(static_cast<WorkbenchList>(l), selectedCoreRows(l));
      e.Skip();
    });
}

void BackupPage::runInCore(const std::function<void()>& work) {
  const size_t written = workbench_.writtenFiles.size();
  const size_t journalled = workbench_.journal.entries().size();
  const wxString status = frame_.statusText();
  {
    wxLogChain progress(new ProgressToStatusBar(frame_));  // the previous target still gets everything
    work();
  }
  frame_.setStatusText(wordsAfterWork(written, journalled, status));
  renderWorkbenchChanges();
}

wxString BackupPage::wordsAfterWork(size_t written, size_t journalled, const wxString& before) const {
  // What the work wrote ("Gespeichert: PATH"), else what it read or changed, with its counts.
  const auto& files = workbench_.writtenFiles;
  if (files.size() > written) {
    wxString text = "Gespeichert: " + toWx(files.back().path);
    if (files.size() - written > 1)
      text += wxString::Format(" (%zu Dateien)", files.size() - written);
    else if (!files.back().holds.empty())
      text += " (" + toWx(files.back().holds) + ")";
    return text;
  }
  const auto& entries = workbench_.journal.entries();
  if (entries.size() <= journalled) return before;
  std::string what;
  kv::ChangeCounts sum;
  for (size_t i = journalled; i < entries.size(); ++i) {
    const kv::JournalEntry& e = entries[i];
    what += (what.empty() ? "" : " + ") + e.command();
    sum += e.counts;
  }
  return toWx(what + ": " + sum.text() + " (Ctrl+Z nimmt es zurück)");
}

void BackupPage::renderWorkbenchChanges() {
  if (!installationList) return;  // pages removed: nothing on screen
  kv::Workbench& wb = workbench_;
  const kv::WorkbenchChanges changes = wb.takeChanges();
  rendering_ = true;
  bool drawn = false;  // a list drawn anew: its columns' widths changed
  for (int l = 0; l < kv::kWorkbenchListCount; ++l) {
    auto which = static_cast<WorkbenchList>(l);
    if (!changes.rebuilt[l] && !rebuildShown_[l]) continue;
    rebuildShown_[l] = false;
    drawn = true;
    wxListCtrl* list = backupList(l);
    const kv::ListView& view = wb.view(which);
    list->Freeze();
    list->DeleteAllItems();
    list->SetBackgroundColour(view.wholeListColour ? toColour(*view.wholeListColour)
                                                   : wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
    // View > Only marked rows: the rows the core marked, nothing else (shownRows_ maps back).
    std::vector<int>& shown = shownRows_[l];
    shown.clear();
    for (size_t r = 0; r < view.rows.size(); ++r)
      if (!onlyMarked_[l] || view.rows[r].background) shown.push_back(static_cast<int>(r));
    for (size_t i = 0; i < shown.size(); ++i) {
      const kv::ListRow& row = view.rows[shown[i]];
      long item = list->InsertItem(static_cast<long>(i), row.columns.empty() ? wxString() : toWx(row.columns[0]));
      for (size_t c = 1; c < row.columns.size(); ++c) list->SetItem(item, static_cast<int>(c), toWx(row.columns[c]));
      if (row.background) {
        // The mark's colour with a text colour that reads on it, whatever the theme's text is.
        list->SetItemBackgroundColour(item, toColour(*row.background));
        list->SetItemTextColour(item, readableTextOn(toColour(*row.background)));
      }
    }
    fitColumns(list);  // the larger of header and contents
    if (list == installationList && list->GetColumnCount() > 1) {
      // The path column's widths: its longest path's and the room the list keeps around a text.
      pathNatural_ = list->GetColumnWidth(1);
      int longest = 0;
      for (long r = 0; r < list->GetItemCount(); ++r)
        longest = std::max(longest, list->GetTextExtent(list->GetItemText(r, 1)).x);
      if (pathNatural_ > pathHeader_) pathMargin_ = pathNatural_ - longest;
    }
    for (int row : wb.selectedRows(which))
      if (const long shownAt = shownRow(l, row); shownAt >= 0)
        list->SetItemState(shownAt, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    list->Thaw();
    list->Refresh();
  }
  rendering_ = false;
  if (chart_ && changes.any()) chart_->followWorkbench();
  refreshJournalPane();
  if (changes.any()) refreshFindingsPane();
  if (drawn) fitSashesToColumns();
}

void BackupPage::fitSashesToColumns() {
  if (!installationList) return;
  // How many pixels a list's columns lack (positive) or leave free (negative).
  auto lack = [](wxListCtrl* list) { return columnsWidth(list) - columnsRoom(list); };
  // Months and years beside the chart: the lists take the width their columns need, the chart
  // keeps the rest (down to its least width).
  wxSplitterWindow* side = splitters_[5];
  if (side->IsSplit() && side->GetClientSize().x >= 200) {
    const int wanted = lack(monthList) + lack(yearList);
    const int spare = chartBook_->GetSize().x - chartBook_->FromDIP(kChartLeastWidth);
    if (wanted > 0 && spare > 0) side->SetSashPosition(side->GetSashPosition() + std::min(wanted, spare));
  }
  // Installations beside inverters: the path column gives way down to its header, so that the
  // other columns of both lists keep their widths.
  if (wxSplitterWindow* top = splitters_[1]; top->IsSplit() && top->GetClientSize().x >= 200) {
    const int others = lack(installationList) - installationList->GetColumnWidth(1);
    const int leftFull = others + std::max(pathNatural_, pathHeader_);
    const int leftLeast = others + pathHeader_;
    const int right = lack(inverterList);
    int move = 0;
    if (right > 0 && leftLeast < 0) move = -std::min(right, -leftLeast);
    else if (leftFull > 0 && right < 0) move = std::min(leftFull, -right);
    if (move != 0) top->SetSashPosition(top->GetSashPosition() + move);
  }
  // Side-by-side series lists: a list whose columns do not fit takes the room its neighbour
  // does not need.
  struct Pair {
    wxSplitterWindow* splitter;
    wxListCtrl* left;
    wxListCtrl* right;
  };
  const Pair pairs[] = {{splitters_[3], minuteList, dayList}, {splitters_[4], monthList, yearList}};
  for (const Pair& p : pairs) {
    if (!p.splitter->IsSplit() || p.splitter->GetClientSize().x < 200) continue;
    const int leftNeed = lack(p.left);
    const int rightNeed = lack(p.right);
    int move = 0;
    if (leftNeed > 0 && rightNeed < 0) move = std::min(leftNeed, -rightNeed);
    if (rightNeed > 0 && leftNeed < 0) move = -std::min(rightNeed, -leftNeed);
    if (move != 0) p.splitter->SetSashPosition(p.splitter->GetSashPosition() + move);
  }
  fitPathColumn();
}

void BackupPage::fitPathColumn() {
  wxListCtrl* list = installationList;
  if (!list || list->GetColumnCount() < 2) return;
  const auto& rows = workbench_.view(WorkbenchList::Installations).rows;
  if (rows.size() != static_cast<size_t>(list->GetItemCount())) return;  // not drawn yet
  // The path takes the width the other columns leave, between its header and its longest text.
  const int others = columnsWidth(list) - list->GetColumnWidth(1);
  const int width = std::max(pathHeader_, std::min(pathNatural_, columnsRoom(list) - others));
  if (list->GetColumnWidth(1) != width) list->SetColumnWidth(1, width);
  // A path wider than that loses its beginning: the file name and its folders stay readable,
  // the whole path is the row's tooltip.
  wxClientDC dc(list);
  dc.SetFont(list->GetFont());
  for (size_t r = 0; r < rows.size(); ++r) {
    const wxString path = rows[r].columns.size() > 1 ? toWx(rows[r].columns[1]) : wxString();
    wxString shown = path;
    if (dc.GetTextExtent(path).x + pathMargin_ > width)
      shown = wxControl::Ellipsize(path, dc, wxELLIPSIZE_START, width - pathMargin_);
    if (list->GetItemText(static_cast<long>(r), 1) != shown) list->SetItem(static_cast<long>(r), 1, shown);
  }
}

void BackupPage::OnLoadBackup() {
  runInCore([this] { workbench_.OnLoadBackup(); });
}

// Unlike OnLoadBackup this does not go through runInCore, so it leaves the status bar text alone.
void BackupPage::RefreshDataViews() {
  workbench_.RefreshDataViews();
  renderWorkbenchChanges();
}

void BackupPage::RefreshSeriesViews() {
  workbench_.RefreshSeriesViews();
  renderWorkbenchChanges();
}

void BackupPage::forwardSelection(int list, wxListEvent& event) {
  if (rendering_) return;
  auto which = static_cast<WorkbenchList>(list);
  workbench_.setSelectedRows(which, selectedCoreRows(list));
  workbench_.OnSelect(which, coreRow(list, event.GetIndex()));
  renderWorkbenchChanges();
}

// The number in each of these handlers is cast to WorkbenchList, so it has to follow the order of
// that enumeration.
void BackupPage::OnBackupInstSelected(wxListEvent& e) { forwardSelection(0, e); }
void BackupPage::OnBackupInvSelected(wxListEvent& e) { forwardSelection(1, e); }
void BackupPage::OnBackupMinSelected(wxListEvent& e) { forwardSelection(2, e); }
void BackupPage::OnBackupDaySelected(wxListEvent& e) { forwardSelection(3, e); }
void BackupPage::OnBackupMonthSelected(wxListEvent& e) { forwardSelection(4, e); }
void BackupPage::OnBackupYearSelected(wxListEvent& e) { forwardSelection(5, e); }

std::vector<PopupEntry> BackupPage::backupPopupEntries(int list, int row) {
  auto which = static_cast<WorkbenchList>(list);
  workbench_.setSelectedRows(which, selectedCoreRows(list));
  std::vector<PopupEntry> entries;
  for (const auto& m : workbench_.OnRightClick(which, coreRow(list, row)))
    entries.push_back({m.id, wxString::FromUTF8(m.label.c_str()), m.enabled});
  return entries;
}

void BackupPage::forwardRightClick(int list, wxListEvent& event) {
  openPopupFor(list, static_cast<int>(event.GetIndex()));
}

void BackupPage::openPopupFor(int list, int row, const std::vector<int>& first) {
  if (row < 0) return;
  auto entries = backupPopupEntries(list, row);
  renderWorkbenchChanges();
  size_t front = 0;
  for (int id : first) {
    auto it = std::find_if(entries.begin() + static_cast<std::ptrdiff_t>(front), entries.end(),
                           [&](const PopupEntry& e) { return e.id == id; });
    if (it == entries.end()) continue;
    std::rotate(entries.begin() + static_cast<std::ptrdiff_t>(front), it, it + 1);
    ++front;
  }
  // The delete commands show their key (Delete runs them from the list).
  for (auto& e : entries)
    if (e.id == deleteCommandOf(list)) e.label += "\tDel";
  if (!entries.empty()) frame_.popupMenu(entries);
}

void BackupPage::OnBackupInstRightClick(wxListEvent& e) { forwardRightClick(0, e); }
void BackupPage::OnBackupInvRightClick(wxListEvent& e) { forwardRightClick(1, e); }
void BackupPage::OnBackupMinRightClick(wxListEvent& e) { forwardRightClick(2, e); }
void BackupPage::OnBackupDayRightClick(wxListEvent& e) { forwardRightClick(3, e); }
void BackupPage::OnBackupMonthRightClick(wxListEvent& e) { forwardRightClick(4, e); }
void BackupPage::OnBackupYearRightClick(wxListEvent& e) { forwardRightClick(5, e); }

void BackupPage::runCommand(int id) {
  runInCore([this, id] { workbench_.OnPopupClick(id); });  // writes "Got Command ..." itself
}

void BackupPage::openWorkbenchFiles(const std::vector<std::string>& paths) { openFiles(paths); }

std::vector<std::string> BackupPage::openFiles(const std::vector<std::string>& paths) {
  kv::Workbench& wb = workbench_;
  kv::ImportOutcome outcome;
  runInCore([&] {
    outcome = wb.openFiles(paths);  // names every file it did not take
    // Show the installation opened last with its first inverter.
    const kv::ListView& installations = wb.view(WorkbenchList::Installations);
    for (size_t row = 0; row < installations.rows.size(); ++row) {
      if (installations.rows[row].key != outcome.openedInstallation) continue;
      wb.setSelectedRows(WorkbenchList::Installations, {static_cast<int>(row)});
      wb.OnSelect(WorkbenchList::Installations, static_cast<int>(row));
      if (!wb.view(WorkbenchList::Inverters).rows.empty()) {
        wb.setSelectedRows(WorkbenchList::Inverters, {0});
        wb.OnSelect(WorkbenchList::Inverters, 0);
      }
    }
  });
  // What was opened: the paths given, without those not taken.
  std::vector<std::string> opened;
  for (const auto& p : paths)
    if (std::none_of(outcome.notTaken.begin(), outcome.notTaken.end(), [&](const kv::FileNotTaken& f) { return f.path == p; }))
      opened.push_back(p);
  return opened;
}

}  // namespace kvgui
