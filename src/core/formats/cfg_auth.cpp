/*
 * Verifies the signature line of configuration files and gathers the files to verify. checkCfgAuth
 * opens the reader and hands it to signatureResult, which feeds an MD5 context line by line and
 * compares the digest with the stored one; cfgAuthStatusText turns the resulting number into a
 * word. Collecting is independent of that: a recursive walk appends paths to the caller's list,
 * and its public wrapper turns exceptions into false.
 */
#include "core/formats/cfg_auth.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/formats/file_utilities.h"
#include "core/base/line_reader.h"
#include "core/base/log.h"
#include "core/base/text.h"

namespace kv {

namespace {

// An error code of the hashing library that cannot be mistaken for a result.
int hashErrorCode() {
  unsigned long err = ERR_get_error();
  int code = static_cast<int>(err & 0x7fffffffUL);
  // With an empty error queue ERR_get_error gives 0, which equals CfgAuthOk; passed on as it is, a
  // failed digest would read as a match. So 0, 1 and 2 become CfgAuthError.
  return (code >= CfgAuthError && code <= CfgAuthUnsigned) ? CfgAuthError : code;
}

struct DigestContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

bool isAuthLine(std::string_view line) {
  return line.size() >= 4 && toLowerAscii(line.substr(0, 4)) == "auth";
}

// The result for the file `reader` was opened on.
int signatureResult(LineReader& reader, const std::string& path) {
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> ctx(EVP_MD_CTX_new());
  if (!ctx) {
    KV_LOG_MSG("CryptAcquireContext failed: %d\n", hashErrorCode());
    return CfgAuthError;
  }
  if (EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
    int code = hashErrorCode();
    KV_LOG_MSG("CryptAcquireContext failed: %d\n", code);
    return code;
  }
  if (!reader.isOpen()) {
    KV_LOG_MSG("checkCfgAuth: Error opening %s", path.c_str());
    return CfgAuthError;
  }
  KV_LOG_MSG("checkCfgAuth: Checking <%s>", std::string(pathTail(path)).c_str());

  bool hashed = EVP_DigestUpdate(ctx.get(), kCfgAuthPrefix.data(), kCfgAuthPrefix.size()) == 1;
  bool signed_ = false;
  std::string stored;
  std::string_view line;
  while (reader.next(line)) {
    if (isAuthLine(line)) {
      signed_ = true;
      // Skips the four letters and one separator, then keeps at most 32 characters. The length
      // test is needed because substr throws when its start lies past the end, as for a bare
      // "AUTH". A later auth line replaces an earlier one.
      stored.assign(line.size() > 5 ? line.substr(5, 32) : std::string_view());
    } else if (!line.empty()) {
      hashed = hashed && EVP_DigestUpdate(ctx.get(), line.data(), line.size()) == 1;
    }
  }
  if (reader.skippedLongLines() > 0 || reader.readError()) {
    // The rest of the file would not be covered by the check.
    KV_LOG_MSG("checkCfgAuth: %s could not be read completely, signature not checked", path.c_str());
    return CfgAuthError;
  }
  hashed = hashed && EVP_DigestUpdate(ctx.get(), kCfgAuthSuffix.data(), kCfgAuthSuffix.size()) == 1;

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  std::string computed;
  if (hashed && EVP_DigestFinal_ex(ctx.get(), digest, &length) == 1) {
    KV_LOG_MSG("MD5 hash of file %s is: ", path.c_str());
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned int i = 0; i < length; ++i) {
      // High half first: byte 0xA7 becomes "A7", so the 16 bytes of MD5 give 32 digits. Upper case
      // matters, as the comparison below is exact.
      computed += kHex[digest[i] >> 4];
      computed += kHex[digest[i] & 0x0f];
    }
  } else {
    int code = hashErrorCode();
    KV_LOG_MSG("CryptGetHashParam failed: %d\n", code);
    return code;
  }
  KV_LOG_MSG("Myauth is <%s>", computed.c_str());
  KV_LOG_MSG(" fauth is <%s>", stored.c_str());

  if (!signed_) return CfgAuthUnsigned;
  // A stored text shorter than 32 characters counts as changed, not as unsigned.
  return (stored.size() >= 32 && stored.compare(0, 32, computed, 0, 32) == 0) ? CfgAuthOk : CfgAuthChanged;
}

}  // namespace

CfgAuthCheck checkCfgAuth(const std::string& path) {
  LineReader reader;
  reader.open(path);
  // A failed open needs no test before this call, since signatureResult asks the reader itself.
  // Error codes of the hashing library leave the failure text empty.
  const int result = signatureResult(reader, path);
  return {result, result == CfgAuthError ? reader.outcome().failure() : std::string()};
}

const char* cfgAuthStatusText(int result) {
  switch (result) {
    case CfgAuthOk:
      return "OK";
    case CfgAuthChanged:
      return "NOK";
    case CfgAuthUnsigned:
      return "NOAUTH";
    default:
      return "ERROR";
  }
}

namespace {

namespace fs = std::filesystem;

bool isCfgFileName(const std::string& name) {
  std::string lower = toLowerAscii(name);
  return endsWith(lower, ".dat") || endsWith(lower, ".dat.save");
}

bool collectInto(const fs::path& directory, std::vector<std::string>& paths, int depth) {
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return false;
  std::vector<std::string> subdirectories;
  std::vector<std::string> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code typeError;
    if (entry.is_symlink(typeError)) {
      // A linked file counts, a linked directory is not entered (no loops).
      if (entry.is_regular_file(typeError) && isCfgFileName(name)) files.push_back(name);
      continue;
    }
    if (entry.is_directory(typeError)) subdirectories.push_back(name);
    else if (entry.is_regular_file(typeError) && isCfgFileName(name)) files.push_back(name);
  }
  std::sort(subdirectories.begin(), subdirectories.end());
  std::sort(files.begin(), files.end());
  // Bounds the recursion: the start directory has depth 0, and directories at depth 256 still give
  // their own files but are not descended from.
  if (depth < 256) {
    // The result is dropped on purpose of the walk going on: a subdirectory that cannot be opened
    // adds no paths and does not fail the collection.
    for (const auto& sub : subdirectories) collectInto(directory / sub, paths, depth + 1);
  }
  for (const auto& file : files) paths.push_back((directory / file).string());
  return true;
}

}  // namespace

bool collectCfgAuthFiles(const std::string& directory, std::vector<std::string>& paths) {
  // Error codes cover opening and stepping through a directory, but path conversion and allocation
  // can still throw. Paths appended before that stay in the list.
  try {
    return collectInto(fs::path(directory), paths, 0);
  } catch (const std::exception& e) {
    KV_LOG_MSG("Reading directory %s failed: %s", directory.c_str(), e.what());
    return false;
  }
}

}  // namespace kv
