#pragma once
// The chart of the Backup page: paints the chart the workbench core describes for its current
// selection (a day's curve, a month's days, a year's months). The Backup page tells it to follow
// whenever the workbench's change notice says the selection or a list changed. Hovering shows the
// values under the pointer.
#include <wx/panel.h>

#include <array>
#include <cstdint>
#include <string>

#include "core/workbench/chart.h"
#include "core/workbench/workbench.h"

class ChartPanel : public wxPanel {
 public:
  ChartPanel(wxWindow* parent, kv::Workbench& workbench);

  // Rebuilds the chart from the workbench's current selection and repaints.
  void followWorkbench();
  const kv::Chart& chart() const { return chart_; }
  const std::string& hoverText() const { return hoverText_; }
  int paintCount() const { return paints_; }
  // The hover text for a position in the panel (as a mouse move there would set it).
  void hoverAt(const wxPoint& position);
  // The chart laid out on the panel as it is painted now (a panel too small has no plot area).
  kv::ChartScene shownScene() const { return sceneFor(GetClientSize()); }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnSize(wxSizeEvent& event);
  kv::ChartScene sceneFor(const wxSize& size) const;

  kv::Workbench& workbench_;
  kv::Chart chart_;
  double hoverX_ = -1;  // canvas x of the hover line, -1 none
  std::string hoverText_;
  int paints_ = 0;
};
