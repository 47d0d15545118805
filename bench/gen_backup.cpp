// Writes a benchmark pair into a folder: config.dat with 10 inverters and
// kalmovik_backup_bench.dat, a V2 backup of 3 years of 5-minute samples (about 315,000 minute
// lines) with position list, day, month and year sections.
//   kv_gen_backup DIR [YEARS]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/model/calendar.h"
#include "core/base/text.h"

namespace {

// Generates an artificial plant as two files that must agree: the serial numbers, channel numbers
// and pdcOf values in writeConfig are used again by writeBackup. The backup is made in one walk
// through the years. Minute lines go to the file at once, while day, month and year lines gather
// in strings, because their sections come after all the minutes. The noise starts from a fixed
// seed, so a repeated run with the same arguments gives the same data.
constexpr int kInverters = 10;

int pdcOf(int i) { return 5000 + 1000 * i; }

bool writeConfig(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "999;bench configuration\n");
  for (int i = 0; i < kInverters; ++i) {
    std::fprintf(f, "141;%d;100;SMA SB %d\n141;%d;101;21000000%02d\n141;%d;103;7\n", i, pdcOf(i), i, i, i);
    // The same channel numbers, in the same order, stand before the values in the minute lines of
    // writeBackup; change both together.
    const int channels[] = {0, 1, 2, 4, 12, 13, 11};
    for (int k = 0; k < 7; ++k) std::fprintf(f, "141;%d;104;%d;%d\n", i, k, channels[k]);
    std::fprintf(f, "141;%d;118;%d\n141;%d;119;Feld %d\n", i, pdcOf(i), i, i);
    // The second share is the remainder, so the two add up to pdcOf(i) even if that were odd.
    std::fprintf(f, "141;%d;121;0;10\n141;%d;122;0;%d\n141;%d;121;1;10\n141;%d;122;1;%d\n", i, i, pdcOf(i) / 2, i, i,
                 pdcOf(i) - pdcOf(i) / 2);
    std::fprintf(f, "141;%d;139;2\n141;%d;144;1\n141;%d;145;0\n141;%d;146;1\n", i, i, i, i);
  }
  std::fprintf(f, "258;1;1\n200;end\n");
  // Closing writes out what is still buffered, so a failure at that point also makes the result
  // false.
  return std::fclose(f) == 0;
}

bool writeBackup(const std::string& path, int years) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "# KalmoVik backup for benchmarks\nlogger;bench\n#Pos-List\n");
  // The serial numbers run backwards here: entry 0 carries 2100000009, while writeConfig gives
  // that number to inverter 9. The order of the backup thus differs from that of the
  // configuration.
  for (int i = 0; i < kInverters; ++i) std::fprintf(f, "7;%d;1;21000000%02d\n", i, kInverters - 1 - i);
  std::fprintf(f, "#MIN\n");
  const int firstYear = 2015;
  std::string line;
  line.reserve(1024);
  unsigned seed = 12345;
  // A linear congruential generator: the unsigned product wraps by definition, and 15 of the upper
  // bits give a value from 0 to just below 1.
  auto noise = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 16) & 0x7fff) / 32768.0;
  };
  // Day, month and year yields, for the later sections.
  std::string days, months, yearsText;
  for (int y = firstYear; y < firstYear + years; ++y) {
    double yearE[kInverters] = {};
    for (int m = 1; m <= 12; ++m) {
      double monthE[kInverters] = {};
      // daysInMonth counts months from 0 and years from 1900: February 2016 is (1, 116).
      for (int d = 1; d <= kv::daysInMonth(m - 1, y - 1900); ++d) {
        // Runs from about 0.115 in December and January to about 0.985 in June and July.
        const double season = 0.55 + 0.45 * std::sin((m - 3.5) / 12.0 * 2 * M_PI);
        // Drawn once a day and shared by all inverters, between 0.4 and 1.
        const double weather = 0.4 + 0.6 * noise();
        double eday[kInverters] = {};
        int pmax[kInverters] = {};
        const std::string date = kv::zeroPadded(d, 2) + "." + kv::zeroPadded(m, 2) + "." + kv::zeroPadded(y - 2000, 2);
        for (int slot = 0; slot < 288; ++slot) {
          // Slot 150 is 12:30.
          const int h = slot / 12, mi = (slot % 12) * 5;
          const double dayTime = (h + mi / 60.0 - 6.0) / 14.0;  // 06:00 to 20:00
          // Peaks at 1 at 13:00; outside the day the sine would turn negative, so it is set to 0.
          const double sun = dayTime > 0 && dayTime < 1 ? std::sin(dayTime * M_PI) : 0.0;
          line = "2;0;" + date + " " + kv::zeroPadded(h, 2) + ":" + kv::zeroPadded(mi, 2) + ":00;" +
                 kv::intToText(kInverters);
          for (int i = 0; i < kInverters; ++i) {
            const int pdc = pdcOf(i);
            const int pac = static_cast<int>(pdc * 0.9 * sun * season * weather);
            // The halves get 40 each on top, so their sum is pac + 80: 3001 gives 1540 and 1541.
            const int p1 = sun > 0 ? pac / 2 + 40 : 0, p2 = sun > 0 ? pac - pac / 2 + 40 : 0;
            // Five minutes at 3600 add 300. The sum stays a double and is cut to an integer only
            // when printed.
            eday[i] += pac * 300.0 / 3600.0;
            if (pac > pmax[i]) pmax[i] = pac;
            const int u1 = sun > 0 ? 520 + static_cast<int>(60 * sun) : 0, u2 = sun > 0 ? u1 - 7 : 0;
            const int temp = 15 + static_cast<int>(25 * sun);
            line += ";7;0;" + kv::intToText(pac) + ";1;" + kv::intToText(p1) + ";2;" + kv::intToText(p2) + ";4;" +
                    kv::intToText(static_cast<int64_t>(eday[i])) + ";12;" + kv::intToText(u1) + ";13;" +
                    kv::intToText(u2) + ";11;" + kv::intToText(temp);
          }
          line += '\n';
          std::fwrite(line.data(), 1, line.size(), f);
        }
        days += "2;1;" + date + ";" + kv::intToText(kInverters);
        for (int i = 0; i < kInverters; ++i) {
          days += ";" + kv::intToText(static_cast<int64_t>(eday[i])) + ";" + kv::intToText(pmax[i]);
          // Adds the uncut value, so a month can be slightly more than the sum of its printed
          // days.
          monthE[i] += eday[i];
        }
        days += '\n';
      }
      months += "2;2;01." + kv::zeroPadded(m, 2) + "." + kv::zeroPadded(y - 2000, 2) + ";" + kv::intToText(kInverters);
      for (int i = 0; i < kInverters; ++i) {
        months += ";" + kv::intToText(static_cast<int64_t>(monthE[i]));
        yearE[i] += monthE[i];
      }
      months += '\n';
    }
    yearsText += "2;3;01.01." + kv::zeroPadded(y - 2000, 2) + ";" + kv::intToText(kInverters);
    for (int i = 0; i < kInverters; ++i) yearsText += ";" + kv::intToText(static_cast<int64_t>(yearE[i]));
    yearsText += '\n';
  }
  std::fprintf(f, "#\n%s#\n%s#\n%s#Event\n9;1;bench\n", days.c_str(), months.c_str(), yearsText.c_str());
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  kv::pinLocalTimeZone();
  if (argc < 2) {
    std::fprintf(stderr, "usage: kv_gen_backup DIR [YEARS]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int years = argc > 2 ? std::atoi(argv[2]) : 3;
  // atoi returns 0 for text that is no number, which this refuses too. With 50 years the last is
  // 2064, so the two-digit years stay unambiguous.
  if (years < 1 || years > 50) {
    std::fprintf(stderr, "kv_gen_backup: YEARS must be 1 to 50\n");
    return 2;
  }
  if (!writeConfig(dir + "/config.dat") || !writeBackup(dir + "/kalmovik_backup_bench.dat", years)) {
    std::perror("kv_gen_backup");
    return 1;
  }
  return 0;
}
