// The service tools that read whole files: the FTP log filter and the S0 extension of minute
// files. Whatever the input, the filter ends, and the S0 extension keeps the original content
// (as the ".old" backup when it converts, as the ".err" file when it rejects).
#include <fstream>
#include <iterator>
#include <string>

#include "core/formats/file_utilities.h"
#include "fuzz_input_file.h"

namespace {

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = kvfuzz::scratchFolder();
  if (size < 1 || folder.empty()) return 0;
  const int inverterCount = data[0] % 5;
  const std::string original(reinterpret_cast<const char*>(data + 1), size - 1);
  kvfuzz::InputFile file(data + 1, size - 1);
  if (!file.ok()) return 0;

  kvfuzz::emptyScratchFolder();
  bool writeFailed = false;
  kvfuzz::readsWithoutReason(kv::AnalyzeFTPAuthLog(file.path(), "192.168", folder + "/log.dat", &writeFailed));
  if (writeFailed) __builtin_trap();  // the folder is ours: the output can always be written

  const std::string path = folder + "/min170705.js";
  {
    std::ofstream out(path, std::ios::binary);
    out << original;
  }
  const kv::AddS0Outcome s0 = kv::ModifyMINJS_AddS0(path, inverterCount);
  if (!s0.failure.empty()) __builtin_trap();  // a file of ours in a folder of ours: readable and writable
  switch (s0.result) {
    case kv::AddS0Result::Converted:
      if (contentOf(path + ".old") != original) __builtin_trap();
      break;
    case kv::AddS0Result::Rejected:
      if (contentOf(path + ".err") != original) __builtin_trap();
      break;
    case kv::AddS0Result::AlreadyDone:
      if (contentOf(path) != original) __builtin_trap();
      break;
    default:
      break;
  }
  return 0;
}
