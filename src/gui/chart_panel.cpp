#include "gui/chart_panel.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>
#include <memory>

#include "gui/scene_painter.h"
#include "gui/wx_log_forwarder.h"

ChartPanel::ChartPanel(wxWindow* parent, kv::Workbench& workbench)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE, "chart"),
      workbench_(workbench) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetMinSize(FromDIP(wxSize(200, 160)));
  Bind(wxEVT_PAINT, &ChartPanel::OnPaint, this);
  Bind(wxEVT_MOTION, &ChartPanel::OnMotion, this);
  Bind(wxEVT_LEAVE_WINDOW, &ChartPanel::OnLeave, this);
  Bind(wxEVT_SIZE, &ChartPanel::OnSize, this);
  followWorkbench();
}

void ChartPanel::followWorkbench() {
  chart_ = kv::buildSelectionChart(workbench_);
  hoverX_ = -1;
  hoverText_.clear();
  Refresh();
}

// The scene is computed afresh on each call and not stored, so it cannot lag behind the chart or
// the size. The font height falls back to 12 DIP when the font reports none.
kv::ChartScene ChartPanel::sceneFor(const wxSize& size) const {
  int font = GetFont().GetPixelSize().GetHeight();
  if (font <= 0) font = FromDIP(12);
  return kv::chartScene(chart_, size.GetWidth(), size.GetHeight(), font);
}

void ChartPanel::hoverAt(const wxPoint& position) {
  const kv::ChartScene scene = sceneFor(GetClientSize());
  std::string text;
  double x = -1;
  if (!chart_.empty() && position.x >= scene.left && position.x <= scene.right && position.y >= scene.top &&
      position.y <= scene.bottom) {
    // The line stands on what the text tells: a day's nearest sample, or the pointer over a bar.
    const kv::ChartHover hover = kv::chartHover(chart_, scene.fromX(chart_, position.x));
    text = hover.text;
    if (!text.empty()) x = chart_.view == kv::ChartView::Day ? scene.toX(chart_, hover.x) : position.x;
  }
  if (text != hoverText_ || x != hoverX_) {
    hoverText_ = text;
    hoverX_ = x;
    Refresh();
  }
}

void ChartPanel::OnMotion(wxMouseEvent& event) {
  hoverAt(event.GetPosition());
  event.Skip();
}

void ChartPanel::OnLeave(wxMouseEvent& event) {
  // Testing the text is enough, since hoverX_ is set only together with a text that is not empty.
  if (!hoverText_.empty()) {
    hoverText_.clear();
    hoverX_ = -1;
    Refresh();
  }
  event.Skip();
}

// The hover line is a pixel position of the old width, so it is dropped until the mouse moves
// again.
void ChartPanel::OnSize(wxSizeEvent& event) {
  hoverText_.clear();
  hoverX_ = -1;
  Refresh();
  event.Skip();
}

void ChartPanel::OnPaint(wxPaintEvent&) {
  ++paints_;
  wxAutoBufferedPaintDC dc(this);
  // The theme's colours, so the chart reads in light and dark themes alike.
  const kvgui::ScenePalette palette = kvgui::themePalette();
  const wxColour& background = palette.background;
  const wxColour& text = palette.text;
  const wxColour& axis = palette.axis;
  dc.SetBackground(wxBrush(background));
  dc.Clear();
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  if (!gc) return;
  gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
  const wxSize size = GetClientSize();
  const kv::ChartScene scene = sceneFor(size);
  const wxFont font = GetFont();
  kvgui::paintScene(*gc, scene, palette, font);

  // Hover: a line at the pointer and the values in a box at the top of the plot.
  if (hoverX_ >= 0 && !hoverText_.empty()) {
    gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(axis).Width(1).Style(wxPENSTYLE_SHORT_DASH)));
    gc->StrokeLine(hoverX_, scene.top, hoverX_, scene.bottom);
    gc->SetFont(font, text);
    const wxString label = toWx(hoverText_);
    double w = 0, h = 0;
    gc->GetTextExtent(label, &w, &h);
    const double pad = 4;
    double x = hoverX_ + 8;
    if (x + w + 2 * pad > size.GetWidth()) x = std::max(0.0, hoverX_ - 8 - w - 2 * pad);
    const double y = scene.top + 4;
    gc->SetBrush(wxBrush(background));
    gc->SetPen(gc->CreatePen(wxGraphicsPenInfo(axis).Width(1)));
    gc->DrawRectangle(x, y, w + 2 * pad, h + 2 * pad);
    gc->DrawText(label, x + pad, y + pad);
  }
}
