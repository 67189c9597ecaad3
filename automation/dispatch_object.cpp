// SPDX-License-Identifier: MIT
#include "automation/dispatch_object.h"

#include "automation/text.h"

#include <exception>

namespace kv::automation {

// Finds members by name at run time and calls the handler that fits the requested kind. The free
// functions go through invoke_by_name, which rejects a null object, asks the object for an
// identifier and passes that to invoke. DispatchObject answers both steps from one member list
// whose positions give the identifiers, so an identifier is meaningful only on the object that
// returned it.
Result<Variant> invoke_by_name(Dispatch* object, std::string_view name, InvokeKind kind,
                               std::span<Variant> args) {
    if (!object) return make_error(ErrorCode::ObjectNotSet);
    auto id = object->id_of_name(name);
    if (!id) return id.error();
    return object->invoke(*id, kind, args);
}

// The arguments sit in this function's own vector, so what a handler writes into its elements does
// not reach the caller's vector.
Result<Variant> call_member(const ObjectRef<Dispatch>& object, std::string_view name,
                            std::vector<Variant> args) {
    return invoke_by_name(object.get(), name, kCallOrGet, args);
}

Result<Variant> get_member(const ObjectRef<Dispatch>& object, std::string_view name,
                           std::vector<Variant> args) {
    return invoke_by_name(object.get(), name, InvokeKind::PropertyGet, args);
}

Result<void> put_member(const ObjectRef<Dispatch>& object, std::string_view name, Variant value) {
    Variant args[1] = {std::move(value)};
    auto r = invoke_by_name(object.get(), name, InvokeKind::PropertyPut, args);
    if (!r) return r.error();
    return {};
}

// The size after the push is the identifier: the first member gets 1. Removing or reordering
// entries would change identifiers already handed out.
DispId DispatchObject::add_method(std::string name, Handler call) {
    members_.push_back({std::move(name), std::move(call), {}, {}});
    return static_cast<DispId>(members_.size());
}

DispId DispatchObject::add_property(std::string name, Handler get, Handler put) {
    members_.push_back({std::move(name), {}, std::move(get), std::move(put)});
    return static_cast<DispId>(members_.size());
}

// Scans in the order of adding, so of two names that differ only in case the first one wins.
Result<DispId> DispatchObject::id_of_name(std::string_view name) {
    for (std::size_t i = 0; i < members_.size(); ++i)
        if (equal_ignoring_case(members_[i].name, name)) return static_cast<DispId>(i + 1);
    return make_error(ErrorCode::UnknownName);
}

Result<Variant> DispatchObject::invoke(DispId id, InvokeKind kind, std::span<Variant> args) {
    // With no default member set this yields 0, which the range check below turns into
    // MemberNotFound.
    if (id == DISPID_VALUE) id = default_member_;
    if (id < 1 || static_cast<std::size_t>(id) > members_.size())
        return make_error(ErrorCode::MemberNotFound);
    try {
        // Copy the handler: it may change this object's members while it runs.
        const Member& m = members_[static_cast<std::size_t>(id - 1)];
        Handler h;
        // The order decides when the kind combines flags: a method handler comes before a getter,
        // a getter before a setter. A plain method call on a property falls through to the last
        // branch and runs its getter.
        if (allows(kind, InvokeKind::Method) && m.call)
            h = m.call;
        else if (allows(kind, InvokeKind::PropertyGet) && m.get)
            h = m.get;
        else if (allows(kind, InvokeKind::PropertyPut) && m.put)
            h = m.put;
        else if (allows(kind, InvokeKind::Method) && m.get)
            h = m.get; // obj.Prop(args)
        if (!h) return make_error(ErrorCode::MemberNotFound);
        return h(args);
    } catch (const std::exception& e) {
        return make_error(ErrorCode::Failed, e.what());
    } catch (...) {
        return make_error(ErrorCode::Failed, "Unexpected failure inside the member");
    }
}

} // namespace kv::automation
