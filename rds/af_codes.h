// SPDX-License-Identifier: MIT
#pragma once
// The alternative-frequency codes as they arrive, two a group (0A block C, and 14A variant 4 for
// another network): a count code with the first frequency, then the frequencies in pairs. The
// stream cuts them into the lists the station sends; what a list means (method A or B) is the
// station decoder's business (station_decoder_af.cpp).

#include "rds/station.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kv::rds {

// One frequency code of a list: FM codes 1..204, LF/MF codes after the code 250.
struct AfCode {
    std::uint8_t code = 0;
    bool lf_mf = false;
    friend bool operator==(const AfCode&, const AfCode&) = default;
};

// The frequency a code names: FM in 10 kHz units (code 1 is 87.6 MHz), LF/MF in kHz.
AlternativeFrequency af_frequency(AfCode code);

// Whether `code` names an FM frequency (1..204), or an LF/MF one after the code 250 (1..135).
bool is_fm_af_code(std::uint8_t code);
bool is_lf_mf_af_code(std::uint8_t code);

// One list as it came: the count its count code gave and the codes that followed it, in order,
// the first being the code after the count code. A list cut short by the next count code holds
// fewer codes than its count.
struct AfList {
    int expected = 0;
    std::vector<AfCode> codes;
};

class AfCodeStream {
  public:
    struct Step {
        std::optional<AfList> cut_short; // the list the group's count code ended unfinished
        std::optional<AfList> ended;     // the list the group completed
        bool none = false;               // the code 224: the station has no alternative frequency
    };

    // The two codes of one group.
    Step add(std::uint8_t first, std::uint8_t second);

  private:
    void add_code(std::uint8_t code, Step& step);

    std::optional<AfList> list_; // the list being received
    bool lf_mf_next_ = false;    // code 250 came last: the next code is LF/MF
};

// Adds one list as it came to the list held from the times before, each frequency once. A list
// received whole (all its codes, `count` different frequencies) replaces the one held, in the
// station's order; one cut short fills the gaps. A list that would grow beyond `count` is an old
// one the station has since changed: the list received replaces it.
void merge_af_list(std::vector<AlternativeFrequency>& held,
                   const std::vector<AlternativeFrequency>& received, bool all_codes,
                   std::size_t count);

// A method A list as the station sends it again and again: the first code and the count it was
// last sent with. A list of another first code or count is another list.
struct MethodAList {
    std::optional<AfCode> head;
    int expected = 0;
    std::vector<AlternativeFrequency> afs;
    // Takes one list as it came.
    void take(const AfList& list);
};

} // namespace kv::rds
