/*
 * Draws a laid-out chart scene with a wx graphics context. themePalette takes window and text
 * colours from the system and mixes axis and grid from them, so both follow a light or dark theme.
 * paintScene then walks the items in order, so a later item covers an earlier one, and sets the
 * pen, brush or font that each kind needs before drawing it.
 */
#include "gui/scene_painter.h"

#include <wx/brush.h>
#include <wx/settings.h>

#include <algorithm>

namespace kvgui {

namespace {

// `a` moved by `share` towards `b`.
wxColour blend(const wxColour& a, const wxColour& b, double share) {
  // The difference is signed, so mixing works towards darker and lighter alike; the fraction is
  // cut off. From 255 to 0 with share 0.15 gives 216.75, stored as 216.
  auto mix = [share](int x, int y) { return static_cast<unsigned char>(x + (y - x) * share); };
  return wxColour(mix(a.Red(), b.Red()), mix(a.Green(), b.Green()), mix(a.Blue(), b.Blue()));
}

}  // namespace

wxColour toWxColour(const kv::Colour& c, double opacity) {
  return wxColour(c.red, c.green, c.blue, static_cast<unsigned char>(std::clamp(opacity, 0.0, 1.0) * 255));
}

ScenePalette themePalette() {
  ScenePalette p;
  p.background = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  p.text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
  p.axis = blend(p.background, p.text, 0.6);
  p.grid = blend(p.background, p.text, 0.15);
  return p;
}

void paintScene(wxGraphicsContext& gc, const kv::ChartScene& scene, const ScenePalette& palette, const wxFont& font) {
  const wxFont bold = font.Bold();
  auto inkOf = [&](const kv::SceneItem& item) {
    switch (item.ink) {
      case kv::SceneInk::Text: return palette.text;
      case kv::SceneInk::Axis: return palette.axis;
      // Grid lines take the theme's colour but the item's opacity; text and axis ink ignore the
      // opacity.
      case kv::SceneInk::Grid: {
        wxColour g = palette.grid;
        return wxColour(g.Red(), g.Green(), g.Blue(), static_cast<unsigned char>(std::clamp(item.opacity, 0.0, 1.0) * 255));
      }
      case kv::SceneInk::Colour: break;
    }
    return toWxColour(item.colour, item.opacity);
  };
  for (const kv::SceneItem& item : scene.items) {
    switch (item.kind) {
      case kv::SceneItem::Polyline: {
        // A line needs two points; this also keeps points[0] below from reading an empty vector.
        if (item.points.size() < 2) break;
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(inkOf(item))
                                   .Width(item.width)
                                   .Style(item.dashed ? wxPENSTYLE_LONG_DASH : wxPENSTYLE_SOLID)));
        wxGraphicsPath path = gc.CreatePath();
        path.MoveToPoint(item.points[0].x, item.points[0].y);
        for (size_t i = 1; i < item.points.size(); ++i) path.AddLineToPoint(item.points[i].x, item.points[i].y);
        gc.StrokePath(path);
        break;
      }
      case kv::SceneItem::Rect:
        gc.SetBrush(wxBrush(inkOf(item)));
        // The pen stays set in the context, so without the null pen a rectangle would be bordered
        // by the pen of an earlier item.
        if (item.outline)
          gc.SetPen(gc.CreatePen(item.dashed ? wxGraphicsPenInfo(palette.axis).Width(1).Style(wxPENSTYLE_SHORT_DASH)
                                             : wxGraphicsPenInfo(palette.axis).Width(0.5)));
        else
          gc.SetPen(wxNullGraphicsPen);
        gc.DrawRectangle(item.x, item.y, item.w, item.h);
        break;
      case kv::SceneItem::Text: {
        gc.SetFont(item.bold ? bold : font, inkOf(item));
        const wxString label = wxString::FromUTF8(item.text.c_str());
        double w = 0, h = 0, descent = 0;
        // Measured after SetFont, since the extent depends on the font that is set.
        gc.GetTextExtent(label, &w, &h, &descent);
        double x = item.x;
        if (item.anchor == kv::SceneAnchor::Middle) x -= w / 2;
        if (item.anchor == kv::SceneAnchor::End) x -= w;
        // DrawText wants the top edge, while item.y is the baseline: with y 100, height 16 and
        // descent 4 the text starts at 88.
        gc.DrawText(label, x, item.y - (h - descent));
        break;
      }
    }
  }
}

}  // namespace kvgui
