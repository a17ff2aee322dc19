// ClockService (internal interface 57): the process's calibrated microsecond clock and the
// 26-character UTC timestamp text.
#pragma once

#include <cstdint>

#include "glyphora/gy_clock_service.h"

namespace gy {

int64_t nowMicros(GyRuntimeContext* ctx) noexcept;
bool formatTimestamp(GyRuntimeContext* ctx, int64_t time, char* buffer) noexcept;
int64_t parseTimestamp(GyRuntimeContext* ctx, const char* text, int32_t length) noexcept;

extern const GyClockServiceApi kClockService;
extern const GyTypeDescriptorLong kClockServiceDescriptor;

} // namespace gy
