// SPDX-License-Identifier: MIT
// A minimal in-process server for the runtime's tests: class "Test.Echo", whose object answers
// "Echo" with its argument and "Live" with the number of its objects alive.

#include "automation/dispatch_object.h"
#include "automation/registry.h"
#include "automation/server.h"

#include <atomic>
#include <dlfcn.h>

using namespace kv::automation;

namespace {

// Offers one class to the runtime through four exported C functions: two add or remove this
// library's registry records, one hands out a factory, and one tells whether the library may be
// unloaded. The factory makes Echo objects. Factories and Echo objects both count themselves in
// live_objects, so a factory still held shows in "Live" and keeps DllCanUnloadNow from answering
// S_OK.
std::atomic<long> live_objects{0};

class Echo final : public DispatchObject {
  public:
    Echo() {
        ++live_objects;
        add_method("Echo", [](std::span<Variant> a) -> Result<Variant> {
            if (a.size() != 1) return make_error(ErrorCode::BadParamCount);
            return a[0];
        });
        add_property("Live", [](std::span<Variant>) -> Result<Variant> {
            return Variant(static_cast<std::int32_t>(live_objects.load()));
        });
    }
    ~Echo() override { --live_objects; }
};

class EchoFactory final : public ClassFactory {
  public:
    EchoFactory() { ++live_objects; }
    ~EchoFactory() override { --live_objects; }
    Result<ObjectRef<Dispatch>> create_instance() override {
        return ObjectRef<Dispatch>(make_object<Echo>());
    }
    // Defined further down, because it returns the address of kLibrary, which is declared after
    // this class.
    const TypeLibraryDesc* type_library() const override;
};

constexpr Guid kLibId{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr Guid kClsId{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x56}};
constexpr CoClassDesc kEcho{"Echo", kClsId, "Test.Echo", "Apartment", nullptr};
constexpr const CoClassDesc* kClasses[] = {&kEcho};
constexpr TypeLibraryDesc kLibrary{"EchoLib", kLibId, 1, 0, 0, {}, {}, kClasses};

const TypeLibraryDesc* EchoFactory::type_library() const {
    return &kLibrary;
}

// dladdr finds the loaded object that contains this function's address, so the result is the path
// of this shared library and not of the program that loaded it. It is empty if the lookup fails.
std::string own_path() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&own_path), &info) || !info.dli_fname) return {};
    return info.dli_fname;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    auto r = register_type_library(kLibrary, own_path());
    if (r) return S_OK;
    // An HRESULT carries no text, so the details are left as error info before the fixed code is
    // returned.
    set_error_info(r.error());
    return SELFREG_E_CLASS;
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    auto r = unregister_type_library(kLibrary);
    if (r) return S_OK;
    set_error_info(r.error());
    return SELFREG_E_CLASS;
}

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid,
                                                                 void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // *out is already null here, so a refused class or interface leaves the caller no stale
    // pointer.
    if (!clsid || *clsid != kClsId) return CLASS_E_CLASSNOTAVAILABLE;
    if (!iid || *iid != IID_IClassFactory) return E_NOINTERFACE;
    *out = make_object<EchoFactory>().detach();
    return S_OK;
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return live_objects == 0 ? S_OK : S_FALSE;
}
}
