// SPDX-License-Identifier: MIT
// Arbitrary FM_RDS_STATUS answers, 16 bytes each, handed to the RDS assembly.

#include "device/kv_radio_device.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so what one input leaves half assembled can carry over into the next.
    static kv::KVRadioDevice dev({}, kv::make_silent_audio_graph());
    for (std::size_t at = 0; at + 16 <= size; at += 16) {
        dev.decode_rds_group(data + at);
        // Of each four answers the first (offsets 0, 64, ...) also goes straight to update_ps, and
        // the second (16, 80, ...) to update_rt.
        if (at % 64 == 0) dev.update_ps(data + at);
        if (at % 64 == 16) dev.update_rt(data + at);
        auto texts = dev.radio_data.texts();
        if (!(texts.ps.empty() || texts.ps.size() == 8) || texts.rt.size() > 64) {
            std::fprintf(stderr, "published ps of %zu and rt of %zu characters\n", texts.ps.size(),
                         texts.rt.size());
            std::abort();
        }
    }
    return 0;
}
