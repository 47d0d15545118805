#pragma once
// The whole installation as JSON: its fields, every device under its key with all its fields,
// and every series as an array of records in key order, each record with all of its fields under
// the model's names (plus "key", the map key it is stored under). Streams, so millions of
// samples need no more memory than a buffer.
#include <cstdio>
#include <string>

#include "core/model/installation.h"

namespace kv {

// Appends the JSON text to `out`.
void writeInstallationJson(const Installation& installation, std::string& out);
// Writes the JSON text to `stream`; false when writing failed.
bool writeInstallationJson(const Installation& installation, std::FILE* stream);

}  // namespace kv
