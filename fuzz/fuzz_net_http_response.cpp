// The response reader of the loggers' HTTP client: whatever arrives, and however it is cut into
// pieces, the verdict, the status and the body are the same, and a body is the end of the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool closed = data[0] & 1;
  const size_t limit = (data[0] & 2) ? 64 : kv::kHttpBodyLimit;
  const size_t piece = data[1] + 1u;
  std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  auto finish = [&](kv::HttpResponseReader& r, int verdict) {
    if (verdict == kv::HttpResponseReader::kMore) verdict = closed ? r.endOfStream() : r.interrupted();
    return verdict;
  };
  kv::HttpResponseReader whole(limit);
  int a = finish(whole, whole.feed(bytes));
  kv::HttpResponseReader pieces(limit);
  int b = kv::HttpResponseReader::kMore;
  for (size_t i = 0; i < bytes.size() && b == kv::HttpResponseReader::kMore; i += piece)
    b = pieces.feed(bytes.substr(i, piece));
  b = finish(pieces, b);

  if (a != b || whole.status() != pieces.status()) __builtin_trap();
  if (a == kv::HttpResponseReader::kMore) __builtin_trap();  // always decided at the end
  if (a == kv::HttpOk) {
    if (!closed || whole.status() != 200) __builtin_trap();  // only a closed stream ends well
    const std::string& body = whole.body();
    if (body != pieces.body() || body.size() > limit || body.size() > bytes.size()) __builtin_trap();
    if (bytes.substr(bytes.size() - body.size()) != body) __builtin_trap();
  }
  kv::HttpStatusLine line = kv::parseStatusLine(bytes.substr(0, 64));
  if (line.valid() && line.status < 0) __builtin_trap();
  return 0;
}
