// A stand-in for the script interpreter until it lands: it knows AddResDir only and fails on any
// other command, so that what it does is what the full interpreter does with such a script.
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/services/text_service.h"
#include "runtime/text/byte_buffer.h"
#include "storage/config/script_interpreter.h"
#include "storage/paths/file_path.h"

namespace gy {

namespace {

// Carriage return and line feed are left out, because the line loop ends a line on them.
bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\f'; }

// Builds a path from the parent directory of `basePath`, if given, and the text from `begin` up to
// `end`, then pushes its text onto `localResourceDirs`. Once `text` exists, each step depends on
// `ok`, so success and failure share one cleanup sequence.
bool addDirectory(GyRuntimeContext* ctx, ScriptContext* context, const char* begin, const char* end,
                  GyFilePath* basePath) noexcept {
    char* text = textDuplicate(ctx, begin, end);
    if (!text) return false;
    GyFilePath* path = newFilePath(ctx, basePath ? basePath->style : GY_PATH_STYLE_Automatic);
    GyByteBuffer parent{};
    GyByteBuffer joined{};
    bool ok = path != nullptr;
    if (ok && basePath) {
        const char* p = filePathParent(ctx, basePath, &parent);
        ok = p && appendPathText(ctx, path, p, nullptr);
    }
    ok = ok && appendPathText(ctx, path, text, nullptr);
    const char* full =
        ok ? static_cast<const char*>(filePathText(ctx, path, 0, nullptr, &joined)) : nullptr;
    char* copy = full ? textDuplicate(ctx, full, nullptr) : nullptr;
    ok = copy && context->localResourceDirs.push(ctx, copy);
    // After a successful push the list keeps the copy; otherwise it still belongs to this
    // function.
    if (!ok) contextFree(ctx, copy);
    freeByteBuffer(ctx, &parent);
    freeByteBuffer(ctx, &joined);
    if (path) destroyObject(ctx, path);
    contextFree(ctx, text);
    return ok;
}

} // namespace

bool executeConfigurationScript(GyRuntimeContext* ctx, ConfigurationManager*,
                                ScriptContext* context, const char* script,
                                GyFilePath* basePath) noexcept {
    if (!context || !script) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    const char* p = script;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\r' && *end != '\n') ++end;
        const char* s = p;
        while (s < end && isBlank(*s)) ++s;
        if (s < end) {
            const char* word = s;
            while (s < end && !isBlank(*s)) ++s;
            static constexpr char kAddResDir[] = "AddResDir";
            // Comparing lengths first turns the prefix test into a whole-word match: "AddResDirs"
            // has 10 characters against 9, so it fails.
            if (size_t(s - word) != sizeof kAddResDir - 1 ||
                !textStartsWith(ctx, word, s, kAddResDir, kAddResDir + sizeof kAddResDir - 1))
                return false;
            while (s < end && isBlank(*s)) ++s;
            // Only the outer blanks go, so "AddResDir  my dir  " yields "my dir". A command with
            // nothing after it leaves `s == last` and fails.
            const char* last = end;
            while (last > s && isBlank(last[-1])) --last;
            if (s == last || !addDirectory(ctx, context, s, last, basePath)) return false;
        }
        p = end;
        // Takes CR, LF or CR LF as one line end. At the final NUL neither test matches and the
        // loop stops.
        if (*p == '\r') ++p;
        if (*p == '\n') ++p;
    }
    return true;
}

} // namespace gy
