// SPDX-License-Identifier: MIT
// The entry points of libKelvoRR.so, the in-process server of the class RRRadio.

#include "automation/registry.h"
#include "plugin/class_factory.h"
#include "plugin/type_library.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <new>

using namespace kv::automation;

namespace {

// The absolute path of this library, as the registry records it.
Result<std::string> library_path() {
    // The address of this very function lies inside the library, so dladdr names this shared
    // object and not the program that loaded it.
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&library_path), &info) || !info.dli_fname)
        return make_error(ErrorCode::Library, "cannot find the path of the KelvoRR library");
    // realpath writes into a caller's buffer without being told its size, so it must hold PATH_MAX
    // bytes.
    char resolved[PATH_MAX];
    if (!::realpath(info.dli_fname, resolved))
        return make_error(ErrorCode::Library,
                          std::string("cannot resolve the path ") + info.dli_fname);
    return std::string(resolved);
}

// Every failure maps to the same result code; the details travel separately through
// set_error_info.
HRESULT report(const Result<void>& r) {
    if (r) return S_OK;
    set_error_info(r.error());
    return SELFREG_E_CLASS;
}

} // namespace

#define KELVO_EXPORT extern "C" __attribute__((visibility("default")))

// Exceptions must not cross the C boundary, so they become result codes here. Those without a
// message give a plain E_FAIL and set no error information.
KELVO_EXPORT HRESULT DllRegisterServer() {
    try {
        auto path = library_path();
        if (!path) return report(path.error());
        return report(register_type_library(kv::plugin::KelvoTypeLibrary(), *path));
    } catch (const std::exception& e) {
        return report(make_error(ErrorCode::Failed, e.what()));
    } catch (...) {
        return E_FAIL;
    }
}

KELVO_EXPORT HRESULT DllUnregisterServer() {
    try {
        // Removal works from the type library's description alone and needs no library path.
        return report(unregister_type_library(kv::plugin::KelvoTypeLibrary()));
    } catch (const std::exception& e) {
        return report(make_error(ErrorCode::Failed, e.what()));
    } catch (...) {
        return E_FAIL;
    }
}

KELVO_EXPORT HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** out) {
    // The output pointer is checked and cleared before anything else, so each later failure leaves
    // the caller with null.
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!clsid || *clsid != kv::plugin::CLSID_RRRadio) return CLASS_E_CLASSNOTAVAILABLE;
    if (!iid || *iid != IID_IClassFactory) return E_NOINTERFACE;
    // detach gives up the reference held here, and the caller then owns it and must release it.
    try {
        *out = static_cast<ClassFactory*>(make_object<kv::plugin::RRRadioFactory>().detach());
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// S_FALSE tells the host to keep the library loaded.
KELVO_EXPORT HRESULT DllCanUnloadNow() {
    return kv::plugin::can_unload() ? S_OK : S_FALSE;
}
