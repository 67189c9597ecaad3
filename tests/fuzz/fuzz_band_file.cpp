// SPDX-License-Identifier: MIT
// A band file from the input, loaded as the emulator loads it at start, beside one RDS Spy log
// ("capture.spy") it may name. A band that loads is sorted, in range and within the limits the
// file format gives, and every station's RDS runs; one that does not says where and why.
// Inputs naming another folder ('/' anywhere) are skipped, so that a path such as /dev/stdin
// cannot stall the run.

#include "sim/band.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using kv::fuzz::check;

std::string band_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "kvfuzz-band-XXXXXX").string();
    check(::mkdtemp(tmpl.data()) != nullptr, "a private folder");
    const fs::path folder = tmpl;
    std::ofstream(folder / "capture.spy") << "E201 0408 E0CD 4B52 @2024/01/01 00:00:00.00\n"
                                             "E201 2400 6865 6C6C @2024/01/01 00:00:00.09\n";
    band_path = (folder / "band.ini").string();
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(fs::path(band_path).parent_path(), ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('/') != std::string::npos) return 0;
    std::ofstream(band_path, std::ios::binary | std::ios::trunc) << text;

    const auto loaded = kv::sim::load_band_file(band_path);
    if (!loaded.band) {
        check(loaded.error.rfind(band_path + ":", 0) == 0, "a failure names the file and line");
        return 0;
    }
    const auto& band = *loaded.band;
    check(!band.empty(), "a band has a station");
    for (std::size_t i = 0; i < band.size(); ++i) {
        const auto& s = band[i];
        check(s.freq >= 6400 && s.freq <= 10800, "a frequency in the FM range");
        check(i == 0 || band[i - 1].freq < s.freq, "sorted, each frequency once");
        check(s.ps.empty() || s.ps.size() == 8, "a name of 8 characters or none");
        check(s.rt.size() <= 99, "at most 99 texts");
        for (const auto& rt : s.rt) check(rt.size() <= 64, "a text of at most 64 characters");
        check(kv::sim::find_station(band, s.freq) == &s, "the station is found by frequency");
        auto rds = s.rds_replay ? kv::sim::make_replayed_rds(s.rds_replay)
                                : kv::sim::make_generated_rds(s, 0.1);
        for (int g = 0; rds && g < 32; ++g) (void)rds->next(g * kv::sim::kRdsGroupSeconds);
    }
    return 0;
}
