// SPDX-License-Identifier: MIT
#pragma once
// RRRadio: the host's radio module. The host creates one by the ProgID "Kelvo.RRRadio" and calls
// it on the thread that created it; both timers tick through that thread's message loop, between
// the host's calls.

#include "plugin/timer.h"
#include "plugin/type_library.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace kv::plugin {

class RRRadio final : public _RRRadio {
  public:
    RRRadio();
    ~RRRadio() override;

    Result<std::string> get_ConfigPath() override;
    Result<void> put_ConfigPath(std::string RHS) override;
    Result<std::string> get_CachePath() override;
    Result<void> put_CachePath(std::string RHS) override;
    Result<VariantBool> get_SeekMode() override;
    Result<void> put_SeekMode(VariantBool RHS) override;
    Result<VariantBool> get_LocalMode() override;
    Result<void> put_LocalMode(VariantBool RHS) override;
    Result<VariantBool> get_PresetMode() override;
    Result<void> put_PresetMode(VariantBool RHS) override;
    Result<VariantBool> get_RDSTAEnabled() override;
    Result<void> put_RDSTAEnabled(VariantBool RHS) override;
    Result<SModes> get_SearchMode() override;
    Result<void> put_SearchMode(SModes RHS) override;
    Result<std::string> GetName() override;
    Result<TunerTypes> get_TunerType() override;
    Result<VariantBool> get_IsActive() override;
    Result<Variant> StartRadio() override;
    Result<Variant> StopRadio() override;
    Result<Variant> SetActive(VariantBool& state) override;
    Result<Variant> Refresh(ObjectRef<Dispatch>& frm) override;
    Result<std::int32_t> get_Freq() override;
    Result<Variant> Tune(std::int32_t& F) override;
    Result<Variant> PresetRecall(std::int16_t& Preset) override;
    Result<VariantBool> Check() override;
    Result<std::string> GetArtwork() override;
    Result<std::int16_t> ProcessCommand(std::string& CMD, ObjectRef<Dispatch>& frm) override;
    Result<std::string> ReturnLabel(std::string& LBL, std::string& FMT) override;
    Result<std::int32_t> ReturnSlider(std::string& SLD) override;
    Result<std::string> ReturnIndicatorEx(std::string& IND) override;

    Result<DispId> id_of_name(std::string_view name) override;
    Result<Variant> invoke(DispId id, kv::automation::InvokeKind kind,
                           std::span<Variant> args) override;
    const kv::automation::InterfaceDesc* type_info() const override;

    // RRRadio objects alive in this process.
    static long live_objects() { return live_objects_.load(); }

  private:
    friend class RRRadioInspector; // tests look at the timers and the learning state

    // Stops a running search: SurfTimer off, SearchMode Disabled.
    void StopSearch();
    Result<void> SurfTimer_Timer();
    Result<void> StatusTimer_Timer();
    // Runs a Timer handler for one tick: the object stays alive meanwhile, and a failure ends
    // only that tick.
    void on_timer(Result<void> (RRRadio::*handler)());

    // ProcessCommand's parts: the command table (and the keyboard protocol), then the action on
    // the text typed for the pending keyboard request, and the actions of single commands.
    struct CommandResult {
        std::int16_t code; // 2 handled, 0 left to the host
        bool taken;        // false: matched no command (the search rule is not applied)
    };
    Result<CommandResult> run_command(const std::string& cmd, const std::string& word,
                                      const std::optional<std::string>& argument,
                                      ObjectRef<Dispatch>& frm);
    Result<void> keyboard_entry(const std::string& text, ObjectRef<Dispatch>& frm);
    Result<void> freq_up();
    Result<void> freq_down();
    Result<void> scan_or_surf(bool scan);
    Result<void> learn_presets(ObjectRef<Dispatch>& frm);
    Result<void> direct_tune(const std::string& argument);
    Result<void> refresh(ObjectRef<Dispatch>& frm);

    std::string ConfigPath;
    std::string CachePath;
    VariantBool SeekMode = VariantBool::False;
    VariantBool LocalMode = VariantBool::False;
    VariantBool PresetMode = VariantBool::False;
    VariantBool RDSTAEnabled = VariantBool::False;
    SModes SearchMode = SModes::Disabled;

    ObjectRef<CTimer> SurfTimer;
    ObjectRef<CTimer> StatusTimer;
    ObjectRef<Dispatch> LearnForm;
    std::string PendingCommand;
    std::int16_t PendingRow = 0;
    // The tuned frequency seen by the previous preset-learning tick of the learning under way.
    std::int32_t LastLearnedFreq = 0;

    static std::atomic<long> live_objects_;
};

// Runs `body`, turning an exception into a failed result: no exception leaves a member.
template <class F> auto guarded(F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        return kv::automation::make_error(kv::automation::ErrorCode::Failed, e.what());
    } catch (...) {
        return kv::automation::make_error(kv::automation::ErrorCode::Failed,
                                          "Unexpected failure in the radio module");
    }
}

} // namespace kv::plugin
