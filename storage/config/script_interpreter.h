// The configuration script interpreter: runs a Configuration-Script text against the target of
// a ScriptContext, one command per line.
#pragma once

#include "storage/config/configuration_manager.h"

namespace gy {

// Runs every line of the NUL-terminated UTF-8 `script`; the first failing line ends the run
// with false (properties set by earlier lines stay set). `basePath` is the path of the file the
// script came from, or null; AddResDir directories are taken relative to its directory.
bool executeConfigurationScript(GyRuntimeContext* ctx, ConfigurationManager* manager,
                                ScriptContext* context, const char* script,
                                GyFilePath* basePath) noexcept;

} // namespace gy
