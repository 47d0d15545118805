#pragma once
// Paints a chart scene of the workbench core (lines, rectangles, texts) with a wx graphics
// context, in the desktop theme's colours: the one painter of the chart and the calendar.
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/graphics.h>

#include "core/workbench/chart.h"

namespace kvgui {

// The theme's colours for the scene's inks.
struct ScenePalette {
  wxColour background;
  wxColour text;
  wxColour axis;
  wxColour grid;
};
ScenePalette themePalette();

wxColour toWxColour(const kv::Colour& c, double opacity = 1);

void paintScene(wxGraphicsContext& gc, const kv::ChartScene& scene, const ScenePalette& palette, const wxFont& font);

}  // namespace kvgui
