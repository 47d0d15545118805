#pragma once
// A chart as a standalone SVG document (text only, light background), laid out by chartScene.
#include <string>

#include "core/workbench/chart.h"

namespace kv {

std::string chartSvg(const Chart& chart, int width = 900, int height = 450);

}  // namespace kv
