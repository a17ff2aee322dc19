// Configuration documents and scripts from outside bytes, against the recognizer classes of the
// test component (compiled in and registered into the engine the way the loader would). The
// first byte picks the target; the rest is read as a manifest, as a properties file, as a
// bundle that the manager finds and runs, and as a script given directly. Every run must give
// back every block it took.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "glyphora/glyphora.h"
#include "glyphora/gy_component.h"
#include "glyphora/gy_configuration.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "storage/config/config_json_ops.h"
#include "storage/config/configuration_document.h"
#include "storage/config/configuration_manager.h"
#include "storage/config/script_interpreter.h"
#include "storage/media/media_handler.h"
#include "storage/paths/file_path.h"

extern "C" const GyComponentDescriptor Glyphora_Recognizers;

namespace {

namespace fs = std::filesystem;

constexpr int32_t kTargets[] = {GY_TYPEID_TextRecognizer,  GY_TYPEID_ShapeRecognizer,
                                GY_TYPEID_ShapeBeautifier, GY_TYPEID_MathRecognizer,
                                GY_TYPEID_MusicRecognizer, GY_TYPEID_Analyzer};

struct World {
    gyHandle engine;
    GyRuntimeContext* ctx;
    fs::path dir;
    std::string bundlePath;
    std::string basePath;
};

bool registerOne(GyRuntimeContext* ctx, const void* descriptor, void*) {
    return gy::registerType(ctx, descriptor);
}

// Files the scripts can reach: a knowledge resource, a nested bundle, and the fuzzed bundle.
World makeWorld() {
    World w{};
    w.engine = gyCreateEngine(GY_INTERFACE_VERSION, nullptr, nullptr);
    if (!w.engine) std::abort();
    w.ctx = GlyphoraEngine->enterEngine(w.engine, false);
    if (!w.ctx || !Glyphora_Recognizers.registerTypes(w.ctx, registerOne, nullptr)) std::abort();
    w.dir = fs::temp_directory_path() / ("gy-config-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(w.dir / "res");
    std::ofstream(w.dir / "text.conf") << "Name: c\nType: TextRecognizer\n"
                                          "Configuration-Script: SetCharListSize 4\n";
    std::ofstream(w.dir / "shape.conf") << "Name: s\nConfiguration-Script: AddResDir res\n"
                                           " AddResource k.res\n";
    void* k =
        gy::adopt(w.ctx, gy::createObject(w.ctx, gy::getType(w.ctx, GY_TYPEID_ShapeKnowledge)));
    GyFilePath* p = gy::newFilePathFromText(w.ctx, 0, (w.dir / "res" / "k.res").c_str(), nullptr);
    if (!k || !p ||
        !gy::storeObjectToFile(w.ctx, gy::getMediaRegistry(w.ctx), k, p, nullptr, nullptr))
        std::abort();
    gy::destroyObject(w.ctx, p);
    gy::release(w.ctx, k);
    w.bundlePath = (w.dir / "fuzz.conf").string();
    w.basePath = w.bundlePath;
    return w;
}

World& world();

// The engine lives for the process; it goes, with its files, when the process ends.
void endWorld() {
    World& w = world();
    gyDestroyEngine(w.engine);
    std::error_code ignored;
    fs::remove_all(w.dir, ignored);
}

World& world() {
    static World w = makeWorld();
    static bool ending = std::atexit(endWorld) == 0;
    (void)ending;
    return w;
}

gy::JsonObject* parse(GyRuntimeContext* ctx, const std::string& text, bool manifest) {
    gy::MemoryInputStream in;
    if (!gy::initMemoryInputStream(ctx, &in, text.data(), uint32_t(text.size()))) std::abort();
    gy::JsonObject* o = manifest ? gy::parseManifest(ctx, &in) : gy::parseProperties(ctx, &in);
    gy::destroyStreamInPlace(ctx, &in.base);
    return o;
}

bool firstSection(GyRuntimeContext*, const char* name, void* user) {
    *static_cast<std::string*>(user) = name;
    return false;
}

void runOnce(World& w, int32_t targetType, const std::string& text) {
    GyRuntimeContext* ctx = w.ctx;
    for (bool manifest : {true, false})
        if (gy::JsonObject* o = parse(ctx, text, manifest)) gy::destroyObject(ctx, o);

    auto* manager = static_cast<gy::ConfigurationManager*>(
        gy::adopt(ctx, gy::createObject(ctx, gy::getType(ctx, gy::kConfigurationManagerTypeId))));
    void* target = gy::adopt(ctx, gy::createObject(ctx, gy::getType(ctx, targetType)));
    if (!manager || !target) std::abort();
    if (!gy::addResourceDir(ctx, manager, w.dir.c_str())) std::abort();

    // As a bundle found by the manager, run in its first named configuration.
    std::ofstream(w.bundlePath, std::ios::binary | std::ios::trunc) << text;
    if (gy::ConfigurationDocument* doc = gy::findBundle(ctx, manager, "fuzz", nullptr)) {
        std::string name;
        gy::forEachSection(ctx, doc, firstSection, &name);
        gy::configureDocument(ctx, manager, doc, name.empty() ? nullptr : name.c_str(), target,
                              nullptr);
        gy::release(ctx, doc);
    }

    // As a script, given directly and as if it came from the bundle.
    gy::ScriptContext context;
    if (gy::initScriptContext(ctx, manager, &context, target, nullptr)) {
        gy::executeConfigurationScript(ctx, manager, &context, text.c_str(), nullptr);
        GyFilePath* base = gy::newFilePathFromText(ctx, 0, w.basePath.c_str(), nullptr);
        gy::executeConfigurationScript(ctx, manager, &context, text.c_str(), base);
        if (base) gy::destroyObject(ctx, base);
    }
    gy::freeScriptContext(ctx, manager, &context);
    gy::release(ctx, target);
    gy::release(ctx, manager);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    World& w = world();
    int32_t target = kTargets[data[0] % (sizeof kTargets / sizeof kTargets[0])];
    // The script text ends at its first NUL, as a C text does.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    static bool warm = false;
    if (!warm) {
        runOnce(w, target, "AddResDir res\nAddResource k.res\nSetTextRecognizerConf text c\n");
        warm = true;
    }
    const gy::MemoryCounters before = gy::memoryCounters(w.ctx);
    runOnce(w, target, text);
    const gy::MemoryCounters after = gy::memoryCounters(w.ctx);
    if (after.liveBlocks != before.liveBlocks || after.bytesInUse != before.bytesInUse)
        std::abort();
    return 0;
}
