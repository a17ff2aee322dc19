// ConfigurationSession (type 257): a manager bound to one target, with one ScriptContext kept
// for the session's whole life, so that the resource directories its scripts add serve every
// later run. The public tables of the manager and the session are in configuration_api.cpp.
#pragma once

#include "glyphora/gy_configuration.h"
#include "storage/config/configuration_manager.h"

namespace gy {

struct ConfigurationSession {
    GySharedObject base;
    ConfigurationManager* manager; // one strong reference
    ScriptContext scriptContext;   // its target is held by one strong reference
};

// A new session through the registry, or null with the code recorded (InvalidArgument for a
// target whose class has no kind).
ConfigurationSession* newConfigurationSession(GyRuntimeContext* ctx, ConfigurationManager* manager,
                                              void* target, GyTextPrinter* printer) noexcept;
bool isConfigurationSession(GyRuntimeContext* ctx, void* object) noexcept;

extern const GyTypeDescriptorLong kConfigurationSessionDescriptor;
extern const GyTypeDescriptorLong kConfigurationManagerApiDescriptor;
extern const GyTypeDescriptorLong kConfigurationSessionApiDescriptor;

} // namespace gy
