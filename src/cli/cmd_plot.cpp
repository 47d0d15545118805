// kvtool plot: the chart of a day, a month or a year of one inverter as an SVG or PNG file.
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

bool allDigits(const std::string& s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string checkInverter(const std::string& v) {
  return allDigits(v) ? std::string() : "--inverter takes an inverter key (a number), not " + v;
}

std::string checkSize(const std::string& v) {
  const int n = allDigits(v) ? kv::leadingInt(v) : 0;
  return n >= 100 && n <= 10000 ? std::string() : "--width and --height take 100 to 10000 pixels, not " + v;
}

const std::vector<kvtool::InstallationOption> kPlotOptions = {
    {"--view", "day|month|year|calendar", kvtool::OptionRole::Setting, nullptr, checkView, nullptr, "what to draw"},
    {"--date", "DD.MM.YY", kvtool::OptionRole::Setting, nullptr, checkDate, nullptr, "the day, or a day of the month or year"},
    {"--inverter", "K", kvtool::OptionRole::Setting, nullptr, checkInverter, nullptr, "inverter key"},
    {"--svg", "OUT", kvtool::OptionRole::Setting, nullptr, nullptr, nullptr, "SVG file to write"},
    {"--png", "OUT", kvtool::OptionRole::Setting, nullptr, nullptr, nullptr, "PNG file to write"},
    {"--width", "PX", kvtool::OptionRole::Setting, nullptr, checkSize, nullptr, "width (default 900)"},
    {"--height", "PX", kvtool::OptionRole::Setting, nullptr, checkSize, nullptr, "height (default 450)"},
};

bool isOutput(const kvtool::OptionStep& step) {
  for (const auto& o : kvtool::installationOptions())
    if (step.option == o.name) return o.role == kvtool::OptionRole::Output;
  return false;
}

int runPlot(const std::vector<std::string>& args) {
  kvtool::ParsedOptions parsed;
  std::string error;
  if (!kvtool::parseInstallationOptions(args, kPlotOptions, parsed, error)) return kvtool::usageError("plot", error);
  if (!parsed.has("--view")) return kvtool::usageError("plot", "--view is needed");
  // The calendar shows the whole range, of every inverter or (with --inverter) of one.
  const bool calendar = *kv::chartViewFromName(parsed.localValue("--view")) == kv::ChartView::Calendar;
  for (const char* needed : {"--date", "--inverter"})
    if (!calendar && !parsed.has(needed)) return kvtool::usageError("plot", std::string(needed) + " is needed");
  if (!parsed.has("--svg") && !parsed.has("--png")) return kvtool::usageError("plot", "--svg or --png is needed");
  if (parsed.has("--png") && !kvtool::canWritePng())
    return kvtool::usageError("plot", "this kvtool was built without PNG support (librsvg); use --svg");
  for (const auto& step : parsed.steps)
    if (isOutput(step)) return kvtool::usageError("plot", step.option + " writes files; plot only reads");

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
  const kv::ChartView view = *kv::chartViewFromName(parsed.localValue("--view"));
  const kv::Chart chart =
      calendar ? kv::buildCalendarChart(run.installation,
                                        inv == run.installation.inverters.end() ? nullptr : &inv->second)
               : kv::buildChart(run.installation, inv->second, view, day);
  const int width = kv::leadingInt(parsed.localValue("--width", "900"));
  const int height = kv::leadingInt(parsed.localValue("--height", "450"));
  // A file that cannot be written is named with the writer's reason.
  auto write = [&run](const std::string& path, std::string_view content) {
    kv::clearLastWriteFailure();
    if (kv::writeFileAtomically(path, content)) return true;
    const std::string& why = kv::lastWriteFailure();
    run.error("cannot write " + path + (why.empty() ? "" : " (" + why + ")"));
    return false;
  };
  const std::string svg = kv::chartSvg(chart, width, height);
  if (parsed.has("--svg") && !write(parsed.localValue("--svg"), svg)) return kvtool::ExitFailed;
  if (parsed.has("--png")) {
    std::string png, why;
    if (!kvtool::svgToPng(svg, width, height, png, why)) {
      run.error(why);
      return kvtool::ExitFailed;
    }
    if (!write(parsed.localValue("--png"), png)) return kvtool::ExitFailed;
  }
  if (chart.empty()) run.warning(chart.emptyText);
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
               "         powers where present, and the demo generator's clear-day ceiling, faint\n"
               "  month  the month's days as bars in the colours of their marks in the day list, their\n"
               "         running sum and the month value (right axis)\n"
               "  year   the year's months as bars in the colours of their marks in the month list, their\n"
               "         running sum and the year value\n"
               "  calendar one cell per day, coloured by the day's mark in the day list or else by its\n"
               "         yield against the inverter's best unmarked day: one row per inverter, or with\n"
               "         --inverter one block per year (a row per weekday, a column per week); --date\n"
               "         is not needed\n"
               "--date names the day, or any day of the month or year. A period without data gives a chart\n"
               "that says so (and a warning). Output options (--backup, ...) are refused.",
               runPlot);
