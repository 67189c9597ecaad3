#include "sim/rds.h"

#include "sim/band.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace kv::sim {
namespace {

constexpr std::uint16_t kTextEnd = 0x0D;

std::uint16_t pair(char a, char b) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(a) << 8 |
                                      static_cast<std::uint8_t>(b));
}

class GeneratedRds final : public RdsSource {
  public:
    GeneratedRds(const Station& st, double text_seconds)
        : pi_(st.pi), ps_(st.ps), texts_(st.rt),
          // A text is kept for one group at the least.
          text_groups_(static_cast<long>(std::clamp(text_seconds / kRdsGroupSeconds, 1.0, 1e9))) {
        ps_.resize(8, ' ');
        pty_ = static_cast<std::uint16_t>(st.pi % 31 + 1);
        for (auto& t : texts_)
            if (t.size() > 64) t.resize(64);
    }

    RdsGroup next(double seconds) override {
        ++count_;
        if (!texts_.empty() && count_ % text_groups_ == 0 && texts_.size() > 1) {
            text_ = (text_ + 1) % texts_.size();
            ab_ ^= 1;
            rt_seg_ = 0;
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
        default:
            // The clock once a minute.
            if (count_ - last_clock_ >= static_cast<long>(60.0 / kRdsGroupSeconds)) {
                last_clock_ = count_;
                return clock_group(seconds);
            }
            return other_group();
        }
    }

  private:
    std::uint16_t block_b(int type, bool version_b) const {
        return static_cast<std::uint16_t>(type << 12 | (version_b ? 0x0800 : 0) | pty_ << 5);
    }
    RdsGroup make(std::uint16_t b, std::uint16_t c, std::uint16_t d) const {
        RdsGroup g;
        g.block[0] = pi_;
        g.block[1] = b;
        g.block[2] = c;
        g.block[3] = d;
        return g;
    }

    RdsGroup ps_group(bool version_b = false) {
        int seg = ps_seg_;
        ps_seg_ = (ps_seg_ + 1) % 4;
        // TA 0, music, decoder identification: stereo in segment 3.
        std::uint16_t b = static_cast<std::uint16_t>(block_b(0, version_b) | 0x0008 |
                                                     (seg == 3 ? 0x0004 : 0) | seg);
        std::uint16_t c = version_b ? pi_ : 0xE0CD; // no alternative frequencies
        return make(b, c, pair(ps_[2 * seg], ps_[2 * seg + 1]));
    }

    // The text as sent: ended by 0x0D and padded with spaces to whole segments when shorter
    // than 64 characters.
    std::string wire_text() const {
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
        std::uint16_t b = static_cast<std::uint16_t>(block_b(2, false) | ab_ << 4 | seg);
        return make(b, pair(t[4 * seg], t[4 * seg + 1]), pair(t[4 * seg + 2], t[4 * seg + 3]));
    }

    RdsGroup rt_b_group() {
        std::string t = texts_.empty() ? std::string() : texts_[text_].substr(0, 31);
        t.push_back(static_cast<char>(kTextEnd));
        if (t.size() % 2) t.push_back(' ');
        int segs = static_cast<int>(t.size() / 2);
        int seg = rt_b_seg_ % segs;
        rt_b_seg_ = (seg + 1) % segs;
        std::uint16_t b = static_cast<std::uint16_t>(block_b(2, true) | ab_ << 4 | seg);
        return make(b, pi_, pair(t[2 * seg], t[2 * seg + 1]));
    }

    RdsGroup clock_group(double seconds) const {
        // Modified Julian Day and UTC, counted from 16 December 2026, 12:00.
        long total_minutes = 12 * 60 + static_cast<long>(seconds / 60.0);
        long mjd = 61390 + total_minutes / (24 * 60);
        long minute_of_day = total_minutes % (24 * 60);
        long hour = minute_of_day / 60, minute = minute_of_day % 60;
        std::uint16_t b = static_cast<std::uint16_t>(block_b(4, false) | ((mjd >> 15) & 0x3));
        std::uint16_t c = static_cast<std::uint16_t>(((mjd & 0x7FFF) << 1) | ((hour >> 4) & 1));
        std::uint16_t d = static_cast<std::uint16_t>((hour & 0xF) << 12 | minute << 6);
        return make(b, c, d);
    }

    RdsGroup other_group() {
        switch (other_++ % 7) {
        case 0:
            return make(block_b(1, false), 0x00E1, 0x8A40); // slow labelling and programme item
        case 1:
            return ps_group(true); // 0B
        case 2:
            return make(static_cast<std::uint16_t>(block_b(3, false) | 0x0010), 0x0000,
                        0x4BD7); // 3A: an open data application
        case 3:
            return texts_.empty() ? make(block_b(1, false), 0x00E1, 0x8A40) : rt_b_group(); // 2B
        case 4:
            return make(static_cast<std::uint16_t>(block_b(8, false) | 0x0008), 0x0000,
                        0x0000); // 8A: traffic messages
        case 5: {                // 10A: programme type name
            static const char name[] = "RADIO   ";
            int seg = ptyn_seg_ ^= 1;
            return make(static_cast<std::uint16_t>(block_b(10, false) | seg),
                        pair(name[4 * seg], name[4 * seg + 1]),
                        pair(name[4 * seg + 2], name[4 * seg + 3]));
        }
        default:
            return make(block_b(14, false), 0x0000,
                        static_cast<std::uint16_t>(pi_ ^ 0x0100)); // 14A: other networks
        }
    }

    std::uint16_t pi_;
    std::uint16_t pty_;
    std::string ps_;
    std::vector<std::string> texts_;
    long text_groups_;
    std::size_t text_ = 0;
    int ab_ = 0;
    int ps_seg_ = 0;
    int rt_seg_ = 0;
    int rt_b_seg_ = 0;
    int ptyn_seg_ = 1;
    unsigned slot_ = 0;
    unsigned other_ = 0;
    long count_ = 0;
    long last_clock_ = -1000000; // the clock goes out at the first chance, then once a minute
};

class ReplayedRds final : public RdsSource {
  public:
    explicit ReplayedRds(std::shared_ptr<const std::vector<RdsGroup>> groups)
        : groups_(std::move(groups)) {}
    RdsGroup next(double) override {
        const RdsGroup& g = (*groups_)[at_];
        at_ = (at_ + 1) % groups_->size();
        return g;
    }

  private:
    std::shared_ptr<const std::vector<RdsGroup>> groups_;
    std::size_t at_ = 0;
};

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

std::unique_ptr<RdsSource> make_generated_rds(const Station& station, double text_seconds) {
    if (station.ps.find_first_not_of(' ') == std::string::npos && station.rt.empty())
        return nullptr;
    return std::make_unique<GeneratedRds>(station, text_seconds > 0 ? text_seconds : 20.0);
}

std::unique_ptr<RdsSource> make_replayed_rds(std::shared_ptr<const std::vector<RdsGroup>> groups) {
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
    buf << in.rdbuf();
    auto groups = parse_rds_spy_log(buf.str());
    if (groups.empty()) {
        if (error) *error = "rds log " + path + " holds no group";
        return std::nullopt;
    }
    return groups;
}

} // namespace kv::sim
