// SPDX-License-Identifier: MIT
#include "automation/type_library.h"

#include "automation/text.h"

#include <cstdio>

namespace kv::automation {

Result<DispId> find_member_id(const InterfaceDesc& iface, std::string_view name) {
    for (const MemberDesc& m : iface.members)
        if (equal_ignoring_case(m.name, name)) return m.id;
    return make_error(ErrorCode::UnknownName);
}

const MemberDesc* find_member(const InterfaceDesc& iface, DispId id, InvokeKind flags) {
    const MemberDesc* found = nullptr;
    for (const MemberDesc& m : iface.members) {
        if (m.id != id || !allows(flags, m.kind)) continue;
        // A method ends the search at once. A property is only remembered, because a method with
        // the same identifier may still follow; among properties the first allowed one wins.
        if (m.kind == InvokeKind::Method) return &m;
        if (!found) found = &m;
    }
    return found;
}

const MemberDesc* find_member(const InterfaceDesc& iface, std::string_view name, InvokeKind flags) {
    // The first entry with this name settles the identifier before any kind is tested, so entries
    // that share a name are told apart by `flags` only if they also share the identifier.
    auto id = find_member_id(iface, name);
    return id ? find_member(iface, *id, flags) : nullptr;
}

namespace {

std::string type_text(const TypeDesc& t) {
    if (!t.enum_name.empty()) return std::string(t.enum_name);
    return type_name(t.type);
}

std::string hex_id(DispId id) {
    char buf[16];
    // The prefix, eight digits and the terminator take 11 of the 16 bytes. A negative identifier
    // prints as two's complement: -4 gives 0xFFFFFFFC.
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(id));
    return buf;
}

const char* kind_text(InvokeKind kind) {
    switch (kind) {
    case InvokeKind::Method:
        return "method";
    case InvokeKind::PropertyGet:
        return "propget";
    case InvokeKind::PropertyPut:
        return "propput";
    default:
        return "?";
    }
}

} // namespace

std::string describe(const TypeLibraryDesc& lib) {
    std::string out;
    out += "library " + std::string(lib.name) + " " + to_string(lib.libid) + " version " +
           std::to_string(lib.major_version) + "." + std::to_string(lib.minor_version) + " lcid " +
           std::to_string(lib.lcid) + "\n";
    for (const EnumDesc* e : lib.enums) {
        out += "enum " + std::string(e->name) + " " + to_string(e->guid) + "\n";
        for (const EnumValueDesc& v : e->values)
            out += "    " + std::string(v.name) + " = " + std::to_string(v.value) + "\n";
    }
    for (const InterfaceDesc* i : lib.interfaces) {
        out += "interface " + std::string(i->name) + " " + to_string(i->iid) +
               (i->dual ? " dual" : "") + "\n";
        for (const MemberDesc& m : i->members) {
            // A property read of type I4 named Count with identifier 1 prints as "[0x00000001
            // propget] Long Count()"; its write entry, if any, gets a line of its own.
            out += "    [" + hex_id(m.id) + " " + kind_text(m.kind) + "] ";
            out += (m.result.type == VarType::Void ? std::string("Void") : type_text(m.result));
            out += " " + std::string(m.name) + "(";
            bool first = true;
            for (const ParamDesc& p : m.params) {
                if (!first) out += ", ";
                first = false;
                out += (p.by_ref ? "ByRef " : "ByVal ") + std::string(p.name) + " As " +
                       type_text(p.type);
            }
            out += ")\n";
        }
    }
    for (const CoClassDesc* c : lib.classes) {
        out += "coclass " + std::string(c->name) + " " + to_string(c->clsid) + " progid \"" +
               std::string(c->progid) + "\" threading " + std::string(c->threading_model);
        if (c->default_interface) out += " default " + std::string(c->default_interface->name);
        out += "\n";
    }
    return out;
}

} // namespace kv::automation
