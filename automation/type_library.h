// SPDX-License-Identifier: MIT
#pragma once
// Static descriptions of automation interfaces, enumerations and classes: what a server registers,
// what a host reads to learn how to call a member, and what drives the dispatch of a dual
// interface (dual.h). All of it is constant data with static storage in the server.

#include "automation/guid.h"
#include "automation/object.h"
#include "automation/variant.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kv::automation {

// A parameter or result type; `enum_name` names an enumeration of the library whose values the
// I4 stands for.
struct TypeDesc {
    VarType type = VarType::Void;
    std::string_view enum_name = {};
};

struct ParamDesc {
    std::string_view name;
    TypeDesc type;
    bool by_ref = false;
};

struct MemberDesc {
    std::string_view name;
    DispId id = 0;
    InvokeKind kind = InvokeKind::Method;
    TypeDesc result;
    std::span<const ParamDesc> params = {};
};

// The members of an interface in the order of its method table (a property takes two places,
// read then write).
struct InterfaceDesc {
    std::string_view name;
    Guid iid;
    bool dual = true;
    std::span<const MemberDesc> members;
};

struct EnumValueDesc {
    std::string_view name;
    std::int32_t value;
};

struct EnumDesc {
    std::string_view name;
    Guid guid;
    std::span<const EnumValueDesc> values;
};

struct CoClassDesc {
    std::string_view name;
    Guid clsid;
    std::string_view progid;
    std::string_view threading_model;
    const InterfaceDesc* default_interface = nullptr;
};

struct TypeLibraryDesc {
    std::string_view name;
    Guid libid;
    std::uint16_t major_version = 1;
    std::uint16_t minor_version = 0;
    std::uint32_t lcid = 0;
    std::span<const InterfaceDesc* const> interfaces;
    std::span<const EnumDesc* const> enums;
    std::span<const CoClassDesc* const> classes;
};

// The dispatch identifier of the member `name` of `iface`, compared without regard to case.
Result<DispId> find_member_id(const InterfaceDesc& iface, std::string_view name);
// The member with identifier `id` whose kind `flags` allows; a method is preferred to a property
// read when both are allowed. Null when there is none.
const MemberDesc* find_member(const InterfaceDesc& iface, DispId id, InvokeKind flags);
// The first member called `name` (any case) whose kind `flags` allows, or null.
const MemberDesc* find_member(const InterfaceDesc& iface, std::string_view name, InvokeKind flags);

// The library as text, one declaration a line, for people to read.
std::string describe(const TypeLibraryDesc& library);

} // namespace kv::automation
