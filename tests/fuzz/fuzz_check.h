// SPDX-License-Identifier: MIT
#pragma once
// What the fuzz targets assert about a result: a broken promise names itself and aborts, so the
// fuzzer keeps the input that broke it.

#include <cstdio>
#include <cstdlib>

namespace kv::fuzz {

inline void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

} // namespace kv::fuzz
