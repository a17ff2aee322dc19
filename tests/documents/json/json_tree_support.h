// Helpers of the JSON tests: value trees compared by what they mean (kinds of one family are
// alike, numbers compare exactly), and random trees from a seed.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "documents/json/json_object.h"
#include "documents/json/json_value.h"
#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/print/text_printer.h"

namespace gytest {

// The value as printed JSON.
inline std::string printedJson(GyRuntimeContext* ctx, gy::JsonValue* value) {
    GyTextPrinter* p = gy::createStringPrinter(ctx);
    gy::printJson(ctx, value, p);
    std::string text = static_cast<const char*>(gy::stringPrinterGetString(ctx, p));
    gy::destroyObject(ctx, p);
    return text;
}

namespace detail {

// Widens to 128 bits so that the whole int64 and uint64 ranges fit side by side: the largest
// uint64 and -1 share their bits but stay different here. Returns false and leaves *out alone for
// other kinds.
inline bool integerValue(const gy::JsonScalar* s, __int128* out) {
    const auto& v = s->value;
    switch (s->kind) {
    // The byte is stored unsigned, so the cast restores the sign: 0xFF becomes -1.
    case GY_KIND_Int8: *out = int8_t(v.u8); return true;
    case GY_KIND_Int16: *out = *reinterpret_cast<const int16_t*>(&v); return true;
    case GY_KIND_Int32: *out = v.i32; return true;
    case GY_KIND_Int64: *out = v.i64; return true;
    case GY_KIND_UInt8: *out = v.u8; return true;
    case GY_KIND_UInt16: *out = *reinterpret_cast<const uint16_t*>(&v); return true;
    case GY_KIND_UInt32: *out = v.u32; return true;
    case GY_KIND_UInt64: *out = v.u64; return true;
    default: return false;
    }
}

// A scalar's text for the string family and char (a char is a one-character string).
inline bool textValue(const gy::JsonScalar* s, std::string* out) {
    if (s->kind == GY_KIND_String || s->kind == GY_KIND_StringRef) {
        *out = s->value.text ? s->value.text : "";
        return true;
    }
    if (s->kind != GY_KIND_Char) return false;
    // The byte is taken as a code point from 0 to 255 and written as UTF-8, the form it has in a
    // string. 0xE9 becomes the two bytes 0xC3 0xA9.
    const unsigned char c = s->value.u8;
    if (c < 0x80) *out = std::string(1, char(c));
    else *out = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    return true;
}

// Returns an empty string when b means the same as a. The order of arguments matters: a is the
// original and b the value read back, so a Float may return as a Double and a Char as a String,
// while a Double in a does not match a Float in b.
inline std::string sameScalar(const gy::JsonScalar* a, const gy::JsonScalar* b) {
    __int128 ia = 0, ib = 0;
    std::string ta, tb;
    if (integerValue(a, &ia)) {
        if (!integerValue(b, &ib)) return "integer read back as kind " + std::to_string(b->kind);
        return ia == ib ? "" : "integer changed";
    }
    if (a->kind == GY_KIND_Double || a->kind == GY_KIND_Float) {
        if (b->kind != GY_KIND_Double) return "number read back as kind " + std::to_string(b->kind);
        // The double is narrowed before comparing. The double 0.1 differs from 0.1f widened to
        // double, yet narrows to exactly 0.1f. The sign is checked apart because -0.0 == 0.0.
        if (a->kind == GY_KIND_Float)
            return float(b->value.d) == a->value.f &&
                           std::signbit(b->value.d) == std::signbit(a->value.f)
                       ? ""
                       : "float changed";
        // Comparing bytes tells -0.0 from 0.0, which == would not.
        return std::memcmp(&a->value.d, &b->value.d, sizeof(double)) ? "double changed" : "";
    }
    if (textValue(a, &ta)) {
        if (!textValue(b, &tb)) return "text read back as kind " + std::to_string(b->kind);
        return ta == tb ? "" : "text changed: \"" + ta + "\" -> \"" + tb + "\"";
    }
    if (a->kind != b->kind) return "kind changed";
    // Any non-zero byte counts as true, so 1 and 2 are the same boolean.
    if (a->kind == GY_KIND_Boolean) return (a->value.u8 != 0) == (b->value.u8 != 0) ? "" : "bool";
    return "";
}

} // namespace detail

// Empty when the trees mean the same, else what differs first and where.
inline std::string sameJson(GyRuntimeContext* ctx, gy::JsonValue* a, gy::JsonValue* b,
                            const std::string& at = "$") {
    // Two empty slots match, but an empty slot does not match a null scalar, although both print
    // as null.
    if (!a || !b) return a == b ? "" : at + ": one side is null";
    if (gy::isJsonScalar(ctx, a)) {
        if (!gy::isJsonScalar(ctx, b)) return at + ": scalar became a container";
        std::string why = detail::sameScalar(reinterpret_cast<gy::JsonScalar*>(a),
                                             reinterpret_cast<gy::JsonScalar*>(b));
        return why.empty() ? "" : at + ": " + why;
    }
    if (gy::isJsonArray(ctx, a)) {
        if (!gy::isJsonArray(ctx, b)) return at + ": array changed class";
        auto* x = reinterpret_cast<gy::JsonArray*>(a);
        auto* y = reinterpret_cast<gy::JsonArray*>(b);
        if (x->count != y->count) return at + ": item count changed";
        for (uint32_t i = 0; i < x->count; ++i) {
            // The path grows with each level, so a difference is reported as, for example,
            // "$.a[2]: integer changed".
            std::string why =
                sameJson(ctx, x->items[i], y->items[i], at + "[" + std::to_string(i) + "]");
            if (!why.empty()) return why;
        }
        return "";
    }
    // Whatever is neither scalar nor array in a is treated as an object from here on without a
    // check, so a must be one of these three classes.
    if (!gy::isJsonObject(ctx, b)) return at + ": object changed class";
    gy::JsonMember* m = reinterpret_cast<gy::JsonObject*>(a)->first;
    gy::JsonMember* n = reinterpret_cast<gy::JsonObject*>(b)->first;
    // Members are compared pairwise in list order, so the same keys in another order count as a
    // difference.
    for (; m && n; m = m->next, n = n->next) {
        if (std::strcmp(m->key, n->key)) return at + ": key or order changed at " + m->key;
        std::string why = sameJson(ctx, m->value, n->value, at + "." + m->key);
        if (!why.empty()) return why;
    }
    // The loop ends with the shorter list; a member left on either side means the counts differ.
    return m || n ? at + ": member count changed" : "";
}

// Random value trees: every scalar kind, wide and deep containers, keys and strings with
// escapes, control characters and code points of every UTF-8 length.
class JsonTreeGenerator {
public:
    struct Shape {
        // The root is at depth 0 and values at this depth are always leaves, so 8 allows at most
        // eight nested containers.
        uint32_t maxDepth = 8;
        uint32_t maxWidth = 12;
        uint32_t maxValues = 5000; // beyond it, containers stay empty
        bool spine = false;        // one chain of containers down to maxDepth
        // Restricts Char scalars to printable ASCII; strings and keys still get every kind of code
        // point.
        bool asciiCharsOnly = false;
    };
    JsonTreeGenerator(GyRuntimeContext* ctx, uint32_t seed, Shape shape)
        : ctx_(ctx), random_(seed), shape_(shape) {}

    // A new tree without a reference, or null when making it failed.
    gy::JsonValue* tree() {
        // The value budget starts afresh for each tree, while the random sequence runs on, so
        // repeated calls give different trees.
        made_ = 0;
        return value(0, shape_.spine);
    }

    // The length is counted in bytes and may be passed by up to three: with 9 of 10 bytes filled,
    // a four-byte code point gives 13. The result can be empty, also when used as a key.
    std::string text(uint32_t maxLength) {
        std::string s;
        const uint32_t n = pick(maxLength + 1);
        while (s.size() < n) appendCodePoint(&s, codePoint());
        return s;
    }

private:
    // Gives 0 to n - 1, and 0 for n == 0 without drawing a number, which avoids a division by zero
    // for empty containers.
    uint32_t pick(uint32_t n) { return n ? uint32_t(random_() % n) : 0; }

    uint32_t codePoint() {
        switch (pick(8)) {
        case 0: return pick(0x20);                // control characters
        case 1: return "\"\\/'\x7f"[pick(5)];     // characters with escapes
        case 2: return 0x80 + pick(0x800 - 0x80); // two bytes
        case 3: {                                 // three bytes, no surrogates
            uint32_t c = 0x800 + pick(0x10000 - 0x800);
            // Moves the surrogate range up by its own size: 0xD800 becomes 0xE000 and 0xDFFF
            // becomes 0xE7FF, so no result is a surrogate.
            return c >= 0xD800 && c < 0xE000 ? c + 0x800 : c;
        }
        case 4: return 0x10000 + pick(0x110000 - 0x10000); // four bytes
        default: return 0x20 + pick(0x5F);                 // printable ASCII
        }
    }

    // Writes c as UTF-8, with the lead byte carrying the high bits and each further byte six more.
    // 0x1F600 gives F0 9F 98 80.
    static void appendCodePoint(std::string* s, uint32_t c) {
        if (c == 0) c = 0x2400; // texts are NUL-terminated: a NUL cannot be held
        if (c < 0x80) {
            *s += char(c);
        } else if (c < 0x800) {
            *s += char(0xC0 | (c >> 6));
            *s += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *s += char(0xE0 | (c >> 12));
            *s += char(0x80 | ((c >> 6) & 0x3F));
            *s += char(0x80 | (c & 0x3F));
        } else {
            *s += char(0xF0 | (c >> 18));
            *s += char(0x80 | ((c >> 12) & 0x3F));
            *s += char(0x80 | ((c >> 6) & 0x3F));
            *s += char(0x80 | (c & 0x3F));
        }
    }

    // Always returns a finite number, since JSON has no spelling for infinity or NaN. The cases
    // favour values that are hard to print exactly: random bit patterns, denormals, negative zero
    // and both ends of the range.
    double number() {
        switch (pick(6)) {
        case 0: {
            uint64_t bits = (uint64_t(random_()) << 32) | random_();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return std::isfinite(d) ? d : 0.5;
        }
        case 1: return double(int32_t(random_())) / 1000.0;
        // The exponent runs from -1100 to 949. A 32-bit number scaled by 2^949 stays below 2^981
        // and so cannot overflow, while at the low end small numbers underflow to zero.
        case 2: return std::ldexp(double(random_()), int(pick(2050)) - 1100); // denormals too
        case 3: return -0.0;
        case 4: return pick(2) ? 5e-324 : 1.7976931348623157e308;
        default: return double(random_()) * 1e-7;
        }
    }

    // Packs the raw payload for the scalar's initialiser; bits must already hold the value in the
    // layout of that kind. The result has no reference yet and is null when creation fails.
    gy::JsonValue* scalar(uint32_t kind, uint64_t bits) {
        gy::JsonScalarArgs args{kind, 0, bits};
        return static_cast<gy::JsonValue*>(gy::createObjectWithArgs(
            ctx_, gy::getType(ctx_, gy::kJsonScalarTypeId), &args, sizeof args));
    }

    gy::JsonValue* leaf() {
        uint64_t bits = (uint64_t(random_()) << 32) | random_();
        switch (pick(15)) {
        case 0: return scalar(GY_KIND_None, 0);
        case 1: return scalar(GY_KIND_Boolean, bits & 1);
        case 2: return scalar(GY_KIND_Int8, bits & 0xFF);
        case 3: return scalar(GY_KIND_Int16, bits & 0xFFFF);
        case 4: return scalar(GY_KIND_Int32, bits & 0xFFFFFFFF);
        case 5: return scalar(GY_KIND_Int64, bits);
        case 6: return scalar(GY_KIND_UInt8, bits & 0xFF);
        case 7: return scalar(GY_KIND_UInt32, bits & 0xFFFFFFFF);
        case 8: return scalar(GY_KIND_UInt64, bits);
        case 9: {
            float f = float(number());
            // Many doubles exceed the range of a float and turn into infinity when narrowed, so
            // those are replaced.
            if (!std::isfinite(f)) f = 1.5f;
            uint64_t v = 0;
            // Copies the four bytes of the float into a zeroed word, so the rest of the payload is
            // defined.
            std::memcpy(&v, &f, sizeof f);
            return scalar(GY_KIND_Float, v);
        }
        case 10: {
            // Zero is left out, because as text it would be a NUL.
            uint8_t c = uint8_t(shape_.asciiCharsOnly ? 0x20 + pick(0x5F) : 1 + pick(255));
            return scalar(GY_KIND_Char, c);
        }
        case 11:
        case 12: {
            double d = number();
            uint64_t v = 0;
            std::memcpy(&v, &d, sizeof d);
            return scalar(GY_KIND_Double, v);
        }
        default: {
            std::string s = text(24);
            return reinterpret_cast<gy::JsonValue*>(gy::newJsonString(ctx_, s.c_str()));
        }
        }
    }

    gy::JsonValue* value(uint32_t depth, bool spine) {
        ++made_;
        // A container is chosen 3 times in 4 at the two top levels and 2 times in 3 below. On the
        // spine it is certain until maxDepth, where even the spine ends in a leaf.
        const bool container = depth < shape_.maxDepth && (spine || pick(depth < 2 ? 4 : 3) > 0);
        if (!container) return leaf();
        const bool isArray = pick(2);
        auto* made = static_cast<gy::JsonValue*>(gy::createObject(
            ctx_, gy::getType(ctx_, isArray ? gy::kJsonArrayTypeId : gy::kJsonObjectTypeId)));
        if (!made) return nullptr;
        // The budget only stops new containers from being filled. Those already in their loop
        // finish their width, so a tree can end up with more than maxValues values.
        uint32_t width = made_ < shape_.maxValues ? pick(shape_.maxWidth + 1) : 0;
        // Without a child the spine would break off before reaching maxDepth.
        if (spine && width == 0) width = 1;
        const uint32_t spineAt = pick(width);
        for (uint32_t i = 0; i < width; ++i) {
            // Only the child at spineAt continues the chain; its siblings are ordinary random
            // values.
            gy::JsonValue* child = value(depth + 1, spine && i == spineAt);
            bool ok = child != nullptr;
            if (ok && isArray) {
                auto* a = reinterpret_cast<gy::JsonArray*>(made);
                ok = gy::jsonArrayVtable(a)->append(ctx_, a, &child, 1);
            } else if (ok) {
                std::string key = text(10);
                ok = gy::jsonObjectPut(ctx_, reinterpret_cast<gy::JsonObject*>(made),
                                       const_cast<char*>(key.c_str()), child, 0, nullptr);
            }
            if (!ok) {
                // A child the container refused is still unowned and must be destroyed here.
                // Destroying made then takes the children added before it, so a failure deep down
                // unwinds level by level without leaks.
                if (child) gy::destroyObject(ctx_, child);
                gy::destroyObject(ctx_, made);
                return nullptr;
            }
        }
        return made;
    }

    GyRuntimeContext* ctx_;
    std::mt19937 random_;
    Shape shape_;
    uint32_t made_ = 0;
};

} // namespace gytest
