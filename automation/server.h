// SPDX-License-Identifier: MIT
#pragma once
// In-process servers: the class object a server hands out, the four entry points a server
// library exports, and the error information that travels beside their status codes.
//
// A server library exports, with C linkage:
//   HRESULT DllRegisterServer();      records its classes, ProgIDs and type library
//   HRESULT DllUnregisterServer();    removes them again
//   HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** out);
//                                     for iid IID_IClassFactory: one counted ClassFactory*
//   HRESULT DllCanUnloadNow();        S_OK when no object or class object of it is alive
// A failing entry point may leave a readable reason with set_error_info.

#include "automation/guid.h"
#include "automation/object.h"
#include "automation/type_library.h"

#include <cstdint>
#include <optional>

namespace kv::automation {

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

extern "C" {
using DllRegisterServerFn = HRESULT();
using DllUnregisterServerFn = HRESULT();
using DllGetClassObjectFn = HRESULT(const Guid* clsid, const Guid* iid, void** out);
using DllCanUnloadNowFn = HRESULT();
}

class ClassFactory : public Unknown {
  public:
    virtual Result<ObjectRef<Dispatch>> create_instance() = 0;
    // The type library describing the class, when there is one.
    virtual const TypeLibraryDesc* type_library() const { return nullptr; }
};

// The reason for the last failure reported by a status code on this thread.
void set_error_info(Error error);
std::optional<Error> take_error_info();

} // namespace kv::automation
