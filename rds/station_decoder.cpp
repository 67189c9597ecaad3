#include "rds/station_decoder.h"

#include "proto/si47xx.h"

namespace kv::rds {

Group group_from_rds_status(const std::uint8_t* response) {
    const si47::RdsStatusView view(response);
    Group g;
    for (int b = 0; b < 4; ++b) {
        g.block[static_cast<std::size_t>(b)] = view.block(b);
        g.errors[static_cast<std::size_t>(b)] = view.block_errors(b);
    }
    return g;
}

StationDecoder::StationDecoder(std::uint32_t tuned_freq) : tuned_freq_(tuned_freq) {}

void StationDecoder::reset(std::uint32_t tuned_freq) {
    *this = StationDecoder(tuned_freq);
}

bool StationDecoder::set_tuned_freq(std::uint32_t tuned_freq) {
    tuned_freq_ = tuned_freq;
    return false;
}

bool StationDecoder::decode(const Group&, std::chrono::system_clock::time_point) {
    return false; // the rules follow in the next commits
}

} // namespace kv::rds
