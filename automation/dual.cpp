// SPDX-License-Identifier: MIT
#include "automation/dual.h"

#include <exception>

namespace kv::automation {

namespace detail {

namespace {

// Runs a described member with arguments converted to its declared types, and checks that
// descriptions and C++ bindings agree. A call enters through invoke_described, which holds back
// exceptions, and goes on to invoke_checked, which finds the description, converts the arguments
// and reaches the binding through an index. Description and bindings are matched by position
// alone, so both lists need the same order; check_signatures reports where they differ.
Result<Variant> invoke_checked(const InterfaceDesc& iface, DispId id, InvokeKind flags,
                               std::span<Variant> args, IndexedCall call, void* context) {
    const MemberDesc* m = find_member(iface, id, flags);
    if (!m) return make_error(ErrorCode::MemberNotFound);
    // The count must match exactly: no argument is filled in or dropped. The second test keeps the
    // loops inside the fixed arrays below.
    if (args.size() != m->params.size() || args.size() > kMaxParams)
        return make_error(ErrorCode::BadParamCount);

    std::array<Variant, kMaxParams> coerced;
    // Holds the converted values rather than the caller's originals, so conversion alone does not
    // count as a change. If a 16-bit 5 is passed for a 32-bit parameter and the member leaves it
    // alone, the caller keeps the 16-bit 5; if the member sets 6, the caller receives a 32-bit 6.
    std::array<Variant, kMaxParams> before;
    for (std::size_t k = 0; k < args.size(); ++k) {
        auto c = change_type(args[k], m->params[k].type.type);
        // Leaves before the member runs and before any write-back, so a failed conversion leaves
        // the caller's arguments as they were.
        if (!c) return c.error();
        coerced[k] = std::move(*c);
        if (m->params[k].by_ref) before[k] = coerced[k];
    }

    Result<Variant> result = make_error(ErrorCode::Failed);
    try {
        // The distance from the start of the description's members is the index of the binding:
        // the third member gives 2. This relies on m pointing into iface.members.
        result = call(context, static_cast<std::size_t>(m - iface.members.data()),
                      std::span<Variant>(coerced.data(), args.size()));
    } catch (const std::exception& e) {
        result = make_error(ErrorCode::Failed, e.what());
    } catch (...) {
        result = make_error(ErrorCode::Failed, "Unexpected failure inside the member");
    }

    // What the member changed stays changed, also when it then failed.
    for (std::size_t k = 0; k < args.size(); ++k)
        if (m->params[k].by_ref && !(coerced[k] == before[k])) args[k] = std::move(coerced[k]);
    return result;
}

} // namespace

// The context is used only while this call runs, so the caller may keep it on its stack, as
// dual_invoke does.
Result<Variant> invoke_described(const InterfaceDesc& iface, DispId id, InvokeKind flags,
                                 std::span<Variant> args, IndexedCall call, void* context) {
    // Converting arguments can fail too (out of memory): no exception leaves the call.
    try {
        return invoke_checked(iface, id, flags, args, call, context);
    } catch (const std::exception& e) {
        return make_error(ErrorCode::Failed, e.what());
    } catch (...) {
        return make_error(ErrorCode::Failed, "Unexpected failure in the call");
    }
}

} // namespace detail

std::vector<std::string> check_signatures(const InterfaceDesc& iface,
                                          std::span<const Signature> signatures) {
    std::vector<std::string> problems;
    // A wrong count is reported, and the loop then still compares the positions both lists have.
    if (signatures.size() != iface.members.size())
        problems.push_back(std::string(iface.name) + ": " + std::to_string(signatures.size()) +
                           " bindings for " + std::to_string(iface.members.size()) + " members");
    for (std::size_t i = 0; i < iface.members.size() && i < signatures.size(); ++i) {
        const MemberDesc& m = iface.members[i];
        const Signature& s = signatures[i];
        const std::string where = std::string(iface.name) + "." + std::string(m.name) + " (#" +
                                  std::to_string(i + 1) + ")";
        if (s.result != m.result.type)
            problems.push_back(where + ": result " + type_name(s.result) + ", described " +
                               type_name(m.result.type));
        if (s.count != m.params.size()) {
            problems.push_back(where + ": " + std::to_string(s.count) + " parameters, described " +
                               std::to_string(m.params.size()));
            // With different counts the parameters have no reliable pairing, and indexing by
            // s.count could run past the described ones.
            continue;
        }
        for (std::size_t k = 0; k < s.count; ++k) {
            const ParamDesc& p = m.params[k];
            if (s.params[k].type != p.type.type || s.params[k].by_ref != p.by_ref)
                problems.push_back(where + ": parameter " + std::string(p.name) +
                                   " does not match its description");
        }
    }
    return problems;
}

} // namespace kv::automation
