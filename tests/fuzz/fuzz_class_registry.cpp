// SPDX-License-Identifier: MIT
// A class registry file from the input, read as the runtime reads it. What it accepts must be
// written back out and read again to the same records, and every record must be found by its
// key; what it refuses must say where and why.

#include "automation/registry.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using kv::automation::Registry;

using kv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = Registry::parse(text, "registry");
    if (!parsed) {
        check(parsed.error().message.rfind("registry:", 0) == 0,
              "a refusal names the file and line");
        return 0;
    }
    const Registry& reg = *parsed;
    for (const auto& r : reg.progids()) check(reg.find_progid(r.progid) == &r, "a ProgID is found");
    for (const auto& r : reg.classes()) check(reg.find_class(r.clsid) == &r, "a class is found");
    for (const auto& r : reg.typelibs())
        check(reg.find_typelib(r.libid) == &r, "a type library is found");

    const std::string written = reg.serialize();
    auto again = Registry::parse(written, "written");
    if (!again) std::fprintf(stderr, "%s\n", again.error().message.c_str());
    check(again.ok(), "what was read is written so that it reads again");
    check(again->serialize() == written, "and reads to the same records");
    return 0;
}
