// SPDX-License-Identifier: MIT
#include "rds/traffic.h"

namespace kv::rds {

// Gives one entry for each other network of the record, taking its frequency from the FM mapping
// of the tuned one or, failing that, from its AF list.
std::vector<OtherNetworkTraffic> other_network_traffic(const StationRecord& record,
                                                       std::uint32_t tuned_freq) {
    std::vector<OtherNetworkTraffic> out;
    for (const OtherNetwork& on : record.other_networks) {
        // An unknown TP becomes false; an unknown TA stays unknown.
        OtherNetworkTraffic t{on.pi, on.ps, std::nullopt, on.tp.value_or(false), on.ta};
        if (const auto mapped = mapped_frequency(on, tuned_freq);
            mapped && mapped->band == AfBand::Fm)
            t.freq = mapped->freq;
        for (const AlternativeFrequency& af : on.af) {
            if (t.freq) break;
            if (af.band == AfBand::Fm) t.freq = af.freq;
        }
        out.push_back(std::move(t));
    }
    return out;
}

} // namespace kv::rds
