// kvtool auth-check: one status line per file, directories collected, exit status.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "core/formats/cfg_auth.h"
#include "test_support.h"

namespace {

// The program path goes in front, so tests pass only the arguments a user would type.
kvtest::RunResult kvtool(std::vector<std::string> args) {
  args.insert(args.begin(), KVTOOL_PATH);
  return kvtest::runProgram(args);
}

const std::string kAuthDir = kvtest::dataFile("daymin/auth");

// Signs lines with the frame texts of the toolkit.
std::string signedFile(const std::vector<std::string>& lines) {
  // The digest covers prefix, lines and suffix without line ends, while the file gets CR LF after
  // each line: for "A" and "B" the hashed middle is "AB" and the content "A\r\nB\r\n".
  std::string input(kv::kCfgAuthPrefix), content;
  for (const auto& l : lines) {
    input += l;
    content += l + "\r\n";
  }
  input += kv::kCfgAuthSuffix;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr);
  static const char hex[] = "0123456789ABCDEF";
  std::string sig;
  // High half first: the byte 0x3F becomes "3F", so MD5's 16 bytes give 32 upper-case digits.
  for (unsigned int i = 0; i < length; ++i) {
    sig += hex[digest[i] >> 4];
    sig += hex[digest[i] & 15];
  }
  return "AUTH " + sig + "\r\n" + content;
}

}  // namespace

// Results must follow the argument order, and the missing file must not keep the others from being
// reported.
TEST(KvtoolAuthCheck, TellsTheFourStatesApart) {
  auto r = kvtool({"auth-check", kAuthDir + "/config_signed.dat", kAuthDir + "/config_changed.dat",
                   kAuthDir + "/config_unsigned.dat", kAuthDir + "/missing.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "OK\t" + kAuthDir + "/config_signed.dat\n" + "NOK\t" + kAuthDir + "/config_changed.dat\n" +
                       "NOAUTH\t" + kAuthDir + "/config_unsigned.dat\n" + "ERROR\t" + kAuthDir + "/missing.dat\n");
}

TEST(KvtoolAuthCheck, DirectoriesAndExitStatus) {
  // A subdirectory's files first; notes.txt is no configuration file.
  auto r = kvtool({"auth-check", kAuthDir});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "OK\t" + kAuthDir + "/sub/config_copy.DAT.save\n" + "NOK\t" + kAuthDir + "/config_changed.dat\n" +
                       "OK\t" + kAuthDir + "/config_signed.dat\n" + "NOAUTH\t" + kAuthDir + "/config_unsigned.dat\n");

  // Status 0 needs every file to be OK, so this call leaves out the changed and unsigned ones.
  auto ok = kvtool({"auth-check", kAuthDir + "/sub", kAuthDir + "/config_signed.dat"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "OK\t" + kAuthDir + "/sub/config_copy.DAT.save\n" + "OK\t" + kAuthDir + "/config_signed.dat\n");

  // Files signed here with the toolkit's frame texts pass; the same file changed does not.
  kvtest::TempDir dir;
  kvtest::writeFile(dir.file("config.dat"), signedFile({"141;0;100;X", "141;0;118;7000"}));
  // The third line is appended after signing, so the digest does not cover it and NOK is expected.
  kvtest::writeFile(dir.file("config_1.dat.save"), signedFile({"141;0;100;X", "141;0;118;7001"}) + "141;0;119;added\r\n");
  auto mixed = kvtool({"auth-check", dir.path()});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(mixed.out, "OK\t" + dir.file("config.dat") + "\n" + "NOK\t" + dir.file("config_1.dat.save") + "\n");

  // Status 2 keeps a wrong call apart from status 1, which the calls above return when a file
  // fails.
  auto usage = kvtool({"auth-check"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("no file or directory given"), std::string::npos);
}
