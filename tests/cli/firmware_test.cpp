// kvtool firmware as a program, against kv-logger-sim.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "sim_process.h"
#include "test_support.h"

namespace {

// Runs kvtool firmware against simulated loggers and checks each update from both ends: the state
// lines, closing table and questions kvtool prints, and what the simulator logs about the image it
// received. A test starts the simulator, writes an image, sets the password in the environment and
// then starts kvtool, which inherits that environment, so the password must be set first. A good
// update passes through states 1, 2, 3, 4, 5 and 7; a cancelled one ends in 0, a refused upload in
// 8 and a logger that stays away in 9.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives the digest as lower-case hex, the form in which the simulator's log is searched for it.
std::string md5Of(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), digest, &n, EVP_md5(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < n; ++i) {
    static const char d[] = "0123456789abcdef";
    // High half first, then low half: the byte 0x3f becomes "3f", and a small byte such as 0x05
    // keeps its leading zero.
    hex += d[digest[i] >> 4];
    hex += d[digest[i] & 15];
  }
  return hex;
}

// Sets KV_LOGGER_PASSWORD for the programs started while it lives.
struct Password {
  // A null value removes the variable, which is how a test runs kvtool with no password at all.
  explicit Password(const char* value) {
    if (value) ::setenv("KV_LOGGER_PASSWORD", value, 1);
    else ::unsetenv("KV_LOGGER_PASSWORD");
  }
  // Removes the variable and does not restore an earlier value. When two of these overlap, the
  // variable is gone as soon as the first of them is destroyed.
  ~Password() { ::unsetenv("KV_LOGGER_PASSWORD"); }
};

std::vector<std::string> firmware(const kvtest::SimProcess& sim, std::vector<std::string> extra) {
  // The discovery that names the loggers for the history goes to the simulator only.
  std::vector<std::string> a = {KVTOOL_PATH, "firmware", "--target", "127.0.0.1", "--port", std::to_string(sim.discoveryPort),
                                "--http-port", std::to_string(sim.httpPort), "--timeout", "1500"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// The state numbers printed for `ip`, in order.
std::vector<int> statesOf(const std::string& out, const std::string& ip) {
  std::vector<int> states;
  std::istringstream in(out);
  std::string line;
  const std::string key = " " + ip + ": state ";
  while (std::getline(in, line)) {
    size_t at = line.find(key);
    if (at != std::string::npos) states.push_back(std::atoi(line.c_str() + at + key.size()));
  }
  return states;
}

// The line of the closing table for `ip` (address, before, after, duration, result), or "".
std::string tableRow(const std::string& out, const std::string& ip) {
  size_t table = out.find("\nlogger\tbefore\tafter\tduration\tresult\n");
  if (table == std::string::npos) return {};
  std::istringstream in(out.substr(table + 1));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(ip + "\t", 0) == 0) return line;
  return {};
}

// Builds a header with the version and fills it up to `size` with bytes that depend on their
// position, so a lost or shifted block changes the MD5. The same arguments give the same content.
// A header already longer than `size` is not cut.
std::string image(const std::string& version, size_t size) {
  std::string i = "KVFW " + version + " ";
  while (i.size() < size) i += static_cast<char>(i.size() * 31 % 256);
  return i;
}

TEST(KvtoolFirmware, UpdatesTwoLoggersInParallel) {
  kvtest::SimProcess sim;
  ASSERT_TRUE(sim.start({"--loggers", "2", "--firmware", "old", "--logger", "1:inverters=0", "--logger", "2:inverters=0",
                         "--login", "admin:Geheim-42", "--reboot-seconds", "1"},
                        2))
      << sim.errors();
  kvtest::TempDir dir;
  const std::string path = dir.file("kv-3.9-77.bin"), content = image("3.9-77", 100000);
  kvtest::writeFile(path, content);
  Password password("Geheim-42");
  auto r = kvtest::runProgram(firmware(sim, {"--ip", "127.0.0.2", "--ip", "127.0.0.3", "--file", path, "--yes"}));
  ASSERT_EQ(r.status, 0) << r.out << r.err << sim.errors();
  for (const std::string ip : {"127.0.0.2", "127.0.0.3"}) {
    SCOPED_TRACE(ip);
    EXPECT_EQ(statesOf(r.out, ip), (std::vector<int>{1, 2, 3, 4, 5, 7}));
    std::string row = tableRow(r.out, ip);
    // Version and date are printed together. The simulator changes the version on an update but
    // keeps the date, so 26.06.17 stands on both sides.
    EXPECT_EQ(row.rfind(ip + "\t3.4-58 26.06.17\t3.9-77 26.06.17\t", 0), 0u) << r.out;
    EXPECT_TRUE(contains(row, " s\tfinished")) << r.out;
    EXPECT_TRUE(contains(r.out, ip + ": state 7 FW update finished update took ")) << r.out;
    EXPECT_TRUE(contains(sim.errors(), ip + " firmware received: 100000 bytes, version 3.9-77, md5 " + md5Of(content) +
                                           ", form exact, length matches"))
        << sim.errors();
    EXPECT_TRUE(contains(sim.errors(), ip + " back with firmware 3.9-77"));
  }
  // Both uploads ran before either update finished.
  size_t lastUpload = std::max(r.out.find("127.0.0.2: state 3"), r.out.find("127.0.0.3: state 3"));
  size_t firstFinish = std::min(r.out.find("127.0.0.2: state 7"), r.out.find("127.0.0.3: state 7"));
  // The later of the two state 3 lines must come before the earlier of the two state 7 lines. If a
  // state 3 line is missing, find returns npos, the largest value, and the check fails too.
  EXPECT_LT(lastUpload, firstFinish) << r.out;
  // Each question takes two lines on standard error, so two loggers make four.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << "two questions, each answered by --yes\n" << r.err;
  EXPECT_FALSE(contains(r.out + r.err, "Geheim-42"));
}

// Loggers whose web servers answer off the standard are read, updated and seen back; the form
// names the image by its full path, also when a relative one was given.
TEST(KvtoolFirmware, OffStandardWebServersAndARelativePath) {
  const std::vector<std::string> faults = {"no-reason", "header-no-colon", "length-long", "length-short", "crlf-end"};
  std::vector<std::string> simArgs = {"--loggers", std::to_string(faults.size()), "--firmware", "old",
                                      "--reboot-seconds", "1"};
  for (size_t i = 0; i < faults.size(); ++i) {
    simArgs.push_back("--logger");
    simArgs.push_back(std::to_string(i + 1) + ":inverters=0,fault=" + faults[i]);
  }
  kvtest::SimProcess sim;
  ASSERT_TRUE(sim.start(simArgs, static_cast<int>(faults.size()))) << sim.errors();
  kvtest::TempDir dir;
  const std::string content = image("3.9-78", 4000);
  kvtest::writeFile(dir.file("fw.bin"), content);
  Password password("x");
  std::vector<std::string> args = {"--file", "fw.bin", "--yes"};
  for (size_t i = 0; i < faults.size(); ++i) {
    args.push_back("--ip");
    args.push_back("127.0.0." + std::to_string(i + 2));
  }
  // Running in the temporary folder is what makes the relative name "fw.bin" point to the image.
  auto r = kvtest::runProgram(firmware(sim, args), {}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err << sim.errors();
  for (size_t i = 0; i < faults.size(); ++i) {
    const std::string ip = "127.0.0." + std::to_string(i + 2);
    SCOPED_TRACE(faults[i]);
    // The serial is built by appending one digit: the first logger has 1700001. A tenth fault
    // would no longer fit this pattern.
    EXPECT_TRUE(contains(r.out, ip + ": serial 170000" + std::to_string(i + 1) + ", firmware 3.4-58 26.06.17, 0 inverters"))
        << r.out;
    EXPECT_EQ(statesOf(r.out, ip), (std::vector<int>{1, 2, 3, 4, 5, 7})) << r.out;
    EXPECT_TRUE(contains(sim.errors(), ip + " firmware received: 4000 bytes, version 3.9-78, md5 " + md5Of(content) +
                                           ", form exact, length matches, file " + dir.file("fw.bin") + "\n"))
        << sim.errors();
  }
}

TEST(KvtoolFirmware, FailuresAreReportedAndEndTheRun) {
  kvtest::SimProcess sim;
  ASSERT_TRUE(sim.start({"--loggers", "1", "--firmware", "old", "--login", "admin:Geheim-42"}, 1)) << sim.errors();
  kvtest::TempDir dir;
  const std::string path = dir.file("fw.bin");
  kvtest::writeFile(path, image("3.9-77", 5000));

  {
    // This block ends, and with it the wrong password, before the right one is set below. In the
    // other order its destructor would remove the right one.
    Password password("falsch");
    auto r = kvtest::runProgram(firmware(sim, {"--ip", "127.0.0.2", "--file", path, "--yes"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Retry??: The Firmware update could not be done!")) << r.err;
    EXPECT_EQ(statesOf(r.out, "127.0.0.2"), (std::vector<int>{1, 2, 3, 8})) << "no terminal: the retry is cancelled";
    // The version before the update is known because the details were read first; the version
    // after and the duration stay "-" because no restart took place.
    EXPECT_EQ(tableRow(r.out, "127.0.0.2"),
              "127.0.0.2\t3.4-58 26.06.17\t-\t-\tfailed in state 8, the logger did not accept the upload (status 401: "
              "the login was refused)")
        << r.out;
    EXPECT_TRUE(contains(sim.errors(), "firmware upload refused: wrong login"));
  }
  Password password("Geheim-42");
  {
    // The missing image is noticed in state 2, before the upload state 3, so the logger is not
    // contacted with an image.
    auto r = kvtest::runProgram(firmware(sim, {"--ip", "127.0.0.2", "--file", dir.file("missing.bin"), "--yes"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tableRow(r.out, "127.0.0.2"), "127.0.0.2\t3.4-58 26.06.17\t-\t-\tfailed in state 2, the firmware file could not be read")
        << r.out;
  }
  {
    auto r = kvtest::runProgram(firmware(sim, {"--ip", "127.0.0.2", "--file", path}));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Apply Update?: Are you sure you want to apply the Firmware-Update to the KalmoVik SN: "
                                "1700001 IP: 127.0.0.2"))
        << r.err;
    // State 1 asks the question; with no answer possible the run goes to 0 and no upload starts.
    EXPECT_EQ(statesOf(r.out, "127.0.0.2"), (std::vector<int>{1, 0})) << "without --yes and a terminal: cancelled";
  }
  {
    // No simulated logger has the address 127.0.0.77. The run must still go on to the other
    // logger, which refuses the login because the simulator expects the user admin.
    auto r = kvtest::runProgram(firmware(sim, {"--ip", "127.0.0.2", "--ip", "127.0.0.77", "--file", path, "--yes",
                                               "--user", "installer"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "127.0.0.77: not updated, its details could not be read")) << r.out;
    EXPECT_EQ(tableRow(r.out, "127.0.0.77").rfind("127.0.0.77\t-\t-\t-\tnot updated, its details could not be read", 0), 0u)
        << r.out;
    EXPECT_TRUE(contains(r.out, "(status 401: the login was refused)")) << "another user, refused";
  }
  EXPECT_FALSE(contains(sim.errors(), "firmware received")) << "no image was taken";
}

TEST(KvtoolFirmware, LoggerThatStaysAwayFailsAfterThePollLimit) {
  kvtest::SimProcess sim;
  // The logger stays away for 120 seconds while kvtool is told to poll for 1, so the limit is
  // reached long before the logger could return.
  ASSERT_TRUE(sim.start({"--loggers", "1", "--firmware", "new", "--reboot-seconds", "120"}, 1)) << sim.errors();
  kvtest::TempDir dir;
  const std::string path = dir.file("fw.bin");
  kvtest::writeFile(path, image("4.2.0", 3000));
  Password password("x");
  auto r = kvtest::runProgram(firmware(sim, {"--ip", "127.0.0.2", "--file", path, "--yes", "--poll-limit", "1"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(statesOf(r.out, "127.0.0.2"), (std::vector<int>{1, 2, 3, 4, 5, 9})) << r.out;
  EXPECT_TRUE(contains(r.out, "127.0.0.2: state 9 FW update failed: logger not back after ")) << r.out;
  EXPECT_TRUE(contains(tableRow(r.out, "127.0.0.2"), " s\tfailed in state 9, the logger did not come back after the restart"))
      << r.out;
}

TEST(KvtoolFirmware, UsageAndPassword) {
  kvtest::TempDir dir;
  const std::string path = dir.file("fw.bin");
  kvtest::writeFile(path, "KVFW 1");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each case has one mistake and is otherwise complete enough to reach the message it names.
  // These runs end with status 2 and need no simulator.
  const Case cases[] = {
      {{"--file", path}, "at least one --ip is needed"},
      {{"--ip", "127.0.0.2"}, "--file is needed"},
      {{"--ip", "127.0.0.256", "--file", path}, "--ip needs an IPv4 address"},
      {{"--ip", "127.0.0.2", "--ip", "127.0.0.2", "--file", path}, "given twice"},
      {{"--ip", "127.0.0.2", "--file", path, "--user", "a:b"}, "must not be empty or hold a colon"},
      {{"--ip", "127.0.0.2", "--file", path, "--poll-limit", "0"}, "--poll-limit needs seconds"},
      {{"--ip", "127.0.0.2", "--file"}, "--file needs a value"},
  };
  // With a password present, a missing one cannot be the reason why a usage case fails.
  Password password("x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {KVTOOL_PATH, "firmware"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = kvtest::runProgram(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
  // Removes the variable set above. The command line is correct this time, so the missing password
  // ends the run with status 1 and not with the usage status 2.
  Password none(nullptr);
  auto r = kvtest::runProgram({KVTOOL_PATH, "firmware", "--ip", "127.0.0.2", "--file", path, "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "no password: use --password-file, set KV_LOGGER_PASSWORD or run on a terminal"))
      << r.err;
}

// Every readable region of a process's memory, searched for `needle`.
bool memoryHolds(pid_t pid, const std::string& needle, std::string& where) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) {
    where = "cannot open the memory";
    // Counts as a find, so that the caller's EXPECT_FALSE fails instead of passing without having
    // looked.
    return true;
  }
  std::string line;
  std::string chunk;
  bool found = false;
  while (!found && std::getline(maps, line)) {
    unsigned long from = 0, to = 0;
    char perms[5] = "";
    // A row starts with the address range in hex and the permissions, as in "1000-3000 r--p".
    // Regions without read permission are skipped.
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3 || perms[0] != 'r') continue;
    // The kernel provides these regions itself, and they cannot be read like ordinary memory.
    if (line.find("[vvar]") != std::string::npos || line.find("[vsyscall]") != std::string::npos) continue;
    // The end address lies just past the region: 1000-3000 hex gives 0x2000, or 8192 bytes.
    chunk.resize(to - from);
    // In the mem file the offset is the address in the process. A read may return less than asked
    // for, so the search below covers just the n bytes received.
    ssize_t n = ::pread(mem, chunk.data(), chunk.size(), static_cast<off_t>(from));
    if (n <= 0) continue;
    // A view with an explicit length searches past zero bytes, where a C string would end.
    if (std::string_view(chunk.data(), static_cast<size_t>(n)).find(needle) != std::string_view::npos) {
      found = true;
      where = line;
    }
  }
  ::close(mem);
  return found;
}

// A core taken while the logger restarts holds nothing of the login: not the password, not its
// Base64 form, not the environment variable it came in.
TEST(KvtoolFirmware, NothingOfTheLoginStaysInMemoryDuringTheRestart) {
  // Long and unusual enough that a match in memory would hardly come about by chance.
  const std::string secret = "Geheim-42-und-etwas-mehr";
  kvtest::SimProcess sim;
  ASSERT_TRUE(sim.start({"--loggers", "1", "--firmware", "old", "--logger", "1:inverters=0", "--login",
                         "admin:" + secret, "--reboot-seconds", "1"},
                        1))
      << sim.errors();
  kvtest::TempDir dir;
  const std::string path = dir.file("fw.bin");
  kvtest::writeFile(path, image("3.9-78", 200000));
  Password password(secret.c_str());
  // Program leaves kvtool running in the background, so its memory can be examined in the middle
  // of the update; runProgram returns when it is over.
  kvtest::Program kvtool(firmware(sim, {"--ip", "127.0.0.2", "--file", path, "--yes"}));
  // State 4: the upload was accepted; the worker now waits 5 s before it polls.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Looks every 20 ms for at most 30 seconds. The check after the loop tells a timeout from
  // success.
  while (!contains(kvtool.out(), "127.0.0.2: state 4") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(contains(kvtool.out(), "127.0.0.2: state 4")) << kvtool.out() << kvtool.err();
  std::string where;
  const std::string needles[] = {secret, kv::base64Encode("admin:" + secret)};
  for (const auto& needle : needles) {
    SCOPED_TRACE(needle);
    EXPECT_FALSE(memoryHolds(kvtool.pid(), needle, where)) << where;
  }
  // This file shows the memory where the environment was placed at program start. Unsetting the
  // variable alone would leave the text there; the bytes themselves must be gone.
  EXPECT_FALSE(contains(kvtest::readFile("/proc/" + std::to_string(kvtool.pid()) + "/environ"), secret));
  // The update must still run to its end after the login has been wiped.
  auto r = kvtool.wait();
  EXPECT_EQ(r.status, 0) << r.out << r.err << sim.errors();
  EXPECT_TRUE(contains(sim.errors(), "firmware received")) << sim.errors();
}

// --password-file: the first line of a file only its owner may read; a file open to others is
// refused before anything is sent.
TEST(KvtoolFirmware, PasswordFromAPrivateFile) {
  kvtest::SimProcess sim;
  ASSERT_TRUE(sim.start({"--loggers", "1", "--firmware", "new", "--logger", "1:inverters=0", "--login",
                         "admin:aus-der-Datei", "--reboot-seconds", "1"},
                        1))
      << sim.errors();
  kvtest::TempDir dir;
  const std::string path = dir.file("fw.bin"), secretFile = dir.file("password");
  kvtest::writeFile(path, image("4.2.1", 5000));
  // The login succeeds with the first line alone, so both the CR and the LF must be cut from the
  // password.
  kvtest::writeFile(secretFile, "aus-der-Datei\r\nsecond line is not read\n");
  Password wrong("not-this-one");  // the file wins over the environment
  // Access for group and others, for the group alone and for others alone must each be refused.
  // The accepted mode comes last, so the refused runs meet a logger that has not been updated yet.
  const struct {
    mode_t mode;
    bool accepted;
  } modes[] = {{0644, false}, {0640, false}, {0604, false}, {0600, true}};
  for (const auto& m : modes) {
    // The trace prints the mode in decimal: 0644 appears as 420 and 0600 as 384.
    SCOPED_TRACE(m.mode);
    ASSERT_EQ(::chmod(secretFile.c_str(), m.mode), 0);
    auto r = kvtest::runProgram(firmware(sim, {"--ip", "127.0.0.2", "--file", path, "--yes", "--password-file", secretFile}));
    if (!m.accepted) {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(contains(r.err, "is open to other users")) << r.err;
      EXPECT_FALSE(contains(r.out, "state 3")) << "nothing sent";
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err << sim.errors();
    EXPECT_EQ(statesOf(r.out, "127.0.0.2"), (std::vector<int>{1, 2, 3, 4, 5, 7}));
  }
  // KV_LOGGER_PASSWORD is still set here, yet kvtool must report the unreadable file and not fall
  // back to the environment.
  auto missing = kvtest::runProgram(
      firmware(sim, {"--ip", "127.0.0.2", "--file", path, "--yes", "--password-file", dir.file("none")}));
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(contains(missing.err, "cannot open")) << missing.err;
}

}  // namespace
