// The service tools that read whole files: the FTP log filter and the S0 extension of minute
// files. Whatever the input, the filter ends, and the S0 extension keeps the original content
// (as the ".old" backup when it converts, as the ".err" file when it rejects).
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/formats/file_utilities.h"
#include "fuzz_input_file.h"

namespace {

const std::string& folder() {
  static const std::string made = [] {
    char name[] = "/tmp/kvfuzz-file-utilities-XXXXXX";
    const char* dir = ::mkdtemp(name);
    return dir ? std::string(dir) : std::string();
  }();
  return made;
}

void emptyFolder() {
  DIR* dir = ::opendir(folder().c_str());
  if (!dir) return;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") ::unlink((folder() + "/" + name).c_str());
  }
  ::closedir(dir);
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || folder().empty()) return 0;
  static const bool cleanUp = std::atexit([] {
    emptyFolder();
    ::rmdir(folder().c_str());
  }) == 0;
  (void)cleanUp;
  const int inverterCount = data[0] % 5;
  const std::string original(reinterpret_cast<const char*>(data + 1), size - 1);
  kvfuzz::InputFile file(data + 1, size - 1);
  if (!file.ok()) return 0;

  emptyFolder();
  bool writeFailed = false;
  kv::AnalyzeFTPAuthLog(file.path(), "192.168", folder() + "/log.dat", &writeFailed);
  if (writeFailed) __builtin_trap();  // the folder is ours: the output can always be written

  const std::string path = folder() + "/min170705.js";
  {
    std::ofstream out(path, std::ios::binary);
    out << original;
  }
  switch (kv::ModifyMINJS_AddS0(path, inverterCount)) {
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
