#pragma once
// The Findings pane of the Backup page: the findings of the selected installation (kind, inverter,
// from, to, count, suggested repair), sortable, with the count per kind above, and the calendar of
// the installation (or of the selected inverter) beside it. It shows what the workbench core
// computes; what a chosen finding or calendar day selects is the page's business (callbacks).
#include <wx/panel.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/workbench/chart.h"
#include "core/workbench/findings.h"
#include "core/workbench/workbench.h"

class wxCheckBox;
class wxDC;
class wxListCtrl;
class wxListEvent;
class wxStaticText;

namespace kvgui {

// The calendar picture: paints the core's calendar chart, names the day under the pointer and
// reports a click on a day.
class FindingsCalendar : public wxPanel {
 public:
  explicit FindingsCalendar(wxWindow* parent);
  void setChart(kv::Chart chart);
  const kv::Chart& chart() const { return chart_; }
  const std::string& hoverText() const { return hoverText_; }
  // The hover text for a position in the panel (as a mouse move there would set it).
  void hoverAt(const wxPoint& position);
  // A click at a position: the day's series key (inverter key or year) and day, when on a cell.
  bool clickAt(const wxPoint& position);
  // The panel position of the centre of the cell of `day` in the series with `key`; (-1, -1) if none.
  wxPoint cellCentre(int32_t key, kv::Stamp day) const;
  std::function<void(int32_t key, kv::Stamp day)> onDay;
  // Paints the calendar as on screen (the panel's size) onto `dc`.
  void paintOn(wxDC& dc);

 private:
  kv::ChartScene sceneFor(const wxSize& size) const;
  void OnPaint(wxPaintEvent& event);
  kv::Chart chart_;
  std::string hoverText_;
};

class FindingsPane : public wxPanel {
 public:
  FindingsPane(wxWindow* parent, kv::Workbench& workbench);

  // Computes the findings and the calendar again when the workbench changed since the last call
  // (a list was rebuilt, another installation or inverter is selected); true when it did. The
  // page calls it after each change notice of the workbench; it is the one place that decides
  // whether the findings must be computed again.
  bool followWorkbench();

  // The findings in the order shown.
  const std::vector<kv::Finding>& shownFindings() const { return shown_; }
  // The row of the selected finding, -1 none.
  long selectedRow() const;
  // Selects a row of the list (and reports it through onSelect); F3 goes to the next one.
  void selectRow(long row);
  void selectNext();

  wxListCtrl* list = nullptr;
  wxStaticText* header = nullptr;
  wxCheckBox* oneInverter = nullptr;  // calendar of the selected inverter instead of all
  FindingsCalendar* calendar = nullptr;

  // The inverter whose years the calendar shows; -1 when it shows the installation's rows.
  int32_t calendarInverter() const { return calendarInverter_; }

  std::function<void(const kv::Finding&)> onSelect;  // a finding was chosen
  std::function<void(const kv::Finding&)> onOpen;    // Enter or a double-click on it

 private:
  void render();
  void sortBy(int column);
  void rebuildCalendar();
  void OnSelected(wxListEvent& event);
  void OnActivated(wxListEvent& event);
  void OnColumnClick(wxListEvent& event);

  kv::Workbench& workbench_;
  std::vector<kv::Finding> found_;  // in the core's order
  std::vector<kv::Finding> shown_;  // sorted as shown
  std::vector<int64_t> seen_;       // what the workbench looked like at the last computation
  int32_t calendarInverter_ = -1;
  int sortColumn_ = -1;
  bool sortDown_ = false;
  bool rendering_ = false;
};

}  // namespace kvgui
