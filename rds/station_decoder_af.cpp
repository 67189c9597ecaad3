// SPDX-License-Identifier: MIT
// The station decoder's alternative frequencies: the lists of 0A block C (af_codes.h cuts the
// codes into lists), by method A or B. Each list is assembled by its count and its first
// frequency over the times the station sends it, every frequency once: a group lost leaves a gap
// that the next time fills, never a frequency twice.
#include "rds/af_codes.h"
#include "rds/station_decoder.h"

namespace kv::rds {

void StationDecoder::add_af_codes(std::uint8_t first, std::uint8_t second) {
    AfCodeStream::Step step = af_stream_.add(first, second);
    if (step.none && record_.af_method == AfMethod::None) set(record_.af, {});
    if (!step.cut_short && !step.ended) return;
    // One group can end two lists: the one its count code cuts short, and a list of one
    // frequency. Whether the record changed is what both did to it.
    const bool changed = changed_;
    const auto af = record_.af;
    const AfMethod method = record_.af_method;
    if (step.cut_short) take_af_list(*step.cut_short);
    if (step.ended) take_af_list(*step.ended);
    changed_ = changed || record_.af != af || record_.af_method != method;
}

void StationDecoder::take_af_list(const AfList& list) {
    const std::vector<AfCode>& codes = list.codes;
    const AfCode head = codes[0];
    const bool all_codes = static_cast<int>(codes.size()) >= list.expected;
    // Method B: an odd count of at least three, every pair after the first code naming that first
    // code (the frequency the list is meant for) and another FM frequency.
    auto names_head = [&](std::size_t i) {
        const AfCode& f1 = codes[i];
        const AfCode& f2 = codes[i + 1];
        return !f1.lf_mf && !f2.lf_mf && (f1.code == head.code) != (f2.code == head.code);
    };
    std::size_t leading = 0; // the pairs from the first on that name the first code
    while (2 * leading + 2 < codes.size() && names_head(2 * leading + 1)) ++leading;
    const bool b_count = list.expected >= 3 && list.expected % 2 == 1 && !head.lf_mf;
    const bool method_b =
        record_.af_method == AfMethod::B
            // Pairs after the leading ones belong to the next list, whose count code was lost.
            ? b_count && leading > 0
            : b_count && leading > 0 && 2 * leading + 1 == codes.size();
    if (method_b) {
        std::vector<AlternativeFrequency> afs;
        for (std::size_t p = 0; p < leading; ++p) {
            const AfCode& f1 = codes[2 * p + 1];
            const AfCode& f2 = codes[2 * p + 2];
            AlternativeFrequency af = af_frequency(f1.code == head.code ? f2 : f1);
            // The pair in ascending order names the same programme, in descending order a
            // regional variant.
            af.regional_variant = f1.code > f2.code;
            afs.push_back(af);
        }
        if (af_b_lists_.empty()) af_b_first_ = head.code;
        if (af_b_lists_.size() < 32 || af_b_lists_.count(head.code)) {
            MethodBList& stored = af_b_lists_[head.code];
            if (stored.expected != list.expected) stored = {list.expected, {}};
            const auto count = static_cast<std::size_t>(list.expected - 1) / 2;
            merge_af_list(stored.afs, afs, all_codes, count);
        }
        set(record_.af_method, AfMethod::B);
        show_method_b_list();
        return;
    }
    if (record_.af_method == AfMethod::B) return; // a stray list amid method B's
    // A list cut short before its second frequency says too little to be told from a method B
    // list's beginning.
    if (codes.size() < 2 && list.expected > 1) return;
    af_a_.take(list);
    set(record_.af, af_a_.afs);
    set(record_.af_method, AfMethod::A);
}

void StationDecoder::show_method_b_list() {
    if (af_b_lists_.empty()) return;
    auto it = af_b_lists_.end();
    if (tuned_freq_ >= 8760 && tuned_freq_ <= 10790 && tuned_freq_ % 10 == 0)
        it = af_b_lists_.find(static_cast<std::uint8_t>((tuned_freq_ - 8750) / 10));
    else
        it = af_b_lists_.find(af_b_first_); // not known: the first list received
    if (it != af_b_lists_.end())
        set(record_.af, it->second.afs);
    else
        set(record_.af, {});
}

} // namespace kv::rds
