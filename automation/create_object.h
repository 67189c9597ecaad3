// SPDX-License-Identifier: MIT
#pragma once
// Making objects by ProgID, and calling a server library's registration entry points.
//
// CreateObject(progid) first looks at the classes the process registered itself with
// register_class_object, then at the class registry (registry.h): ProgID -> class identifier ->
// library. The library is loaded once and kept; its DllGetClassObject hands out the class object
// that makes the object. ProgIDs are compared without regard to case. Every failure comes back
// as ErrorCode::CannotCreateObject with the reason in the message.

#include "automation/guid.h"
#include "automation/object.h"
#include "automation/server.h"

#include <string>
#include <string_view>

namespace kv::automation {

Result<ObjectRef<Dispatch>> CreateObject(std::string_view progid);

// The class object behind `progid`, found the same way.
Result<ObjectRef<ClassFactory>> get_class_object(std::string_view progid);

// A class the process offers itself, found by CreateObject before the registry, until the
// registration is destroyed.
class ClassRegistration {
  public:
    ClassRegistration() = default;
    ClassRegistration(ClassRegistration&& o) noexcept : cookie_(std::exchange(o.cookie_, 0)) {}
    ClassRegistration& operator=(ClassRegistration&& o) noexcept;
    ClassRegistration(const ClassRegistration&) = delete;
    ClassRegistration& operator=(const ClassRegistration&) = delete;
    ~ClassRegistration() { revoke(); }
    void revoke();

  private:
    friend ClassRegistration register_class_object(std::string, const Guid&,
                                                   ObjectRef<ClassFactory>);
    explicit ClassRegistration(std::uint64_t cookie) : cookie_(cookie) {}
    std::uint64_t cookie_ = 0;
};

[[nodiscard]] ClassRegistration register_class_object(std::string progid, const Guid& clsid,
                                                      ObjectRef<ClassFactory> factory);

// Loads the server library at `path` and calls its DllRegisterServer / DllUnregisterServer.
Result<void> register_server_library(const std::string& path);
Result<void> unregister_server_library(const std::string& path);

// Unloads the libraries whose DllCanUnloadNow says that nothing of them is alive.
void free_unused_libraries();

} // namespace kv::automation
