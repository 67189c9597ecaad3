// SPDX-License-Identifier: MIT
#pragma once
// Late-bound calls, and an object whose members are added at run time.
//
// call_member / get_member / put_member look a member up by name and call it; on an empty object
// reference they fail with "Object variable or With block variable not set".
//
// DispatchObject suits objects a program offers to others without a type description (a host
// object, screen objects, test doubles): each member is a name with handlers for the kinds it
// supports. Handlers receive the arguments as given (no conversion) and may write back into
// them; a property put receives the value as its last argument.

#include "automation/object.h"
#include "automation/variant.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kv::automation {

Result<Variant> invoke_by_name(Dispatch* object, std::string_view name, InvokeKind kind,
                               std::span<Variant> args);
// obj.name(args) where the use is a call or a read.
Result<Variant> call_member(const ObjectRef<Dispatch>& object, std::string_view name,
                            std::vector<Variant> args = {});
Result<Variant> get_member(const ObjectRef<Dispatch>& object, std::string_view name,
                           std::vector<Variant> args = {});
Result<void> put_member(const ObjectRef<Dispatch>& object, std::string_view name, Variant value);

class DispatchObject : public Dispatch {
  public:
    using Handler = std::function<Result<Variant>(std::span<Variant> args)>;

    // Adds a member; an empty handler leaves that kind unsupported. Returns its identifier
    // (1, 2, ... in the order added).
    DispId add_method(std::string name, Handler call);
    DispId add_property(std::string name, Handler get, Handler put = {});
    // Makes the member `id` the object's default (what DISPID_VALUE calls).
    void set_default_member(DispId id) { default_member_ = id; }

    Result<DispId> id_of_name(std::string_view name) override;
    Result<Variant> invoke(DispId id, InvokeKind kind, std::span<Variant> args) override;

  private:
    struct Member {
        std::string name;
        Handler call, get, put;
    };
    std::vector<Member> members_;
    DispId default_member_ = 0;
};

} // namespace kv::automation
