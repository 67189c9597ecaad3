// SPDX-License-Identifier: MIT
#pragma once
// Dual interfaces: one C++ abstract class whose virtual members follow the interface's order, and
// the dispatch by name over the same object, driven by the interface's description.
//
// A server lists one Binding per described member, in the same order, made with
// bind_member<&Interface::Member>(). Each binding knows its C++ signature, so check_bindings can
// prove that the description and the class agree. A member takes its parameters as the types
// below (by reference where the description says by reference) and returns Result<T>:
//
//   Boolean VariantBool   16-bit std::int16_t   32-bit std::int32_t or an enum on 32 bits
//   Double  double        String std::string    Object ObjectRef<Dispatch>   Variant Variant
//
// dual_invoke converts each argument to the described type, calls the member, and writes back
// every by-reference argument whose value the member changed (also when the member then failed:
// what it changed stays changed). An exception thrown inside the member becomes a failed call.

#include "automation/type_library.h"

#include <array>
#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace kv::automation {

inline constexpr std::size_t kMaxParams = 8;

struct ParamSignature {
    VarType type = VarType::Empty;
    bool by_ref = false;
};

struct Signature {
    VarType result = VarType::Void;
    std::size_t count = 0;
    std::array<ParamSignature, kMaxParams> params{};
};

template <class I> using MemberThunk = Result<Variant> (*)(I& self, std::span<Variant> args);

template <class I> struct Binding {
    MemberThunk<I> call;
    Signature signature;
};

namespace detail {

template <class T, class = void> struct storage;
template <> struct storage<VariantBool> {
    using type = VariantBool;
    static constexpr VarType vt = VarType::Bool;
};
template <> struct storage<std::int16_t> {
    using type = std::int16_t;
    static constexpr VarType vt = VarType::I2;
};
template <> struct storage<std::int32_t> {
    using type = std::int32_t;
    static constexpr VarType vt = VarType::I4;
};
template <> struct storage<double> {
    using type = double;
    static constexpr VarType vt = VarType::R8;
};
template <> struct storage<std::string> {
    using type = std::string;
    static constexpr VarType vt = VarType::String;
};
template <> struct storage<ObjectRef<Dispatch>> {
    using type = ObjectRef<Dispatch>;
    static constexpr VarType vt = VarType::Object;
};
template <> struct storage<Variant> {
    using type = Variant;
    static constexpr VarType vt = VarType::Variant;
};
// Enumerations of a type library travel as 32-bit integers.
template <class T>
struct storage<T, std::enable_if_t<std::is_enum_v<T> && !std::is_same_v<T, VariantBool>>> {
    static_assert(sizeof(T) == sizeof(std::int32_t));
    using type = std::int32_t;
    static constexpr VarType vt = VarType::I4;
};

template <class M> struct member_traits;
template <class C, class R, class... P> struct member_traits<R (C::*)(P...)> {
    using cls = C;
    using result = R;
    using params = std::tuple<P...>;
};

template <class R> struct result_value;
template <class T> struct result_value<Result<T>> { using type = T; };

template <class P>
constexpr bool is_by_ref =
    std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

template <class P> decltype(auto) arg_as(Variant& v) {
    using T = std::remove_cvref_t<P>;
    if constexpr (is_by_ref<P>) {
        static_assert(std::is_same_v<typename storage<T>::type, T>,
                      "a by-reference parameter must have a storage type of its own");
        if constexpr (std::is_same_v<T, Variant>)
            return (v);
        else
            return (v.ref<T>());
    } else if constexpr (std::is_same_v<T, Variant>) {
        return T(std::move(v));
    } else if constexpr (std::is_enum_v<T> && !std::is_same_v<T, VariantBool>) {
        return static_cast<T>(v.ref<std::int32_t>());
    } else {
        return T(std::move(v.ref<T>()));
    }
}

template <class T> Variant to_variant(T&& value) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_enum_v<U> && !std::is_same_v<U, VariantBool>)
        return Variant(static_cast<std::int32_t>(value));
    else
        return Variant(std::forward<T>(value));
}

template <auto M>
Result<Variant> thunk(typename member_traits<decltype(M)>::cls& self, std::span<Variant> args) {
    using traits = member_traits<decltype(M)>;
    using params = typename traits::params;
    using value = typename result_value<typename traits::result>::type;
    return [&]<std::size_t... K>(std::index_sequence<K...>)->Result<Variant> {
        auto r = (self.*M)(arg_as<std::tuple_element_t<K, params>>(args[K])...);
        if (!r) return r.error();
        if constexpr (std::is_void_v<value>)
            return Variant();
        else
            return to_variant(std::move(*r));
    }
    (std::make_index_sequence<std::tuple_size_v<params>>{});
}

template <auto M> constexpr Signature signature() {
    using traits = member_traits<decltype(M)>;
    using params = typename traits::params;
    using value = typename result_value<typename traits::result>::type;
    static_assert(std::tuple_size_v<params> <= kMaxParams);
    Signature s;
    if constexpr (std::is_void_v<value>)
        s.result = VarType::Void;
    else
        s.result = storage<value>::vt;
    s.count = std::tuple_size_v<params>;
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        ((s.params[K] =
              ParamSignature{storage<std::remove_cvref_t<std::tuple_element_t<K, params>>>::vt,
                             is_by_ref<std::tuple_element_t<K, params>>}),
         ...);
    }
    (std::make_index_sequence<std::tuple_size_v<params>>{});
    return s;
}

using IndexedCall = Result<Variant> (*)(void* context, std::size_t member_index,
                                        std::span<Variant> args);

// The type-driven part of dual_invoke, shared by every interface.
Result<Variant> invoke_described(const InterfaceDesc& iface, DispId id, InvokeKind flags,
                                 std::span<Variant> args, IndexedCall call, void* context);

} // namespace detail

template <auto M> constexpr auto bind_member() {
    using I = typename detail::member_traits<decltype(M)>::cls;
    return Binding<I>{&detail::thunk<M>, detail::signature<M>()};
}

template <class I>
Result<Variant> dual_invoke(I& self, const InterfaceDesc& iface,
                            std::span<const Binding<I>> bindings, DispId id, InvokeKind flags,
                            std::span<Variant> args) {
    struct Context {
        I& self;
        std::span<const Binding<I>> bindings;
    } context{self, bindings};
    auto call = [](void* c, std::size_t index, std::span<Variant> a) -> Result<Variant> {
        auto* ctx = static_cast<Context*>(c);
        if (index >= ctx->bindings.size()) return make_error(ErrorCode::MemberNotFound);
        return ctx->bindings[index].call(ctx->self, a);
    };
    return detail::invoke_described(iface, id, flags, args, call, &context);
}

// Every disagreement between a description and its bindings, one line each; empty when they agree.
std::vector<std::string> check_signatures(const InterfaceDesc& iface,
                                          std::span<const Signature> signatures);
template <class I>
std::vector<std::string> check_bindings(const InterfaceDesc& iface,
                                        std::span<const Binding<I>> bindings) {
    std::vector<Signature> sigs;
    for (const auto& b : bindings) sigs.push_back(b.signature);
    return check_signatures(iface, sigs);
}

} // namespace kv::automation
