// SPDX-License-Identifier: MIT
#include "plugin/type_library.h"

namespace kv::plugin {

namespace {

using namespace kv::automation;

// Describes the RRRadio class, its interface and its enumerations as constant tables, and binds
// the interface's members to C++ methods. The tables build upwards: types and parameters feed the
// members, the members feed the interface, and the library description gathers interface,
// enumerations and class. The entry points register and unregister from that one description. The
// member and binding tables are separate lists in the same order, so a change to one needs the
// matching change in the other.
constexpr TypeDesc kString{VarType::String};
constexpr TypeDesc kBool{VarType::Bool};
constexpr TypeDesc kI2{VarType::I2};
constexpr TypeDesc kI4{VarType::I4};
constexpr TypeDesc kVariant{VarType::Variant};
constexpr TypeDesc kObject{VarType::Object};
constexpr TypeDesc kVoid{VarType::Void};
// Enumerations travel as 32-bit integers; the added name ties the type to the EnumDesc of the same
// name further down, so the two spellings must agree.
constexpr TypeDesc kSModes{VarType::I4, "SModes"};
constexpr TypeDesc kTunerTypes{VarType::I4, "TunerTypes"};

// The last field is false for the value of a property assignment and true for the method arguments
// below, among them LBL, which ReturnLabel modifies.
constexpr ParamDesc kPutString[] = {{"RHS", kString, false}};
constexpr ParamDesc kPutBool[] = {{"RHS", kBool, false}};
constexpr ParamDesc kPutSModes[] = {{"RHS", kSModes, false}};
constexpr ParamDesc kState[] = {{"state", kBool, true}};
constexpr ParamDesc kFrm[] = {{"frm", kObject, true}};
constexpr ParamDesc kF[] = {{"F", kI4, true}};
constexpr ParamDesc kPreset[] = {{"Preset", kI2, true}};
constexpr ParamDesc kCommand[] = {{"CMD", kString, true}, {"frm", kObject, true}};
constexpr ParamDesc kLabel[] = {{"LBL", kString, true}, {"FMT", kString, true}};
constexpr ParamDesc kSlider[] = {{"SLD", kString, true}};
constexpr ParamDesc kIndicator[] = {{"IND", kString, true}};

constexpr InvokeKind Get = InvokeKind::PropertyGet;
constexpr InvokeKind Put = InvokeKind::PropertyPut;
constexpr InvokeKind Call = InvokeKind::Method;

// A writable property takes two entries with the same name and number, told apart by Get or Put;
// the Put entry returns nothing and takes the new value as RHS. TunerType, IsActive and Freq have
// only a Get entry and so are read-only. The numbers are written out and do not follow the table's
// order, so moving a row must not change its number: callers may have stored it.
constexpr MemberDesc kMembers[] = {
    {"ConfigPath", 0x40030000, Get, kString},
    {"ConfigPath", 0x40030000, Put, kVoid, kPutString},
    {"CachePath", 0x40030001, Get, kString},
    {"CachePath", 0x40030001, Put, kVoid, kPutString},
    {"SeekMode", 0x40030002, Get, kBool},
    {"SeekMode", 0x40030002, Put, kVoid, kPutBool},
    {"LocalMode", 0x40030003, Get, kBool},
    {"LocalMode", 0x40030003, Put, kVoid, kPutBool},
    {"PresetMode", 0x40030004, Get, kBool},
    {"PresetMode", 0x40030004, Put, kVoid, kPutBool},
    {"RDSTAEnabled", 0x40030005, Get, kBool},
    {"RDSTAEnabled", 0x40030005, Put, kVoid, kPutBool},
    {"SearchMode", 0x40030006, Get, kSModes},
    {"SearchMode", 0x40030006, Put, kVoid, kPutSModes},
    {"GetName", 0x60030005, Call, kString},
    {"TunerType", 0x68030002, Get, kTunerTypes},
    {"IsActive", 0x68030001, Get, kBool},
    {"StartRadio", 0x60030006, Call, kVariant},
    {"StopRadio", 0x60030007, Call, kVariant},
    {"SetActive", 0x60030008, Call, kVariant, kState},
    {"Refresh", 0x60030009, Call, kVariant, kFrm},
    {"Freq", 0x68030000, Get, kI4},
    {"Tune", 0x6003000A, Call, kVariant, kF},
    {"PresetRecall", 0x6003000B, Call, kVariant, kPreset},
    {"Check", 0x6003000C, Call, kBool},
    {"GetArtwork", 0x6003000D, Call, kString},
    {"ProcessCommand", 0x6003000E, Call, kI2, kCommand},
    {"ReturnLabel", 0x6003000F, Call, kString, kLabel},
    {"ReturnSlider", 0x60030010, Call, kI4, kSlider},
    {"ReturnIndicatorEx", 0x60030011, Call, kString, kIndicator},
};

constexpr InterfaceDesc kRRRadioInterface{"_RRRadio", IID__RRRadio, true, kMembers};

// These numbers are what callers see for the enumeration, so a new name needs a new value and
// existing values should stay put.
constexpr EnumValueDesc kTunerTypesValues[] = {
    {"Basic", 0}, {"HDRadio", 1}, {"RDSBasic", 2}, {"RDSAdvanced", 3}};
constexpr EnumValueDesc kSModesValues[] = {
    {"Disabled", 0}, {"Surf", 1}, {"Scan", 2}, {"PresetLearn", 3}};
constexpr EnumDesc kTunerTypesEnum{"TunerTypes", GUID_TunerTypes, kTunerTypesValues};
constexpr EnumDesc kSModesEnum{"SModes", GUID_SModes, kSModesValues};

// "Apartment" is the COM threading model in which an object is called on the thread that created
// it, which fits CTimer's rule of being used and destroyed on its own thread.
constexpr CoClassDesc kRRRadioClass{"RRRadio", CLSID_RRRadio, kProgId, "Apartment",
                                    &kRRRadioInterface};

constexpr const InterfaceDesc* kInterfaces[] = {&kRRRadioInterface};
constexpr const EnumDesc* kEnums[] = {&kTunerTypesEnum, &kSModesEnum};
constexpr const CoClassDesc* kClasses[] = {&kRRRadioClass};

constexpr TypeLibraryDesc kKelvo{"Kelvo", LIBID_Kelvo, 1, 0, 1033, kInterfaces, kEnums, kClasses};

// Entries carry just a method pointer, with no name or number, so their place in the list is what
// lines them up with kMembers. Getter and setter are separate entries here as well: the first two
// belong to the two ConfigPath rows.
const Binding<_RRRadio> kBindings[] = {
    bind_member<&_RRRadio::get_ConfigPath>(),
    bind_member<&_RRRadio::put_ConfigPath>(),
    bind_member<&_RRRadio::get_CachePath>(),
    bind_member<&_RRRadio::put_CachePath>(),
    bind_member<&_RRRadio::get_SeekMode>(),
    bind_member<&_RRRadio::put_SeekMode>(),
    bind_member<&_RRRadio::get_LocalMode>(),
    bind_member<&_RRRadio::put_LocalMode>(),
    bind_member<&_RRRadio::get_PresetMode>(),
    bind_member<&_RRRadio::put_PresetMode>(),
    bind_member<&_RRRadio::get_RDSTAEnabled>(),
    bind_member<&_RRRadio::put_RDSTAEnabled>(),
    bind_member<&_RRRadio::get_SearchMode>(),
    bind_member<&_RRRadio::put_SearchMode>(),
    bind_member<&_RRRadio::GetName>(),
    bind_member<&_RRRadio::get_TunerType>(),
    bind_member<&_RRRadio::get_IsActive>(),
    bind_member<&_RRRadio::StartRadio>(),
    bind_member<&_RRRadio::StopRadio>(),
    bind_member<&_RRRadio::SetActive>(),
    bind_member<&_RRRadio::Refresh>(),
    bind_member<&_RRRadio::get_Freq>(),
    bind_member<&_RRRadio::Tune>(),
    bind_member<&_RRRadio::PresetRecall>(),
    bind_member<&_RRRadio::Check>(),
    bind_member<&_RRRadio::GetArtwork>(),
    bind_member<&_RRRadio::ProcessCommand>(),
    bind_member<&_RRRadio::ReturnLabel>(),
    bind_member<&_RRRadio::ReturnSlider>(),
    bind_member<&_RRRadio::ReturnIndicatorEx>(),
};

} // namespace

// Returns a reference to a table with static lifetime, so callers need neither copy nor free it.
const TypeLibraryDesc& KelvoTypeLibrary() {
    return kKelvo;
}
const InterfaceDesc& RRRadioInterface() {
    return kRRRadioInterface;
}
// The span does not own the bindings; it views the static array and takes its length from it, so
// added entries are included without further change.
std::span<const Binding<_RRRadio>> RRRadioBindings() {
    return kBindings;
}

} // namespace kv::plugin
