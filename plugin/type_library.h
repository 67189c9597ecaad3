// SPDX-License-Identifier: MIT
#pragma once
// The type library "Kelvo": the dual interface _RRRadio, the class RRRadio that implements it,
// the enumerations TunerTypes and SModes, and their identifiers.

#include "automation/dual.h"
#include "automation/type_library.h"

#include <cstdint>
#include <string>

namespace kv::plugin {

using kv::automation::Dispatch;
using kv::automation::DispId;
using kv::automation::Guid;
using kv::automation::ObjectRef;
using kv::automation::Result;
using kv::automation::Variant;
using kv::automation::VariantBool;

// Declares the contract through which the host and the radio module talk: fixed identifiers, two
// enumerations, an abstract interface and access to its descriptions. A dual interface can be
// called directly through its method table or by way of Dispatch, so both routes must agree on the
// members and their order. Adding, removing or moving a member of _RRRadio therefore needs the
// same change in the table RRRadioBindings() returns.
enum class TunerTypes : std::int32_t { Basic = 0, HDRadio = 1, RDSBasic = 2, RDSAdvanced = 3 };
// The fixed 32-bit underlying type lets any int32_t be cast to this enumeration, so a value such
// as 7 can reach put_SearchMode without matching an enumerator.
enum class SModes : std::int32_t { Disabled = 0, Surf = 1, Scan = 2, PresetLearn = 3 };

inline constexpr Guid LIBID_Kelvo{
    0x76CB9242, 0xB9B1, 0x4471, {0x94, 0x5C, 0xF6, 0x51, 0x2A, 0xB1, 0x59, 0xAD}};
inline constexpr Guid IID__RRRadio{
    0xA037B475, 0x5D3B, 0x4FD1, {0xB6, 0xDF, 0xAA, 0x9D, 0xF1, 0xCA, 0xC4, 0x7E}};
inline constexpr Guid CLSID_RRRadio{
    0xCD9C7B7E, 0xC70A, 0x4969, {0xBB, 0x7D, 0x3F, 0xD9, 0x9B, 0x66, 0x0F, 0xB1}};
inline constexpr Guid GUID_TunerTypes{
    0xCC940D7C, 0xD5FB, 0x47D7, {0x97, 0x4D, 0xE1, 0x17, 0x0A, 0x38, 0x23, 0x72}};
inline constexpr Guid GUID_SModes{
    0x81850AD4, 0x419E, 0x42F2, {0xB1, 0xC0, 0xB9, 0x21, 0xB6, 0x3A, 0xB8, 0x03}};

inline constexpr const char* kProgId = "Kelvo.RRRadio";

// The host's radio module interface, members in method-table order. Every member reports a
// failure as an Error result and never throws.
class _RRRadio : public Dispatch {
  public:
    virtual Result<std::string> get_ConfigPath() = 0;
    // The text arrives by value, so an implementation may move from it without touching the
    // caller's string.
    virtual Result<void> put_ConfigPath(std::string RHS) = 0;
    virtual Result<std::string> get_CachePath() = 0;
    virtual Result<void> put_CachePath(std::string RHS) = 0;
    virtual Result<VariantBool> get_SeekMode() = 0;
    virtual Result<void> put_SeekMode(VariantBool RHS) = 0;
    virtual Result<VariantBool> get_LocalMode() = 0;
    virtual Result<void> put_LocalMode(VariantBool RHS) = 0;
    virtual Result<VariantBool> get_PresetMode() = 0;
    virtual Result<void> put_PresetMode(VariantBool RHS) = 0;
    virtual Result<VariantBool> get_RDSTAEnabled() = 0;
    virtual Result<void> put_RDSTAEnabled(VariantBool RHS) = 0;
    virtual Result<SModes> get_SearchMode() = 0;
    virtual Result<void> put_SearchMode(SModes RHS) = 0;
    virtual Result<std::string> GetName() = 0;
    virtual Result<TunerTypes> get_TunerType() = 0;
    virtual Result<VariantBool> get_IsActive() = 0;
    // Two outcomes travel here: the Result tells whether the call failed, and the Variant is the
    // value of a call that did not.
    virtual Result<Variant> StartRadio() = 0;
    virtual Result<Variant> StopRadio() = 0;
    // The non-const reference needs a variable from the caller, not a literal, and lets the
    // implementation write back to it.
    virtual Result<Variant> SetActive(VariantBool& state) = 0;
    virtual Result<Variant> Refresh(ObjectRef<Dispatch>& frm) = 0;
    virtual Result<std::int32_t> get_Freq() = 0;
    virtual Result<Variant> Tune(std::int32_t& F) = 0;
    // The reference must bind to a 16-bit variable: an int32_t holding 5 does not compile here,
    // although Tune takes exactly that type.
    virtual Result<Variant> PresetRecall(std::int16_t& Preset) = 0;
    virtual Result<VariantBool> Check() = 0;
    virtual Result<std::string> GetArtwork() = 0;
    virtual Result<std::int16_t> ProcessCommand(std::string& CMD, ObjectRef<Dispatch>& frm) = 0;
    virtual Result<std::string> ReturnLabel(std::string& LBL, std::string& FMT) = 0;
    virtual Result<std::int32_t> ReturnSlider(std::string& SLD) = 0;
    virtual Result<std::string> ReturnIndicatorEx(std::string& IND) = 0;
};

// Returned by reference, so callers do not own or free the description.
const kv::automation::TypeLibraryDesc& KelvoTypeLibrary();
const kv::automation::InterfaceDesc& RRRadioInterface();
// One binding per member of _RRRadio, in interface order.
std::span<const kv::automation::Binding<_RRRadio>> RRRadioBindings();

} // namespace kv::plugin
