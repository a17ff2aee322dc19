#include "engine/print/printer_api.h"

#include <cstdarg>

#include "engine/export_frame.h"
#include "runtime/core/context.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/print/text_printer.h"

namespace gy {

// LP64 layouts (docs/abi.md).
static_assert(sizeof(void*) != 8 || sizeof(GyTextPrinterApi) == 32);
static_assert(sizeof(void*) != 8 || sizeof(GyStringPrinterApi) == 16);

namespace {

// The checks every entry makes after entering the engine, in order: the handle names an object
// (InvalidHandle), the format is given where one is taken (InvalidArgument), the object is of
// the interface's class (NotImplemented). The printer, or null with the code recorded.
GyTextPrinter* apiPrinter(GyRuntimeContext* ctx, const PinnedObject& pinned, bool needsFormat,
                          const char* format, bool stringPrinter) noexcept {
    if (!pinned.get()) return nullptr;
    if (needsFormat && !format) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return nullptr;
    }
    bool fits =
        stringPrinter ? isStringPrinter(ctx, pinned.get()) : isTextPrinter(ctx, pinned.get());
    if (!fits) {
        setError(ctx, GY_ERROR_NotImplemented);
        return nullptr;
    }
    return static_cast<GyTextPrinter*>(pinned.get());
}

const GyStringPrinterVtable* stringPrinterTable(GyTextPrinter* printer) noexcept {
    return static_cast<const GyStringPrinterVtable*>(printer->base.vtable);
}

bool printerApiVprintf(gyHandle engine, gyHandle printer, const char* format,
                       va_list arguments) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return false;
    PinnedObject pinned(ctx, printer);
    GyTextPrinter* p = apiPrinter(ctx, pinned, true, format, false);
    if (!p) return false;
    // A sink that fails is no failure of this call: isOk tells the client.
    formatText(ctx, p, format, arguments);
    return true;
}

bool printerApiPrintf(gyHandle engine, gyHandle printer, const char* format, ...) noexcept {
    va_list arguments;
    va_start(arguments, format);
    bool done = printerApiVprintf(engine, printer, format, arguments);
    va_end(arguments);
    return done;
}

bool printerApiFlush(gyHandle engine, gyHandle printer) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return false;
    PinnedObject pinned(ctx, printer);
    GyTextPrinter* p = apiPrinter(ctx, pinned, false, nullptr, false);
    if (!p) return false;
    printerFlush(ctx, p);
    return true;
}

bool printerApiIsOk(gyHandle engine, gyHandle printer) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return false;
    PinnedObject pinned(ctx, printer);
    GyTextPrinter* p = apiPrinter(ctx, pinned, false, nullptr, false);
    return p && printerIsOk(ctx, p);
}

bool stringPrinterApiReset(gyHandle engine, gyHandle printer) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return false;
    PinnedObject pinned(ctx, printer);
    GyTextPrinter* p = apiPrinter(ctx, pinned, false, nullptr, true);
    if (!p) return false;
    stringPrinterTable(p)->reset(ctx, p);
    return true;
}

const void* stringPrinterApiGetString(gyHandle engine, gyHandle printer) noexcept {
    ExportFrame frame(engine);
    GyRuntimeContext* ctx = frame.context();
    if (!ctx) return nullptr;
    PinnedObject pinned(ctx, printer);
    GyTextPrinter* p = apiPrinter(ctx, pinned, false, nullptr, true);
    if (!p) return nullptr;
    return stringPrinterTable(p)->getString(ctx, p);
}

} // namespace

const GyTextPrinterApi kTextPrinterApi{
    .print = printerApiPrintf,
    .vprint = printerApiVprintf,
    .flush = printerApiFlush,
    .isOk = printerApiIsOk,
};

const GyStringPrinterApi kStringPrinterApi{
    .reset = stringPrinterApiReset,
    .getString = stringPrinterApiGetString,
};

const GyTypeDescriptorLong kTextPrinterApiDescriptor =
    publicInterface({.id = GY_INTERFACEID_TextPrinterApi, .functions = &kTextPrinterApi});

const GyTypeDescriptorLong kStringPrinterApiDescriptor =
    publicInterface({.id = GY_INTERFACEID_StringPrinterApi, .functions = &kStringPrinterApi});

} // namespace gy
