#pragma once
// Contrast of two colours as WCAG measures it: the relative luminance of each (sRGB, 0 black to
// 1 white) and their ratio (1 to 21; 4.5 and more reads as normal text).
#include <wx/colour.h>

#include <algorithm>
#include <cmath>

namespace kvgui {

inline double relativeLuminance(const wxColour& c) {
  auto channel = [](unsigned char v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.Red()) + 0.7152 * channel(c.Green()) + 0.0722 * channel(c.Blue());
}

inline double contrastRatio(const wxColour& a, const wxColour& b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace kvgui
