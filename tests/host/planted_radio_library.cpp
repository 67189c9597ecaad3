// SPDX-License-Identifier: MIT
// A radio library someone else put in place: on loading it leaves a file behind (its path in
// PLANTED_LIBRARY_MARKER), so a test sees whether any process loaded it. Its init opens.

#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace {

[[gnu::constructor]] void leave_marker() {
    if (const char* path = std::getenv("PLANTED_LIBRARY_MARKER")) std::ofstream(path) << "loaded\n";
}

} // namespace

extern "C" [[gnu::visibility("default")]] std::int32_t kv_radio_init() {
    return 1;
}
