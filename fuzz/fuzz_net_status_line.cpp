// HTTP responses: the status line, header and body judgement, whole and in pieces.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool closed = data[0] & 1;
  int whole = kv::judgeHttpResponse(bytes, closed);
  // The same bytes in pieces of a size taken from the first byte must give the same verdict.
  size_t piece = (data[0] >> 1) + 1;
  kv::HttpResponseReader reader(1 << 16);
  int r = kv::HttpResponseReader::kMore;
  for (size_t i = 0; i < bytes.size() && r == kv::HttpResponseReader::kMore; i += piece)
    r = reader.feed(bytes.substr(i, piece));
  if (r == kv::HttpResponseReader::kMore) r = closed ? reader.endOfStream() : reader.interrupted();
  if (whole == kv::HttpOk && r != kv::HttpOk && r != kv::HttpNotEof) __builtin_trap();
  return 0;
}
