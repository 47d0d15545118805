// kvtool plot: the chart of a day, a month or a year of one inverter as an SVG or PNG file.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/chart_png.h"
#include "cli/command.h"
#include "cli/installation_options.h"
#include "core/base/file_writer.h"
#include "core/base/text.h"
#include "core/demo/demo_data.h"
#include "core/workbench/chart.h"
#include "core/workbench/chart_calendar.h"
#include "core/workbench/chart_svg.h"

namespace {

std::string checkView(const std::string& v) {
  return kv::chartViewFromName(v) ? std::string() : "--view takes day, month, year or calendar, not " + v;
}

std::string checkDate(const std::string& v) {
  return kv::isDemoDateText(v) ? std::string() : "--date must be DD.MM.YY (or DD.MM.YYYY), not " + v;
}

// Nine digits are at most 999999999, which still fits in a 32-bit int, so leadingInt() can't
// overflow on a text accepted here.
bool allDigits(const std::string& s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Tests only the form. Whether the installation has such an inverter is known only after loading,
// and runPlot checks it then.
std::string checkInverter(const std::string& v) {
  return allDigits(v) ? std::string() : "--inverter takes an inverter key (a number), not " + v;
}

// Below the chart's minimum its labels and legend leave no room for the plot.
std::string checkSize(const std::string& option, int least, const std::string& v) {
  const int n = allDigits(v) ? kv::leadingInt(v) : 0;
  if (n >= least && n <= 10000) return std::string();
  return option + " takes " + std::to_string(least) + " to 10000 pixels (a smaller chart cannot be read), not " + v;
}
std::string checkWidth(const std::string& v) { return checkSize("--width", kv::kChartMinWidth, v); }
std::string checkHeight(const std::string& v) { return checkSize("--height", kv::kChartMinHeight, v); }

const std::vector<kvtool::InstallationOption> kPlotOptions = {
    {"--view", "day|month|year|calendar", kvtool::OptionRole::Setting, nullptr, checkView, nullptr, "what to draw"},
    {"--date", "DD.MM.YY", kvtool::OptionRole::Setting, nullptr, checkDate, nullptr, "the day, or a day of the month or year"},
    {"--inverter", "K", kvtool::OptionRole::Setting, nullptr, checkInverter, nullptr, "inverter key"},
    {"--svg", "OUT", kvtool::OptionRole::Setting, nullptr, nullptr, nullptr, "SVG file to write"},
    {"--png", "OUT", kvtool::OptionRole::Setting, nullptr, nullptr, nullptr, "PNG file to write"},
    {"--width", "PX", kvtool::OptionRole::Setting, nullptr, checkWidth, nullptr, "width (default 900)"},
    {"--height", "PX", kvtool::OptionRole::Setting, nullptr, checkHeight, nullptr, "height (default 450)"},
};

int runPlot(const std::vector<std::string>& args) {
  kvtool::ParsedOptions parsed;
  std::string error;
  if (!kvtool::parseInstallationOptions(args, kPlotOptions, parsed, error)) return kvtool::usageError("plot", error);
  if (!parsed.has("--view")) return kvtool::usageError("plot", "--view is needed");
  // The calendar shows the whole range, of every inverter or (with --inverter) of one.
  const kv::ChartView view = *kv::chartViewFromName(parsed.localValue("--view"));
  const bool calendar = view == kv::ChartView::Calendar;
  for (const char* needed : {"--date", "--inverter"})
    if (!calendar && !parsed.has(needed)) return kvtool::usageError("plot", std::string(needed) + " is needed");
  if (!parsed.has("--svg") && !parsed.has("--png")) return kvtool::usageError("plot", "--svg or --png is needed");
  if (parsed.has("--png") && !kvtool::canWritePng())
    return kvtool::usageError("plot", "this kvtool was built without PNG support (librsvg); use --svg");
  for (const auto& step : parsed.steps)
    if (kvtool::isOutputStep(step)) return kvtool::usageError("plot", step.option + " writes files; plot only reads");

  kvtool::InstallationRun run("plot");
  run.progressToStderr = true;
  const int status = kvtool::runInstallationSteps(run, parsed.steps);
  if (status != kvtool::ExitOk) return status;

  const int key = kv::leadingInt(parsed.localValue("--inverter"));
  auto inv = run.installation.inverters.find(key);
  if (calendar && !parsed.has("--inverter")) {
    inv = run.installation.inverters.end();
  } else if (inv == run.installation.inverters.end()) {
    run.error("the installation has no inverter " + parsed.localValue("--inverter"));
    return kvtool::ExitFailed;
  }
  const std::string date = parsed.localValue("--date");
  const kv::Stamp day = calendar ? 0 : kv::demoRangeFromTexts(date, date).start;
  if (day == -1) {
    run.error("the date " + date + " lies outside the range of time stamps");
    return kvtool::ExitFailed;
  }
  const kv::Chart chart =
      calendar ? kv::buildCalendarChart(run.installation,
                                        inv == run.installation.inverters.end() ? nullptr : &inv->second)
               : kv::buildChart(run.installation, inv->second, view, day);
  const int width = kv::leadingInt(parsed.localValue("--width", "900"));
  const int height = kv::leadingInt(parsed.localValue("--height", "450"));
  // A legend of many marks wraps into more rows on a narrow chart and needs the height for them.
  const int least = static_cast<int>(std::ceil(kv::chartMinimumHeight(chart, width)));
  if (height < least)
    return kvtool::usageError("plot", "at a width of " + std::to_string(width) + " pixels this chart needs --height " +
                                          std::to_string(least) + " or more (its legend wraps)");
  // A file that cannot be written is named with the writer's reason.
  auto write = [&run](const std::string& path, std::string_view content) {
    const kv::FileOutcome written = kv::writeFileAtomically(path, content);
    if (written) return true;
    const std::string& why = written.failure();
    run.error("cannot write " + path + (why.empty() ? "" : " (" + why + ")"));
    return false;
  };
  // Everything is drawn before anything is written: a PNG that cannot be made leaves no SVG.
  const std::string svg = kv::chartSvg(chart, width, height);
  std::string png;
  if (parsed.has("--png")) {
    std::string why;
    if (!kvtool::svgToPng(svg, width, height, png, why)) {
      run.error(why);
      return kvtool::ExitFailed;
    }
  }
  if (parsed.has("--svg") && !write(parsed.localValue("--svg"), svg)) return kvtool::ExitFailed;
  if (parsed.has("--png") && !write(parsed.localValue("--png"), png)) return kvtool::ExitFailed;
  // The chart of a period without data says so; scripts see it in the exit status.
  if (chart.empty()) {
    run.warning(chart.emptyText);
    return kvtool::ExitFailed;
  }
  return kvtool::ExitOk;
}

}  // namespace

KVTOOL_COMMAND(plot, "plot",
               "plot [input options] --view day|month|year|calendar --date DD.MM.YY --inverter K --svg OUT|--png OUT "
               "[--width PX] [--height PX]",
               "Loads an installation with the input options of convert (--config, --base-vars, --add,\n"
               "--add-dir, --on-wrong-count; applied in the order given) and writes the chart of one\n"
               "inverter (K: its key, as in dump) as a standalone SVG file, a PNG image, or both:\n"
               "  day    pac (W) and eday (Wh) over the time of day (23, 24 or 25 hours), the strings' DC\n"
               "         powers where present (one identical to another dashed), and the demo\n"
               "         generator's clear-day ceiling, faint and cut off above the samples' scale\n"
               "  month  every day of the month as a bar in the colour of its mark in the day list (a day\n"
               "         without a value as a strip, a set-aside value as a dashed bar), a legend of the\n"
               "         marks, the running sum and the month value (right axis, in the sum's colour)\n"
               "  year   every month as a bar in the colour of its mark in the month list, their running\n"
               "         sum and the year value, all on one scale\n"
               "  calendar one cell per day, coloured by the day's mark in the day list or else by its\n"
               "         yield against the inverter's best unmarked day: one row per inverter, or with\n"
               "         --inverter one block per year (a row per weekday, a column per week); --date\n"
               "         is not needed\n"
               "--date names the day, or any day of the month or year. A period without data gives a chart\n"
               "that says so, a warning and exit status 1. --width is at least 300, --height at least 150\n"
               "(more where the legend wraps). With --svg and --png the image is drawn before either file\n"
               "is written. Output options (--backup, ...) are refused.",
               runPlot);
