// The configuration-file signature: the check of signed, changed and unsigned files, and the
// collection of files below a directory.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <cctype>
#include <sys/stat.h>
#include <unistd.h>

#include "core/formats/cfg_auth.h"
#include "core/base/log.h"
#include "test_support.h"

using namespace kv;

namespace {

// Signs content lines as a signer of configuration files does: MD5 over the frame prefix, the
// lines without their ends and the frame suffix, as upper-case hex.
std::string signatureOf(const std::vector<std::string>& lines) {
  // Only the text of the lines enters the digest, so the same content with LF or CR LF ends gets
  // the same signature. The signature line itself must not be among the lines passed in.
  std::string input(kCfgAuthPrefix);
  for (const auto& l : lines) input += l;
  input += kCfgAuthSuffix;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr), 1);
  // Upper case matters, since checkCfgAuth compares the digits exactly and takes lower-case ones
  // for a changed file.
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // The high half of each byte comes first, so 0xDB gives "DB" and the 16 bytes of an MD5 give
    // 32 characters.
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

std::string lowerCase(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The empty last entry stands for a blank line. It adds nothing to the digest, but the reader has
// to get past it without ending early.
const std::vector<std::string> kContent = {"141;0;100;WR_SMA", "141;0;101;2100123456", "152;1;2;3;4", ""};

// Puts the end after every line, the last one included, so {"a", ""} with LF becomes "a", LF, LF.
std::string join(const std::vector<std::string>& lines, const char* end) {
  std::string s;
  for (const auto& l : lines) s += l + end;
  return s;
}

}  // namespace

// The other tests sign with the same frame constants that the check uses, so a changed constant
// would go unnoticed there. The fixed digest here catches it. The signature stands between the two
// lines to show that it is left out of the digest wherever it is.
TEST(CfgAuth, FrameIsFixed) {
  // A golden value: MD5 of the frame around two lines, computed outside the toolkit.
  EXPECT_EQ(signatureOf({"P1=5", "P2=abc"}), "DB6F75C083FDBD5165107425B9050078");
  kvtest::TempDir dir;
  kvtest::writeFile(dir.file("config.dat"), "P1=5\nAUTH DB6F75C083FDBD5165107425B9050078\nP2=abc\n");
  EXPECT_EQ(checkCfgAuth(dir.file("config.dat")).result, CfgAuthOk);
}

// A line counts as the signature when its first four characters are the keyword in either case.
// That alone separates changed from unsigned: a bare keyword gives CfgAuthChanged, while a keyword
// after a space is ordinary content and leaves the file unsigned.
TEST(CfgAuth, Files) {
  const std::string sig = signatureOf(kContent);
  const std::string body = join(kContent, "\n");
  struct Case {
    const char* what;
    std::string content;
    int result;
  } cases[] = {
      {"signature at the end", body + "AUTH " + sig + "\n", CfgAuthOk},
      {"signature first", "AUTH " + sig + "\n" + body, CfgAuthOk},
      {"signature in the middle", "141;0;100;WR_SMA\nAUTH " + sig + "\n141;0;101;2100123456\n152;1;2;3;4\n\n",
       CfgAuthOk},
      {"CR LF line ends", join(kContent, "\r\n") + "AUTH " + sig + "\r\n", CfgAuthOk},
      {"last line without line end", body + "AUTH " + sig, CfgAuthOk},
      {"lower-case keyword", body + "auth " + sig + "\n", CfgAuthOk},
      {"fifth character not examined", body + "AUTH:" + sig + "\n", CfgAuthOk},
      {"a later signature line replaces an earlier one", "AUTH 0123\n" + body + "AUTH " + sig + "\n", CfgAuthOk},
      {"text after the digits is ignored", body + "AUTH " + sig + " trailing\n", CfgAuthOk},
      {"lower-case digits", body + "AUTH " + lowerCase(sig) + "\n", CfgAuthChanged},
      {"one character changed", "141;0;100;WR_SMB\n141;0;101;2100123456\n152;1;2;3;4\n\nAUTH " + sig + "\n",
       CfgAuthChanged},
      {"a line added", body + "extra\nAUTH " + sig + "\n", CfgAuthChanged},
      {"signature cut short", body + "AUTH " + sig.substr(0, 31) + "\n", CfgAuthChanged},
      {"keyword alone", body + "AUTH\n", CfgAuthChanged},
      {"no signature line", body, CfgAuthUnsigned},
      {"empty file", "", CfgAuthUnsigned},
      {"keyword not at the start", body + " AUTH " + sig + "\n", CfgAuthUnsigned},
  };
  kvtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case overwrites the same file, so the result depends on the content alone.
    kvtest::writeFile(dir.file("config.dat"), c.content);
    EXPECT_EQ(checkCfgAuth(dir.file("config.dat")).result, c.result);
  }
}

TEST(CfgAuth, LogAndErrors) {
  kvtest::TempDir dir;
  const std::string sig = signatureOf(kContent);
  kvtest::writeFile(dir.file("config.dat"), join(kContent, "\n") + "AUTH " + sig + "\n");
  {
    // This capture ends with the block, so the checks further down cannot be met by lines logged
    // here.
    ScopedLogCapture log;
    EXPECT_EQ(checkCfgAuth(dir.file("config.dat")).result, CfgAuthOk);
    // The log shows the path from its last slash on, not the temporary folder.
    EXPECT_TRUE(log.contains("checkCfgAuth: Checking </config.dat>")) << log.sink().joinedTexts();
    // Both digests are logged, the computed one and the one from the file. They are equal here
    // because the file is unchanged.
    EXPECT_TRUE(log.contains("Myauth is <" + sig + ">"));
    EXPECT_TRUE(log.contains(" fauth is <" + sig + ">"));
  }
  ScopedLogCapture log;
  const CfgAuthCheck missing = checkCfgAuth(dir.file("missing.dat"));
  EXPECT_EQ(missing.result, CfgAuthError);
  // The failure text carries the system's reason, while the log line only names the path.
  EXPECT_EQ(missing.failure, dir.file("missing.dat") + ": No such file or directory");
  EXPECT_TRUE(log.contains("checkCfgAuth: Error opening " + dir.file("missing.dat")));

  // Content behind an over-long line would not be covered: the file cannot be checked.
  kvtest::writeFile(dir.file("long.dat"),
                    join(kContent, "\n") + "AUTH " + sig + "\n" + std::string(70000, 'x') + "\nP9=1\n");
  // The signature before the long line matches the content up to there, so stopping at that line
  // without an error would wrongly give CfgAuthOk.
  const CfgAuthCheck longLine = checkCfgAuth(dir.file("long.dat"));
  EXPECT_EQ(longLine.result, CfgAuthError);
  EXPECT_EQ(longLine.failure, "");  // it could be read: the log says why it was not checked

  EXPECT_STREQ(cfgAuthStatusText(CfgAuthOk), "OK");
  EXPECT_STREQ(cfgAuthStatusText(CfgAuthChanged), "NOK");
  EXPECT_STREQ(cfgAuthStatusText(CfgAuthUnsigned), "NOAUTH");
  EXPECT_STREQ(cfgAuthStatusText(CfgAuthError), "ERROR");
  // A number that is no known result also reads as an error, never as OK.
  EXPECT_STREQ(cfgAuthStatusText(12345), "ERROR");
}

// Names ending in .dat or .dat.save count in any letter case. Hidden files, hidden directories and
// linked directories are passed over. Within a directory the subdirectories come before its own
// files, both sorted by name, so sub/deeper/e.dat precedes sub/d.DAT and a.dat comes after
// zz/g.dat.
TEST(CfgAuth, CollectsConfigurationFilesBelowADirectory) {
  kvtest::TempDir dir;
  const std::string root = dir.path();
  // "sub" must stand before "sub/deeper", because mkdir creates one level only.
  for (const char* sub : {"sub", "sub/deeper", ".hidden", "zz"}) ::mkdir((root + "/" + sub).c_str(), 0755);
  for (const char* f : {"a.dat", "b.dat.save", "c.txt", ".h.dat", "x.DAT.Save", "y.datx", "sub/d.DAT",
                        "sub/deeper/e.dat", ".hidden/f.dat", "zz/g.dat"})
    kvtest::writeFile(root + "/" + f, "x");
  ASSERT_EQ(::symlink((root + "/sub").c_str(), (root + "/link").c_str()), 0);  // not entered twice

  // The entry already in the list shows that found paths are appended and nothing is cleared.
  std::vector<std::string> paths = {"kept"};
  ASSERT_TRUE(collectCfgAuthFiles(root, paths));
  EXPECT_EQ(paths, (std::vector<std::string>{"kept", root + "/sub/deeper/e.dat", root + "/sub/d.DAT",
                                             root + "/zz/g.dat", root + "/a.dat", root + "/b.dat.save",
                                             root + "/x.DAT.Save"}));

  std::vector<std::string> none;
  // A root that cannot be opened gives false and adds no path, unlike a directory that merely
  // holds no matching file.
  EXPECT_FALSE(collectCfgAuthFiles(root + "/missing", none));
  EXPECT_TRUE(none.empty());
}
