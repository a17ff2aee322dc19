// The virtual file system over a fake driver (mount resolution, fall-back, unmounting, the
// operations that must call no driver) and over the native driver on temporary directories.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/native_files.h"
#include "runtime/charset/charset_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"
#include "storage/vfs/file_system.h"
#include "storage/vfs/handle_stream.h"
#include "tests/storage/storage_fixture.h"

namespace fs = std::filesystem;
using gytest::Path;

namespace {

// A driver whose context records every call and answers from a set of names.
struct FakeDriver {
    // Put in front of each log entry, so one log shared by several drivers shows which was asked
    // and in what order.
    std::string tag;
    std::set<std::string> files;
    std::vector<std::string>* log;
    int releases = 0;
    // Counted here because fakeOpen hands out the driver context itself as the stream handle.
    int closes = 0;
};

std::string nameOf(const void* n) { return static_cast<const char*>(n); }
FakeDriver* fake(void* c) { return static_cast<FakeDriver*>(c); }

int fakeClose(void* handle) {
    ++fake(handle)->closes;
    return 0;
}
// Only close is filled in, so a stream over this table can show how absent functions are reported.
const GyStreamFunctions kFakeFunctions{1, fakeClose, nullptr, nullptr, nullptr, nullptr, nullptr};

void fakeRelease(void* c) { ++fake(c)->releases; }
// The attempt is logged before the lookup, so a refused open still shows up in the log. A refusal
// returns 2 and leaves both out parameters untouched.
int fakeOpen(void* c, const void* n, uint32_t, void** handle, const GyStreamFunctions** fns) {
    fake(c)->log->push_back(fake(c)->tag + " open " + nameOf(n));
    if (!fake(c)->files.count(nameOf(n))) return 2;
    *handle = c;
    *fns = &kFakeFunctions;
    return 0;
}
// Names compare without trailing slashes, as directories do.
std::string bare(const void* n) {
    std::string s = nameOf(n);
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}
bool fakeExists(void* c, const void* n) {
    // Logs the name as received, trailing slash included, although the lookup below uses the bare
    // form. The directory tests depend on seeing the exact text.
    fake(c)->log->push_back(fake(c)->tag + " exists " + nameOf(n));
    return fake(c)->files.count(bare(n)) != 0;
}
// Reports success without changing the set of files, so the log is the only evidence of a rename.
int fakeRename(void* c, const void* a, const void* b) {
    fake(c)->log->push_back(fake(c)->tag + " rename " + nameOf(a) + " " + nameOf(b));
    return 0;
}
int fakeMkdir(void* c, const void* n) {
    fake(c)->log->push_back(fake(c)->tag + " mkdir " + nameOf(n));
    // Stored without trailing slashes, so a later exists call finds the directory whichever way it
    // is spelled.
    fake(c)->files.insert(bare(n));
    return 0;
}

const GyFileSystemDriver kFake{
    .version = 1,
    .release = fakeRelease,
    .open = fakeOpen,
    .listRoots = nullptr,
    .list = nullptr,
    .stat = nullptr,
    .exists = fakeExists,
    .rename = fakeRename,
    .remove = nullptr,
    .mkdir = fakeMkdir,
    .rmdir = nullptr,
    .setCurrentDirectory = nullptr,
    .getCurrentDirectory = nullptr,
};

} // namespace

class FileSystemTest : public gytest::EngineTest {
protected:
    void SetUp() override {
        // The base goes first because newFileSystem needs its ctx.
        EngineTest::SetUp();
        fsys = gy::newFileSystem(ctx);
        ASSERT_NE(fsys, nullptr);
        ops = gy::fileSystemVtable(fsys);
    }
    void TearDown() override {
        // Must run before the base TearDown, since destruction still uses ctx. The check is for a
        // test that destroys the file system itself and sets the pointer to null.
        if (fsys) gy::destroyObject(ctx, fsys);
        EngineTest::TearDown();
    }
    // Mounts kFake with d as its context and returns the result of the mount call. The prefix
    // string is temporary and is deleted here whether or not the mount succeeded.
    bool mount(const char* prefix, FakeDriver* d, uint32_t style = GY_PATH_STYLE_Posix) {
        GyString* s = gy::newString(ctx, gy::codecById(ctx, GY_CODEC_Utf8));
        GyByteBuffer v = gy::byteBufferView(prefix, static_cast<uint32_t>(strlen(prefix)));
        EXPECT_TRUE(gy::stringAppendBytes(ctx, s, &v, gy::codecById(ctx, GY_CODEC_Utf8)));
        bool ok = ops->mount(ctx, fsys, s, style, nullptr, d, &kFake);
        gy::deleteString(ctx, s);
        return ok;
    }
    Path make(const char* t, uint32_t style = GY_PATH_STYLE_Posix) { return Path{ctx, path(style, t)}; }
    std::string prefixOf(const char* t) {
        Path p = make(t);
        const char* id = gy::mountForPath(ctx, fsys, p);
        return id ? id : "<none>";
    }

    // Drivers outlive the file system, which releases them when it goes.
    FakeDriver& fake(const char* tag, std::set<std::string> files) {
        fakes.push_back(FakeDriver{tag, std::move(files), &log});
        return fakes.back();
    }

    // Every fake points at this one vector, so calls to different drivers appear in their true
    // order.
    std::vector<std::string> log;
    // A deque, because push_back leaves references to earlier elements valid. Tests hold such
    // references and mounts hold the addresses, which a growing vector would invalidate.
    std::deque<FakeDriver> fakes;
    GyFileSystem* fsys = nullptr;
    const GyFileSystemVtable* ops = nullptr;
};

TEST_F(FileSystemTest, LongestPrefixWinsAndTheLatestAmongEquals) {
    FakeDriver& a = fake("a", {});
    FakeDriver& b = fake("b", {});
    FakeDriver& c = fake("c", {});
    ASSERT_TRUE(mount("mem://", &a));
    ASSERT_TRUE(mount("mem://deep/", &b));
    EXPECT_EQ(prefixOf("mem://deep/x"), "mem://deep/");
    EXPECT_EQ(prefixOf("mem://x"), "mem://");
    // Nothing was mounted for this path here, so the empty id belongs to the mount that a new file
    // system starts with.
    EXPECT_EQ(prefixOf("/tmp/x"), "");
    // Equal prefixes share one id; the driver name is the text after the prefix.
    ASSERT_TRUE(mount("mem://", &c));
    Path p = make("mem://f");
    // None of the fakes has the file, yet a is not asked after c says no: an existence check does
    // not fall back as opening does.
    EXPECT_FALSE(ops->fileExists(ctx, fsys, p));
    EXPECT_EQ(log, (std::vector<std::string>{"c exists f"})) << "only the latest is asked";
}

TEST_F(FileSystemTest, OpenFallsBackToTheEarlierMount) {
    FakeDriver& early = fake("early", {"f"});
    // With no files, this driver refuses every open with 2, which is what sends the call on to the
    // earlier mount.
    FakeDriver& late = fake("late", {});
    ASSERT_TRUE(mount("mem://", &early));
    ASSERT_TRUE(mount("mem://", &late));
    Path p = make("mem://f");
    GyByteStream* s = ops->openFile(ctx, fsys, p, GY_STREAM_ACCESS_Read);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"late open f", "early open f"}));
    // The stream reports the missing table functions and closes the handle once.
    char byte;
    // The fake table has no read and no seek. Read reports that as UINT32_MAX, seek as false.
    EXPECT_EQ(gy::byteStreamRead(ctx, s, &byte, 1), UINT32_MAX);
    EXPECT_FALSE(gy::byteStreamSeek(ctx, s, 0, 0));
    gy::destroyObject(ctx, s);
    // The close lands on the driver that supplied the handle, not on the one asked first.
    EXPECT_EQ(early.closes, 1);
    // Nobody has the file: NotFound.
    Path missing = make("mem://g");
    // Cleared so that the code checked below can only come from the next open.
    gy::clearError(ctx);
    EXPECT_EQ(ops->openFile(ctx, fsys, missing, GY_STREAM_ACCESS_Read), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NotFound);
}

TEST_F(FileSystemTest, UnmountingASharedContextReleasesItOnce) {
    FakeDriver& shared = fake("s", {});
    FakeDriver& other = fake("o", {});
    ASSERT_TRUE(mount("one://", &shared));
    ASSERT_TRUE(mount("two://", &shared));
    ASSERT_TRUE(mount("three://", &other));
    EXPECT_TRUE(ops->unmountContext(ctx, fsys, &shared));
    EXPECT_EQ(shared.releases, 1);
    // With its own mount gone, the path resolves to the empty-prefix mount instead of to none.
    EXPECT_EQ(prefixOf("two://x"), "");
    EXPECT_EQ(prefixOf("three://x"), "three://");
    gy::clearError(ctx);
    // No entry carries the context any more, so a repeated unmount is an error and must not
    // release it again.
    EXPECT_FALSE(ops->unmountContext(ctx, fsys, &shared));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    // By prefix: a prefix never mounted is refused.
    GyString* s = gy::newString(ctx, gy::codecById(ctx, GY_CODEC_Utf8));
    GyByteBuffer v = gy::byteBufferView("nowhere://", 10);
    ASSERT_TRUE(gy::stringAppendBytes(ctx, s, &v, nullptr));
    gy::clearError(ctx);
    EXPECT_FALSE(ops->unmountPrefix(ctx, fsys, s));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    gy::deleteString(ctx, s);
    // Destruction releases what is left, once per entry.
    gy::destroyObject(ctx, fsys);
    // Without this, TearDown would destroy the same object a second time.
    fsys = nullptr;
    EXPECT_EQ(other.releases, 1);
    EXPECT_EQ(shared.releases, 1);
}

TEST_F(FileSystemTest, RenameAcrossMountsFailsWithoutACode) {
    FakeDriver& a = fake("a", {});
    ASSERT_TRUE(mount("mem://", &a));
    Path from = make("mem://x"), within = make("mem://y"), native = make("/tmp/y");
    gy::clearError(ctx);
    EXPECT_FALSE(ops->renameFile(ctx, fsys, from, native));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NONE);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(ops->renameFile(ctx, fsys, from, within));
    // Both names reach the driver without the prefix, in the order source, target.
    EXPECT_EQ(log, (std::vector<std::string>{"a rename x y"}));
}

TEST_F(FileSystemTest, MakeDirectoryWithParents) {
    FakeDriver& a = fake("a", {"mem://d"});
    // The initial mount also has an empty prefix, and among equals the latest wins, so the fake
    // takes over all paths here.
    ASSERT_TRUE(mount("", &a)); // serves every path with its whole text
    Path existing = make("mem://d");
    EXPECT_TRUE(ops->makeDirectory(ctx, fsys, existing, GY_MAKE_DIRECTORY_Parents));
    EXPECT_EQ(log, (std::vector<std::string>{"a exists mem://d"})) << "no mkdir";
    log.clear();
    Path deep = make("mem://d/e/f");
    EXPECT_TRUE(ops->makeDirectory(ctx, fsys, deep, GY_MAKE_DIRECTORY_Parents));
    EXPECT_EQ(log, (std::vector<std::string>{"a exists mem://d/e/f", "a exists mem://d/e/",
                                             "a exists mem://d/", "a mkdir mem://d/e/",
                                             "a mkdir mem://d/e/f"}));
}

TEST_F(FileSystemTest, FindInPathListOrder) {
    // Only the very last candidate exists, so the log has to show every combination tried before
    // it.
    FakeDriver& a = fake("a", {"b/x.lang"});
    ASSERT_TRUE(mount("", &a));
    Path dirs = make("a;b", GY_PATH_STYLE_Automatic);
    Path name = make("x");
    Path suffixes = make(".conf;.lang", GY_PATH_STYLE_Automatic);
    // Each directory is finished before the next one starts: first the plain name, then the name
    // with each suffix in list order. Two directories with three candidates each give six checks,
    // and the sixth is the hit.
    GyFilePath* found = ops->findInPathList(ctx, fsys, dirs, name, suffixes);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(text(found), "b/x.lang");
    // The path found belongs to the caller, who has to destroy it.
    gy::destroyObject(ctx, found);
    EXPECT_EQ(log, (std::vector<std::string>{"a exists a/x", "a exists a/x.conf",
                                             "a exists a/x.lang", "a exists b/x",
                                             "a exists b/x.conf", "a exists b/x.lang"}));
    gy::clearError(ctx);
    Path none = make("y");
    // The suffix list may be null. Finding nothing gives null without an error code, so callers
    // must not wait for NotFound here.
    EXPECT_EQ(ops->findInPathList(ctx, fsys, dirs, none, nullptr), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NONE);
}

TEST_F(FileSystemTest, AClientDriverThatThrowsFailsTheCallOnly) {
    // Static, so the table's address stays valid for as long as the mount could use it.
    static const GyFileSystemDriver kThrowing = [] {
        GyFileSystemDriver d = kFake;
        // Leaves the driver without a release function, so the unmount below also shows that a
        // null entry is accepted.
        d.release = nullptr;
        d.exists = [](void*, const void*) -> bool { throw 1; };
        return d;
    }();
    FakeDriver& a = fake("a", {});
    // A null prefix acts like an empty one: the plain name "x" reaches this driver.
    ASSERT_TRUE(ops->mount(ctx, fsys, nullptr, GY_PATH_STYLE_Posix, nullptr, &a, &kThrowing));
    Path p = make("x");
    gy::clearError(ctx);
    // The exception must not leave the call. It becomes a false result with InvalidCallback, and
    // the file system stays usable afterwards.
    EXPECT_FALSE(ops->fileExists(ctx, fsys, p));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidCallback);
    EXPECT_TRUE(ops->unmountContext(ctx, fsys, &a));
    Path tmp = make(fs::temp_directory_path().c_str());
    EXPECT_TRUE(ops->fileExists(ctx, fsys, tmp)) << "the native driver serves again";
}

// ---- The native driver on temporary directories ----

class NativeFileSystemTest : public FileSystemTest {
protected:
    void SetUp() override {
        FileSystemTest::SetUp();
        root = gytest::uniqueTempDirectory("gy-storage");
        ASSERT_TRUE(fs::create_directories(root / "tree"));
        // Lies outside "tree" but still under root, so the link tests have a target that must
        // survive while TearDown can remove everything at once.
        outside = root / "outside";
        fs::create_directories(outside / "keep");
        std::ofstream(outside / "keep" / "k.txt") << "keep";
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form does not throw on failure, so a leftover directory shows up in the
        // check below and the base TearDown still runs.
        fs::remove_all(root, ec);
        EXPECT_FALSE(fs::exists(root));
        FileSystemTest::TearDown();
    }
    std::string at(const std::string& rel) { return (root / rel).string(); }
    Path native(const std::string& rel) { return make(at(rel).c_str()); }
    void write(const std::string& rel, const std::string& content) {
        // An ofstream does not create directories, so the parents must exist first.
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << content;
    }
    // The walk's reports, relative to the root, in order.
    std::vector<std::string> walk(const std::string& rel, GyWalkOptions o, bool* ok = nullptr,
                                  int stopAt = -1) {
        // Travels through the callback's user pointer, because a lambda that becomes a plain
        // function pointer cannot capture anything.
        struct State {
            std::vector<std::string> seen;
            size_t cut;
            int stopAt;
        } st{{}, at("").size(), stopAt};
        // The cut is the length of root plus its separator, since joining an empty name adds one.
        // A report of root + "/tree/a.txt" is therefore stored as "tree/a.txt".
        Path p = native(rel);
        bool r = ops->walkFiles(
            ctx, fsys, p, &o,
            [](GyRuntimeContext* c, GyFilePath* e, void* u) {
                auto* s = static_cast<State*>(u);
                GyByteBuffer b{};
                // Copied into a string before the buffer is freed, because the returned text may
                // live in that buffer.
                std::string t = static_cast<const char*>(gy::filePathText(c, e, 0, nullptr, &b));
                gy::freeByteBuffer(c, &b);
                s->seen.push_back(t.substr(s->cut));
                // A nonzero return asks the walk to stop. With stopAt 1 that happens on the first
                // report; the default -1 never equals a size, so the walk runs through.
                return static_cast<int>(s->seen.size()) == s->stopAt ? 1 : 0;
            },
            &st);
        if (ok) *ok = r;
        std::vector<std::string> seen = st.seen;
        return seen;
    }
    // Gives one plain and one hidden file at the first level below "tree", one file at the second
    // and one at the third. The expected lists in the walk tests count on exactly this shape.
    void buildTree() {
        write("tree/a.txt", "a");
        write("tree/.hidden", "h");
        write("tree/sub/b.txt", "b");
        write("tree/sub/deeper/c.txt", "c");
    }

    fs::path root;
    fs::path outside;
};

TEST_F(NativeFileSystemTest, StreamsReadWriteSeekAndFlush) {
    Path p = native("tree/file.bin");
    GyByteStream* s = ops->openFile(ctx, fsys, p, GY_STREAM_ACCESS_Read | GY_STREAM_ACCESS_Write);
    ASSERT_NE(s, nullptr) << "read+write creates a missing file";
    EXPECT_EQ(gy::byteStreamWrite(ctx, s, "hello world", 11), 11u);
    EXPECT_TRUE(gy::byteStreamFlush(ctx, s));
    EXPECT_EQ(gy::byteStreamTell(ctx, s), 11u);
    // Moves from the end of the 11 bytes back to offset 6, so the read below asks for 8 bytes and
    // gets the 5 that are left.
    EXPECT_TRUE(gy::byteStreamSeek(ctx, s, 6, 0));
    // Zero-filled, so the 5 bytes read are still a terminated string for the comparison.
    char buf[8] = {};
    EXPECT_EQ(gy::byteStreamRead(ctx, s, buf, 8), 5u);
    EXPECT_STREQ(buf, "world");
    uint32_t access = 0;
    EXPECT_TRUE(gy::getProperty(ctx, s, GY_PROPERTY_StreamAccessFlags, &access, 4));
    EXPECT_EQ(access, 3u);
    gy::destroyObject(ctx, s);
    // Opened for reading only, writes reach the C runtime, which refuses them.
    s = ops->openFile(ctx, fsys, p, GY_STREAM_ACCESS_Read);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(gy::byteStreamWrite(ctx, s, "x", 1), 0u);
    gy::destroyObject(ctx, s);
    // Access 7 empties an existing file.
    s = ops->openFile(ctx, fsys, p, 7);
    ASSERT_NE(s, nullptr);
    gy::destroyObject(ctx, s);
    // The file held 11 bytes before this open, so a size of 0 shows that opening alone emptied it.
    EXPECT_EQ(fs::file_size(root / "tree/file.bin"), 0u);
    // A directory does not open.
    Path dir = native("tree");
    gy::clearError(ctx);
    EXPECT_EQ(ops->openFile(ctx, fsys, dir, GY_STREAM_ACCESS_Read), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NotFound);
}

TEST_F(NativeFileSystemTest, DriverOpenRefusesNoAccessAndDirectories) {
    // Calls the driver table directly, because the file system turns the driver's own return codes
    // into its error codes.
    const GyFileSystemDriver* d = gy::platform::nativeFileDriver();
    // A recognisable value, so the check after the refused open can show that the handle was not
    // written.
    void* handle = reinterpret_cast<void*>(0x1);
    const GyStreamFunctions* fns = nullptr;
    EXPECT_EQ(d->open(ctx, at("tree/none").c_str(), 0, &handle, &fns), 22);
    EXPECT_EQ(handle, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(d->open(ctx, at("tree").c_str(), 1, &handle, &fns), 21); // EISDIR
    EXPECT_EQ(d->list(ctx, at("missing").c_str(), nullptr, nullptr), -1);
    GyFileStat st{0, 0, 0};
    write("tree/f", "12345");
    ASSERT_EQ(d->stat(ctx, at("tree/f").c_str(), &st), 0);
    EXPECT_EQ(st.mode & GY_FILE_TYPE_MASK, GY_FILE_TYPE_Regular);
    EXPECT_EQ(st.size, 5);
    // The target is a directory, so a stat that followed the link would report a directory type.
    fs::create_symlink(outside, root / "tree/link");
    ASSERT_EQ(d->stat(ctx, at("tree/link").c_str(), &st), 0);
    EXPECT_EQ(st.mode & GY_FILE_TYPE_MASK, GY_FILE_TYPE_Link) << "stat does not follow links";
}

TEST_F(NativeFileSystemTest, RenameNeverReplacesAndCopyKeepsBytes) {
    write("tree/a", "first");
    write("tree/b", "second");
    Path a = native("tree/a"), b = native("tree/b"), c = native("tree/c");
    EXPECT_FALSE(ops->renameFile(ctx, fsys, a, b));
    // "second" has 6 bytes and "first" has 5, so a size of 6 means the target was not replaced.
    EXPECT_EQ(std::ifstream(root / "tree/b").rdbuf() ? fs::file_size(root / "tree/b") : 0, 6u);
    EXPECT_TRUE(ops->renameFile(ctx, fsys, a, c));
    EXPECT_FALSE(fs::exists(root / "tree/a"));
    // The name "a" is free again after the rename, so this copy creates a new file from the
    // renamed one.
    EXPECT_TRUE(ops->copyFile(ctx, fsys, c, a));
    std::string copied;
    std::getline(std::ifstream(root / "tree/a"), copied);
    EXPECT_EQ(copied, "first");
    write("tree/empty", "");
    Path e = native("tree/empty"), e2 = native("tree/empty2");
    // A source without any bytes must still produce a target file.
    EXPECT_TRUE(ops->copyFile(ctx, fsys, e, e2));
    EXPECT_EQ(fs::file_size(root / "tree/empty2"), 0u);
    gy::clearError(ctx);
    Path missing = native("tree/missing");
    EXPECT_FALSE(ops->copyFile(ctx, fsys, missing, e2));
    // A missing source gives InvalidArgument here, whereas opening a missing file gives NotFound.
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument);
    // remove is for files only.
    EXPECT_TRUE(ops->removeFile(ctx, fsys, e2));
    Path dir = native("tree");
    EXPECT_FALSE(ops->removeFile(ctx, fsys, dir));
    EXPECT_TRUE(ops->isDirectory(ctx, fsys, dir));
    EXPECT_FALSE(ops->isDirectory(ctx, fsys, e));
}

TEST_F(NativeFileSystemTest, WalkOptionTables) {
    // The option values are, in order: first depth reported, last depth (-1 for no limit), type
    // mask, hidden entries, a field kept at 0 in these tests, order, and ignore errors.
    buildTree();
    // Siblings come in whatever order the directory lists them, so results with several entries
    // are sorted before comparing.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // Regular files directly in the start, nothing hidden.
    EXPECT_EQ(walk("tree", {1, 1, 0x1, 0, 0, 0, 0}), (std::vector<std::string>{"tree/a.txt"}));
    // Below the first level only, while first-level directories are still entered.
    EXPECT_EQ(sorted(walk("tree", {2, -1, 0xFF, 0, 0, 0, 0})),
              (std::vector<std::string>{"tree/sub/b.txt", "tree/sub/deeper", "tree/sub/deeper/c.txt"}));
    // Hidden entries when asked for.
    EXPECT_EQ(sorted(walk("tree", {1, 1, 0x1, 1, 0, 0, 0})),
              (std::vector<std::string>{"tree/.hidden", "tree/a.txt"}));
    // Order 1 reports a directory after its contents; order 0 before.
    auto post = walk("tree/sub", {1, -1, 0xFF, 0, 0, 1, 0});
    auto pre = walk("tree/sub", {1, -1, 0xFF, 0, 0, 0, 0});
    auto pos = [](const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) - v.begin();
    };
    EXPECT_GT(pos(post, "tree/sub/deeper"), pos(post, "tree/sub/deeper/c.txt"));
    EXPECT_LT(pos(pre, "tree/sub/deeper"), pos(pre, "tree/sub/deeper/c.txt"));
    EXPECT_TRUE(walk("tree", {1, -1, 0xFF, 0, 0, 2, 0}).empty()) << "other orders report nothing";
    // A link is reported as a link and never entered.
    fs::create_directory_symlink(outside, root / "tree/link");
    EXPECT_EQ(walk("tree", {1, -1, GY_WALK_TYPE_Link, 0, 0, 0, 0}),
              (std::vector<std::string>{"tree/link"}));
    // The count is the same 3 as before the link was made. Had the walk entered the link, "keep"
    // and "k.txt" would have been added.
    EXPECT_TRUE(walk("tree", {2, -1, 0xFF, 0, 0, 0, 0}).size() == 3);
}

TEST_F(NativeFileSystemTest, EarlyStopAndIgnoredErrors) {
    buildTree();
    bool ok = true;
    // The callback stops at the first report, which ends the walk and makes it return false.
    EXPECT_EQ(walk("tree", {1, -1, 0xFF, 0, 0, 0, 0}, &ok, 1).size(), 1u);
    EXPECT_FALSE(ok);
    // With ignore errors a stop inside a subdirectory goes on with the parent's next entry.
    write("tree/sub/b2.txt", "b");
    // A full walk first, to learn the listing order on this machine. The four files are a.txt,
    // b.txt, b2.txt and c.txt; the hidden one is left out.
    auto all = walk("tree", {1, -1, 0x1, 0, 0, 0, 0});
    ASSERT_EQ(all.size(), 4u);
    auto firstInSub = std::find_if(all.begin(), all.end(), [](const std::string& s) {
        return s.rfind("tree/sub/", 0) == 0;
    }) - all.begin();
    // firstInSub is an index and stopAt is a count, hence the + 1: an index of 1 means stopping at
    // the second report.
    auto seen = walk("tree", {1, -1, 0x1, 0, 0, 0, 1}, &ok, static_cast<int>(firstInSub) + 1);
    EXPECT_TRUE(ok);
    EXPECT_GT(seen.size(), static_cast<size_t>(firstInSub) + 1);
    // A path no mount serves fails.
    ASSERT_TRUE(ops->unmountContext(ctx, fsys, ctx));
    EXPECT_TRUE(walk("tree", {1, -1, 0xFF, 0, 0, 0, 0}, &ok).empty());
    EXPECT_FALSE(ok);
}

TEST_F(NativeFileSystemTest, WalkOfTheRoots) {
    std::vector<std::string> roots;
    GyWalkOptions o{1, 1, 0xFF, 0, 0, 0, 0};
    // A null start path walks the roots. The depth limit of 1 reports the roots themselves without
    // entering them, which keeps the test from walking the whole machine.
    EXPECT_TRUE(ops->walkFiles(
        ctx, fsys, nullptr, &o,
        [](GyRuntimeContext* c, GyFilePath* e, void* u) {
            GyByteBuffer b{};
            static_cast<std::vector<std::string>*>(u)->push_back(
                static_cast<const char*>(gy::filePathText(c, e, 0, nullptr, &b)));
            gy::freeByteBuffer(c, &b);
            return 0;
        },
        &roots));
    EXPECT_EQ(roots, (std::vector<std::string>{"/"}));
}

TEST_F(NativeFileSystemTest, RemoveDirectory) {
    buildTree();
    Path tree = native("tree");
    EXPECT_FALSE(ops->removeDirectory(ctx, fsys, tree, 0)) << "not empty";
    // The refusal must come before anything is deleted, so the deepest file is checked.
    EXPECT_TRUE(fs::exists(root / "tree/sub/deeper/c.txt"));
    // A link to a directory outside is unlinked; the outside stays.
    fs::create_directory_symlink(outside, root / "tree/sub/link");
    // Tree removal must delete the link itself. Following it would empty the outside directory.
    EXPECT_TRUE(ops->removeDirectory(ctx, fsys, tree, GY_REMOVE_DIRECTORY_Tree));
    EXPECT_FALSE(fs::exists(root / "tree"));
    EXPECT_TRUE(fs::exists(outside / "keep" / "k.txt"));
    // An empty directory goes without the tree flag.
    fs::create_directory(root / "empty");
    Path empty = native("empty");
    EXPECT_TRUE(ops->removeDirectory(ctx, fsys, empty, 0));
    EXPECT_FALSE(fs::exists(root / "empty"));
}

TEST_F(NativeFileSystemTest, TreeDeeperThanAHundredLevelsIsNotRemoved) {
    fs::path p = root / "deep";
    std::string rel = "deep";
    // Builds 102 levels below "deep", just past the hundred that tree removal handles.
    for (int i = 0; i < 102; ++i) rel += "/d";
    fs::create_directories(root / rel);
    Path deep = native("deep");
    // Directories that still hold the uncollected levels are not empty, so the removal cannot
    // finish and returns false.
    EXPECT_FALSE(ops->removeDirectory(ctx, fsys, deep, GY_REMOVE_DIRECTORY_Tree));
    EXPECT_TRUE(fs::exists(root / rel)) << "the deepest levels were never collected";
}

TEST_F(NativeFileSystemTest, MakeAndSetCurrentDirectory) {
    Path deep = native("tree/x/y/z");
    // Without the parents flag only the last level may be created, and here x and y are missing
    // too.
    EXPECT_FALSE(ops->makeDirectory(ctx, fsys, deep, 0));
    EXPECT_TRUE(ops->makeDirectory(ctx, fsys, deep, GY_MAKE_DIRECTORY_Parents));
    EXPECT_TRUE(fs::is_directory(root / "tree/x/y/z"));
    // Stays null until a directory has been set; creating directories does not set one.
    EXPECT_EQ(ops->currentDirectory(ctx, fsys), nullptr);
    Path missing = native("tree/nope");
    EXPECT_FALSE(ops->setCurrentDirectory(ctx, fsys, missing));
    EXPECT_FALSE(fs::exists(root / "tree/nope")) << "nothing is created";
    EXPECT_TRUE(ops->setCurrentDirectory(ctx, fsys, deep));
    // Stops the test before a null path reaches text().
    ASSERT_NE(ops->currentDirectory(ctx, fsys), nullptr);
    EXPECT_EQ(text(ops->currentDirectory(ctx, fsys)), at("tree/x/y/z"));
}
