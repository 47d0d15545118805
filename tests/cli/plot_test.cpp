// kvtool plot: SVG charts of demo data that an XML parser reads (python3's own), and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/workbench/chart.h"
#include "test_support.h"

namespace {

// Runs kvtool plot as a separate program and judges it by its exit status, its messages and the
// SVG or PNG files it leaves. The fixture first has kvtool demo fill a temporary folder with two
// June days; the tests then chart that folder, and charts go into the same folder. SVG output goes
// through python3's XML parser, so a chart that is not well formed fails, while PNG output is
// checked byte by byte. The refusal test needs no demo data for most of its cases and checks at
// the end that no chart was written.
const std::string kSmall = kvtest::dataFile("demo/config_small.dat");

// Takes the list by value, because the program path is put in front of it and the caller's list
// must stay as it was.
kvtest::RunResult kvtool(std::vector<std::string> args) {
  args.insert(args.begin(), KVTOOL_PATH);
  return kvtest::runProgram(args);
}

// Parses the SVG with python3's XML parser and prints "COLOUR POINTS" for every polyline.
kvtest::RunResult polylines(const std::string& svg) {
  // A malformed file makes ET.parse raise and a wrong root or point makes an assert fail; either
  // way python3 ends with a non-zero status and the reason on standard error, which the tests
  // print. A line of 288 points comes out as its stroke colour, a blank and 288.
  const char* script =
      "import sys, xml.etree.ElementTree as ET\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "assert root.tag == '{http://www.w3.org/2000/svg}svg', root.tag\n"
      "for p in root.iter('{http://www.w3.org/2000/svg}polyline'):\n"
      "    pts = p.get('points').split()\n"
      "    assert all(len(xy.split(',')) == 2 for xy in pts)\n"
      "    print(p.get('stroke'), len(pts))\n";
  // After -c, python3 puts the next argument into sys.argv[1], which is where the script looks for
  // the SVG path.
  return kvtest::runProgram({"/usr/bin/python3", "-c", script, svg});
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// googletest builds a new fixture object for each test, so each one gets its own folder and its
// own run of kvtool demo.
class KvtoolPlot : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the first kvtool run, so that day limits and sample times do not depend on the
    // time zone of the machine. The 1 replaces a value that is already there.
    setenv("TZ", "Europe/Berlin", 1);
    // Two June days of demo data: minute files, and a backup with the day, month and year values.
    const auto r = kvtool({"demo", "--config", kSmall, "--from", "14.06.17", "--to", "15.06.17", "--seed", "3",
                           "--minute-dir", dir.path(), "--backup", dir.file("backup_data.dat")});
    // A fatal failure here makes googletest skip the test body, so no test goes on to chart data
    // that was never made.
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Returns the result unchecked, because a period without data is expected to end with status 1.
  // The extra arguments go after the fixed ones.
  kvtest::RunResult plot(const std::string& view, const std::string& date, const std::string& out,
                         std::vector<std::string> extra = {}) {
    // The backup was written into dir.path() next to the minute files, so this one --add-dir
    // reaches the day data and also the day, month and year values.
    std::vector<std::string> args = {"plot",   "--config", kSmall, "--add-dir", dir.path(), "--view", view,
                                     "--date", date,       "--inverter", "0",    "--svg",   out};
    args.insert(args.end(), extra.begin(), extra.end());
    return kvtool(args);
  }
  kvtest::TempDir dir;
};

TEST_F(KvtoolPlot, DayMonthAndYearAreWellFormedSvg) {
  const std::string day = dir.file("day.svg");
  auto r = plot("day", "15.06.17", day);
  ASSERT_EQ(r.status, 0) << r.err;
  auto parsed = polylines(day);
  ASSERT_EQ(parsed.status, 0) << parsed.err;
  // The pac line: one point per 5-minute sample of the day, in one stretch.
  EXPECT_TRUE(contains(parsed.out, kv::kChartPacColour.hex() + " 288\n")) << parsed.out;
  EXPECT_TRUE(contains(parsed.out, kv::kChartEdayColour.hex() + " 288\n")) << parsed.out;
  // The clear-day ceiling, cut off where it rises above the samples' scale.
  EXPECT_TRUE(contains(parsed.out, kv::kChartCeilingColour.hex() + " ")) << parsed.out;
  EXPECT_TRUE(contains(kvtest::readFile(day), "15.06.2017"));

  const std::string month = dir.file("month.svg");
  // The 1st has no data of its own: the date only picks the month. It also shows that a year of
  // four digits is taken as well as one of two.
  r = plot("month", "01.06.2017", month, {"--width", "600", "--height", "300"});
  ASSERT_EQ(r.status, 0) << r.err;
  parsed = polylines(month);
  ASSERT_EQ(parsed.status, 0) << parsed.err;
  EXPECT_TRUE(contains(parsed.out, kv::kChartSumColour.hex() + " 2\n")) << parsed.out;    // two days
  EXPECT_TRUE(contains(parsed.out, kv::kChartTotalColour.hex() + " 2\n")) << parsed.out;  // month value
  const std::string text = kvtest::readFile(month);
  EXPECT_TRUE(contains(text, "width=\"600\" height=\"300\""));
  EXPECT_TRUE(contains(text, "14.06.2017") || contains(text, "6.2017"));

  const std::string year = dir.file("year.svg");
  // Again a day without data, here picking the year 2017, whose values all lie in June.
  r = plot("year", "31.12.17", year);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(polylines(year).status, 0);
  EXPECT_TRUE(contains(kvtest::readFile(year), ">Jun</text>"));

  // A period without data still gives a chart, which says so, and exit status 1 for scripts.
  struct Empty {
    const char* view;
    const char* date;
    const char* text;
  };
  // Each date misses the data at the level of its own view: the day after the last one, another
  // month of the same year, and the year before.
  for (const Empty& e : {Empty{"day", "16.06.17", "Keine Minutenwerte am 16.06.2017"},
                         Empty{"month", "16.08.17", "Keine Tageswerte im 8.2017"},
                         Empty{"year", "16.06.16", "Keine Monatswerte im Jahr 2016"}}) {
    SCOPED_TRACE(e.text);
    const std::string empty = dir.file(std::string("empty_") + e.view + ".svg");
    r = plot(e.view, e.date, empty);
    // EXPECT and not ASSERT, so that one failing view does not keep the others from being tried.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, std::string("warning: ") + e.text)) << r.err;
    EXPECT_EQ(polylines(empty).status, 0);
    // The tags on both sides make the message the whole content of one text element, not a part of
    // a longer label.
    EXPECT_TRUE(contains(kvtest::readFile(empty), std::string(">") + e.text + "</text>"));
  }
}

// Names in configuration files are Windows-1252: the chart shows them, both files are whole.
TEST_F(KvtoolPlot, Windows1252NameGivesWellFormedSvgAndPng) {
  std::string config = kvtest::readFile(kSmall);
  const std::string line = "141;0;119;Dach";
  const size_t at = config.find(line);
  // With npos as its position, the replace below would throw instead of giving a readable failure.
  ASSERT_NE(at, std::string::npos);
  // The byte fc is the u umlaut in Windows-1252, and on its own it is not valid UTF-8. The literal
  // is split because d is a hex digit and would otherwise be read as part of the escape. The & and
  // the angle brackets must be escaped in the SVG.
  config.replace(at, line.size(), "141;0;119;Dach S\xfc" "d & <Ost>");
  const std::string cfg = dir.file("config_1252.dat");
  kvtest::writeFile(cfg, config);
  for (const char* view : {"day", "month"}) {
    SCOPED_TRACE(view);
    const std::string svg = dir.file(std::string(view) + "_1252.svg");
    const std::string png = dir.file(std::string(view) + "_1252.png");
    // Calls kvtool directly because plot() passes kSmall as the configuration.
    const auto r = kvtool({"plot", "--config", cfg, "--add-dir", dir.path(), "--view", view, "--date", "15.06.17",
                           "--inverter", "0", "--svg", svg, "--png", png});
    ASSERT_EQ(r.status, 0) << r.err;
    // The parser turns the XML escapes back into plain characters. The title is written as UTF-8
    // bytes through the buffer, so the locale's encoding has no say, and a missing title raises
    // and gives a non-zero status.
    const auto title = kvtest::runProgram(
        {"/usr/bin/python3", "-c",
         "import sys, xml.etree.ElementTree as ET\n"
         "root = ET.parse(sys.argv[1]).getroot()\n"
         "sys.stdout.buffer.write(root.find('{http://www.w3.org/2000/svg}title').text.encode('utf-8'))\n",
         svg});
    ASSERT_EQ(title.status, 0) << title.err;
    // rfind from position 0 can match only at the start, so this asks for a prefix. The byte fc
    // must have become c3 bc, and e2 80 93 is the dash after the name.
    EXPECT_EQ(title.out.rfind("Dach S\xc3\xbc" "d & <Ost> \xe2\x80\x93 ", 0), 0u) << title.out;
    EXPECT_EQ(kvtest::readFile(png).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  }
}

// --png draws the same chart into an image of the asked size; --svg beside it writes both.
TEST_F(KvtoolPlot, PngIsAnImageOfTheAskedSize) {
  const std::string png = dir.file("month.png");
  const std::string svg = dir.file("month.svg");
  const auto r = kvtool({"plot", "--config", kSmall, "--add-dir", dir.path(), "--view", "month", "--date", "15.06.17",
                         "--inverter", "0", "--png", png, "--svg", svg, "--width", "640", "--height", "320"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(kvtest::fileExists(svg));
  const std::string bytes = kvtest::readFile(png);
  // The 8 signature bytes and the 25 bytes of the IHDR chunk make 33, so the reads up to byte 23
  // below stay inside the string.
  ASSERT_GT(bytes.size(), 33u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // PNG stores numbers with the high byte first: 640 is 00 00 02 80, and 2 << 8 | 128 gives 640.
  // Without the cast to unsigned char, 80 would be negative where char is signed and would set all
  // the upper bits.
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  // After the 8 signature bytes come 4 bytes of chunk length, so the type stands at 12, the width
  // at 16 and the height at 20.
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  EXPECT_EQ(be32(16), 640u);
  EXPECT_EQ(be32(20), 320u);
  // Something was drawn: the image compresses worse than a blank one would.
  EXPECT_GT(bytes.size(), 2000u);
}

TEST_F(KvtoolPlot, BadInputIsRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::string out = dir.file("x.svg");
  // Status 2 goes with arguments that are refused, status 1 with an inverter the installation
  // lacks and a file that cannot be written. The widths and heights 299 and 149 lie one below
  // their limits, while the last case meets both limits and is still refused because of its
  // legend.
  const Case cases[] = {
      {{"plot", "--config", kSmall, "--view", "day", "--date", "15.06.17", "--inverter", "0"}, 2, "--svg or --png is needed"},
      {{"plot", "--config", kSmall, "--view", "week", "--date", "15.06.17", "--inverter", "0", "--svg", out}, 2,
       "--view takes day, month, year or calendar"},
      {{"plot", "--config", kSmall, "--view", "day", "--date", "31.02.17", "--inverter", "0", "--svg", out}, 2,
       "--date must be DD.MM.YY"},
      {{"plot", "--config", kSmall, "--view", "day", "--date", "15.06.17", "--inverter", "x", "--svg", out}, 2,
       "--inverter takes an inverter key"},
      {{"plot", "--config", kSmall, "--view", "day", "--date", "15.06.17", "--inverter", "9", "--svg", out}, 1,
       "the installation has no inverter 9"},
      {{"plot", "--config", kSmall, "--backup", dir.file("b.dat"), "--view", "day", "--date", "15.06.17",
        "--inverter", "0", "--svg", out},
       2, "--backup writes files"},
      {{"plot", "--config", kSmall, "--view", "day", "--date", "15.06.17", "--inverter", "0", "--svg",
        dir.file("missing/x.svg")},
       1, "cannot write"},
      // Below the least size the labels and the legend leave no room for the plot.
      {{"plot", "--config", kSmall, "--view", "day", "--date", "15.06.17", "--inverter", "0", "--svg", out,
        "--width", "299"},
       2, "--width takes 300 to 10000 pixels (a smaller chart cannot be read), not 299"},
      {{"plot", "--config", kSmall, "--view", "day", "--date", "15.06.17", "--inverter", "0", "--svg", out,
        "--height", "149"},
       2, "--height takes 150 to 10000 pixels"},
      // A month's legend of marks wraps into rows on a narrow chart.
      {{"plot", "--config", kSmall, "--add-dir", dir.path(), "--view", "month", "--date", "15.06.17", "--inverter",
        "0", "--svg", out, "--width", "300", "--height", "150"},
       2, "at a width of 300 pixels this chart needs --height"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto r = kvtool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
  // Checked once after the loop, since the cases that name an output share this path apart from
  // the one in a missing folder.
  EXPECT_FALSE(kvtest::fileExists(out));
}

}  // namespace
