#include "gui/findings_pane.h"

#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "core/model/calendar.h"
#include "core/workbench/chart_calendar.h"
#include "gui/list_columns.h"
#include "gui/scene_painter.h"
#include "gui/wx_log_forwarder.h"

namespace kvgui {

namespace {

std::string dayText(kv::Stamp t) { return kv::formatStamp(t, kv::FormatDateLong); }

const char* const kColumns[] = {"Art", "WR", "Von", "Bis", "Anzahl", "Vorschlag", "Markierung"};
constexpr int kColumnCount = 7;

}  // namespace

// --- calendar --------------------------------------------------------------------------------

FindingsCalendar::FindingsCalendar(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE, "calendar") {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetMinSize(FromDIP(wxSize(160, 80)));
  Bind(wxEVT_PAINT, &FindingsCalendar::OnPaint, this);
  Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
    hoverAt(e.GetPosition());
    e.Skip();
  });
  Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
    if (!hoverText_.empty()) {
      hoverText_.clear();
      SetToolTip(wxString());
      Refresh();
    }
    e.Skip();
  });
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
    clickAt(e.GetPosition());
    e.Skip();
  });
}

void FindingsCalendar::setChart(kv::Chart chart) {
  chart_ = std::move(chart);
  hoverText_.clear();
  Refresh();
}

kv::ChartScene FindingsCalendar::sceneFor(const wxSize& size) const {
  int font = GetFont().GetPixelSize().GetHeight();
  if (font <= 0) font = FromDIP(12);
  return kv::chartScene(chart_, size.GetWidth(), size.GetHeight(), font);
}

void FindingsCalendar::hoverAt(const wxPoint& position) {
  const kv::ChartScene scene = sceneFor(GetClientSize());
  std::string text;
  if (auto cell = kv::calendarCellAt(chart_, scene, position.x, position.y)) {
    const kv::ChartSeries& s = chart_.series[cell->series];
    if (cell->index < s.notes.size()) text = s.notes[cell->index];
  }
  if (text != hoverText_) {
    hoverText_ = text;
    SetToolTip(toWx(text));
    Refresh();
  }
}

bool FindingsCalendar::clickAt(const wxPoint& position) {
  const kv::ChartScene scene = sceneFor(GetClientSize());
  auto cell = kv::calendarCellAt(chart_, scene, position.x, position.y);
  if (!cell) return false;
  const kv::ChartSeries& s = chart_.series[cell->series];
  if (cell->index >= s.days.size()) return false;
  if (onDay) onDay(s.key, s.days[cell->index]);
  return true;
}

wxPoint FindingsCalendar::cellCentre(int32_t key, kv::Stamp day) const {
  const kv::ChartScene scene = sceneFor(GetClientSize());
  for (size_t s = 0; s < chart_.series.size(); ++s) {
    if (chart_.series[s].key != key) continue;
    const auto& days = chart_.series[s].days;
    for (size_t i = 0; i < days.size(); ++i)
      if (days[i] == day) {
        const kv::SceneItem r = kv::calendarCellRect(chart_, scene, {s, i});
        return wxPoint(static_cast<int>(std::lround(r.x + r.w / 2)), static_cast<int>(std::lround(r.y + r.h / 2)));
      }
  }
  return wxPoint(-1, -1);
}

void FindingsCalendar::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  paintOn(dc);
}

void FindingsCalendar::paintOn(wxDC& dc) {
  const ScenePalette palette = themePalette();
  dc.SetBackground(wxBrush(palette.background));
  dc.Clear();
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
  if (!gc) return;
  const wxSize size = GetClientSize();
  const kv::ChartScene scene = sceneFor(size);
  paintScene(*gc, scene, palette, GetFont());
  if (!hoverText_.empty()) {  // the day under the pointer, on the title's line at the right
    gc->SetFont(GetFont(), palette.text);
    const wxString label = toWx(hoverText_);
    double w = 0, h = 0;
    gc->GetTextExtent(label, &w, &h);
    gc->DrawText(label, std::max(0.0, size.GetWidth() - w - 8), 4);
  }
}

// --- pane ------------------------------------------------------------------------------------

FindingsPane::FindingsPane(wxWindow* parent, kv::Workbench& workbench)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "findings"),
      workbench_(workbench) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  header = new wxStaticText(this, wxID_ANY, "Befunde", wxDefaultPosition, wxDefaultSize, 0, "findingsHeader");
  sizer->Add(header, 0, wxLEFT | wxRIGHT | wxTOP, 3);
  list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL,
                        wxDefaultValidator, "findingsList");
  list->SetMinSize(FromDIP(wxSize(160, 60)));
  for (int c = 0; c < kColumnCount; ++c) list->InsertColumn(c, toWx(kColumns[c]));
  sizer->Add(list, 1, wxALL | wxEXPAND, 3);
  oneInverter = new wxCheckBox(this, wxID_ANY, wxString::FromUTF8("Kalender des gewählten WR (ein Block je Jahr)"),
                               wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "calendarOneInverter");
  sizer->Add(oneInverter, 0, wxLEFT | wxRIGHT, 3);
  calendar = new FindingsCalendar(this);
  sizer->Add(calendar, 1, wxALL | wxEXPAND, 3);
  SetSizer(sizer);

  list->Bind(wxEVT_LIST_ITEM_SELECTED, &FindingsPane::OnSelected, this);
  list->Bind(wxEVT_LIST_ITEM_ACTIVATED, &FindingsPane::OnActivated, this);  // Enter, double-click
  list->Bind(wxEVT_LIST_COL_CLICK, &FindingsPane::OnColumnClick, this);
  oneInverter->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { rebuildCalendar(); });
  followWorkbench();
}

bool FindingsPane::followWorkbench() {
  // What the findings and the calendar depend on: the installation, and every rebuild of a list
  // (each command that changes data rebuilds the lists it touched; undo and redo rebuild them).
  const kv::Workbench& wb = workbench_;
  std::vector<int64_t> now = {wb.selectedInstallation, wb.selectedInverter};
  for (int l = 0; l < kv::kWorkbenchListCount; ++l)
    now.push_back(static_cast<int64_t>(wb.revision(static_cast<kv::WorkbenchList>(l))));
  if (now == seen_) return false;
  // Choosing another inverter rebuilds its series lists but changes no data: the findings stay.
  const bool inverterOnly = !seen_.empty() && now[0] == seen_[0] && now[2] == seen_[2] && now[3] == seen_[3] &&
                            now[1] != seen_[1];
  seen_ = now;
  if (inverterOnly) {  // the calendar of one inverter follows it
    if (oneInverter->GetValue()) rebuildCalendar();
    return true;
  }
  auto inst = wb.installations.find(wb.selectedInstallation);
  std::vector<kv::Finding> found;
  if (inst != wb.installations.end()) found = kv::findings(inst->second);
  if (found != found_) {
    found_ = std::move(found);
    render();
  }
  rebuildCalendar();
  return true;
}

void FindingsPane::rebuildCalendar() {
  const kv::Workbench& wb = workbench_;
  auto inst = wb.installations.find(wb.selectedInstallation);
  if (inst == wb.installations.end()) {
    calendarInverter_ = -1;
    kv::Chart none;
    none.view = kv::ChartView::Calendar;
    none.title = "Kalender";
    none.emptyText = "Bitte Anlage auswählen";
    calendar->setChart(std::move(none));
    return;
  }
  const kv::Inverter* one = nullptr;
  calendarInverter_ = -1;
  if (oneInverter->GetValue()) {
    auto inv = inst->second.inverters.find(wb.selectedInverter);
    if (inv != inst->second.inverters.end()) {
      one = &inv->second;
      calendarInverter_ = inv->first;
    }
  }
  calendar->setChart(kv::buildCalendarChart(inst->second, one));
}

void FindingsPane::render() {
  // The selected finding stays selected when it is still there.
  std::optional<kv::Finding> keep;
  const long was = selectedRow();
  if (was >= 0 && static_cast<size_t>(was) < shown_.size()) keep = shown_[static_cast<size_t>(was)];
  shown_ = found_;
  if (sortColumn_ >= 0) {
    auto key = [this](const kv::Finding& f) {
      switch (sortColumn_) {
        case 0: return static_cast<int64_t>(f.kind);
        case 1: return static_cast<int64_t>(f.inverter);
        case 2: return static_cast<int64_t>(f.first);
        case 3: return static_cast<int64_t>(f.last);
        case 4: return static_cast<int64_t>(f.count);
        case 5: return static_cast<int64_t>(f.repairs.empty() ? 0 : f.repairs.front().id);
        default: return int64_t(0);
      }
    };
    std::stable_sort(shown_.begin(), shown_.end(), [&](const kv::Finding& a, const kv::Finding& b) {
      if (sortColumn_ == 6) return sortDown_ ? b.mark < a.mark : a.mark < b.mark;
      return sortDown_ ? key(b) < key(a) : key(a) < key(b);
    });
  }

  // The header: the count per kind.
  const std::vector<int> counts = kv::findingCounts(found_);
  std::string text = found_.empty() ? "Keine Befunde" : "Befunde: " + std::to_string(found_.size());
  std::string parts;
  for (int k = 0; k < kv::kFindingKindCount; ++k)
    if (counts[static_cast<size_t>(k)] > 0)
      parts += (parts.empty() ? "" : ", ") + std::to_string(counts[static_cast<size_t>(k)]) + " " +
               kv::findingKindTitle(static_cast<kv::FindingKind>(k));
  if (!parts.empty()) text += " (" + parts + ")";
  header->SetLabel(toWx(text));

  const kv::Installation* inst = nullptr;
  auto it = workbench_.installations.find(workbench_.selectedInstallation);
  if (it != workbench_.installations.end()) inst = &it->second;
  rendering_ = true;
  list->Freeze();
  list->DeleteAllItems();
  long reselect = -1;
  for (size_t r = 0; r < shown_.size(); ++r) {
    const kv::Finding& f = shown_[r];
    const long item = list->InsertItem(static_cast<long>(r), toWx(kv::findingKindTitle(f.kind)));
    std::string inverter = std::to_string(f.inverter);
    if (inst) {
      auto inv = inst->inverters.find(f.inverter);
      if (inv != inst->inverters.end() && !inv->second.name.empty()) inverter += " " + inv->second.name;
    }
    list->SetItem(item, 1, toWx(inverter));
    list->SetItem(item, 2, toWx(dayText(f.first)));
    list->SetItem(item, 3, toWx(dayText(f.last)));
    list->SetItem(item, 4, toWx(std::to_string(f.count)));
    list->SetItem(item, 5, f.repairs.empty() ? wxString()
                                             : toWx(std::to_string(f.repairs.front().id) + " " + f.repairs.front().label));
    list->SetItem(item, 6, toWx(f.mark));
    if (f.colour) list->SetItemBackgroundColour(item, toWxColour(*f.colour));
    if (keep && f == *keep) reselect = item;
  }
  fitColumns(list);  // the larger of header and contents ("Anzahl" keeps its header over a count)
  if (reselect >= 0) {
    list->SetItemState(reselect, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                       wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    list->EnsureVisible(reselect);
  }
  list->Thaw();
  rendering_ = false;
  Layout();
}

void FindingsPane::sortBy(int column) {
  if (column == sortColumn_)
    sortDown_ = !sortDown_;
  else {
    sortColumn_ = column;
    sortDown_ = false;
  }
  render();
}

long FindingsPane::selectedRow() const { return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

void FindingsPane::selectRow(long row) {
  if (row < 0 || row >= list->GetItemCount()) return;
  // Setting the state sends the selection event, which reports the finding.
  list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  list->EnsureVisible(row);
}

void FindingsPane::selectNext() {
  if (list->GetItemCount() == 0) return;
  const long row = selectedRow();
  selectRow(row + 1 < list->GetItemCount() ? row + 1 : 0);  // after the last, the first again
}

void FindingsPane::OnSelected(wxListEvent& event) {
  if (rendering_) return;
  const long row = event.GetIndex();
  if (row < 0 || static_cast<size_t>(row) >= shown_.size()) return;
  const kv::Finding f = shown_[static_cast<size_t>(row)];  // a copy: the callback may recompute
  if (onSelect) onSelect(f);
}

void FindingsPane::OnActivated(wxListEvent& event) {
  const long row = event.GetIndex();
  if (row < 0 || static_cast<size_t>(row) >= shown_.size()) return;
  const kv::Finding f = shown_[static_cast<size_t>(row)];
  if (onSelect) onSelect(f);
  if (onOpen) onOpen(f);
}

void FindingsPane::OnColumnClick(wxListEvent& event) {
  if (event.GetColumn() >= 0) sortBy(event.GetColumn());
}

}  // namespace kvgui
