#pragma once
// The chart of the Backup page: paints the chart the workbench core describes for its current
// selection (a day's curve, a month's days, a year's months) and follows every change of
// selection and every command by itself. Hovering shows the values under the pointer.
#include <wx/panel.h>

#include <array>
#include <cstdint>
#include <string>

#include "core/workbench/chart.h"
#include "core/workbench/workbench.h"

class ChartPanel : public wxPanel {
 public:
  ChartPanel(wxWindow* parent, kv::Workbench& workbench);

  // Rebuilds the chart when the selection or a list changed since the last call; true then.
  bool followWorkbench();
  const kv::Chart& chart() const { return chart_; }
  const std::string& hoverText() const { return hoverText_; }
  int paintCount() const { return paints_; }
  // The hover text for a position in the panel (as a mouse move there would set it).
  void hoverAt(const wxPoint& position);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnIdle(wxIdleEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnSize(wxSizeEvent& event);
  kv::ChartScene sceneFor(const wxSize& size) const;

  kv::Workbench& workbench_;
  kv::Chart chart_;
  std::array<int64_t, 7 + kv::kWorkbenchListCount> shown_{};
  bool first_ = true;
  double hoverX_ = -1;  // canvas x of the hover line, -1 none
  std::string hoverText_;
  int paints_ = 0;
};
