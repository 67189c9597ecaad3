// SPDX-License-Identifier: MIT
#include "sim/rds.h"

#include "sim/band.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>

namespace kv::sim {
namespace {

constexpr std::uint16_t kTextEnd = 0x0D;

// The first character goes in the high byte: 'K', 'V' gives 0x4B56. Without the casts to uint8_t a
// character above 0x7F could be sign-extended and overwrite the other byte.
std::uint16_t pair(char a, char b) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(a) << 8 |
                                      static_cast<std::uint8_t>(b));
}

constexpr std::uint16_t kRtPlusAid = 0x4BD7;
// Shifted left by one this gives the group code announced in 3A, where the lowest bit 0 means
// version A.
constexpr int kRtPlusGroupType = 12; // 12A

struct TagName {
    std::string_view name;
    std::uint8_t type;
};
// The short and the dotted spelling of a tag map to the same content type. The message for an
// unknown tag in parse_tagged_text lists the short names, so a new entry belongs there too.
constexpr TagName kTagNames[] = {
    {"title", 1},
    {"item.title", 1},
    {"album", 2},
    {"item.album", 2},
    {"artist", 4},
    {"item.artist", 4},
    {"stationname.long", 32},
    {"programme.now", 33},
};

// The FM frequency code of a frequency (1..204 for 87.6..107.9 MHz in 0.1 MHz steps); 0 for one
// that has none.
int fm_code(std::uint16_t freq) {
    if (freq < 8760 || freq > 10790 || freq % 10 != 0) return 0;
    return (freq - 8750) / 10;
}

// An AF list in method A, as blocks of two codes: the count first, then the frequencies (at most
// 25), a filler after an odd last one. A filler block alone for an empty list.
std::vector<std::uint16_t> af_method_a_blocks(const std::vector<std::uint16_t>& freqs) {
    std::vector<std::uint8_t> codes;
    for (std::uint16_t f : freqs)
        if (const int c = fm_code(f); c && codes.size() < 25)
            codes.push_back(static_cast<std::uint8_t>(c));
    std::vector<std::uint16_t> blocks;
    if (codes.empty()) {
        blocks.push_back(0xE0CD); // no alternative frequency, a filler
        return blocks;
    }
    codes.insert(codes.begin(), static_cast<std::uint8_t>(224 + codes.size()));
    if (codes.size() % 2) codes.push_back(205);
    for (std::size_t i = 0; i < codes.size(); i += 2)
        blocks.push_back(static_cast<std::uint16_t>(codes[i] << 8 | codes[i + 1]));
    return blocks;
}

// Only these content types set the item running bit and flip the item toggle; a tag such as
// stationname.long (32) does neither.
bool is_item(std::uint8_t type) {
    return type >= 1 && type <= 11;
}

// The local offset from UTC at `t`, in half hours, as the C library has it for TZ.
int local_offset_half_hours(std::time_t t) {
    std::tm local{};
    ::localtime_r(&t, &local);
    // Rounds to the nearest half hour: 20700 s (5:45) gives 21600 / 1800 = 12. Negative offsets
    // are negated first, because integer division truncates toward zero and would otherwise round
    // them differently from positive ones.
    const long seconds = local.tm_gmtoff;
    return static_cast<int>(seconds >= 0 ? (seconds + 900) / 1800 : -((-seconds + 900) / 1800));
}

class GeneratedRds final : public RdsSource {
  public:
    GeneratedRds(const Station& st, double text_seconds, WallClock wall,
                 std::vector<OtherNetwork> networks)
        : pi_(st.pi), freq_(st.freq), ps_(st.ps), texts_(st.rt), tags_(st.rt_plus),
          wall_(std::move(wall)),
          // A text is kept for one group at the least.
          text_groups_(static_cast<long>(std::clamp(text_seconds / kRdsGroupSeconds, 1.0, 1e9))),
          pty_(static_cast<std::uint16_t>(st.pty & 0x1F)), tp_(st.tp), ta_(st.ta), music_(st.music),
          ecc_(st.ecc), lic_(st.lic), ptyn_(st.ptyn), networks_(std::move(networks)) {
        ps_.resize(8, ' ');
        if (!ptyn_.empty()) ptyn_.resize(8, ' ');
        tags_.resize(texts_.size());
        for (auto& t : texts_)
            if (t.size() > 64) t.resize(64);
        if (!wall_) wall_ = [] { return std::chrono::system_clock::now(); };
        af_blocks_ = af_method_a_blocks(st.af);
        for (auto& n : networks_) n.ps.resize(8, ' ');
        rt_plus_ = std::any_of(tags_.begin(), tags_.end(), [](auto& t) { return !t.empty(); });
        others_ = {Other::Identification, Other::NameB};
        if (rt_plus_) {
            others_.push_back(Other::Registration);
            others_.push_back(Other::RtPlus);
        }
        others_.push_back(Other::Traffic);
        if (!ptyn_.empty()) others_.push_back(Other::TypeName);
        others_.push_back(Other::FastSwitching);
        if (!networks_.empty()) {
            others_.push_back(Other::OtherNetworks);
            others_.push_back(Other::OtherNetworks);
        }
    }

    void set_ta(bool ta) override { ta_ = ta; }
    void set_pty(std::uint8_t pty) override { pty_ = static_cast<std::uint16_t>(pty & 0x1F); }
    void set_other_ta(std::uint16_t freq, bool ta, double seconds) override {
        OtherNetwork* n = network(freq);
        if (!n) return;
        n->ta = ta;
        const auto at = static_cast<std::size_t>(n - networks_.data());
        std::erase_if(bursts_, [&](const Burst& b) { return b.network == at; });
        bursts_.push_back({at, seconds + kBurstSeconds, kBurstGroups});
    }
    void set_other_pty(std::uint16_t freq, std::uint8_t pty) override {
        if (OtherNetwork* n = network(freq)) n->pty = static_cast<std::uint8_t>(pty & 0x1F);
    }

    void tuned_in() override { last_clock_minute_ = -1; }

    RdsGroup next(double seconds) override {
        ++count_;
        if (!texts_.empty() && count_ % text_groups_ == 0 && texts_.size() > 1) {
            text_ = (text_ + 1) % texts_.size();
            ab_ ^= 1;
            rt_seg_ = 0;
            if (running()) item_toggle_ ^= 1;
        }
        // Eleven slots, about one second: four names, four texts, three others.
        static constexpr char kSlots[] = {'P', 'T', 'P', 'T', 'O', 'P', 'T', 'P', 'T', 'O', 'O'};
        char slot = kSlots[slot_++ % sizeof kSlots];
        if (slot == 'P' && ps_.find_first_not_of(' ') == std::string::npos) slot = 'O';
        if (slot == 'T' && texts_.empty()) slot = 'O';
        switch (slot) {
        case 'P':
            return ps_group();
        case 'T':
            return rt_group();
        default: {
            // The clock at the first chance, then at each new minute.
            const auto now = wall_();
            const auto minute =
                std::chrono::floor<std::chrono::minutes>(now.time_since_epoch()).count();
            if (minute != last_clock_minute_) {
                last_clock_minute_ = minute;
                return clock_group(now);
            }
            // A burst about an other network's TA takes every other group's turn while it lasts.
            std::erase_if(bursts_,
                          [&](const Burst& b) { return b.left == 0 || b.until <= seconds; });
            if (!bursts_.empty()) {
                Burst b = bursts_.front();
                bursts_.pop_front();
                --b.left;
                bursts_.push_back(b);
                return other_network_b_group(networks_[b.network]);
            }
            return other_group();
        }
        }
    }

  private:
    enum class Other {
        Identification,
        NameB,
        Registration,
        RtPlus,
        Traffic,
        TypeName,
        FastSwitching,
        OtherNetworks
    };
    // A burst of 14B groups about one other network.
    struct Burst {
        std::size_t network = 0; // index into networks_
        double until = 0;        // the receiver's seconds
        int left = 0;            // groups still to send
    };
    static constexpr double kBurstSeconds = 3.0;
    static constexpr int kBurstGroups = 8;

    OtherNetwork* network(std::uint16_t freq) {
        for (auto& n : networks_)
            if (n.freq == freq) return &n;
        return nullptr;
    }

    // Fills the part of block B common to all groups: type in the top four bits, then version, TP
    // and PTY. The low five bits stay zero for the caller to OR in. Type 2A with TP and PTY 10
    // gives 0x2000 | 0x0400 | 0x0140 = 0x2540.
    std::uint16_t block_b(int type, bool version_b) const {
        return static_cast<std::uint16_t>(type << 12 | (version_b ? 0x0800 : 0) |
                                          (tp_ ? 0x0400 : 0) | pty_ << 5);
    }
    // The error levels keep their default 0, so generated groups count as received without error.
    RdsGroup make(std::uint16_t b, std::uint16_t c, std::uint16_t d) const {
        RdsGroup g;
        g.block[0] = pi_;
        g.block[1] = b;
        g.block[2] = c;
        g.block[3] = d;
        return g;
    }
    bool running() const {
        if (texts_.empty()) return false;
        const auto& tags = tags_[text_];
        return std::any_of(tags.begin(), tags.end(), [](auto& t) { return is_item(t.type); });
    }

    RdsGroup ps_group(bool version_b = false) {
        // 0A and 0B each walk the name on their own: a 0B between two 0A must not make the 0A
        // segments skip, or a receiver that takes the name from 0A in order never completes it.
        int& next_seg = version_b ? ps_seg_b_ : ps_seg_;
        int seg = next_seg;
        next_seg = (next_seg + 1) % 4;
        // Decoder identification: stereo in segment 3 (d0).
        std::uint16_t b =
            static_cast<std::uint16_t>(block_b(0, version_b) | (ta_ ? 0x0010 : 0) |
                                       (music_ ? 0x0008 : 0) | (seg == 3 ? 0x0004 : 0) | seg);
        // Version B repeats the PI in block C and has no room for frequencies, so only 0A groups
        // advance the AF list. That list cycles independently of the name segment.
        std::uint16_t c = pi_;
        if (!version_b) {
            c = af_blocks_[af_at_];
            af_at_ = (af_at_ + 1) % af_blocks_.size();
        }
        return make(b, c, pair(ps_[2 * seg], ps_[2 * seg + 1]));
    }

    // The text as sent: ended by 0x0D and padded with spaces to whole segments when shorter
    // than 64 characters.
    std::string wire_text() const {
        // "Hello" becomes 5 + 1 characters and is padded to 8, two segments. An empty text still
        // yields one segment, so rt_group never divides by zero; a full 64 characters go out
        // without an end mark.
        std::string t = texts_[text_];
        if (t.size() < 64) {
            t.push_back(static_cast<char>(kTextEnd));
            while (t.size() % 4) t.push_back(' ');
        }
        return t;
    }

    RdsGroup rt_group() {
        std::string t = wire_text();
        int segs = static_cast<int>(t.size() / 4);
        int seg = rt_seg_ % segs;
        rt_seg_ = (seg + 1) % segs;
        // The segment needs four bits, just below the A/B flag; the 64-character limit keeps it at
        // 15 or less.
        std::uint16_t b = static_cast<std::uint16_t>(block_b(2, false) | ab_ << 4 | seg);
        return make(b, pair(t[4 * seg], t[4 * seg + 1]), pair(t[4 * seg + 2], t[4 * seg + 3]));
    }

    // 4A: the Modified Julian Day and the time in UTC, and the local offset in half hours.
    RdsGroup clock_group(std::chrono::system_clock::time_point now) const {
        const auto utc_seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch());
        const long long days = std::chrono::floor<std::chrono::days>(utc_seconds).count();
        // 40587 is the Modified Julian Day of the Unix epoch, 1 January 1970.
        const long long mjd = days + 40587;
        const long long minute_of_day =
            (std::chrono::floor<std::chrono::minutes>(utc_seconds).count() % (24 * 60) + 24 * 60) %
            (24 * 60);
        const long long hour = minute_of_day / 60, minute = minute_of_day % 60;
        const int offset = local_offset_half_hours(static_cast<std::time_t>(utc_seconds.count()));
        // The 17-bit day and the 5-bit hour straddle block borders. Day 60310 at 18:30 puts 1 in
        // the low bits of B, 27542 << 1 | 1 = 0xD72D in C, and hour bits 2 with minute 30 in D.
        std::uint16_t b = static_cast<std::uint16_t>(block_b(4, false) | ((mjd >> 15) & 0x3));
        std::uint16_t c = static_cast<std::uint16_t>(((mjd & 0x7FFF) << 1) | ((hour >> 4) & 1));
        // The offset is sent as sign and magnitude, not two's complement: -7 half hours becomes
        // 0x20 | 7 = 0x27.
        std::uint16_t d = static_cast<std::uint16_t>(
            (hour & 0xF) << 12 | minute << 6 | (offset < 0 ? 0x20 : 0) | (std::abs(offset) & 0x1F));
        return make(b, c, d);
    }

    // 1A: the extended country code (variant 0) and the language (variant 3) in turn; variant
    // 6 (for the broadcaster's use, empty) when the station sends neither.
    RdsGroup identification_group() {
        std::uint16_t c = 0x6000;
        // With both codes present the counter alternates them, country code first. With only one,
        // that one is sent each time.
        const bool language = lic_ && (!ecc_ || (identification_++ % 2));
        if (language)
            c = static_cast<std::uint16_t>(0x3000 | (*lic_ & 0x0FFF));
        else if (ecc_)
            c = *ecc_;
        return make(block_b(1, false), c, 0x8A40); // programme item: the 10th, 10:01
    }

    // 12A: the tags of the current text, the longer first.
    RdsGroup rt_plus_group() const {
        RtPlusTag t1, t2;
        if (!texts_.empty()) {
            const auto& tags = tags_[text_];
            if (!tags.empty()) t1 = tags[0];
            if (tags.size() > 1) t2 = tags[1];
            // The second tag's length field has five bits against six for the first, so the longer
            // tag must come first or its length could be cut.
            if (t2.length > t1.length) std::swap(t1, t2);
        }
        // Lengths are sent as the number of additional characters, so 4 is sent as 3. An absent
        // tag stays at 0 instead of becoming -1.
        auto len = [](const RtPlusTag& t) { return t.length ? t.length - 1 : 0; };
        std::uint16_t b =
            static_cast<std::uint16_t>(block_b(kRtPlusGroupType, false) | item_toggle_ << 4 |
                                       (running() ? 0x08 : 0) | (t1.type >> 3 & 0x07));
        // The six-bit content types are split across blocks, the first between B and C, the second
        // between C and D. A title (type 1) at start 5 with length 4 and no second tag gives
        // 0x2000 | 0x0280 | 0x0006 = 0x2286.
        std::uint16_t c =
            static_cast<std::uint16_t>((t1.type & 0x07) << 13 | (t1.start & 0x3F) << 7 |
                                       (len(t1) & 0x3F) << 1 | (t2.type >> 5 & 0x01));
        std::uint16_t d = static_cast<std::uint16_t>((t2.type & 0x1F) << 11 |
                                                     (t2.start & 0x3F) << 5 | (len(t2) & 0x1F));
        return make(b, c, d);
    }

    RdsGroup other_group() {
        switch (others_[other_++ % others_.size()]) {
        case Other::Identification:
            return identification_group();
        case Other::NameB:
            return ps_group(true); // 0B
        case Other::Registration:  // 3A: RadioText Plus in 12A
            return make(static_cast<std::uint16_t>(block_b(3, false) | kRtPlusGroupType << 1),
                        0x0000, kRtPlusAid);
        case Other::RtPlus:
            return rt_plus_group();
        case Other::Traffic:
            return make(static_cast<std::uint16_t>(block_b(8, false) | 0x0008), 0x0000,
                        0x0000); // 8A: traffic messages
        case Other::TypeName: {  // 10A
            int seg = ptyn_seg_ ^= 1;
            return make(static_cast<std::uint16_t>(block_b(10, false) | seg),
                        pair(ptyn_[4 * seg], ptyn_[4 * seg + 1]),
                        pair(ptyn_[4 * seg + 2], ptyn_[4 * seg + 3]));
        }
        case Other::FastSwitching: { // 15B: TA, M/S and DI as in 0B, block D as block B
            const int seg = ps_seg_15b_;
            ps_seg_15b_ = (ps_seg_15b_ + 1) % 4;
            const auto b =
                static_cast<std::uint16_t>(block_b(15, true) | (ta_ ? 0x0010 : 0) |
                                           (music_ ? 0x0008 : 0) | (seg == 3 ? 0x0004 : 0) | seg);
            return make(b, pi_, b);
        }
        case Other::OtherNetworks:
            break;
        }
        return other_network_group();
    }

    // 14A about the networks in turn, each through its variants: its frequency mapped to this
    // station's (5), programme type and TA (13), its AF list (4, in pairs as 0A sends them) and its
    // name (0..3).
    RdsGroup other_network_group() {
        const OtherNetwork& n = networks_[on_at_ % networks_.size()];
        const std::vector<std::uint16_t> af = af_method_a_blocks(network_frequencies(n));
        std::vector<std::pair<int, std::uint16_t>> steps; // variant, block C
        const int own = fm_code(freq_), theirs = fm_code(n.freq);
        if (own && theirs) steps.push_back({5, static_cast<std::uint16_t>(own << 8 | theirs)});
        steps.push_back({13, static_cast<std::uint16_t>(n.pty << 11 | (n.ta ? 1 : 0))});
        for (std::uint16_t c : af) steps.push_back({4, c});
        for (int seg = 0; seg < 4; ++seg)
            steps.push_back({seg, pair(n.ps[2 * seg], n.ps[2 * seg + 1])});
        const auto [variant, c] = steps[on_step_ % steps.size()];
        if (++on_step_ >= steps.size()) {
            on_step_ = 0;
            ++on_at_;
        }
        const auto b =
            static_cast<std::uint16_t>(block_b(14, false) | (n.tp ? 0x0010 : 0) | variant);
        return make(b, c, n.pi);
    }

    // 14B: the other network's TP and TA; block C this station's PI, block D the other's.
    RdsGroup other_network_b_group(const OtherNetwork& n) const {
        const auto b = static_cast<std::uint16_t>(block_b(14, true) | (n.tp ? 0x0010 : 0) |
                                                  (n.ta ? 0x0008 : 0));
        return make(b, pi_, n.pi);
    }

    // The frequencies an other network is on: its own first, then its alternatives.
    static std::vector<std::uint16_t> network_frequencies(const OtherNetwork& n) {
        std::vector<std::uint16_t> out{n.freq};
        for (std::uint16_t f : n.af)
            if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
        return out;
    }

    std::uint16_t pi_;
    std::uint16_t freq_;
    std::string ps_;
    std::vector<std::string> texts_;
    std::vector<std::vector<RtPlusTag>> tags_;
    WallClock wall_;
    long text_groups_;
    std::uint16_t pty_;
    bool tp_, ta_, music_;
    std::optional<std::uint8_t> ecc_;
    std::optional<std::uint16_t> lic_;
    std::string ptyn_;
    std::vector<OtherNetwork> networks_;
    std::deque<Burst> bursts_;
    std::size_t on_at_ = 0;   // the network the next 14A is about
    std::size_t on_step_ = 0; // and which of its variants
    std::vector<std::uint16_t> af_blocks_;
    std::size_t af_at_ = 0;
    bool rt_plus_ = false;
    std::vector<Other> others_;
    std::size_t text_ = 0;
    int ab_ = 0;
    int item_toggle_ = 0;
    int ps_seg_ = 0;
    int ps_seg_b_ = 0;
    int ps_seg_15b_ = 0;
    int rt_seg_ = 0;
    int ptyn_seg_ = 1;
    unsigned identification_ = 0;
    unsigned slot_ = 0;
    unsigned other_ = 0;
    long count_ = 0;
    // Minutes since the epoch of the last 4A sent; -1 matches no present-day minute, so the first
    // free slot sends the clock.
    long long last_clock_minute_ = -1;
};

class ReplayedRds final : public RdsSource {
  public:
    explicit ReplayedRds(std::shared_ptr<const std::vector<RdsGroup>> groups)
        : groups_(std::move(groups)) {}
    RdsGroup next(double) override {
        RdsGroup g = (*groups_)[at_];
        at_ = (at_ + 1) % groups_->size();
        // Block B as the station sends it now; a block received in error stays as it was.
        if (g.errors[1] == 0) {
            std::uint16_t& b = g.block[1];
            if (pty_) b = static_cast<std::uint16_t>((b & ~0x03E0) | *pty_ << 5);
            const int code = b >> 11; // 0A, 0B, 15B
            if (ta_ && (code == 0 || code == 1 || code == 31))
                b = static_cast<std::uint16_t>((b & ~0x0010) | (*ta_ ? 0x0010 : 0));
        }
        return g;
    }
    void set_ta(bool ta) override { ta_ = ta; }
    void set_pty(std::uint8_t pty) override { pty_ = static_cast<std::uint8_t>(pty & 0x1F); }
    // A recording names other networks as it was recorded.
    void set_other_ta(std::uint16_t, bool, double) override {}
    void set_other_pty(std::uint16_t, std::uint8_t) override {}

  private:
    std::shared_ptr<const std::vector<RdsGroup>> groups_;
    std::size_t at_ = 0;
    std::optional<bool> ta_;
    std::optional<std::uint8_t> pty_;
};

// On failure value and error are left untouched. Exactly four hex digits are required, so the
// result always fits 16 bits.
bool parse_block(const std::string& word, std::uint16_t& value, std::uint8_t& error) {
    if (word == "----") {
        value = 0;
        error = 3;
        return true;
    }
    if (word.size() != 4) return false;
    unsigned v = 0;
    for (char c : word) {
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= unsigned(c - '0');
        else if (c >= 'A' && c <= 'F')
            v |= unsigned(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            v |= unsigned(c - 'a' + 10);
        else
            return false;
    }
    value = static_cast<std::uint16_t>(v);
    error = 0;
    return true;
}

} // namespace

std::optional<TaggedText> parse_tagged_text(std::string_view written, std::string* error) {
    // The caller may pass a null error pointer; the reason is then dropped and only nullopt tells
    // of the failure.
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    TaggedText out;
    // Steps by one character in plain text and past the closing brace after a tag. "Now:
    // {title:Song}" yields the text "Now: Song" and a tag of type 1, start 5, length 4.
    for (std::size_t i = 0; i < written.size();) {
        const char c = written[i];
        if (c == '}') return fail("a '}' without its '{'");
        if (c != '{') {
            out.text.push_back(c);
            ++i;
            continue;
        }
        const auto close = written.find('}', i);
        if (close == std::string_view::npos) return fail("a '{' without its '}'");
        const auto tag = written.substr(i + 1, close - i - 1);
        // Only the first colon separates name from text, so the tagged text may itself contain
        // colons.
        const auto colon = tag.find(':');
        if (colon == std::string_view::npos) return fail("a tag is written {name:text}");
        const auto name = tag.substr(0, colon);
        const auto body = tag.substr(colon + 1);
        auto known = std::find_if(std::begin(kTagNames), std::end(kTagNames),
                                  [&](const TagName& n) { return n.name == name; });
        if (known == std::end(kTagNames))
            return fail("unknown RT+ tag '" + std::string(name) +
                        "' (title, album, artist, stationname.long, programme.now)");
        if (body.empty() || body.find('{') != std::string_view::npos)
            return fail("an RT+ tag needs text and cannot hold another");
        if (out.tags.size() == 2) return fail("at most two RT+ tags a text");
        // The start must be taken before the body is appended. Narrowing to 8 bits can lose
        // nothing in an accepted result, since a text longer than 64 is rejected after the loop.
        out.tags.push_back(
            RtPlusTag{known->type, static_cast<std::uint8_t>(out.text.size()),
                      static_cast<std::uint8_t>(std::min<std::size_t>(body.size(), 255))});
        out.text.append(body);
        i = close + 1;
    }
    // Within 64 characters one of two tags is at most 32 long and goes second.
    if (out.text.size() > 64) return fail("longer than 64 characters");
    return out;
}

std::unique_ptr<RdsSource> make_generated_rds(const Station& station, double text_seconds,
                                              WallClock wall, std::vector<OtherNetwork> others) {
    if (station.ps.find_first_not_of(' ') == std::string::npos && station.rt.empty())
        return nullptr;
    return std::make_unique<GeneratedRds>(station, text_seconds > 0 ? text_seconds : 20.0,
                                          std::move(wall), std::move(others));
}

std::unique_ptr<RdsSource> make_replayed_rds(std::shared_ptr<const std::vector<RdsGroup>> groups) {
    // An empty log would make ReplayedRds index past its end and divide by zero, so it gives no
    // source at all.
    if (!groups || groups->empty()) return nullptr;
    return std::make_unique<ReplayedRds>(std::move(groups));
}

std::vector<RdsGroup> parse_rds_spy_log(const std::string& text) {
    std::vector<RdsGroup> groups;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string w[5];
        RdsGroup g;
        bool ok = true;
        for (int i = 0; i < 4 && ok; ++i)
            ok = (words >> w[i]) && parse_block(w[i], g.block[i], g.errors[i]);
        // The word after the four blocks must start with '@'; this keeps out other lines that
        // happen to begin with four hex words. What follows it is not read.
        if (!ok || !(words >> w[4]) || w[4].empty() || w[4][0] != '@') continue;
        groups.push_back(g);
    }
    return groups;
}

std::optional<std::vector<RdsGroup>> read_rds_spy_log(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "rds log " + path + " cannot be read";
        return std::nullopt;
    }
    std::stringstream buf;
    // An empty file leaves the buffer empty, so it ends up in the "holds no group" case below
    // rather than as a read error.
    buf << in.rdbuf();
    auto groups = parse_rds_spy_log(buf.str());
    if (groups.empty()) {
        if (error) *error = "rds log " + path + " holds no group";
        return std::nullopt;
    }
    return groups;
}

} // namespace kv::sim
