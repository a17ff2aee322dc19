// The configuration script interpreter. A line is read into the context's line buffer, split
// into words recorded as offsets (no allocation), its command found by one lookup in the
// manager's interned names, checked against the target kind, and run.
#include "storage/config/script_interpreter.h"

#include <cstring>

#include "glyphora/gy_configuration.h"
#include "glyphora/gy_tasks.h"
#include "runtime/collections/intern_table.h"
#include "runtime/core/context.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/print/text_printer.h"
#include "runtime/services/text_service.h"
#include "runtime/stream/input_stream.h"
#include "runtime/stream/memory_streams.h"
#include "runtime/text/byte_buffer.h"
#include "storage/media/media_handler.h"
#include "storage/paths/file_path.h"

namespace gy {

namespace {

// ---- The command table ----

enum class Form : uint8_t {
    Directory,     // AddResDir
    File,          // AddResource
    Flag,          // no argument; the property gets the byte 1
    ListSize,      // i32 from 1 to 20
    Byte,          // u8 from 0 to 255
    Accentuation,  // STRICT 0, LAX 1, each with an optional "_ACCENTUATION"
    Casing,        // LEGACY 0, STRICT 0, LAX 2, each with an optional "_CASE"
    Float,         // f32 from 0 to 1
    ScratchOut,    // a float whose property depends on the target kind
    Model,         // a model name and a float
    Level,         // a processing level word
    Configuration, // a bundle and a configuration for a new nested recognizer
};

// Kind k takes bit k: kind 1 gives 0x02 and kind 6 gives 0x40. Kinds above 7 do not fit in the
// byte (1 << 8 would be cut to 0), which is why execute tests the range before it calls this.
constexpr uint8_t kindBit(uint32_t kind) noexcept { return uint8_t(1u << kind); }
// Zero cannot be mistaken for a real mask, because each kind from 1 to 7 sets a bit.
constexpr uint8_t kEveryKind = 0;
constexpr uint8_t kText = kindBit(GY_CONFIGURATION_KIND_TextRecognizer);
constexpr uint8_t kShape = kindBit(GY_CONFIGURATION_KIND_ShapeRecognizer);
constexpr uint8_t kBeautifier = kindBit(GY_CONFIGURATION_KIND_ShapeBeautifier);
constexpr uint8_t kMath = kindBit(GY_CONFIGURATION_KIND_MathRecognizer);
constexpr uint8_t kMusic = kindBit(GY_CONFIGURATION_KIND_MusicRecognizer);
constexpr uint8_t kAnalyzer = kindBit(GY_CONFIGURATION_KIND_Analyzer);

// One row per command, found by using the ScriptCommand value as the index. A new command needs
// its row, its enumerator and its name at the same position, or commands would run with another
// command's form and property.
struct CommandInfo {
    uint8_t kinds; // the target kinds that accept the command; kEveryKind: all
    Form form;
    // 0 in the rows whose handler finds the destination itself: Directory, File, ScratchOut and
    // Model.
    uint32_t property; // the property set, or the type created (Configuration)
};

// In the order of ScriptCommand.
constexpr CommandInfo kCommands[kScriptCommandCount] = {
    {kEveryKind, Form::Directory, 0},
    {kEveryKind, Form::File, 0},
    {kText, Form::Flag, GY_PROPERTY_DiscardCaseVariations},
    {kText, Form::Flag, GY_PROPERTY_DiscardAccentuationVariations},
    {kText, Form::ListSize, GY_PROPERTY_CharListSize},
    {kText, Form::ListSize, GY_PROPERTY_WordListSize},
    {kText, Form::ListSize, GY_PROPERTY_TextListSize},
    {kText, Form::Byte, GY_PROPERTY_SpeedQualityCompromise},
    {kText, Form::Accentuation, GY_PROPERTY_OverrideAccentuationScheme},
    {kText, Form::Casing, GY_PROPERTY_OverrideCasingScheme},
    {kText, Form::Byte, GY_PROPERTY_SpellingDistortion},
    {kText, Form::Byte, GY_PROPERTY_GlyphDistortion},
    {kText, Form::Flag, GY_PROPERTY_EnableOutOfLexicon},
    {kShape, Form::Float, GY_PROPERTY_RejectDetectionSensitivity},
    {uint8_t(kShape | kMath | kMusic), Form::ScratchOut, 0},
    {kShape, Form::Model, 0},
    {kBeautifier, Form::Float, GY_PROPERTY_AlignmentStrength},
    {kBeautifier, Form::Float, GY_PROPERTY_CongruenceStrength},
    {kBeautifier, Form::Float, GY_PROPERTY_ConnectionStrength},
    {kBeautifier, Form::Float, GY_PROPERTY_AlignmentStrength},
    {kBeautifier, Form::Float, GY_PROPERTY_CongruenceStrength},
    {kBeautifier, Form::Float, GY_PROPERTY_ConnectionStrength},
    {kAnalyzer, Form::Level, GY_PROPERTY_ProcessingLevel},
    {kAnalyzer, Form::Level, GY_PROPERTY_ProcessingLevel},
    {kAnalyzer, Form::Configuration, GY_TYPEID_TextRecognizer},
    {kAnalyzer, Form::Configuration, GY_TYPEID_ShapeRecognizer},
    {kAnalyzer, Form::Configuration, GY_TYPEID_ShapeBeautifier},
};

uint32_t scratchOutProperty(uint32_t kind) noexcept {
    switch (kind) {
    case GY_CONFIGURATION_KIND_ShapeRecognizer: return GY_PROPERTY_ShapeScratchOutSensitivity;
    case GY_CONFIGURATION_KIND_MathRecognizer: return GY_PROPERTY_MathScratchOutSensitivity;
    // Reached only for the music kind, since the command's mask admits just shape, math and music
    // targets.
    default: return GY_PROPERTY_MusicScratchOutSensitivity;
    }
}

// The check messages; %s is the command's name.
const char* argumentMessage(Form form) noexcept {
    switch (form) {
    case Form::Directory: return "error: %s expect a DIRECTORY argument\n";
    case Form::File: return "error: %s expect a FILE argument\n";
    case Form::Flag: return "error: %s expect no argument\n";
    case Form::ListSize: return "error: %s expect an integer argument between 1 and 20\n";
    case Form::Byte: return "error: %s expect an integer argument between 0 and 255\n";
    case Form::Accentuation:
        return "error: %s expect either STRICT[_ACCENTUATION] or LAX[_ACCENTUATION] as argument\n";
    case Form::Casing:
        return "error: %s expect either LEGACY[_CASE] STRICT[_CASE] or LAX[_CASE] as argument\n";
    case Form::Float:
    case Form::ScratchOut: return "error: %s expect a float argument between 0 and 1\n";
    case Form::Model:
        return "error: %s expect the model name and a float argument between 0 and 1\n";
    case Form::Level:
        return "error: %s expect either STROKE_TYPE or TEXTLINE or RECOGNITION or BEAUTIFICATION "
               "or ALL as argument\n";
    case Form::Configuration:
        return "error: %s expect BUNDLE_NAME and CONFIGURATION_NAME as arguments\n";
    }
    return "";
}
constexpr char kInvalidCommandMessage[] = "error: invalid command %s\n";
constexpr char kFailedMessage[] = "error: %s failed\n"; // %s: the line
constexpr char kNoKnowledgeMessage[] = "error: must AddResource SHAPE_KNOWLEDGE before %s\n";
// Bundles are data: the paths their scripts name must stay inside the bundle's directory or
// the resource directories.
constexpr char kDirectoryOutsideMessage[] =
    "error: %s expect a DIRECTORY argument inside the bundle's directory\n";
constexpr char kFileOutsideMessage[] =
    "error: %s expect a FILE argument inside the resource directories\n";

// ---- Words of a line ----

constexpr uint32_t kMaxArguments = 32;

// A half-open range of byte offsets into Line::text. In "AddResDir my fonts" the command is 0 to 9
// and the arguments are 10 to 12 and 13 to 18. The word has no terminator of its own, so readers
// need both its start and its size.
struct Word {
    uint32_t begin;
    uint32_t end;
};

// Views the context's line buffer without owning it, so the text is good only until the next line
// is read. The command field means something only after splitLine has returned true.
struct Line {
    char* text; // the line buffer's bytes, NUL-terminated after `length`
    uint32_t length;
    Word command;
    Word arguments[kMaxArguments];
    uint32_t count; // arguments recorded
    bool tooMany;   // more than kMaxArguments words followed the command

    const char* at(const Word& w) const noexcept { return text + w.begin; }
    uint32_t size(const Word& w) const noexcept { return w.end - w.begin; }
};

// Bytes of multi-byte UTF-8 characters are all 0x80 or above, so testing single bytes never splits
// a character.
inline bool isWordBreak(char c) noexcept { return c == ' ' || c == '\t' || c == '\f'; }

// False for a line without words (blank).
bool splitLine(Line* line) noexcept {
    uint32_t i = 0;
    bool first = true;
    // The same Line serves the whole script, so the results of the previous line are reset here.
    // The old argument entries stay in the array, and the count is what makes them invisible.
    line->count = 0;
    line->tooMany = false;
    for (;;) {
        while (i < line->length && isWordBreak(line->text[i])) ++i;
        if (i == line->length) break;
        Word w{i, i};
        while (i < line->length && !isWordBreak(line->text[i])) ++i;
        w.end = i;
        if (first) {
            line->command = w;
            first = false;
        } else if (line->count < kMaxArguments) {
            line->arguments[line->count++] = w;
        } else {
            // No word beyond the last recorded one is stored or read further.
            line->tooMany = true;
            break;
        }
    }
    // Still true when no word was met; the command then keeps its old value and the caller must
    // skip the line.
    return !first;
}

// ---- Argument values ----

bool integerArgument(GyRuntimeContext* ctx, const Line& line, int32_t low, int32_t high,
                     int32_t* out) noexcept {
    if (line.count != 1 || line.tooMany) return false;
    const Word& w = line.arguments[0];
    int32_t value = 0;
    const char* end = line.at(w) + line.size(w);
    // The parser returns the place where it stopped, and only a stop at the word's end means the
    // whole word was a number. "12x" stops after the 2 and is refused.
    if (parseInt32(ctx, line.at(w), end, 0, 10, &value) != end) return false;
    // Both bounds are included: for a list size 20 passes and 21 is refused. The output is written
    // only after this check, so a refused argument leaves it alone.
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

// Takes the word as a parameter because the float is the first argument for some commands and the
// second for the model command. As with integers, the number must fill the whole word.
bool floatText(GyRuntimeContext* ctx, const Line& line, const Word& w, float* out) noexcept {
    float value = 0;
    const char* end = line.at(w) + line.size(w);
    if (parseFloat(ctx, line.at(w), end, 0, &value) != end) return false;
    // Written as a negated "in range" test so that NaN is refused too: both comparisons are false
    // for it, whereas testing for below 0 or above 1 would let it through.
    if (!(value >= 0.0f && value <= 1.0f)) return false;
    *out = value;
    return true;
}

bool floatArgument(GyRuntimeContext* ctx, const Line& line, float* out) noexcept {
    return line.count == 1 && !line.tooMany && floatText(ctx, line, line.arguments[0], out);
}

struct Keyword {
    const char* text;
    int32_t value;
};

// The text has no terminator, so the lengths are compared first. This also keeps a prefix from
// matching: "LAXER" is not "LAX".
bool equalsText(const char* s, uint32_t n, const char* keyword) noexcept {
    return std::strlen(keyword) == n && std::memcmp(s, keyword, n) == 0;
}

// One argument that, without the optional suffix (only when the argument is longer than it),
// is one of the keywords exactly.
template <size_t N>
bool keywordArgument(const Line& line, const char* suffix, const Keyword (&keywords)[N],
                     int32_t* out) noexcept {
    if (line.count != 1 || line.tooMany) return false;
    const Word& w = line.arguments[0];
    const char* s = line.at(w);
    uint32_t n = line.size(w);
    // A null suffix counts as length 0, which turns off the stripping below; the processing level
    // words are looked up that way.
    uint32_t suffixLength = suffix ? uint32_t(std::strlen(suffix)) : 0;
    // For "LAX_CASE" the length drops from 8 to 3 and the word matches LAX. A bare "_CASE" is not
    // longer than the suffix, so it is kept whole and then matches no keyword. The comparison is
    // case-sensitive.
    if (suffixLength && n > suffixLength &&
        std::memcmp(s + n - suffixLength, suffix, suffixLength) == 0)
        n -= suffixLength;
    for (const Keyword& k : keywords) {
        if (equalsText(s, n, k.text)) {
            *out = k.value;
            return true;
        }
    }
    return false;
}

constexpr Keyword kAccentuationWords[] = {{"STRICT", 0}, {"LAX", 1}};
constexpr Keyword kCasingWords[] = {{"LEGACY", 0}, {"STRICT", 0}, {"LAX", 2}};
// Several words share a value: TEXT_LINE and TEXT_LINES are further spellings of TEXTLINE, and ALL
// gives the same level as BEAUTIFICATION.
constexpr Keyword kLevelWords[] = {{"STROKE_TYPE", 1}, {"TEXTLINE", 2},    {"TEXT_LINE", 2},
                                   {"TEXT_LINES", 2},  {"RECOGNITION", 3}, {"BEAUTIFICATION", 4},
                                   {"ALL", 4}};

// ---- One run ----

struct Run {
    GyRuntimeContext* ctx;
    ConfigurationManager* manager;
    ScriptContext* context;
    // May be null. When set, AddResDir arguments are joined to its parent directory and have to
    // stay below it.
    GyFilePath* basePath;
    Line line;
    // Index into both kCommands and kScriptCommandNames, so it must be below kScriptCommandCount.
    // The value given at construction only fills the field until findCommand sets it for a line.
    ScriptCommand command;

    const char* name() const noexcept { return kScriptCommandNames[command]; }
    GyTextPrinter* printer() const noexcept { return context->printer; }

    // Returns false so that a handler can report and leave in one statement. The message is a
    // format string and must contain exactly one %s, which receives the command's name.
    bool refuse(const char* message) noexcept {
        printerPrintf(ctx, printer(), message, name());
        return false;
    }
    bool refuseArguments() noexcept { return refuse(argumentMessage(kCommands[command].form)); }
    // The line from its first character to the NUL now in the buffer.
    bool failed() noexcept {
        printerPrintf(ctx, printer(), kFailedMessage, line.text);
        return false;
    }
    // Ends the line at its last argument, for the commands that show the line only that far
    // and take the text of their arguments as one (blanks between words included).
    const char* argumentText() noexcept {
        // Needs at least one argument, since the index would otherwise wrap below zero. For
        // "AddResDir my fonts" followed by blanks, the terminator lands at offset 18 and the
        // result is "my fonts". It overwrites a blank or the terminator already there, and it is
        // not undone, so a later failed() shows the line without its trailing blanks.
        line.text[line.arguments[line.count - 1].end] = '\0';
        return line.at(line.arguments[0]);
    }

    // The size has to agree with the type behind the value: 1 for flags and bytes, 4 for int32_t
    // and float.
    bool setValue(uint32_t property, const void* value, uint32_t size) noexcept {
        if (!setProperty(ctx, context->target, property, value, size)) return failed();
        return true;
    }

    bool addDirectory() noexcept;
    bool addResource() noexcept;
    bool setModelSensitivity() noexcept;
    bool configureNested() noexcept;
    bool execute() noexcept;
};

// Callers test the returned table for null, and also the entry they are about to call, because a
// list need not provide each operation.
const GyObjectListImpl* objectList(GyRuntimeContext* ctx, void* object) noexcept {
    return static_cast<const GyObjectListImpl*>(
        queryInterface(ctx, object, GY_TYPEID_ObjectListApi));
}

// Builds the full path, takes its text and appends an owned copy to the context's
// localResourceDirs, where addResource searches. The entry lasts as long as the context, so later
// scripts run with the same context see it too.
bool Run::addDirectory() noexcept {
    if (line.count == 0) return refuseArguments();
    // With more words than can be recorded, the last recorded one is not the end of the argument,
    // and argumentText would yield a shortened path.
    if (line.tooMany) return failed();
    const char* directory = argumentText();
    if (basePath && !isConfinedName(directory)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return refuse(kDirectoryOutsideMessage);
    }
    GyFilePath* path = newFilePath(ctx, basePath ? basePath->style : GY_PATH_STYLE_Automatic);
    GyByteBuffer parent{};
    GyByteBuffer joined{};
    bool ok = path != nullptr;
    if (ok && basePath) {
        const char* p = filePathParent(ctx, basePath, &parent);
        ok = p && appendPathText(ctx, path, p, nullptr);
    }
    ok = ok && appendPathText(ctx, path, directory, nullptr);
    const char* full =
        ok ? static_cast<const char*>(filePathText(ctx, path, 0, nullptr, &joined)) : nullptr;
    // The text may live in the path or in the joined buffer, both released below, so the list
    // needs its own copy.
    char* copy = full ? textDuplicate(ctx, full, nullptr) : nullptr;
    // The list owns the copy once push succeeds; until then it belongs to this method, which frees
    // it on failure.
    ok = copy && context->localResourceDirs.push(ctx, copy);
    if (!ok) contextFree(ctx, copy);
    freeByteBuffer(ctx, &parent);
    freeByteBuffer(ctx, &joined);
    if (path) destroyObject(ctx, path);
    // failed() returns false, so this prints the message only on failure and passes the result on.
    return ok || failed();
}

// Looks the file up in the context's localResourceDirs only, so an AddResDir must have run before
// it in this context. The first directory that holds the file wins. The object loaded from it is
// then added to the target's object list.
bool Run::addResource() noexcept {
    if (line.count == 0) return refuseArguments();
    if (line.tooMany) return failed();
    const char* file = argumentText();
    // Unlike the check in addDirectory, this one does not depend on a base path: the name is
    // joined to the resource directories in either case.
    if (!isConfinedName(file)) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return refuse(kFileOutsideMessage);
    }
    GyFilePath* path = findResourceFile(ctx, manager->fileSystem, context->localResourceDirs.items,
                                        context->localResourceDirs.count, file, nullptr);
    if (!path) return failed();
    bool isShared = false;
    void* resource =
        loadObjectFromFile(ctx, manager->registry, path, nullptr, &isShared, printer());
    destroyObject(ctx, path);
    if (!resource) return failed();
    // After this line one reference is held in both cases: a shared object comes with one, and a
    // new object gets it from adopt. The single release below balances it whether or not the add
    // succeeded.
    if (!isShared && !adopt(ctx, resource)) return failed();
    const GyObjectListImpl* list = objectList(ctx, context->target);
    // A target without an object list, or whose list cannot add, is reported as NotImplemented.
    // The code continues instead of returning, so that the resource is still released.
    bool ok = list && list->add;
    if (!ok) setError(ctx, GY_ERROR_NotImplemented);
    ok = ok && list->add(ctx, context->target, resource);
    release(ctx, resource);
    return ok || failed();
}

// The first attached object that is a ShapeKnowledge (subclasses included), or null.
void* attachedKnowledge(GyRuntimeContext* ctx, void* target) noexcept {
    GyType* knowledge = getType(ctx, GY_TYPEID_ShapeKnowledge);
    const GyObjectListImpl* list = objectList(ctx, target);
    // A missing type, list or list operation counts as nothing attached, so the caller gives the
    // same message as for an empty list.
    if (!knowledge || !list || !list->count || !list->item) return nullptr;
    int32_t count = list->count(ctx, target);
    for (int32_t i = 0; i < count; ++i) {
        void* item = list->item(ctx, target, i);
        // With several attached, the lowest index decides. No reference is taken, so the caller
        // relies on the target's list to keep the item alive while it uses it.
        if (item && isInstance(ctx, item, knowledge)) return item;
    }
    return nullptr;
}

// Returns a pointer obtained from the knowledge object, or null when no name matches. The name
// comes from a word of the line and has no terminator, hence the explicit length.
GyKnowledgeModel* findModel(GyRuntimeContext* ctx, void* knowledge, const char* name,
                            uint32_t length) noexcept {
    const auto* vtable =
        static_cast<const GyShapeKnowledgeVtable*>(static_cast<GySharedObject*>(knowledge)->vtable);
    if (!vtable->modelCount || !vtable->modelAt) return nullptr;
    int32_t count = vtable->modelCount(ctx, knowledge);
    for (int32_t i = 0; i < count; ++i) {
        GyKnowledgeModel* model = vtable->modelAt(ctx, knowledge, i);
        // Lengths are compared first so that memcmp stays within both names. For length 0 memcmp
        // is skipped, so a model with an empty name may have a null name pointer.
        if (model && model->nameLength == length &&
            (length == 0 || std::memcmp(model->name, name, length) == 0))
            return model;
    }
    return nullptr;
}

bool Run::setModelSensitivity() noexcept {
    // Looked up before the arguments are checked, because model names have meaning only relative
    // to an attached knowledge object. A script that has not added one is told so, whatever its
    // arguments are.
    void* knowledge = attachedKnowledge(ctx, context->target);
    if (!knowledge) {
        setError(ctx, GY_ERROR_InvalidState);
        return refuse(kNoKnowledgeMessage);
    }
    if (line.count != 2 || line.tooMany) return refuseArguments();
    const Word& modelName = line.arguments[0];
    GyKnowledgeModel* model = findModel(ctx, knowledge, line.at(modelName), line.size(modelName));
    float value = 0;
    // A bad number and an unknown model name get the same message, which describes both arguments.
    if (!floatText(ctx, line, line.arguments[1], &value) || !model) return refuseArguments();
    // The cast holds only for a shape recognizer. The command's mask admits just that kind and
    // execute checks it first, so this method must not be called by another route.
    const auto* vtable = static_cast<const GyShapeRecognizerVtable*>(
        static_cast<GySharedObject*>(context->target)->vtable);
    if (!vtable->setModelDetectionSensitivity) {
        setError(ctx, GY_ERROR_NotImplemented);
        return failed();
    }
    return vtable->setModelDetectionSensitivity(ctx, context->target, model, &value) || failed();
}

// Creates a recognizer or beautifier, configures it from the named bundle and adds it to the
// analyzer. If the bundle's scripts fail, the new object is released and the target's list is left
// as it was.
bool Run::configureNested() noexcept {
    if (line.count != 2 || line.tooMany) return refuseArguments();
    // For this form the property column holds the id of the type to create, not a property.
    GyType* type = getType(ctx, int32_t(kCommands[command].property));
    if (!type) setError(ctx, GY_ERROR_NoSuchType);
    void* nested = type ? adopt(ctx, createObject(ctx, type)) : nullptr;
    if (!nested) return failed();
    // The two names end where the blank after each begins; put the blanks back before the line
    // can be shown.
    char* bundleEnd = line.text + line.arguments[0].end;
    char* nameEnd = line.text + line.arguments[1].end;
    char savedBundleEnd = *bundleEnd;
    // When the second name ends the line, this saves the line's own terminator, and putting it
    // back changes nothing.
    char savedNameEnd = *nameEnd;
    *bundleEnd = '\0';
    *nameEnd = '\0';
    // Runs the bundle's scripts with the nested object as their target. The printer is passed on
    // so that their messages appear in the same place, but this run's context is not, so
    // directories added by the outer script do not carry over.
    bool ok = configureBundle(ctx, manager, line.at(line.arguments[0]), line.at(line.arguments[1]),
                              nested, printer());
    *bundleEnd = savedBundleEnd;
    *nameEnd = savedNameEnd;
    if (ok) {
        const GyObjectListImpl* list = objectList(ctx, context->target);
        ok = list && list->add;
        if (!ok) setError(ctx, GY_ERROR_NotImplemented);
        ok = ok && list->add(ctx, context->target, nested);
    }
    // Drops this method's own reference on success and failure alike.
    release(ctx, nested);
    return ok || failed();
}

bool Run::execute() noexcept {
    const CommandInfo& info = kCommands[command];
    // The range test must come before kindBit, whose shift and byte hold only small kinds. A
    // command with mask 0x02 run for kind 6 tests 0x02 & 0x40, gets 0 and is refused before its
    // arguments are looked at.
    if (info.kinds != kEveryKind &&
        (context->targetKind > 7 || !(info.kinds & kindBit(context->targetKind))))
        return refuse(kInvalidCommandMessage);
    int32_t i32 = 0;
    float f32 = 0;
    switch (info.form) {
    case Form::Directory: return addDirectory();
    case Form::File: return addResource();
    case Form::Flag: {
        // Flags can only be switched on: an argument, even a 0 or 1, is refused.
        if (line.count != 0 || line.tooMany) return refuseArguments();
        uint8_t one = 1;
        return setValue(info.property, &one, 1);
    }
    case Form::ListSize:
        if (!integerArgument(ctx, line, 1, 20, &i32)) return refuseArguments();
        return setValue(info.property, &i32, 4);
    case Form::Byte: {
        if (!integerArgument(ctx, line, 0, 255, &i32)) return refuseArguments();
        // Loses nothing, because the value has just been limited to 0 through 255. The property
        // takes one byte, so the int32_t itself cannot be passed.
        uint8_t byte = uint8_t(i32);
        return setValue(info.property, &byte, 1);
    }
    case Form::Accentuation:
        if (!keywordArgument(line, "_ACCENTUATION", kAccentuationWords, &i32))
            return refuseArguments();
        return setValue(info.property, &i32, 4);
    case Form::Casing:
        if (!keywordArgument(line, "_CASE", kCasingWords, &i32)) return refuseArguments();
        return setValue(info.property, &i32, 4);
    case Form::Float:
        if (!floatArgument(ctx, line, &f32)) return refuseArguments();
        return setValue(info.property, &f32, 4);
    case Form::ScratchOut:
        if (!floatArgument(ctx, line, &f32)) return refuseArguments();
        // The row's own property is 0 here; the destination follows from the target kind instead.
        return setValue(scratchOutProperty(context->targetKind), &f32, 4);
    case Form::Model: return setModelSensitivity();
    case Form::Level:
        if (!keywordArgument(line, nullptr, kLevelWords, &i32)) return refuseArguments();
        return setValue(info.property, &i32, 4);
    case Form::Configuration: return configureNested();
    }
    return false;
}

// The command of the line's first word, by the interned copy's address; false for a word that
// names no command.
bool findCommand(ConfigurationManager* manager, const Line& line, ScriptCommand* out) noexcept {
    if (!manager->commandNames) return false;
    const char* interned =
        findInterned(manager->commandNames, line.at(line.command), line.size(line.command));
    if (!interned) return false;
    for (uint32_t i = 0; i < kScriptCommandCount; ++i) {
        // Equal texts share one interned copy, so comparing pointers replaces comparing
        // characters. The index works as the command because the manager stores the copies in
        // ScriptCommand order.
        if (manager->commands[i] == interned) {
            *out = ScriptCommand(i);
            return true;
        }
    }
    return false;
}

constexpr int32_t kLineEndOfInput = -1; // readLine's pushed-back mark of the real end

} // namespace

bool executeConfigurationScript(GyRuntimeContext* ctx, ConfigurationManager* manager,
                                ScriptContext* context, const char* script,
                                GyFilePath* basePath) noexcept {
    // The codec is tested along with the arguments because each line is read with it, so a context
    // that lacks one cannot be used.
    if (!manager || !context || !script || !context->lineCodec) {
        setError(ctx, GY_ERROR_InvalidArgument);
        return false;
    }
    size_t length = std::strlen(script);
    // Tested while the length is still a size_t, because the stream takes a uint32_t and the cast
    // below would cut a larger value.
    if (length >= GY_MEMORY_STREAM_UNBOUNDED) {
        setError(ctx, GY_ERROR_LimitReached);
        return false;
    }
    MemoryInputStream in;
    if (!initMemoryInputStream(ctx, &in, script, uint32_t(length))) return false;
    // One Run serves the whole script; only its line and command change from one line to the next.
    Run run{ctx, manager, context, basePath, {}, kCmdAddResDir};
    // Lives outside the loop because it carries what readLine pushed back from one call to the
    // next, including the mark of the end of input.
    GyLineReadState state{};
    bool ok = true;
    for (;;) {
        // Only the length is reset, so the buffer's storage is reused from line to line.
        context->lineBuffer.length = 0;
        bool read = readLine(ctx, &state, &in.base, &context->lineBuffer, context->lineCodec);
        // Meeting the script's end is no failure of the line that ends there.
        if (state.pushedBack == kLineEndOfInput && getError(ctx) == GY_ERROR_EndOfData)
            clearError(ctx);
        if (!read) {
            // The end of the script, or a line that could not be read (its code stands).
            ok = state.pushedBack == kLineEndOfInput;
            break;
        }
        // Room for a terminator after the line, so that texts can end in place.
        if (!reserveBytes(ctx, 1, &context->lineBuffer, context->lineBuffer.length)) {
            ok = false;
            break;
        }
        // Taken again for each line and only after reserveBytes, since growing the buffer can move
        // its bytes. The terminator goes into the reserved byte and is not counted in the length.
        run.line.text = reinterpret_cast<char*>(context->lineBuffer.data);
        run.line.length = context->lineBuffer.length;
        run.line.text[run.line.length] = '\0';
        // Blank lines are skipped and are not errors, so an empty script succeeds.
        if (!splitLine(&run.line)) continue;
        // The first line that fails ends the script. Nothing is rolled back: properties,
        // directories and objects set by earlier lines stay in place.
        if (!findCommand(manager, run.line, &run.command) || !run.execute()) {
            ok = false;
            break;
        }
    }
    // Every exit from the loop passes here, while the returns above come before the stream is
    // ready for use.
    destroyStreamInPlace(ctx, &in.base);
    return ok;
}

} // namespace gy
