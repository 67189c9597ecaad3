// SPDX-License-Identifier: MIT
#pragma once
// Reference-counted automation objects and the late-bound call interface.
//
// Every object is created with make_object and lives while an ObjectRef holds it; the last
// release destroys it through its virtual destructor, so the module that created the object also
// frees it. An object is used on the thread that created it; only the count is atomic.

#include "automation/result.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace kv::automation {

class Unknown {
  public:
    Unknown(const Unknown&) = delete;
    Unknown& operator=(const Unknown&) = delete;

    void add_ref() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

  protected:
    Unknown() = default;
    virtual ~Unknown() = default;

  private:
    std::atomic<long> refs_{0};
};

// One counted reference to an object, or none.
template <class T> class ObjectRef {
  public:
    ObjectRef() = default;
    ObjectRef(std::nullptr_t) {}
    // Takes a new reference on `p`.
    explicit ObjectRef(T* p) : p_(p) {
        if (p_) p_->add_ref();
    }
    ObjectRef(const ObjectRef& o) : ObjectRef(o.p_) {}
    ObjectRef(ObjectRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U> ObjectRef(const ObjectRef<U>& o) : ObjectRef(static_cast<T*>(o.get())) {}
    template <class U> ObjectRef(ObjectRef<U>&& o) noexcept : p_(o.detach()) {}
    ~ObjectRef() { reset(); }

    ObjectRef& operator=(ObjectRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    // Wraps a reference the caller already owns, without counting it again.
    static ObjectRef adopt(T* p) {
        ObjectRef r;
        r.p_ = p;
        return r;
    }
    // Gives up the reference without releasing it.
    T* detach() { return std::exchange(p_, nullptr); }
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->release();
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    friend bool operator==(const ObjectRef& a, const ObjectRef& b) { return a.p_ == b.p_; }

  private:
    T* p_ = nullptr;
};

template <class T, class... Args> ObjectRef<T> make_object(Args&&... args) {
    return ObjectRef<T>(new T(std::forward<Args>(args)...));
}

using DispId = std::int32_t;
// The member a bare object stands for where a value is needed.
inline constexpr DispId DISPID_VALUE = 0;

// How a member is called; a late-bound call may allow more than one kind at once.
enum class InvokeKind : std::uint16_t { Method = 1, PropertyGet = 2, PropertyPut = 4 };
constexpr InvokeKind operator|(InvokeKind a, InvokeKind b) {
    return static_cast<InvokeKind>(static_cast<std::uint16_t>(a) | static_cast<std::uint16_t>(b));
}
constexpr bool allows(InvokeKind flags, InvokeKind kind) {
    return (static_cast<std::uint16_t>(flags) & static_cast<std::uint16_t>(kind)) != 0;
}
// What a late-bound call `obj.Name(args)` asks for when its use is not known.
inline constexpr InvokeKind kCallOrGet = InvokeKind::Method | InvokeKind::PropertyGet;

class Variant;
struct InterfaceDesc;

class Dispatch : public Unknown {
  public:
    // The dispatch identifier of the member called `name`, compared without regard to case.
    virtual Result<DispId> id_of_name(std::string_view name) = 0;
    // Calls member `id` with `args` in call order. A member that takes an argument by reference
    // may write a new value into its element of `args`; a property put takes the value as its
    // last argument. A failure inside the member comes back as an Error, never as an exception.
    virtual Result<Variant> invoke(DispId id, InvokeKind kind, std::span<Variant> args) = 0;
    // The description of the object's interface, when it has one.
    virtual const InterfaceDesc* type_info() const { return nullptr; }
};

} // namespace kv::automation
