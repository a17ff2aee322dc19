// Configuration documents over outside bytes: both readers must either fail or give tables of
// texts whose main section comes first, the getters must answer from them, and every block must
// come back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "documents/json/json_object.h"
#include "documents/json/json_value.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/shared_object.h"
#include "runtime/print/text_printer.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "storage/config/configuration_document.h"

namespace {

// A context with the JSON value classes and the document class, as an engine's would have.
GyRuntimeContext* documentContext() {
    GyRuntimeContext* ctx = gy::createTopLevelContext(gy::defaultMemoryFunctions());
    const void* descriptors[] = {
        &gy::kTextPrinterDescriptor, &gy::kStringPrinterDescriptor,
        &gy::kPrintableDescriptor,   &gy::kJsonValueDescriptor,
        &gy::kJsonScalarDescriptor,  &gy::kJsonArrayDescriptor,
        &gy::kJsonObjectDescriptor,  &gy::kConfigurationDocumentDescriptor};
    if (!ctx) std::abort();
    for (const void* d : descriptors)
        if (!gy::registerType(ctx, d)) std::abort();
    return ctx;
}

// A table without members gives false here, so a manifest that parses to an empty table aborts in
// check.
bool mainSectionFirst(gy::JsonObject* sections) {
    return sections->first && std::strcmp(sections->first->key, gy::kMainSectionName) == 0;
}

// The uint32_t behind user is the caller's running count. Returning true lets the walk go on, so
// the count covers every section reported.
bool countSection(GyRuntimeContext*, const char* name, void* user) noexcept {
    if (!name) std::abort();
    ++*static_cast<uint32_t*>(user);
    return true;
}

// Takes over sections: the document holds them from here on, and the single release at the end has
// to free both, or the caller's memory counters will not match.
void check(GyRuntimeContext* ctx, gy::JsonObject* sections, uint32_t kind) {
    GyType* type = gy::getType(ctx, gy::kConfigurationDocumentTypeId);
    auto* doc = static_cast<gy::ConfigurationDocument*>(gy::createObject(ctx, type));
    if (!doc || !gy::acquire(ctx, doc) || !gy::acquire(ctx, sections)) std::abort();
    doc->sections = sections;
    doc->kind = kind;
    uint32_t named = 0;
    if (!gy::forEachSection(ctx, doc, countSection, &named)) std::abort();
    uint32_t members = 0;
    for (gy::JsonMember* m = sections->first; m; m = m->next) ++members;
    if (kind != gy::kConfigProperties) {
        // The walk leaves out the main section, so the count is one short of the table's members:
        // a main section with two named ones gives members 3 and named 2.
        if (!mainSectionFirst(sections) || named + 1 != members) std::abort();
        for (gy::JsonMember* m = sections->first; m; m = m->next)
            if (gy::getConfigurationType(ctx, doc, m->key) > 6 ||
                gy::getInputType(ctx, doc, m->key) > 4 ||
                gy::getResultItemType(ctx, doc, m->key) > 2)
                std::abort();
    } else if (named != 0) {
        // A properties table may well have members, but none of them may be reported as a section.
        std::abort();
    }
    // Both results are ignored, since a missing name or value is allowed; the calls only have to
    // cope with whatever was parsed.
    gy::getBundleName(ctx, doc);
    gy::getSectionValue(ctx, doc, nullptr, "Configuration-Script");
    gy::release(ctx, doc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The stream takes a 32-bit length, so a larger size would be cut by the cast below.
    if (size > UINT32_MAX) return 0;
    GyRuntimeContext* ctx = documentContext();
    // Taken after the types are registered, so blocks the context keeps for them do not count as
    // leaks.
    const gy::MemoryCounters before = gy::memoryCounters(ctx);
    for (bool manifest : {true, false}) {
        gy::MemoryInputStream in;
        if (!gy::initMemoryInputStream(ctx, &in, data, static_cast<uint32_t>(size))) std::abort();
        gy::JsonObject* sections =
            manifest ? gy::parseManifest(ctx, &in) : gy::parseProperties(ctx, &in);
        // The stream goes before the tables are checked, so they must stand without it.
        gy::destroyStreamInPlace(ctx, &in.base);
        if (sections) check(ctx, sections, manifest ? gy::kConfigBundle : gy::kConfigProperties);
    }
    const gy::MemoryCounters after = gy::memoryCounters(ctx);
    if (after.liveBlocks != before.liveBlocks || after.bytesInUse != before.bytesInUse)
        std::abort();
    gy::destroyTopLevelContext(ctx);
    return 0;
}
