// SPDX-License-Identifier: MIT
#include "plugin/radio_object.h"

#include "automation/create_object.h"
#include "plugin/presets.h"
#include "plugin/radio.h"

namespace kv::plugin {

using kv::automation::is_true;
using kv::automation::make_object;

// Implements the radio module's members as thin wrappers over the thread's shared state in
// ModRadio and ModPresets, and drives that state with two timers. StatusTimer runs for the
// object's whole life and refreshes the tuned frequency; SurfTimer runs during a search, and each
// tick takes the step that SearchMode selects. StopSearch ends a search. Tuning, preset recall and
// the list refresh do nothing, yet succeed, while the radio is inactive. An exception inside
// guarded becomes a failed result.
std::atomic<long> RRRadio::live_objects_{0};

RRRadio::RRRadio() {
    ++live_objects_;
    // Each step that fails is skipped. Without a host object, RRSDK stays empty and the calls
    // that need the host fail when they come.
    if (auto sdk = kv::automation::CreateObject("RideRunner.SDK")) ModRadio::RRSDK = *sdk;

    SurfTimer = make_object<CTimer>();
    // The closure holds a plain this: a counted reference would form a cycle through the timer and
    // keep the object alive for ever. The destructor therefore has to disconnect it.
    SurfTimer->connect_Timer([this] { on_timer(&RRRadio::SurfTimer_Timer); });
    StatusTimer = make_object<CTimer>();
    StatusTimer->connect_Timer([this] { on_timer(&RRRadio::StatusTimer_Timer); });

    StatusTimer->put_Interval(500);
    StatusTimer->put_Enabled(VariantBool::True);

    ModRadio::RadioPlugin = this;
}

RRRadio::~RRRadio() {
    // Releasing does not stop the radio: the host calls StopRadio first.
    SurfTimer->put_Enabled(VariantBool::False);
    // After this, a timer that something else still refers to can no longer call into the
    // destroyed object.
    SurfTimer->connect_Timer(nullptr);
    SurfTimer.reset();
    StatusTimer->put_Enabled(VariantBool::False);
    StatusTimer->connect_Timer(nullptr);
    StatusTimer.reset();
    // RadioPlugin and RRSDK are thread-local, so the object has to be released on the thread that
    // created it for the right ones to be cleared.
    ModRadio::RadioPlugin = nullptr;
    ModRadio::RRSDK.reset();
    --live_objects_;
}

void RRRadio::on_timer(Result<void> (RRRadio::*handler)()) {
    // If the handler drops the last other reference, destruction waits until self goes out of
    // scope, after the handler has returned.
    ObjectRef<RRRadio> self(this);
    (void)guarded([&] { return (this->*handler)(); });
}

Result<std::string> RRRadio::get_ConfigPath() {
    return guarded([&]() -> Result<std::string> { return ConfigPath; });
}
Result<void> RRRadio::put_ConfigPath(std::string RHS) {
    // Needs no guarded: moving a string does not throw, while the getter's copy may have to
    // allocate and can fail.
    ConfigPath = std::move(RHS);
    return {};
}
Result<std::string> RRRadio::get_CachePath() {
    return guarded([&]() -> Result<std::string> { return CachePath; });
}
Result<void> RRRadio::put_CachePath(std::string RHS) {
    CachePath = std::move(RHS);
    return {};
}
Result<VariantBool> RRRadio::get_SeekMode() {
    return SeekMode;
}
Result<void> RRRadio::put_SeekMode(VariantBool RHS) {
    SeekMode = RHS;
    return {};
}
Result<VariantBool> RRRadio::get_LocalMode() {
    return LocalMode;
}
Result<void> RRRadio::put_LocalMode(VariantBool RHS) {
    LocalMode = RHS;
    return {};
}
Result<VariantBool> RRRadio::get_PresetMode() {
    return PresetMode;
}
Result<void> RRRadio::put_PresetMode(VariantBool RHS) {
    PresetMode = RHS;
    return {};
}
Result<VariantBool> RRRadio::get_RDSTAEnabled() {
    return RDSTAEnabled;
}
Result<void> RRRadio::put_RDSTAEnabled(VariantBool RHS) {
    RDSTAEnabled = RHS;
    return {};
}
Result<SModes> RRRadio::get_SearchMode() {
    return SearchMode;
}
Result<void> RRRadio::put_SearchMode(SModes RHS) {
    // Changes only the mode; SurfTimer is started by scan_or_surf and learn_presets.
    SearchMode = RHS;
    return {};
}

Result<std::string> RRRadio::GetName() {
    return guarded([]() -> Result<std::string> { return std::string("Roadelle Radio v.1.0"); });
}

Result<TunerTypes> RRRadio::get_TunerType() {
    return TunerTypes::RDSBasic;
}

Result<VariantBool> RRRadio::get_IsActive() {
    return ModRadio::RadioActive;
}

Result<Variant> RRRadio::StartRadio() {
    return guarded([&]() -> Result<Variant> {
        ModRadio::RadioStart();
        return Variant();
    });
}

Result<Variant> RRRadio::StopRadio() {
    return guarded([&]() -> Result<Variant> {
        if (auto r = ModRadio::RadioStop(); !r) return r.error();
        StopSearch();
        return Variant();
    });
}

Result<Variant> RRRadio::SetActive(VariantBool& state) {
    return guarded([&]() -> Result<Variant> {
        if (auto r = ModRadio::RadioSetActive(state); !r) return r.error();
        // Without this, a search from before would resume at the next activation, because
        // SurfTimer_Timer only skips its ticks while the radio is inactive.
        StopSearch();
        return Variant();
    });
}

Result<Variant> RRRadio::Refresh(ObjectRef<Dispatch>& frm) {
    return guarded([&]() -> Result<Variant> {
        auto active = get_IsActive();
        if (!active) return active.error();
        if (is_true(*active)) {
            if (auto r = ModRadio::RefreshPresetList(frm); !r) return r.error();
        }
        return Variant();
    });
}

Result<std::int32_t> RRRadio::get_Freq() {
    return ModRadio::CurrentFreq;
}

Result<Variant> RRRadio::Tune(std::int32_t& F) {
    return guarded([&]() -> Result<Variant> {
        auto active = get_IsActive();
        if (!active) return active.error();
        if (is_true(*active)) {
            // Ended first, or the next SurfTimer tick could move the radio off the frequency asked
            // for.
            StopSearch();
            if (auto r = ModRadio::TuneTo(F); !r) return r.error();
        }
        return Variant();
    });
}

Result<Variant> RRRadio::PresetRecall(std::int16_t& Preset) {
    return guarded([&]() -> Result<Variant> {
        auto active = get_IsActive();
        if (!active) return active.error();
        // Asking for the preset that is already current changes nothing, and a running search goes
        // on.
        if (is_true(*active) && Preset != ModPresets::CurrentPreset) {
            StopSearch();
            if (auto r = ModPresets::RecallPreset(Preset); !r) return r.error();
        }
        return Variant();
    });
}

Result<VariantBool> RRRadio::Check() {
    return guarded([]() { return ModRadio::CheckDevice(); });
}

void RRRadio::StopSearch() {
    SurfTimer->put_Enabled(VariantBool::False);
    // scan_or_surf and learn_presets take a mode other than Disabled as a running search, so a
    // mode left set would turn the next start into a stop.
    SearchMode = SModes::Disabled;
}

Result<void> RRRadio::StatusTimer_Timer() {
    return ModRadio::PollFrequency();
}

Result<void> RRRadio::SurfTimer_Timer() {
    auto active = get_IsActive();
    if (!active) return active.error();
    if (!is_true(*active)) return {};
    switch (SearchMode) {
    case SModes::Surf:
        return ModPresets::NextPreset();
    case SModes::Scan:
        return ModRadio::SeekUp();
    case SModes::PresetLearn: {
        // While a seek is still running, the frequency is a channel it is passing: nothing to
        // learn yet, however long the seek takes.
        if (is_true(ModRadio::IsSeeking())) return {};
        // Where the seek stopped, read now: the status tick's reading may be older than the stop.
        if (auto r = ModRadio::PollFrequency(); !r) return r;
        const std::int32_t freq = ModRadio::CurrentFreq;
        // The seek came back to where it began: nothing new in the whole band, which has been
        // passed once.
        if (freq == LastLearnedFreq) {
            StopSearch();
            return {};
        }
        LastLearnedFreq = freq;
        // Back at a station already held: the band has been scanned through once.
        for (std::int16_t i = 1; i <= ModPresets::PresetCount(); ++i) {
            // Presets count from 1 and hold their frequency as text, hence the conversion before
            // comparing.
            if (ModPresets::FrequencyValue(ModPresets::PresetFreqs[static_cast<std::size_t>(i)]) ==
                freq) {
                StopSearch();
                return {};
            }
        }
        // The bounds are exclusive: learn_presets starts at 6400, so its first tick stores nothing
        // and only seeks on. With two presets held, a stop at 9870 adds "Preset 3".
        if (freq > 6400 && freq < 10800) {
            const int number = ModPresets::PresetCount() + 1;
            if (auto r = ModPresets::AddPreset("Preset " + std::to_string(number)); !r) return r;
            if (auto r = ModRadio::RefreshPresetList(LearnForm); !r) return r;
        }
        return ModRadio::SeekUp();
    }
    case SModes::Disabled:
    default:
        return {};
    }
}

Result<DispId> RRRadio::id_of_name(std::string_view name) {
    // Names resolve against the same interface description that invoke uses, so the ids given out
    // here fit there.
    return kv::automation::find_member_id(RRRadioInterface(), name);
}

Result<Variant> RRRadio::invoke(DispId id, kv::automation::InvokeKind kind,
                                std::span<Variant> args) {
    return kv::automation::dual_invoke<_RRRadio>(*this, RRRadioInterface(), RRRadioBindings(), id,
                                                 kind, args);
}

const kv::automation::InterfaceDesc* RRRadio::type_info() const {
    return &RRRadioInterface();
}

} // namespace kv::plugin
