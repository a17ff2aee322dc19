// FilePath: one table over styles x {absolute, root, parent, name, extension}, resolution, path
// lists, the initialiser forms and appends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/charset/charset_registry.h"
#include "runtime/object/object.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"
#include "tests/storage/storage_fixture.h"

using gytest::Path;

namespace {

// Checks how a FilePath splits, resolves, walks, appends and builds its text under the style
// numbers 0 to 3. The fixture's helpers turn C strings into paths and results back into
// std::string, so expectations can be plain literals, with kNull standing for a null result so
// that it differs from an empty one. Tests that read the error code clear it just before the
// failing call, so a code left by an earlier call cannot satisfy them.
constexpr const char* kNull = "<null>";

struct PathCase {
    uint32_t style;
    const char* text;
    bool absolute;
    const char* root;
    const char* parent;
    const char* name;
    const char* extension;
};

// The same text appears under several styles to show where they part: "/x" is absolute under 0 and
// 2 but not under 1, where the root is null and the parent still "/". The extension starts at the
// last dot, so "a/b.tar.gz" gives ".gz" and "a." gives ".", but the leading dot of ".profile"
// starts none. A trailing separator is not part of the name: "a/b/" has name "b" and parent "a/".
const PathCase kCases[] = {
    {0, "/x", true, "/", "/", "x", ""},
    {2, "/x", true, "/", "/", "x", ""},
    {1, "/x", false, kNull, "/", "x", ""},
    {0, "c:", true, kNull, "c:", "c", ""},
    {1, "c:", true, kNull, "c:", "c", ""},
    {2, "c:", false, kNull, ".", "c", ""},
    {3, "", true, kNull, "", "", ""},
    {3, "zip://a.zip!/x", true, "zip://", "zip://a.zip!/", "x", ""},
    {0, "C:x", true, kNull, "C:x", "C", ""},
    {1, "C:\\dir", true, "C:\\", "C:\\", "dir", ""},
    {1, "C:\\", true, kNull, "C:\\", "C", ""},
    {0, "a", false, kNull, ".", "a", ""},
    {2, "/", true, "/", "/", "", ""},
    {0, "a/b/", false, kNull, "a/", "b", ""},
    {0, "a/b/c", false, kNull, "a/b/", "c", ""},
    {0, "a/b/c.json", false, kNull, "a/b/", "c.json", ".json"},
    {0, "a/b.tar.gz", false, kNull, "a/", "b.tar.gz", ".gz"},
    {0, "a.", false, kNull, ".", "a.", "."},
    {0, ".profile", false, kNull, ".", ".profile", ""},
    {0, "a.b/c", false, kNull, "a.b/", "c", ""},
    // Backslash splits components in every style.
    {2, "a\\b.txt", false, kNull, "a\\", "b.txt", ".txt"},
};

} // namespace

class FilePathTest : public gytest::EngineTest {
protected:
    // Building a std::string from a null pointer is undefined, so null is mapped first.
    std::string str(const char* t) { return t ? t : kNull; }
    Path make(uint32_t style, const char* t) { return Path{ctx, path(style, t)}; }
    // Returns the destination's text even when the call failed, so the caller has to look at ok as
    // well. The destination has style 2, which joins with "/".
    std::string resolve(const char* base, const char* rel, const char* ext, bool* ok) {
        Path dest = make(2, "");
        *ok = gy::resolveFilePathTexts(ctx, dest, base, rel, ext, nullptr);
        return text(dest);
    }
    std::vector<std::string> list(uint32_t style, const char* t) {
        std::vector<std::string> out;
        Path p = make(style, t);
        // The vector travels through the user pointer, since the callback captures nothing. The
        // walk has to report true, which also holds for an empty list that yields no element.
        EXPECT_TRUE(gy::forEachPathListElement(
            ctx, p,
            [](GyRuntimeContext* c, GyFilePath* e, void* u) {
                GyByteBuffer b{};
                auto* s = static_cast<const char*>(gy::filePathText(c, e, 0, nullptr, &b));
                // The text is copied before the buffer is freed, because it may live in that
                // buffer. An empty element must arrive as "" and not as null, or this construction
                // would be undefined.
                static_cast<std::vector<std::string>*>(u)->push_back(s);
                gy::freeByteBuffer(c, &b);
                return true;
            },
            &out));
        return out;
    }
};

TEST_F(FilePathTest, StyleTable) {
    for (const PathCase& c : kCases) {
        SCOPED_TRACE(std::string("style ") + std::to_string(c.style) + " '" + c.text + "'");
        Path p = make(c.style, c.text);
        // Stops at the first path that could not be made, as the accessors below would work on
        // null.
        ASSERT_NE(p.p, nullptr);
        // One buffer serves all four accessors; str copies each result before the next call can
        // overwrite it.
        GyByteBuffer b{};
        EXPECT_EQ(gy::isAbsolutePath(ctx, p), c.absolute);
        EXPECT_EQ(str(gy::filePathRoot(ctx, p, &b)), c.root);
        EXPECT_EQ(str(gy::filePathParent(ctx, p, &b)), c.parent);
        EXPECT_EQ(str(gy::filePathName(ctx, p, &b)), c.name);
        EXPECT_EQ(str(gy::filePathExtension(ctx, p, &b)), c.extension);
        gy::freeByteBuffer(ctx, &b);
    }
}

TEST_F(FilePathTest, Resolve) {
    // A null rel or ext means there is none, while an empty ext still adds its dot and gives
    // "d/e.". Each leading ".." drops one component of the base: "d/e/g" with "../../f" loses "g"
    // and "e" and becomes "d/f". With "a" and "../f" nothing remains of the base, so "." takes its
    // place.
    struct {
        const char* base;
        const char* rel;
        const char* ext;
        bool ok;
        const char* result;
    } cases[] = {
        {"d/e", "../f", nullptr, true, "d/f"},
        {"d/e", "./f", nullptr, true, "d/e/f"},
        {"d/e", "f", nullptr, true, "d/e/f"},
        {"d/e/", "f", nullptr, true, "d/e/f"},
        {"d/e", nullptr, "txt", true, "d/e.txt"},
        {"d/e", nullptr, ".txt", true, "d/e.txt"},
        {"d/e", nullptr, "", true, "d/e."},
        {"a", "../f", nullptr, true, "./f"},
        {"d/e/g", "../../f", nullptr, true, "d/f"},
        // Dot components after an ordinary one are left as text.
        {"d", "x/../f", nullptr, true, "d/x/../f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + (c.rel ? c.rel : "-"));
        bool ok = false;
        std::string r = resolve(c.base, c.rel, c.ext, &ok);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(r, c.result);
    }
    bool ok = true;
    gy::clearError(ctx);
    // Two dots followed by neither a separator nor the end are refused, not taken as a name.
    resolve("d/e", "..x", nullptr, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
}

TEST_F(FilePathTest, PathLists) {
    // Style 0 splits at ";" and style 2 at ":". Empty elements count at the start and in the
    // middle, but a final separator opens no further element.
    EXPECT_EQ(list(0, "a;;b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(list(0, "a;"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(list(0, ";a"), (std::vector<std::string>{"", "a"}));
    EXPECT_EQ(list(2, "x:y"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(list(0, "x:y"), (std::vector<std::string>{"x:y"}));
    EXPECT_TRUE(list(0, "").empty());
    // A callback that stops ends the walk with false.
    Path p = make(0, "a;b;c");
    int calls = 0;
    // The callback returns true for "a" (1 < 2) and false for "b" (2 < 2), so "c" is not visited
    // and the count stays at 2.
    EXPECT_FALSE(gy::forEachPathListElement(
        ctx, p, [](GyRuntimeContext*, GyFilePath*, void* u) { return ++*static_cast<int*>(u) < 2; },
        &calls));
    EXPECT_EQ(calls, 2);
}

TEST_F(FilePathTest, AppendComponents) {
    Path empty = make(0, "");
    ASSERT_TRUE(gy::appendPathText(ctx, empty, "b", nullptr));
    EXPECT_EQ(text(empty), "b");
    Path win = make(1, "a");
    ASSERT_TRUE(gy::appendPathText(ctx, win, "b", nullptr));
    EXPECT_EQ(text(win), "a\\b");
    // This path is changed in place by the remaining steps, so each expected text builds on the
    // one before.
    Path slash = make(0, "a/");
    ASSERT_TRUE(gy::appendPathText(ctx, slash, "b", nullptr));
    EXPECT_EQ(text(slash), "a/b");
    ASSERT_TRUE(gy::appendPathText(ctx, slash, "", nullptr));
    EXPECT_EQ(text(slash), "a/b");
    // A component's own leading separator stays, after the one the path needs.
    ASSERT_TRUE(gy::appendPathText(ctx, slash, "/c", nullptr));
    EXPECT_EQ(text(slash), "a/b//c");
    // Unlike the empty component above, which succeeds and adds nothing, a null one fails; both
    // leave the path as it was.
    EXPECT_FALSE(gy::appendPathText(ctx, slash, nullptr, nullptr));
    EXPECT_EQ(text(slash), "a/b//c");
    // A component in UTF-16LE is converted into the path's codec.
    const char16_t wide[] = u"\u00e9";
    // The literal is in host byte order, so it matches this codec on a little-endian machine.
    // U+00E9 becomes the two bytes C3 A9.
    ASSERT_TRUE(gy::appendPathText(ctx, slash, wide, gy::codecById(ctx, GY_CODEC_Utf16LE)));
    EXPECT_EQ(text(slash), "a/b//c/\xc3\xa9");
}

TEST_F(FilePathTest, InitialiserForms) {
    GyType* type = gy::getType(ctx, GY_TYPEID_FilePath);
    ASSERT_NE(type, nullptr);
    // Client text through the default Charset; an empty text is refused.
    GyClientText t{"dir/file", -1};
    GyFilePathClientTextArgs ca{2, &t, nullptr};
    auto* p = static_cast<GyFilePath*>(gy::createObjectWithArgs(ctx, type, &ca, sizeof ca));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->style, 2u);
    EXPECT_EQ(text(p), "dir/file");
    // The copy keeps the style.
    auto* copy = static_cast<GyFilePath*>(gy::cloneObject(ctx, p));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->style, 2u);
    EXPECT_EQ(text(copy), "dir/file");
    gy::destroyObject(ctx, copy);
    gy::destroyObject(ctx, p);
    GyClientText emptyText{"", 0};
    GyFilePathClientTextArgs ce{2, &emptyText, nullptr};
    gy::clearError(ctx);
    EXPECT_EQ(gy::createObjectWithArgs(ctx, type, &ce, sizeof ce), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);

    // A String taken over is left empty; copied, it keeps its text.
    GyString* s = gy::newString(ctx, gy::codecById(ctx, GY_CODEC_Utf8));
    ASSERT_NE(s, nullptr);
    GyByteBuffer v = gy::byteBufferView("abc", 3);
    ASSERT_TRUE(gy::stringAppendBytes(ctx, s, &v, gy::codecById(ctx, GY_CODEC_Utf8)));
    // The copying form has to run before the taking one, which empties s.
    GyFilePathStringArgs copyArgs{1, 0, s};
    p = static_cast<GyFilePath*>(gy::createObjectWithArgs(ctx, type, &copyArgs, sizeof copyArgs));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(text(p), "abc");
    EXPECT_EQ(s->bytes.length, 3u);
    gy::destroyObject(ctx, p);
    GyFilePathStringArgs takeArgs{1, 1, s};
    p = static_cast<GyFilePath*>(gy::createObjectWithArgs(ctx, type, &takeArgs, sizeof takeArgs));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(text(p), "abc");
    EXPECT_EQ(s->bytes.length, 0u);
    EXPECT_EQ(s->bytes.capacity, 0u);
    EXPECT_EQ(s->bytes.data, nullptr);
    gy::destroyObject(ctx, p);
    // Taking the bytes does not take the String itself, so the test still deletes it.
    gy::deleteString(ctx, s);

    // A null text fails; a block of another size is refused.
    GyFilePathTextArgs nullText{0, nullptr, nullptr, nullptr};
    EXPECT_EQ(gy::createObjectWithArgs(ctx, type, &nullText, sizeof nullText), nullptr);
    // Eight bytes fit none of the forms, which gives a different error from a well-formed block
    // with an empty text.
    uint32_t odd[2] = {0, 0};
    gy::clearError(ctx);
    EXPECT_EQ(gy::createObjectWithArgs(ctx, type, odd, sizeof odd), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidInitArguments);
}

TEST_F(FilePathTest, TextSkipsCodePoints) {
    Path p = make(3, "zip://a.zip!/b");
    GyByteBuffer b{};
    EXPECT_STREQ(static_cast<const char*>(gy::filePathText(ctx, p, 6, nullptr, &b)), "a.zip!/b");
    const auto* w = static_cast<const char16_t*>(
        gy::filePathText(ctx, p, 12, gy::codecById(ctx, GY_CODEC_Utf16LE), &b));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w), u"/b");
    gy::freeByteBuffer(ctx, &b);
    Path dst = make(0, "old");
    ASSERT_TRUE(gy::assignFilePath(ctx, dst, p));
    // Assignment replaces the style along with the text: dst began with style 0.
    EXPECT_EQ(dst.p->style, 3u);
    EXPECT_EQ(text(dst), "zip://a.zip!/b");
}
