// TextPrinterApi (215) and StringPrinterApi (216): the dispatch tables clients get from
// gyGetInterface. Each entry enters the engine, resolves the printer handle (pinned for the
// call), checks the format and the printer's class, then calls the class method.
#pragma once

#include "glyphora/gy_printer.h"

namespace gy {

extern const GyTextPrinterApi kTextPrinterApi;
extern const GyStringPrinterApi kStringPrinterApi;
extern const GyTypeDescriptorLong kTextPrinterApiDescriptor;
extern const GyTypeDescriptorLong kStringPrinterApiDescriptor;

} // namespace gy
