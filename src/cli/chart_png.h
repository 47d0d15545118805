#pragma once
// A chart's SVG document drawn into a PNG image, where the build has librsvg (and cairo with it).
#include <string>

namespace kvtool {

// Whether this kvtool can write PNG files at all.
bool canWritePng();

// Draws the SVG document at width x height pixels and returns the PNG file's bytes; on failure
// returns false and says why in error.
bool svgToPng(const std::string& svg, int width, int height, std::string& png, std::string& error);

}  // namespace kvtool
