/*
 * Takes file paths apart, joins them and resolves one against another, a path being a string in
 * some codec plus a style that picks its separators. The parsing functions decode the string to
 * code points first, so their offsets do not depend on the codec. The text they return may lie in
 * the caller's buffer, in the path itself or in a literal, so it must not be freed and lasts only
 * as long as its holder stays unchanged. Resolving copies the base, climbs with the parent
 * function and appends the rest. The class at the end builds on the string class's init and copy.
 */
#include "storage/paths/file_path.h"

#include <cstring>

#include "engine/charset/client_text.h"
#include "engine/export_frame.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/charset/codec.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"

namespace gy {

namespace {

constexpr int32_t kSlash = '/';
constexpr int32_t kBackslash = '\\';
constexpr int32_t kColon = ':';
constexpr int32_t kFullStop = '.';
// Lies outside the range of code points, so a comparison with a real character fails at the end of
// a text.
constexpr int32_t kEnd = -1; // the end of a text: neither a full stop nor a separator

// The code points of a text, freed with the scope.
class CodePoints {
public:
    explicit CodePoints(GyRuntimeContext* ctx) noexcept : ctx_(ctx) {}
    ~CodePoints() { unicode::releaseCodePoints(buffer_, unicodeAllocator(ctx_)); }
    // A copy would release the same buffer a second time.
    CodePoints(const CodePoints&) = delete;
    CodePoints& operator=(const CodePoints&) = delete;

    bool decode(const GyString* string) noexcept {
        // Only the length is reset, so an object can decode again into the memory it has.
        buffer_.length = 0;
        return decodeToCodePoints(ctx_, &string->bytes, string->codec, buffer_);
    }
    uint32_t size() const noexcept { return static_cast<uint32_t>(buffer_.length); }
    // Answers kEnd for an index past the end, so callers can look one or two places ahead without
    // a range check, even in an empty text.
    int32_t at(uint32_t i) const noexcept {
        return i < buffer_.length ? static_cast<int32_t>(buffer_.data[i]) : kEnd;
    }
    // Not range-checked, and may be null for an empty text; callers pass it on with a count, and
    // appendCodePointsTo does not touch it when that count is 0.
    const int32_t* from(uint32_t i) const noexcept {
        return reinterpret_cast<const int32_t*>(buffer_.data) + i;
    }

private:
    GyRuntimeContext* ctx_;
    unicode::CodePointBuffer buffer_{nullptr, 0, 0};
};

// Takes no account of the style: the extension, parent and name functions split at a backslash in
// a Posix path too.
bool isAnySeparator(int32_t c) noexcept { return c == kSlash || c == kBackslash; }

// Posix and Url paths know only the slash. Windows and Automatic accept both, so "a\b/c" has three
// components there.
bool isStyleSeparator(uint32_t style, int32_t c) noexcept {
    if (style == GY_PATH_STYLE_Posix || style == GY_PATH_STYLE_Url) return c == kSlash;
    return isAnySeparator(c);
}

// Outside Posix a colon can belong to a drive or a scheme, as in "C:\a;D:\b", so the list is split
// at semicolons.
int32_t listSeparator(uint32_t style) noexcept {
    return style == GY_PATH_STYLE_Posix ? kColon : ';';
}

bool isAsciiLetter(int32_t c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

const GyCharsetCodec* utf8() noexcept { return &kUtf8Codec; }

// Appends cps to the end of buffer in codec.
bool appendCodePointsTo(GyRuntimeContext* ctx, GyByteBuffer* buffer, const GyCharsetCodec* codec,
                        const int32_t* cps, uint32_t count) noexcept {
    if (count == 0) return true;
    GyCodecCursor cursor;
    codec->init(ctx, buffer, &cursor);
    // The same cursor is passed as start and end of the range to replace, so nothing is replaced
    // and the code points go in at the end.
    cursor.position = buffer->length;
    return codec->replace(ctx, buffer, &cursor, &cursor, cps, count);
}

// cps [begin, end) as zero-terminated text in codec, written at the start of buffer.
const void* writeText(GyRuntimeContext* ctx, GyByteBuffer* buffer, const GyCharsetCodec* codec,
                      const CodePoints& cps, uint32_t begin, uint32_t end) noexcept {
    // Drops the old text but keeps the memory, so one buffer can serve several calls. A text
    // returned earlier from this buffer is overwritten.
    buffer->length = 0;
    if (end > begin && !appendCodePointsTo(ctx, buffer, codec, cps.from(begin), end - begin))
        return nullptr;
    return codec->terminate(ctx, buffer);
}

const char* writeUtf8(GyRuntimeContext* ctx, GyByteBuffer* buffer, const CodePoints& cps,
                      uint32_t begin, uint32_t end) noexcept {
    return static_cast<const char*>(writeText(ctx, buffer, utf8(), cps, begin, end));
}

// Bytes of a zero-terminated text in a codec of the given unit size.
uint32_t terminatedLength(const void* text, uint32_t unit) noexcept {
    const auto* p = static_cast<const uint8_t*>(text);
    uint32_t n = 0;
    for (;;) {
        bool zero = true;
        for (uint32_t k = 0; k < unit; ++k)
            if (p[n + k]) zero = false;
        if (zero) return n;
        n += unit;
    }
}

bool endsWithSeparator(GyRuntimeContext* ctx, const GyFilePath* path) noexcept {
    const GyString& s = path->string;
    GyCodecCursor start, cursor;
    s.codec->init(ctx, &s.bytes, &start);
    // An empty text has nothing to step back over, so it counts as not ending in a separator.
    if (start.position >= s.bytes.length) return false;
    cursor = start;
    // Moves to the end and reads one code point backwards, so the path need not be decoded in
    // full.
    cursor.position = s.bytes.length;
    return isStyleSeparator(path->style, s.codec->prev(ctx, &s.bytes, &cursor));
}

bool isEmptyText(GyRuntimeContext* ctx, const GyByteBuffer* bytes,
                 const GyCharsetCodec* codec) noexcept {
    GyCodecCursor cursor;
    codec->init(ctx, bytes, &cursor);
    // Compared with the position that init gives, not with 0, as the codec decides where the text
    // begins.
    return cursor.position >= bytes->length;
}

// A component in codec appended to the path, the style's separator first where needed.
bool appendComponentBytes(GyRuntimeContext* ctx, GyFilePath* path, const GyByteBuffer* source,
                          const GyCharsetCodec* codec) noexcept {
    // An empty component adds nothing at all, not even a separator.
    if (isEmptyText(ctx, source, codec)) return true;
    // A separator goes in only between two texts that lack one: "a" and "b" give "a/b", "a/" and
    // "b" give "a/b", and an empty path and "b" give "b".
    if (!isEmptyText(ctx, &path->string.bytes, path->string.codec) &&
        !endsWithSeparator(ctx, path) &&
        !stringAppendCodePoint(ctx, &path->string, writtenSeparator(path->style)))
        return false;
    return stringAppendBytes(ctx, &path->string, source, codec);
}

// Appends cps as plain text (no separator).
bool appendPlain(GyRuntimeContext* ctx, GyFilePath* path, const int32_t* cps,
                 uint32_t count) noexcept {
    return appendCodePointsTo(ctx, &path->string.bytes, path->string.codec, cps, count);
}

} // namespace

// The one separator used when writing, although reading may accept two. The automatic style writes
// a slash.
int32_t writtenSeparator(uint32_t style) noexcept {
    return style == GY_PATH_STYLE_Windows ? kBackslash : kSlash;
}

// Counts code points, the same unit as the skip of filePathText.
uint32_t filePathLength(GyRuntimeContext* ctx, const GyFilePath* path) noexcept {
    return stringCodePointCount(ctx, &path->string);
}

// "/x" is absolute for Posix and Automatic but not for Windows, which asks for a drive. A letter
// and a colon are enough for a drive, so "C:x" counts as absolute too. A Url path is absolute
// without a look at its text. False is also the answer when the text cannot be decoded.
bool isAbsolutePath(GyRuntimeContext* ctx, const GyFilePath* path) noexcept {
    if (path->style == GY_PATH_STYLE_Url) return true;
    CodePoints cps(ctx);
    if (!cps.decode(&path->string)) return false;
    bool slash = cps.at(0) == kSlash;
    bool drive = isAsciiLetter(cps.at(0)) && cps.at(1) == kColon;
    switch (path->style) {
    case GY_PATH_STYLE_Automatic: return slash || drive;
    case GY_PATH_STYLE_Windows: return drive;
    case GY_PATH_STYLE_Posix: return slash;
    default: return false;
    }
}

bool assignFilePath(GyRuntimeContext* ctx, GyFilePath* destination,
                    const GyFilePath* source) noexcept {
    // Needed, as emptying the destination below would otherwise empty the source as well.
    if (destination == source) return true;
    destination->string.bytes.length = 0;
    // The source's codec is passed along because the destination keeps its own. If this fails, the
    // old text is already gone and the old style remains.
    if (!stringAppendBytes(ctx, &destination->string, &source->string.bytes,
                           source->string.codec))
        return false;
    destination->style = source->style;
    return true;
}

bool appendPathComponent(GyRuntimeContext* ctx, GyFilePath* path,
                         const GyString* component) noexcept {
    if (!component) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    return appendComponentBytes(ctx, path, &component->bytes, component->codec);
}

bool appendPathText(GyRuntimeContext* ctx, GyFilePath* path, const void* text,
                    const GyCharsetCodec* codec) noexcept {
    if (!text) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    if (!codec) codec = utf8();
    // The view borrows the caller's text. Its length has to be found in units of the codec, since
    // a wide text can contain single zero bytes.
    GyByteBuffer view = byteBufferView(text, terminatedLength(text, codec->unitSize(ctx)));
    return appendComponentBytes(ctx, path, &view, codec);
}

// The text from code point `skip` on, zero-terminated. When no conversion is needed the result
// points into the path's own bytes and `buffer` is untouched; it then lasts only until the path
// changes. Otherwise it lies in `buffer`, which the caller frees.
const void* filePathText(GyRuntimeContext* ctx, GyFilePath* path, uint32_t skip,
                         const GyCharsetCodec* codec, GyByteBuffer* buffer) noexcept {
    GyString& s = path->string;
    // Two codec objects with the same id count as the same codec.
    if (!codec || codec == s.codec || codec->id == s.codec->id) {
        GyCodecCursor cursor;
        s.codec->init(ctx, &s.bytes, &cursor);
        if (cursor.position < s.bytes.length) s.codec->skip(ctx, &s.bytes, &cursor, skip);
        // The pointer is taken after terminating, which may have to make room and move the bytes;
        // the cursor is an offset and stays valid.
        const auto* data = static_cast<const uint8_t*>(s.codec->terminate(ctx, &s.bytes));
        return s.bytes.length ? data + cursor.position : data;
    }
    CodePoints cps(ctx);
    if (!cps.decode(&s)) return nullptr;
    // A skip beyond the end gives an empty text, not an error.
    uint32_t begin = skip < cps.size() ? skip : cps.size();
    return writeText(ctx, buffer, codec, cps, begin, cps.size());
}

// The extension with its full stop: "a.tar.gz" gives ".gz". Null means failure; a path without an
// extension gives "", and findChainForFile relies on the difference.
const char* filePathExtension(GyRuntimeContext* ctx, const GyFilePath* path,
                              GyByteBuffer* buffer) noexcept {
    CodePoints cps(ctx);
    if (!cps.decode(&path->string)) return nullptr;
    uint32_t sinceSeparator = 0;
    // Wider than the index, so that -1 can stand for none beside every possible position.
    int64_t remembered = -1;
    for (uint32_t i = 0; i < cps.size(); ++i) {
        int32_t c = cps.at(i);
        // A full stop in a directory name does not count: "dir.d/file" has no extension.
        if (isAnySeparator(c)) {
            sinceSeparator = 0;
            remembered = -1;
            continue;
        }
        // A full stop that begins a component starts a name, not an extension, so ".profile" gives
        // "". Later full stops replace earlier ones.
        if (c == kFullStop && sinceSeparator > 0) remembered = i;
        ++sinceSeparator;
    }
    if (remembered < 0) return "";
    return writeUtf8(ctx, buffer, cps, static_cast<uint32_t>(remembered), cps.size());
}

// The text up to and including the separators before the last component: "a/b" gives "a/". A
// relative path with no such separator gives ".", and "/" gives itself. The result may point into
// the path, so a caller that changes the path must copy it first.
const char* filePathParent(GyRuntimeContext* ctx, GyFilePath* path, GyByteBuffer* buffer) noexcept {
    CodePoints cps(ctx);
    if (!cps.decode(&path->string)) return nullptr;
    uint32_t n = cps.size();
    int64_t remembered = -1;
    for (uint32_t i = 0; i < n;) {
        if (!isAnySeparator(cps.at(i))) {
            ++i;
            continue;
        }
        // A separator that is the last code point does not divide anything: in "a/b/" the one at
        // index 3 is passed over, and the parent stays "a/" from the one at index 1.
        bool counted = i != n - 1;
        while (i < n && isAnySeparator(cps.at(i))) ++i;
        // The position after the whole run of separators, so "a//b" gives "a//".
        if (counted) remembered = i;
    }
    if (remembered >= 0) return writeUtf8(ctx, buffer, cps, 0, static_cast<uint32_t>(remembered));
    if (!isAbsolutePath(ctx, path)) return ".";
    // The whole text; it is already UTF-8 unless the path has another codec.
    if (path->string.codec->id == GY_CODEC_Utf8)
        return static_cast<const char*>(filePathText(ctx, path, 0, nullptr, buffer));
    return writeUtf8(ctx, buffer, cps, 0, n);
}

// The last component, cut at a separator or a colon. "a/b.txt" gives "b.txt", and so does
// "a/b.txt:s".
const char* filePathName(GyRuntimeContext* ctx, const GyFilePath* path,
                         GyByteBuffer* buffer) noexcept {
    CodePoints cps(ctx);
    if (!cps.decode(&path->string)) return nullptr;
    uint32_t n = cps.size();
    uint32_t start = 0;
    for (uint32_t i = 0; i < n;) {
        if (!isAnySeparator(cps.at(i))) {
            ++i;
            continue;
        }
        while (i < n && isAnySeparator(cps.at(i))) ++i;
        // Separators at the very end do not start a new component, so "a/b/" gives "b".
        if (i < n) start = i;
    }
    uint32_t end = start;
    while (end < n && !isAnySeparator(cps.at(end)) && cps.at(end) != kColon) ++end;
    return writeUtf8(ctx, buffer, cps, start, end);
}

// The root that begins the path: "/" for Posix or Automatic, else everything up to the separators
// after a colon. Null means that there is no root and also that the text could not be decoded,
// with no error set here for the former.
const char* filePathRoot(GyRuntimeContext* ctx, const GyFilePath* path,
                         GyByteBuffer* buffer) noexcept {
    uint32_t style = path->style;
    if (style > GY_PATH_STYLE_Url) return nullptr;
    CodePoints cps(ctx);
    if (!cps.decode(&path->string)) return nullptr;
    uint32_t n = cps.size();
    if (style == GY_PATH_STYLE_Automatic || style == GY_PATH_STYLE_Posix) {
        if (cps.at(0) == kSlash) return writeUtf8(ctx, buffer, cps, 0, 1);
        // A Posix path has no other kind of root, so it never reaches the search for a colon.
        if (style == GY_PATH_STYLE_Posix) return nullptr;
    }
    for (uint32_t i = 0; i < n;) {
        int32_t c = cps.at(i);
        // A separator ahead of any usable colon means that the path begins with an ordinary
        // component and has no drive or scheme.
        if (isStyleSeparator(style, c)) return nullptr;
        if (c != kColon) {
            ++i;
            continue;
        }
        if (i + 1 >= n - 1) return nullptr; // nothing, or only the last code point, follows
        if (!isStyleSeparator(style, cps.at(i + 1))) {
            // A colon without a separator behind it does not end a root, so the search goes on
            // after the code point that follows it.
            i += 2;
            continue;
        }
        uint32_t j = i + 1;
        while (j < n && isStyleSeparator(style, cps.at(j))) ++j;
        if (j >= n) return nullptr;
        return writeUtf8(ctx, buffer, cps, 0, j);
    }
    return nullptr;
}

// Sets destination to base, then relative, then extension; the last two may be null. Destination
// may be base itself but not relative or extension, which are read after base has been copied over
// it. When it fails, destination can be left partly built.
bool resolveFilePath(GyRuntimeContext* ctx, GyFilePath* destination, const GyFilePath* base,
                     const GyFilePath* relative, const GyFilePath* extension) noexcept {
    if (!destination || !base) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    bool ok = assignFilePath(ctx, destination, base);
    if (ok && relative) {
        CodePoints rel(ctx);
        ok = rel.decode(&relative->string);
        // Read after the copy, so this is the base's style, and it also decides which separators
        // count in the relative text.
        uint32_t style = destination->style;
        uint32_t skip = 0;
        GyByteBuffer parent{nullptr, 0, 0, 0};
        // Only dot components that lead the relative text are resolved; later ones stay text.
        for (uint32_t i = skip; ok && rel.at(i) == kFullStop;) {
            int32_t next = rel.at(i + 1);
            if (next == kFullStop) {
                // Two full stops must be followed by a separator, so "..x" and a bare ".." are
                // refused. kEnd is no separator.
                if (!isStyleSeparator(style, rel.at(i + 2))) {
                    setError(ctx, GY_ERROR_InvalidArgument);
                    ok = false;
                    break;
                }
                // Each step up shortens the destination at once, so the next one climbs from
                // there. For "a/b" and "../c" this gives "a/", and appending the rest makes "a/c".
                const char* up = filePathParent(ctx, destination, &parent);
                if (!up) {
                    ok = false;
                    break;
                }
                // `up` may point into the destination: copy before emptying it.
                GyByteBuffer copy{nullptr, 0, 0, 0};
                ok = appendBytes(ctx, &copy, up, static_cast<uint32_t>(std::strlen(up)));
                if (ok) {
                    destination->string.bytes.length = 0;
                    // filePathParent answers in UTF-8, whatever codec the destination has, so the
                    // codec is named here.
                    ok = stringAppendBytes(ctx, &destination->string, &copy, utf8());
                }
                freeByteBuffer(ctx, &copy);
                // Two full stops and one separator.
                skip += 3;
                i += 3;
            } else if (isStyleSeparator(style, next)) {
                skip += 2;
                i += 2;
            } else {
                // A single full stop with something else behind it begins an ordinary name such as
                // ".profile", which is appended as it is.
                break;
            }
        }
        freeByteBuffer(ctx, &parent);
        if (ok && rel.size() > 0 && !endsWithSeparator(ctx, destination))
            ok = stringAppendCodePoint(ctx, &destination->string, writtenSeparator(style));
        // What is left goes in as plain text, as the separator has been seen to just above.
        if (ok && skip < rel.size()) ok = appendPlain(ctx, destination, rel.from(skip), rel.size() - skip);
    }
    // The extension is added to the text and replaces nothing: "a.c" with "o" becomes "a.c.o".
    if (ok && extension) {
        CodePoints ext(ctx);
        ok = ext.decode(&extension->string);
        // "txt" and ".txt" have the same effect. An empty extension still adds the full stop, as
        // at(0) is then kEnd.
        if (ok && ext.at(0) != kFullStop) ok = stringAppendCodePoint(ctx, &destination->string, kFullStop);
        if (ok) ok = appendPlain(ctx, destination, ext.from(0), ext.size());
    }
    return ok;
}

bool resolveFilePathTexts(GyRuntimeContext* ctx, GyFilePath* destination, const void* base,
                          const void* relative, const void* extension,
                          const GyCharsetCodec* codec) noexcept {
    if (!destination || !base) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    // The texts are read in the destination's style, so its style stays the same when resolving
    // copies the base's.
    uint32_t style = destination->style;
    GyFilePath* b = newFilePathFromText(ctx, style, base, codec);
    if (!b) return false;
    GyFilePath* r = relative ? newFilePathFromText(ctx, style, relative, codec) : nullptr;
    GyFilePath* e = extension ? newFilePathFromText(ctx, style, extension, codec) : nullptr;
    bool ok = resolveFilePath(ctx, destination, b, r, e);
    destroyObject(ctx, b);
    if (r) destroyObject(ctx, r);
    if (e) destroyObject(ctx, e);
    return ok;
}

// Calls back for each element of a path list such as "a:b" and stops at the first callback that
// answers false, which becomes the result. An empty path succeeds without a call.
bool forEachPathListElement(GyRuntimeContext* ctx, const GyFilePath* path,
                            GyPathListCallback callback, void* user) noexcept {
    if (!callback) {
        setError(ctx, GY_ERROR_InvalidPointer);
        return false;
    }
    CodePoints cps(ctx);
    if (!cps.decode(&path->string)) return false;
    uint32_t n = cps.size();
    if (n == 0) return true;
    // One object serves every call and is destroyed at the end, so a callback that wants to keep
    // an element must copy it.
    GyFilePath* element = newFilePath(ctx, path->style);
    if (!element) return false;
    int32_t separator = listSeparator(path->style);
    bool ok = true;
    uint32_t begin = 0;
    // i runs one past the last code point, so that the end of the text closes the last element
    // just as a separator would.
    for (uint32_t i = 0; ok && i <= n; ++i) {
        if (i < n && cps.at(i) != separator) continue;
        // With ';' as separator, "a;;b;" gives "a", an empty element and "b". After the last
        // separator begin is 5, equal to n, so the walk ends there.
        if (i == n && begin == n) break; // a separator at the very end adds no empty element
        element->string.bytes.length = 0;
        ok = appendPlain(ctx, element, cps.from(begin), i - begin) &&
             callback(ctx, element, user);
        begin = i + 1;
    }
    destroyObject(ctx, element);
    return ok;
}

// ---- Type ----

namespace {

// The string class's own lifecycle, taken from its descriptor, so that paths are set up and copied
// as strings are.
const GyClassLifecycle* stringLifecycle() noexcept {
    return static_cast<const GyClassInfo*>(kStringDescriptor.core.a)->lifecycle;
}

bool filePathInit(GyRuntimeContext* ctx, void* object) noexcept {
    // Hands the whole object over as a string, which needs the string to be the first part of
    // GyFilePath.
    if (!stringLifecycle()->init(ctx, object)) return false;
    static_cast<GyFilePath*>(object)->style = GY_PATH_STYLE_Automatic;
    return true;
}

bool filePathCopy(GyRuntimeContext* ctx, void* object, const void* source) noexcept {
    if (!stringLifecycle()->copyInit(ctx, object, source)) return false;
    static_cast<GyFilePath*>(object)->style = static_cast<const GyFilePath*>(source)->style;
    return true;
}

// The text's bytes are the only thing a path owns. filePathInitWithArgs also calls this when it
// fails, so a failed init leaves nothing to free.
void filePathDestroy(GyRuntimeContext* ctx, void* object) noexcept {
    freeByteBuffer(ctx, &static_cast<GyFilePath*>(object)->string.bytes);
}

bool filePathInitWithArgs(GyRuntimeContext* ctx, void* object, const void* args,
                          uint32_t size) noexcept {
    // The size alone tells which of the three structures was passed; the assertions further down
    // guard the sizes it depends on.
    if (!args || (size != sizeof(GyFilePathClientTextArgs) &&
                  size != sizeof(GyFilePathStringArgs) && size != sizeof(GyFilePathTextArgs))) {
        setError(ctx, GY_ERROR_InvalidInitArguments);
        return false;
    }
    // Gives the string a codec and empty bytes, which the branches below write into.
    if (!filePathInit(ctx, object)) return false;
    auto* path = static_cast<GyFilePath*>(object);
    bool ok = true;
    if (size == sizeof(GyFilePathClientTextArgs)) {
        const auto* a = static_cast<const GyFilePathClientTextArgs*>(args);
        path->style = a->style;
        // A null client text is allowed and leaves the path empty.
        if (a->text)
            ok = clientTextToBytes(ctx, handleValue(a->charset), a->text, &path->string.bytes,
                                   path->string.codec, 0);
    } else if (size == sizeof(GyFilePathStringArgs)) {
        const auto* a = static_cast<const GyFilePathStringArgs*>(args);
        path->style = a->style;
        // Takes over the source's bytes without copying. The codec moves with them, because the
        // bytes mean nothing without it.
        if (a->source && a->take) {
            path->string.bytes = a->source->bytes;
            path->string.codec = a->source->codec;
            // The source must let go of the bytes, or both objects would free them.
            a->source->bytes = GyByteBuffer{nullptr, 0, 0, 0};
        } else if (a->source) {
            // Copies the raw bytes unconverted, so the path has to adopt the source's codec once
            // the copy has succeeded.
            ok = appendBytesEx(ctx, a->source->codec->unitSize(ctx), &path->string.bytes,
                               a->source->bytes.data, a->source->bytes.length);
            if (ok) path->string.codec = a->source->codec;
        }
    } else {
        const auto* a = static_cast<const GyFilePathTextArgs*>(args);
        path->style = a->style;
        // Unlike the client form, a null text is refused here, with InvalidPointer. The path is
        // still empty, so no separator is put in front.
        ok = appendPathText(ctx, path, a->text, a->codec);
    }
    if (!ok) filePathDestroy(ctx, object);
    return ok;
}

GyType* filePathType(GyRuntimeContext* ctx) noexcept { return getType(ctx, GY_TYPEID_FilePath); }
uint32_t filePathSize(GyRuntimeContext*) noexcept { return sizeof(GyFilePath); }

const GyObjectVtable kFilePathVtable{filePathDestroy, filePathType};
const GyClassLifecycle kFilePathLifecycle{filePathInit, filePathCopy, filePathInitWithArgs};
const GyClassInfo kFilePathInfo{filePathSize, &kFilePathVtable, &kFilePathLifecycle, {nullptr},
                                nullptr, nullptr};

} // namespace

GyFilePath* newFilePath(GyRuntimeContext* ctx, uint32_t style) noexcept {
    GyType* type = getType(ctx, GY_TYPEID_FilePath);
    if (!type) return nullptr;
    auto* path = static_cast<GyFilePath*>(createObject(ctx, type));
    // Init has set the automatic style, so the caller's style is stored afterwards.
    if (path) path->style = style;
    return path;
}

// The text must be zero-terminated; a null codec means UTF-8. The caller owns the new path and
// ends it with destroyObject.
GyFilePath* newFilePathFromText(GyRuntimeContext* ctx, uint32_t style, const void* text,
                                const GyCharsetCodec* codec) noexcept {
    GyType* type = getType(ctx, GY_TYPEID_FilePath);
    if (!type) return nullptr;
    GyFilePathTextArgs args{style, text, codec, nullptr};
    return static_cast<GyFilePath*>(createObjectWithArgs(ctx, type, &args, sizeof args));
}

const GyFilePathMethods kFilePathMethods{
    .isAbsolutePath = isAbsolutePath,
    .assignFilePath = assignFilePath,
    .appendPathComponent = appendPathComponent,
    .appendPathText = appendPathText,
    .resolveFilePath = resolveFilePath,
    .resolveFilePathTexts = resolveFilePathTexts,
    .filePathText = filePathText,
    .filePathExtension = filePathExtension,
    .filePathParent = filePathParent,
    .filePathName = filePathName,
    .filePathRoot = filePathRoot,
    .forEachPathListElement = forEachPathListElement,
};

// filePathInitWithArgs picks the structure by size, so the three must differ. With 8-byte pointers
// they are 24, 16 and 32 bytes, and a new field that made two of them equal would be caught here.
static_assert(sizeof(void*) != 8 || sizeof(GyFilePathClientTextArgs) == 24);
static_assert(sizeof(void*) != 8 || sizeof(GyFilePathStringArgs) == 16);
static_assert(sizeof(void*) != 8 || sizeof(GyFilePathTextArgs) == 32);

const GyTypeDescriptorLong kFilePathDescriptor{
    {GY_DESCRIPTOR_HEADER_TAG, 0},
    {GY_CATEGORY_ConcreteClass, GY_TYPEID_FilePath, GY_TYPE_String, -1, &kFilePathInfo,
     &kFilePathMethods, nullptr, GY_VERSION(1, 0, 0), nullptr}};

} // namespace gy
