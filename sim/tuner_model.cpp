// SPDX-License-Identifier: MIT
#include "sim/tuner_model.h"

#include "base/replace_file.h"
#include "proto/si47xx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace kv::sim {

using namespace kv::si47;

namespace {

// One row of the property table. SET_PROPERTY accepts values from min to max, both included. min
// stands last so that a row can leave it out and get 0: {FM_SEEK_FREQ_SPACING, 10, 20} starts at
// 10 and takes 0 to 20.
struct PropertyDef {
    std::uint16_t id;
    std::uint16_t def;
    std::uint16_t max;
    std::uint16_t min = 0;
};

// The properties the receiver knows, with their power-up values and the values they accept.
constexpr PropertyDef kProperties[] = {
    {FM_DEEMPHASIS, DEEMPHASIS_75US, DEEMPHASIS_75US, DEEMPHASIS_50US},
    {FM_SEEK_BAND_BOTTOM, 8750, 10800},
    {FM_SEEK_BAND_TOP, 10790, 10800},
    {FM_SEEK_FREQ_SPACING, 10, 20},
    {FM_SEEK_TUNE_SNR_THRESHOLD, 3, 127},
    {FM_SEEK_TUNE_RSSI_THRESHOLD, 20, 127},
    {FM_RDS_INT_SOURCE, 0, 0xFFFF},
    {FM_RDS_INT_FIFO_COUNT, 0, 25},
    {FM_RDS_CONFIG, 0, 0xFFFF},
    {RX_VOLUME, 63, 63},
    {RX_HARD_MUTE, 0, 3},
};

// Null means the receiver does not know the id. The property commands then answer with the error
// bit and leave properties_ as it is.
const PropertyDef* find_property(std::uint16_t id) {
    for (const auto& p : kProperties)
        if (p.id == id) return &p;
    return nullptr;
}

// Reads the decimal number that save_flash() writes. A path that is empty, a file that is missing
// or does not start with a number, and a number above 65535 ("70000", say) all give the fallback,
// so a damaged file cannot stop the tuner from starting.
std::uint16_t read_flash(const std::string& path, std::uint16_t fallback) {
    if (path.empty()) return fallback;
    std::ifstream in(path);
    unsigned v = 0;
    if (in >> v && v <= 0xFFFF) return static_cast<std::uint16_t>(v);
    return fallback;
}

} // namespace

// rng_ is seeded from options_, not from the moved-from parameter. That relies on options_ being
// declared before rng_ in the class, since members are initialised in the order of their
// declaration.
TunerModel::TunerModel(TunerOptions options, const base::Clock& clock)
    : options_(std::move(options)), clock_(clock), rng_(options_.seed) {
    // With the band in order of frequency, front() below is the lowest station, which serves as
    // the last station of a tuner that has no usable flash file.
    std::sort(options_.band.begin(), options_.band.end(),
              [](const Station& a, const Station& b) { return a.freq < b.freq; });
    std::uint16_t factory = options_.band.empty() ? 9520 : options_.band.front().freq;
    flash_station_ = read_flash(options_.flash_path, factory);
    power_up();
    // power_up() leaves the frequency alone, so it is set here. The station from the flash is not
    // tuned: the model only hands it out when a client asks for it and waits for the client to
    // tune.
    freq_ = 8750;
}

// Puts every known property back to its default. Since the constructor runs this and SET_PROPERTY
// writes known ids only, properties_ holds each id of the table from then on, also while the
// receiver is powered down. The other methods rely on that when they call properties_.at(), which
// throws on a missing key. The tuned frequency and the antenna switch are left as they were.
void TunerModel::power_up() {
    powered_ = true;
    properties_.clear();
    for (const auto& p : kProperties) properties_[p.id] = p.def;
    clear_rds_fifo();
    stc_int_ = false;
    seek_.active = false;
}

// The public methods take the mutex and the private ones expect it to be held. The mutex is not
// recursive, so a public method must not call another public one. An unplugged tuner neither
// counts nor logs the report; a hung one does both but does not act on it.
std::optional<proto::Report> TunerModel::handle(const proto::Report& request) {
    std::lock_guard lock(mutex_);
    if (!plugged_) return std::nullopt;
    ++report_count_;
    received_.push_back(request);
    if (received_.size() > 256) received_.pop_front();
    if (hung_) return std::nullopt;
    // Tune, seek and RDS are brought up to the present before the command is looked at, so that it
    // meets the state the receiver has reached by now and not the one at the previous report.
    advance();
    proto::Report reply =
        request[1] == proto::SI47_PASSTHROUGH ? answer_receiver(request) : answer_mcu(request);
    // An echo fault set for one receiver command waits for that command and fires once, without
    // using up the count of general wrong echoes. The command itself has already been carried out;
    // only the echoed code is falsified.
    bool targeted = request[1] == proto::SI47_PASSTHROUGH && request[2] == wrong_echo_cmd_;
    if (targeted) wrong_echo_cmd_ = -1;
    if (wrong_echo_left_ > 0 || targeted) {
        if (!targeted) --wrong_echo_left_;
        // One above the requested code, wrapping from 0xFF to 0, so it differs from the right echo
        // whatever the code was.
        reply[1] = static_cast<std::uint8_t>(request[1] + 1);
    }
    return reply;
}

// ---------------------------------------------------------------------------------------------
// The microcontroller

proto::Report TunerModel::answer_mcu(const proto::Report& request) {
    proto::Report reply{};
    reply[1] = request[1];
    switch (request[1]) {
    case proto::STM32_ANT_ON:
        antenna_ = true;
        // Only a receiver that was shut down starts afresh here and loses its property settings.
        // Switching the antenna on while the receiver runs keeps them.
        if (!powered_) power_up();
        break;
    case proto::STM32_ANT_OFF:
        antenna_ = false;
        break;
    case proto::STM32_SI47_DEINIT:
        // The properties keep their values until power_up() resets them. Until then
        // answer_receiver() answers each command with the error bit alone.
        powered_ = false;
        seek_.active = false;
        clear_rds_fifo();
        break;
    case proto::STM32_GET_FW_VERSION:
        reply[2] = options_.firmware_version;
        break;
    case proto::STM32_GET_LAST_STATION:
        // High byte first, as in the save command below: 9520 is 0x2530 and travels as 0x25, 0x30.
        reply[2] = static_cast<std::uint8_t>(flash_station_ >> 8);
        reply[3] = static_cast<std::uint8_t>(flash_station_ & 0xFF);
        break;
    case proto::STM32_SAVE_LAST_STATION:
        flash_station_ = static_cast<std::uint16_t>(request[2] << 8 | request[3]);
        save_flash();
        break;
    case proto::STM32_CHECK_ANTENNA:
        // A loss is reported once: the query that answers 0 also clears the flag, so the next one
        // answers 1 unless the path was lost again.
        reply[2] = audio_lost_ ? 0 : 1;
        audio_lost_ = false;
        break;
    default:
        // Unknown codes are echoed without data, as the firmware does.
        break;
    }
    return reply;
}

// flash_station_ is already updated when this runs, so a failed write does not change what this
// model answers. It only matters to a later model that reads the same file.
void TunerModel::save_flash() {
    if (options_.flash_path.empty()) return;
    // A flash that cannot be written keeps what it held, as a worn-out one would.
    (void)base::replace_file_atomically(options_.flash_path, std::to_string(flash_station_) + "\n");
}

// ---------------------------------------------------------------------------------------------
// The receiver

std::uint8_t TunerModel::status_byte(bool err) const {
    // CTS is set in every answer, since a command is carried out completely before its answer is
    // built.
    std::uint8_t s = STATUS_CTS;
    if (err) s |= STATUS_ERR;
    if (stc_int_) s |= STATUS_STCINT;
    if (rds_int_) s |= STATUS_RDSINT;
    return s;
}

// Called for each group received: the interrupt is raised when the FIFO then holds at least
// the set count, and stays raised until acknowledged, however many groups are read meanwhile.
void TunerModel::raise_rds_int() {
    // A set count of 0 acts as 1. With a count of 4 the interrupt comes with the fourth group
    // held. The largest accepted count, 25, equals the FIFO's depth, so a full FIFO can still
    // reach it.
    auto source = properties_.at(FM_RDS_INT_SOURCE);
    auto count = std::max<std::size_t>(1, properties_.at(FM_RDS_INT_FIFO_COUNT));
    if ((source & RDS_INT_RDSRECV) && rds_fifo_.size() >= count) rds_int_ = true;
}

// An emptied FIFO has nothing left to announce.
void TunerModel::clear_rds_fifo() {
    rds_fifo_.clear();
    rds_grplost_ = false;
    rds_int_ = false;
    // The group clock restarts too: the next group is due one full group time from now, and
    // nothing that was on air before the clearing is taken in afterwards.
    rds_next_at_ = elapsed() + std::chrono::duration_cast<Nanos>(
                                   std::chrono::duration<double>(kRdsGroupSeconds));
}

// Used both to take groups in and to show the sync flag, so the two agree. A tune under way, a
// running seek or a signal below the seek thresholds each stop reception.
bool TunerModel::receiving_rds() const {
    return powered_ && antenna_ && !seek_.active && !stc_pending_ &&
           (properties_.at(FM_RDS_CONFIG) & RDS_CONFIG_RDSEN) &&
           find_station(options_.band, freq_) && heard(freq_);
}

// Sources are made at first use and kept by frequency, so a station carries on where it was when
// the receiver returns to it. rds_sources_ owns the result, which may be null, and receive_rds()
// checks for that.
RdsSource* TunerModel::rds_source(const Station& station) {
    auto& src = rds_sources_[station.freq];
    if (!src) {
        src = station.rds_replay ? make_replayed_rds(station.rds_replay)
                                 : make_generated_rds(station, rds_text_seconds_, {},
                                                      other_networks(options_.band, station));
    }
    return src.get();
}

// The groups that went on air since the last look, as the receiver takes them in: blocks in
// error at the set rate, groups whose error levels pass a block's threshold left out, a full
// FIFO losing what comes next.
void TunerModel::receive_rds(Nanos now) {
    const Nanos period =
        std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(kRdsGroupSeconds));
    if (!receiving_rds()) {
        // Keeps the next group one period ahead while nothing is received, so that no backlog
        // builds up. Forgetting the station makes tuned_in() run again once reception resumes,
        // even on the same frequency.
        rds_next_at_ = now + period;
        rds_heard_freq_ = 0;
        return;
    }
    // Long silences on the test's clock need not be replayed group by group.
    if (now - rds_next_at_ > 40 * period) rds_next_at_ = now - 40 * period;
    // Not null here: receiving_rds() has just found a station on this frequency.
    const Station* station = find_station(options_.band, freq_);
    RdsSource* source = rds_source(*station);
    if (station->freq != rds_heard_freq_) {
        rds_heard_freq_ = station->freq;
        if (source) source->tuned_in();
    }
    const std::uint16_t config = properties_.at(FM_RDS_CONFIG);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> level(1, 3);
    std::uniform_int_distribution<int> bit(0, 15);
    while (rds_next_at_ <= now) {
        double seconds = std::chrono::duration<double>(rds_next_at_).count();
        // Moved on before anything can skip the group. The loop would not end for a station
        // without a source if this came after the check below.
        rds_next_at_ += period;
        if (!source) continue;
        RdsGroup g = source->next(seconds);
        for (int b = 0; b < 4; ++b) {
            // At a rate of 0 the first test decides alone and no random number is drawn. The
            // generator is shared by all blocks, so an added or reordered draw changes every later
            // error of a run with the same seed.
            if (rds_error_rate_ > 0 && chance(rng_) < rds_error_rate_) {
                std::uint8_t e = static_cast<std::uint8_t>(level(rng_));
                // A replayed group can bring error levels of its own; the worse of the two counts.
                g.errors[b] = std::max(g.errors[b], e);
                // The lowest bit of the mask is forced to 1, so a garbled block differs from the
                // sent one. A block of level 1 or 2 stays correct unless chance, by kMiscorrected,
                // flips a single bit.
                if (e == 3)
                    g.block[b] ^= static_cast<std::uint16_t>(rng_() | 1);
                else if (chance(rng_) < kMiscorrected[e])
                    g.block[b] ^= static_cast<std::uint16_t>(1u << bit(rng_));
            }
        }
        if (!rds_group_stored(config, g.errors)) continue;
        // The newest group is the one dropped; those already held stay in order for the client to
        // read.
        if (rds_fifo_.size() >= kRdsFifoDepth)
            rds_grplost_ = true;
        else
            rds_fifo_.push_back(g);
        raise_rds_int();
    }
}

namespace {

// The RSSI a route gives at `t` seconds: linear between points, held before the first and after
// the last.
double route_rssi(const std::vector<RoutePoint>& route, double t) {
    // The route must have at least one point, which signal_at() checks first. For points of 60 at
    // 0 s and 40 at 10 s, t = 5 gives 60 + (40 - 60) * 5 / 10 = 50.
    if (t <= route.front().seconds) return route.front().rssi;
    for (std::size_t i = 1; i < route.size(); ++i) {
        const RoutePoint& a = route[i - 1];
        const RoutePoint& b = route[i];
        if (t < b.seconds) {
            const double span = b.seconds - a.seconds;
            // Two points at the same time make a sudden step. The test on the span keeps such a
            // pair from dividing by zero.
            return span <= 0 ? b.rssi : a.rssi + (b.rssi - a.rssi) * (t - a.seconds) / span;
        }
    }
    return route.back().rssi;
}

} // namespace

bool TunerModel::set_signal(std::uint16_t freq, int rssi, int snr) {
    std::lock_guard lock(mutex_);
    if (!find_station(options_.band, freq)) return false;
    // Values outside 0..127 are pulled to the nearer end. A second call for the same frequency
    // replaces the first, and signal_at() prefers this entry to the station's route.
    set_signals_[freq] = {std::clamp(rssi, 0, 127), std::clamp(snr, 0, 127)};
    return true;
}

bool TunerModel::set_traffic_announcement(std::uint16_t freq, bool ta) {
    std::lock_guard lock(mutex_);
    Station* station = find_station(options_.band, freq);
    if (!station) return false;
    // What went on air before now went with the flag as it was.
    advance();
    station->ta = ta;
    const double seconds = std::chrono::duration<double>(elapsed()).count();
    // Only sources that exist need telling. One made later is built from the band's station, which
    // already holds the new flag.
    for (auto& [f, source] : rds_sources_) {
        if (!source) continue;
        if (f == freq) source->set_ta(ta);
        // A source that names no network on `freq` leaves it.
        source->set_other_ta(freq, ta, seconds);
    }
    return true;
}

bool TunerModel::set_programme_type(std::uint16_t freq, std::uint8_t pty) {
    std::lock_guard lock(mutex_);
    Station* station = find_station(options_.band, freq);
    // Refused before anything changes: 31 is the highest programme type that RDS has room for in
    // its five bits.
    if (!station || pty > 31) return false;
    advance();
    station->pty = pty;
    for (auto& [f, source] : rds_sources_) {
        if (!source) continue;
        if (f == freq) source->set_pty(pty);
        source->set_other_pty(freq, pty);
    }
    return true;
}

bool TunerModel::set_station_pi(std::uint16_t freq, std::uint16_t pi) {
    std::lock_guard lock(mutex_);
    Station* station = find_station(options_.band, freq);
    // A replayed station's source is made from its recording alone, so a new pi in the band entry
    // would not reach its groups.
    if (!station || station->rds_replay) return false;
    station->pi = pi;
    rds_sources_.erase(freq);
    return true;
}

TunerModel::Signal TunerModel::signal_at(std::uint16_t freq) const {
    Signal s;
    if (const Station* st = find_station(options_.band, freq)) {
        s = {st->rssi, st->snr, st->stereo, st->stereo ? st->blend : 0};
        // An RSSI and SNR set by set_signal() come first, then the route, then the fixed values of
        // the band entry.
        if (auto set = set_signals_.find(freq); set != set_signals_.end()) {
            s.rssi = set->second.rssi;
            s.snr = set->second.snr;
        } else if (!st->route.empty()) {
            const double t = std::chrono::duration<double>(elapsed()).count();
            const int rssi = static_cast<int>(std::lround(route_rssi(st->route, t)));
            // The SNR moves by as many dB as the RSSI departs from the band entry. A station
            // listed with 50 and 30 that the route puts at 40 gets an SNR of 20.
            s.snr = std::clamp(st->snr + rssi - st->rssi, 0, 127);
            s.rssi = rssi;
        }
        if (st->fade > 0) {
            // Two slow swells of the station's own phase, as a car drives through the field.
            const double t = std::chrono::duration<double>(elapsed()).count();
            const double phase = st->freq * 0.37;
            // The weights 0.6 and 0.4 add up to 1, so the swing stays within the station's fade in
            // either direction. With a fade of 10 and a wander of 0.5, RSSI and SNR rise by 5 and
            // the blend by 25.
            const double wander = 0.6 * std::sin(2 * std::numbers::pi * t / 7.3 + phase) +
                                  0.4 * std::sin(2 * std::numbers::pi * t / 2.9 + 1.7 * phase);
            const int d = static_cast<int>(std::lround(st->fade * wander));
            s.rssi = std::clamp(s.rssi + d, 0, 127);
            s.snr = std::clamp(s.snr + d, 0, 127);
            // The receiver blends towards mono as the signal weakens.
            if (s.pilot) s.blend = std::clamp(s.blend + 5 * d, 0, 100);
        }
    } else {
        // Between stations: noise, a little different on every channel.
        s.rssi = 4 + (freq * 7) % 9;
        s.snr = (freq * 3) % 3;
    }
    // Applied last, to stations and noise alike. Without the antenna a station at 60 reads 30,
    // which is still above the default RSSI threshold of 20, so a strong one can remain
    // receivable, though without its pilot.
    if (!antenna_) {
        s.rssi = std::max(0, s.rssi - 30);
        s.snr = std::max(0, s.snr - 20);
        s.pilot = false;
        s.blend = 0;
    }
    return s;
}

// The one test behind a seek's stop, the valid flags, RDS reception and the choice between tone
// and hiss. Changing a threshold property therefore changes all of them at once. Both thresholds
// must be reached; equal is enough.
bool TunerModel::seek_stops_at(std::uint16_t freq) const {
    Signal s = signal_at(freq);
    return s.rssi >= properties_.at(FM_SEEK_TUNE_RSSI_THRESHOLD) &&
           s.snr >= properties_.at(FM_SEEK_TUNE_SNR_THRESHOLD);
}

// The new frequency counts at once, but the tune is complete only when advance() finds stc_at_
// reached. Until then the valid flag stays down and no RDS is taken in. A seek under way ends
// without raising its own interrupt.
void TunerModel::start_tune(std::uint16_t freq) {
    seek_.active = false;
    freq_ = freq;
    bltf_ = false;
    stc_int_ = false;
    stc_pending_ = true;
    stc_at_ = elapsed() + kTuneTime;
    clear_rds_fifo();
}

// Runs before an answer or a reading that depends on time. The tune is settled first, since
// receive_rds() takes in no group while one is pending.
void TunerModel::advance() {
    const Nanos now = elapsed();
    if (stc_pending_ && now >= stc_at_) {
        stc_pending_ = false;
        stc_int_ = true;
    }
    receive_rds(now);
    const std::uint16_t bottom = properties_.at(FM_SEEK_BAND_BOTTOM);
    const std::uint16_t top = properties_.at(FM_SEEK_BAND_TOP);
    // A spacing of 0 is an accepted property value. It counts as 1 here, or the seek would stay on
    // one channel.
    const std::uint16_t spacing = std::max<std::uint16_t>(1, properties_.at(FM_SEEK_FREQ_SPACING));
    // Catches up on every channel passed since the last look. A seek started at 0 ms and first
    // looked at after 200 ms steps at 60, 120 and 180 ms, unless it stops earlier.
    while (seek_.active && now >= seek_.next_step_at) {
        // Computed as int, so that a step below 0 is seen as below the band and does not wrap to a
        // high frequency.
        int f = freq_ + (seek_.up ? spacing : -spacing);
        bool at_limit = false;
        if (seek_.up && f > top) {
            if (seek_.wrap)
                f = bottom;
            else
                f = top, at_limit = true;
        } else if (!seek_.up && f < bottom) {
            if (seek_.wrap)
                f = top;
            else
                f = bottom, at_limit = true;
        }
        freq_ = static_cast<std::uint16_t>(f);
        // The time the step was due, not the time it was noticed, so the dwell on a channel does
        // not depend on how often the client asks. In the case above the third channel counts as
        // entered at 180 ms.
        seek_.channel_since = seek_.next_step_at;
        seek_.next_step_at += kSeekChannelTime;
        --seek_.channels_left;
        // A seek stopped by the band's edge counts as failed, even with a station exactly there.
        bool found = !at_limit && seek_stops_at(freq_);
        // Round the band with nothing found: back where it started. A start off the seek grid or
        // outside the band is never stepped on again, so the turn is counted in channels.
        bool round = !found && (freq_ == seek_.start_freq || seek_.channels_left <= 0);
        if (round) freq_ = seek_.start_freq;
        if (found || at_limit || round) {
            seek_.active = false;
            // The seek's end raises the same interrupt whether it found something or not; this
            // flag is what tells the two apart.
            bltf_ = !found;
            stc_int_ = true;
        }
    }
}

proto::Report TunerModel::answer_receiver(const proto::Report& request) {
    proto::Report reply{};
    reply[1] = proto::SI47_PASSTHROUGH;
    std::uint8_t* resp = &reply[proto::kPassRespOffset];
    const std::uint8_t cmd = request[2];
    const std::uint8_t* arg = &request[3]; // arg[0] is ARG1
    bool err = false;

    if (!powered_) {
        resp[0] = STATUS_CTS | STATUS_ERR;
        return reply;
    }

    switch (cmd) {
    case SET_PROPERTY: {
        std::uint16_t id = static_cast<std::uint16_t>(arg[1] << 8 | arg[2]);
        std::uint16_t value = static_cast<std::uint16_t>(arg[3] << 8 | arg[4]);
        const PropertyDef* def = find_property(id);
        // A refused value leaves the old one in force. A volume of 64 sets the error bit and the
        // volume stays as it was.
        if (!def || value < def->min || value > def->max)
            err = true;
        else
            properties_[id] = value;
        break;
    }
    case GET_PROPERTY: {
        std::uint16_t id = static_cast<std::uint16_t>(arg[1] << 8 | arg[2]);
        if (!find_property(id)) {
            err = true;
        } else {
            std::uint16_t v = properties_.at(id);
            resp[2] = static_cast<std::uint8_t>(v >> 8);
            resp[3] = static_cast<std::uint8_t>(v & 0xFF);
        }
        break;
    }
    case GET_INT_STATUS:
        break;
    case FM_TUNE_FREQ: {
        std::uint16_t f = static_cast<std::uint16_t>(arg[1] << 8 | arg[2]);
        // A frequency out of range changes nothing else: a tune or seek already under way goes on.
        if (f < kMinFreq || f > kMaxFreq)
            err = true;
        else
            start_tune(f);
        break;
    }
    case FM_SEEK_START: {
        seek_.active = true;
        seek_.up = arg[0] & SEEK_UP;
        seek_.wrap = arg[0] & SEEK_WRAP;
        seek_.start_freq = freq_;
        {
            const int bottom = properties_.at(FM_SEEK_BAND_BOTTOM);
            const int top = properties_.at(FM_SEEK_BAND_TOP);
            const int spacing = std::max<int>(1, properties_.at(FM_SEEK_FREQ_SPACING));
            // One full turn in channels: the default band of 8750 to 10790 with spacing 10 gives
            // 2040 / 10 + 1 = 205. A band whose bottom lies above its top counts as a single
            // channel.
            seek_.channels_left = std::max(0, top - bottom) / spacing + 1;
            // A start outside the band first walks to it, channel by channel, before the turn.
            const int f = freq_;
            // With the bottom raised to 9000, an upward seek from 8750 gets 250 / 10 + 1 = 26
            // channels more, enough to reach the band before the turn is counted.
            if (seek_.up && f < bottom) seek_.channels_left += (bottom - f) / spacing + 1;
            if (!seek_.up && f > top) seek_.channels_left += (f - top) / spacing + 1;
        }
        seek_.next_step_at = elapsed() + kSeekChannelTime;
        seek_.channel_since = elapsed();
        // A tune not yet settled is given up. Left pending, it would raise the completion
        // interrupt in the middle of the seek.
        stc_pending_ = false;
        stc_int_ = false;
        bltf_ = false;
        clear_rds_fifo();
        break;
    }
    case FM_TUNE_STATUS: {
        if (arg[0] & TUNE_STATUS_CANCEL) {
            // Cancelling leaves the receiver on the channel the seek had reached and raises the
            // completion interrupt. Without a running seek the cancel bit does nothing, and a
            // pending tune goes on.
            if (seek_.active) {
                seek_.active = false;
                stc_int_ = true;
            }
        }
        // Only the frequency bytes go blank; RSSI and SNR are those of the channel the seek is on.
        bool blank = seek_.active && elapsed() - seek_.channel_since < kSeekFreqBlank;
        std::uint16_t f = blank ? 0 : freq_;
        Signal s = signal_at(freq_);
        bool settled = !seek_.active && !stc_pending_;
        resp[1] = static_cast<std::uint8_t>((bltf_ ? RESP1_BLTF : 0) |
                                            (settled && seek_stops_at(freq_) ? RESP1_VALID : 0));
        resp[2] = static_cast<std::uint8_t>(f >> 8);
        resp[3] = static_cast<std::uint8_t>(f & 0xFF);
        resp[4] = static_cast<std::uint8_t>(s.rssi);
        resp[5] = static_cast<std::uint8_t>(s.snr);
        resp[6] = 0;
        resp[7] = 0;
        if (arg[0] & TUNE_STATUS_INTACK) {
            // The answer still shows the interrupt being acknowledged.
            resp[0] = status_byte(false);
            stc_int_ = false;
            return reply;
        }
        break;
    }
    case FM_RSQ_STATUS: {
        // The metrics of the tuned frequency, valid from the moment its tune completes; while a
        // tune or seek is under way the valid flag is down.
        Signal s = signal_at(freq_);
        const bool settled = !seek_.active && !stc_pending_;
        resp[1] = 0;
        resp[2] = settled && seek_stops_at(freq_) ? RSQ_VALID : 0;
        resp[3] = static_cast<std::uint8_t>((s.pilot ? RSQ_PILOT : 0) | (s.blend & RSQ_BLEND_MASK));
        resp[4] = static_cast<std::uint8_t>(s.rssi);
        resp[5] = static_cast<std::uint8_t>(s.snr);
        resp[6] = 0;
        resp[7] = 0;
        break;
    }
    case FM_RDS_STATUS: {
        // Done first, so that an answer to a read that empties the FIFO shows it already empty,
        // with the interrupt and the lost-group flag down.
        if (arg[0] & RDS_MTFIFO) clear_rds_fifo();
        // A group leaves the FIFO only when the read acknowledges and does not ask for status
        // alone. Other reads show the same oldest group again.
        const bool pop = (arg[0] & RDS_INTACK) && !(arg[0] & RDS_STATUSONLY);
        const bool rds_on = properties_.at(FM_RDS_CONFIG) & RDS_CONFIG_RDSEN;
        resp[rds_status::kInterrupts] = rds_int_ ? RDS_RECV : 0;
        resp[rds_status::kSync] = static_cast<std::uint8_t>(
            (rds_on && receiving_rds() ? RDS_SYNC : 0) | (rds_grplost_ ? RDS_GRPLOST : 0));
        // Cleared after both flags went into the answer, so the acknowledging read itself still
        // reports them in the two bytes above.
        if (arg[0] & RDS_INTACK) {
            rds_grplost_ = false;
            rds_int_ = false;
        }
        if (!rds_fifo_.empty()) {
            const RdsGroup& g = rds_fifo_.front();
            // RDSFIFOUSED: the groups left once this read has taken its own.
            resp[rds_status::kFifoUsed] =
                static_cast<std::uint8_t>(rds_fifo_.size() - (pop ? 1 : 0));
            put_rds_group(resp, g.block, g.errors);
            // g refers to the front element, so the group has to be copied into the answer before
            // it is removed. With three groups held, a read that takes one reports two left.
            if (pop) rds_fifo_.pop_front();
        }
        break;
    }
    default:
        err = true;
        break;
    }
    resp[0] = status_byte(err);
    return reply;
}

// ---------------------------------------------------------------------------------------------
// Faults and inspection

void TunerModel::set_plugged(bool plugged) {
    std::lock_guard lock(mutex_);
    // Only the change from unplugged to plugged resets the receiver; repeating the call on a
    // plugged tuner does nothing. The antenna comes back switched off, so a client has to turn it
    // on again before it hears anything.
    if (plugged && !plugged_) {
        // A tuner plugged back in starts from power-up, with its flash kept.
        power_up();
        antenna_ = false;
        hung_ = false;
    }
    plugged_ = plugged;
    if (!plugged) client_connected_ = false;
}

void TunerModel::set_hung(bool hung) {
    std::lock_guard lock(mutex_);
    hung_ = hung;
}

void TunerModel::inject_wrong_echo(int count) {
    std::lock_guard lock(mutex_);
    // Replaces the number still pending and does not add to it; 0 calls the fault off.
    wrong_echo_left_ = count;
}

void TunerModel::inject_wrong_echo_for(std::uint8_t cmd) {
    std::lock_guard lock(mutex_);
    // The member is an int so that -1 can mean none while each command byte, 0 included, stays
    // usable.
    wrong_echo_cmd_ = cmd;
}

int TunerModel::wrong_echoes_pending() const {
    std::lock_guard lock(mutex_);
    return wrong_echo_left_ + (wrong_echo_cmd_ >= 0 ? 1 : 0);
}

void TunerModel::set_answer_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    answer_delay_ = std::max(delay, std::chrono::milliseconds(0));
}

std::chrono::milliseconds TunerModel::answer_delay() const {
    std::lock_guard lock(mutex_);
    return answer_delay_;
}

void TunerModel::inject_audio_loss() {
    std::lock_guard lock(mutex_);
    // The epoch goes up in either case, so whoever polls sound() can notice the loss by comparing
    // it with the last value seen.
    ++audio_epoch_;
    if (!sound_attached_) audio_lost_ = true;
}

void TunerModel::attach_sound(bool attached) {
    std::lock_guard lock(mutex_);
    sound_attached_ = attached;
}

void TunerModel::audio_path_restored() {
    std::lock_guard lock(mutex_);
    audio_lost_ = true;
}

SoundState TunerModel::sound() {
    std::lock_guard lock(mutex_);
    advance();
    SoundState s;
    s.audio_epoch = audio_epoch_;
    // Silence still carries the epoch, so a loss is noticed while the tuner is quiet too.
    if (!plugged_ || !powered_ || !antenna_) return s;
    // 63 is the property's maximum, so the gain runs from 0 to 1: a volume of 21 gives a third.
    s.gain = properties_.at(RX_VOLUME) / 63.0;
    if (properties_.at(RX_HARD_MUTE)) s.gain = 0;
    // A running seek gives hiss, even while it passes over a station.
    const Station* st = seek_.active ? nullptr : find_station(options_.band, freq_);
    if (st && heard(freq_)) {
        s.kind = SoundState::Kind::Tone;
        s.tone_hz = st->tone_hz;
    } else {
        s.kind = SoundState::Kind::Hiss;
    }
    return s;
}

void TunerModel::set_rds_error_rate(double rate) {
    std::lock_guard lock(mutex_);
    rds_error_rate_ = std::clamp(rate, 0.0, 1.0);
}

void TunerModel::set_rds_text_seconds(double seconds) {
    std::lock_guard lock(mutex_);
    rds_text_seconds_ = seconds;
    // The text time is handed over only when a source is made, so the existing ones are dropped
    // and made anew with it at their next use.
    rds_sources_.clear();
}

std::size_t TunerModel::rds_fifo_used() {
    std::lock_guard lock(mutex_);
    advance();
    return rds_fifo_.size();
}

void TunerModel::set_client_connected(bool connected) {
    std::lock_guard lock(mutex_);
    client_connected_ = connected;
}

TunerStatus TunerModel::status() {
    std::lock_guard lock(mutex_);
    advance();
    TunerStatus st;
    st.freq = freq_;
    st.seek_running = seek_.active;
    st.antenna = antenna_;
    st.powered = powered_;
    st.rx_volume = static_cast<std::uint8_t>(properties_.at(RX_VOLUME));
    st.deemphasis_us = properties_.at(FM_DEEMPHASIS) == DEEMPHASIS_50US ? 50 : 75;
    st.plugged = plugged_;
    st.hung = hung_;
    st.client_connected = client_connected_;
    st.reports = report_count_;
    st.answer_delay = answer_delay_;
    // No programme is reported during a seek, since the frequency is then only being passed
    // through.
    if (const Station* station = seek_.active ? nullptr : find_station(options_.band, freq_))
        st.pi = broadcast_pi(*station);
    return st;
}

std::deque<proto::Report> TunerModel::received() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, which the caller can go through without the lock while new reports come in.
    return received_;
}

// nullopt for an id outside the table. While the receiver is powered down this still gives the
// last values.
std::optional<std::uint16_t> TunerModel::property(std::uint16_t id) const {
    std::lock_guard lock(mutex_);
    auto it = properties_.find(id);
    if (it == properties_.end()) return std::nullopt;
    return it->second;
}

std::uint16_t TunerModel::flash_station() const {
    std::lock_guard lock(mutex_);
    return flash_station_;
}

} // namespace kv::sim
