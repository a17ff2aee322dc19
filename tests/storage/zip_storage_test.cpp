// The zip:// scheme through a file system (entries opened, listed, tested, renamed and removed;
// archives rewritten from backups) and file-system views over zip and native mounts, checked
// against python3's zipfile and Info-ZIP's unzip.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/charset/charset_registry.h"
#include "runtime/object/handle_table.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/core/type_descriptor.h"
#include "runtime/core/type_registry.h"
#include "runtime/print/text_printer.h"
#include "glyphora/gy_ink.h"
#include "storage/media/media_handler.h"
#include "runtime/text/byte_buffer.h"
#include "runtime/text/string.h"
#include "storage/vfs/file_system.h"
#include "storage/vfs/file_system_view.h"
#include "storage/vfs/handle_stream.h"
#include "storage/zip/zip_storage.h"
#include "tests/storage/storage_fixture.h"

namespace fs = std::filesystem;
using gytest::Path;
using gytest::TestAllocator;

namespace {

// Byte i is (i * seed + i / 97) % 251, so the same length and seed give the same bytes on each
// run. The i / 97 term shifts the sequence every 97 bytes, which keeps it from being a plain
// repeat of 251 values. With seed 7, byte 100 is (700 + 1) % 251 = 199.
std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * seed + i / 97) % 251);
    return s;
}

// Parent folders are made first, so a test can name a nested path directly. An existing file is
// replaced. The stream is a temporary, closed at the end of its statement, so the bytes are in the
// file before the caller goes on.
void writeFile(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

// A missing file reads as an empty string, the same as an empty one. Tests that care about the
// difference ask fs::exists as well.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A client driver over files held in memory, whose flush can be made to fail.
struct MemoryFiles {
    // Open handles point straight at the strings in this map. That works because std::map leaves
    // its elements where they are when others are added or erased.
    std::map<std::string, std::string> files;
    bool failFlush = false;
    // 0 switches this off. With 2, the next write lowers it to 1 and succeeds, the one after
    // lowers it to 0 and fails, and later writes succeed again. A test can read it afterwards: 0
    // shows that the failing write was reached.
    int failingWrite = 0; // the n-th write from now fails, once
    bool failWrites = false; // every write fails
    bool renameReplaces = false; // else a rename never goes over an existing name
    std::set<int> failingRenames; // counted in `renames`, from 1
    int renames = 0;
};
// The state of one open file. The bytes belong to the map in `owner`, so they outlast the handle,
// while several handles on one name share them and keep separate positions.
struct MemoryHandle {
    MemoryFiles* owner;
    std::string* bytes;
    size_t position;
};
MemoryHandle* mh(void* h) { return static_cast<MemoryHandle*>(h); }
// Frees the handle alone; the file's text stays in the map for the next open.
int memClose(void* h) {
    delete mh(h);
    return 0;
}
// The item size is ignored and n is taken as a count of bytes. A short count, down to 0, marks the
// end of the file.
size_t memRead(void* b, size_t, size_t n, void* h) {
    MemoryHandle* m = mh(h);
    // The position may lie past the end after a seek, and the sizes are unsigned. With 10 bytes
    // and position 12 a bare subtraction would wrap to a huge count, so the test makes it 0.
    size_t left = m->position < m->bytes->size() ? m->bytes->size() - m->position : 0;
    n = std::min(n, left);
    std::memcpy(b, m->bytes->data() + m->position, n);
    m->position += n;
    return n;
}
size_t memWrite(const void* b, size_t, size_t n, void* h) {
    MemoryHandle* m = mh(h);
    // Tested before the countdown, so writes refused here do not use up `failingWrite`.
    if (m->owner->failWrites) return 0;
    if (m->owner->failingWrite && --m->owner->failingWrite == 0) return 0;
    // The string grows only when the write runs past its end, so overwriting in the middle keeps
    // the tail. A gap left by seeking past the end is filled with zero bytes.
    if (m->bytes->size() < m->position + n) m->bytes->resize(m->position + n);
    std::memcpy(m->bytes->data() + m->position, b, n);
    m->position += n;
    return n;
}
// Writes go straight into the map, so there is nothing to flush. The call exists to report the
// failure a test asks for.
int memFlush(void* h) { return mh(h)->owner->failFlush ? -1 : 0; }
int64_t memTell(void* h) { return static_cast<int64_t>(mh(h)->position); }
// Origin 0 is the start, 1 the current position, and other values the end. A position past the end
// is accepted: memRead then returns 0 and memWrite fills the gap.
int memSeek(void* h, int64_t o, int w) {
    MemoryHandle* m = mh(h);
    int64_t base = w == 0 ? 0 : w == 1 ? int64_t(m->position) : int64_t(m->bytes->size());
    m->position = static_cast<size_t>(base + o);
    return 0;
}
const GyStreamFunctions kMemoryFunctions{1, memClose, memRead, memWrite, memFlush, memTell, memSeek};
// Returns 0 on success and a non-zero code otherwise. The handle and the function table are filled
// in on success only.
int memOpen(void* c, const void* name, uint32_t access, void** handle, const GyStreamFunctions** fns) {
    auto* files = static_cast<MemoryFiles*>(c);
    std::string n = static_cast<const char*>(name);
    auto it = files->files.find(n);
    if (it == files->files.end()) {
        // Reading a name that is not there fails and leaves the map as it was. With write access
        // the name is created empty instead, so it exists from the open on, even if nothing is
        // ever written.
        if (!(access & GY_STREAM_ACCESS_Write)) return 2;
        it = files->files.emplace(n, std::string()).first;
    }
    // Write alone empties the file, and so does write with the create bit. Read and write together
    // without that bit keep the old bytes, which is what changing an archive in place needs.
    if ((access & GY_STREAM_ACCESS_Write) && (!(access & GY_STREAM_ACCESS_Read) || (access & GY_STREAM_ACCESS_Create)))
        it->second.clear();
    *handle = new MemoryHandle{files, &it->second, 0};
    *fns = &kMemoryFunctions;
    return 0;
}
bool memExists(void* c, const void* name) {
    return static_cast<MemoryFiles*>(c)->files.count(static_cast<const char*>(name)) != 0;
}
// Like the native driver's unless told otherwise: never over an existing name.
int memRename(void* c, const void* from, const void* to) {
    auto* memory = static_cast<MemoryFiles*>(c);
    // The count goes up before the lookup, so the first rename is number 1, and renames that fail
    // for any reason are counted too.
    if (memory->failingRenames.count(++memory->renames)) return -1;
    auto& files = memory->files;
    auto it = files.find(static_cast<const char*>(from));
    if (it == files.end() || (!memory->renameReplaces && files.count(static_cast<const char*>(to))))
        return -1;
    // The text moves to a new or existing element and the old element is then erased. A handle
    // still open on the old name would point at the erased string, so files must be closed before
    // they are renamed.
    files[static_cast<const char*>(to)] = std::move(it->second);
    files.erase(static_cast<const char*>(from));
    return 0;
}
// Removing a name that is not there is a failure, not a silent success.
int memRemove(void* c, const void* name) {
    return static_cast<MemoryFiles*>(c)->files.erase(static_cast<const char*>(name)) ? 0 : -1;
}
// The table holds no state: the MemoryFiles is given as the context when it is mounted, so one
// constant table serves every test. ClientStoreTest takes a copy because it changes an entry.
const GyFileSystemDriver kMemoryDriver{1, nullptr, memOpen, nullptr, nullptr, nullptr, memExists,
                                       memRename, memRemove, nullptr, nullptr, nullptr, nullptr};

} // namespace

// Gives each test a temporary directory and a file system of its own, with helpers that return
// plain values to compare. Archives can be made and checked from both sides: through the engine
// with put, get and list, and from outside with python.
class ZipStorageTest : public gytest::EngineTest {
protected:
    // The base goes first, since the file system is made in its context. A failed ASSERT here
    // makes gtest skip the test's body, but TearDown still runs.
    void SetUp() override {
        EngineTest::SetUp();
        dir = gytest::uniqueTempDirectory("gy-zipfs");
        fs::create_directories(dir);
        fsys = static_cast<GyFileSystem*>(gy::adopt(ctx, gy::newFileSystem(ctx)));
        ASSERT_NE(fsys, nullptr);
        ops = gy::fileSystemVtable(fsys);
    }
    void TearDown() override {
        // A test that gives up the file system itself sets `fsys` to null so that it is not
        // released twice. The release comes before the base's TearDown because it still needs the
        // context.
        if (fsys) gy::release(ctx, fsys);
        // The error_code overload does not throw, so a directory that cannot be removed does not
        // hide the test's own result.
        std::error_code ec;
        fs::remove_all(dir, ec);
        EngineTest::TearDown();
    }

    // The result's `p` is null when no path could be made, for instance in an allocation sweep.
    // The helpers below test it before they use the path.
    Path make(const std::string& t) { return Path{ctx, path(GY_PATH_STYLE_Automatic, t.c_str())}; }
    // "zip://<dir>/<archive>!/<entry>"
    std::string zip(const std::string& archive, const std::string& entry) {
        // An empty entry gives text ending in "!/", which names the archive as a whole; the views
        // are opened with it.
        return "zip://" + (dir / archive).string() + "!/" + entry;
    }
    // Writes through the file system; false when any step, the close included, fails.
    bool put(const std::string& where, const std::string& data, uint32_t access = GY_STREAM_ACCESS_Write) {
        Path p = make(where);
        GyByteStream* s = p.p ? ops->openFile(ctx, fsys, p, access) : nullptr;
        if (!s) return false;
        bool ok = gy::byteStreamWrite(ctx, s, data.data(), static_cast<uint32_t>(data.size())) == data.size();
        // The close is called before `ok` is looked at. The other way round, a failed write would
        // skip it. The entry is finished in the close, so its result counts as much as the
        // write's.
        ok = gy::closeHandleStream(ctx, s) && ok;
        gy::destroyObject(ctx, s);
        return ok;
    }
    // The bytes read through the file system, "<missing>" when it cannot be opened and
    // "<failed>" when reading fails.
    std::string get(const std::string& where) {
        // When the open fails, its error code is left in place, so a test can check the reason
        // after "<missing>". After "<failed>" the read's code is still there in the same way.
        Path p = make(where);
        GyByteStream* s = p.p ? ops->openFile(ctx, fsys, p, GY_STREAM_ACCESS_Read) : nullptr;
        if (!s) return "<missing>";
        std::string out;
        char buffer[5000];
        // The code is judged after the loop, so one left over from an earlier call must be cleared
        // first, or a good read would count as failed.
        gy::clearError(ctx);
        for (;;) {
            uint32_t n = gy::byteStreamRead(ctx, s, buffer, sizeof buffer);
            // A count of 0 means the end or a failure; the error code read below tells them apart.
            // A count larger than the buffer is never appended.
            if (n == 0 || n > sizeof buffer) break;
            out.append(buffer, n);
        }
        // Taken before the stream is destroyed, so that destroying it cannot affect the answer.
        bool failed = gy::getError(ctx) != 0;
        gy::destroyObject(ctx, s);
        return failed ? "<failed>" : out;
    }
    bool exists(const std::string& where) {
        Path p = make(where);
        return ops->fileExists(ctx, fsys, p);
    }
    // The zip driver's list of a text (after "zip://"): {result, names reported}.
    std::pair<int, std::vector<std::string>> list(const std::string& text) {
        const gy::MountEntry* zipMount = nullptr;
        for (uint32_t i = 0; i < fsys->count; ++i)
            if (fsys->mounts[i].driver == gy::zipStorageDriver()) zipMount = &fsys->mounts[i];
        std::vector<std::string> names;
        if (!zipMount) return {-2, names};
        int r = zipMount->driver->list(
            zipMount->context, text.c_str(),
            [](const void*, const void* name, uint32_t bits, uint32_t mode, void* user) {
                EXPECT_EQ(bits, 0xF000u);
                EXPECT_EQ(mode, 0x8000u);
                static_cast<std::vector<std::string>*>(user)->push_back(static_cast<const char*>(name));
                return 1; // does not stop the listing
            },
            &names);
        return {r, names};
    }
    // Runs the script in the test's directory, so scripts name archives relatively. A failed
    // Python assert ends the interpreter with a non-zero status, so comparing with 0 checks every
    // assert in the script. The file script.py is overwritten on each call.
    int python(const std::string& script) {
        writeFile(dir / "script.py", "import zipfile, sys\n" + script);
        std::string cmd = "cd '" + dir.string() + "' && python3 script.py";
        return std::system(cmd.c_str());
    }
    // A new view over the path (a strong reference), or null.
    GyFileSystem* view(const std::string& where) {
        Path p = make(where);
        if (!p.p) return nullptr;
        return static_cast<GyFileSystem*>(gy::adopt(ctx, gy::kFileSystemMethods.newFileSystemView(ctx, fsys, p)));
    }
    // True means that the change was put on the view's list, not that it was done or could be
    // done. Names are resolved in gy::commitFileSystemView, so even a hopeless change is recorded.
    bool record(GyFileSystem* v, uint32_t kind, const std::string& name, const std::string& target = "") {
        Path n = make(name), t{ctx, kind == GY_ZIP_CHANGE_Remove ? nullptr : path(GY_PATH_STYLE_Automatic, target.c_str())};
        // A null target is right for a removal only. For a copy or move it means that the path
        // could not be made, and that must not be passed on as if no target had been given.
        if (!n.p || (kind != GY_ZIP_CHANGE_Remove && !t.p)) return false;
        const GyFileSystemVtable* vops = gy::fileSystemVtable(v);
        switch (kind) {
        case GY_ZIP_CHANGE_Copy: return vops->copyFile(ctx, v, n, t);
        case GY_ZIP_CHANGE_Move: return vops->renameFile(ctx, v, n, t);
        default: return vops->removeFile(ctx, v, n);
        }
    }
    // Files in the directory whose name ends with "~" (backups left behind) or that are new
    // archives written beside the old ones (".gy-*.tmp").
    std::vector<std::string> backups() {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            // A folder whose name ends in "~" is not a backup; one test plants such a folder on
            // purpose.
            if (e.is_directory()) continue;
            // The bare ".gy-.tmp" has 8 characters, so a longer name is needed for something to
            // stand between the two parts: ".gy-1.tmp", with 9, is found.
            if (name.back() == '~' || (name.rfind(".gy-", 0) == 0 && name.size() > 8 &&
                                       name.compare(name.size() - 4, 4, ".tmp") == 0))
                found.push_back(e.path().string());
        }
        return found;
    }

    fs::path dir;
    // Null before SetUp, and again after a test has released it.
    GyFileSystem* fsys = nullptr;
    // Taken from `fsys`, and fetched anew by the test that makes further file systems.
    const GyFileSystemVtable* ops = nullptr;
};

TEST_F(ZipStorageTest, EntriesAreReadAndWrittenThroughTheFileSystem) {
    // Three kinds of stored name: a plain file, a folder entry, and a name with a real backslash
    // in it. The listing below must show the first and leave out the other two.
    ASSERT_EQ(python("with zipfile.ZipFile('a.zip', 'w') as z:\n"
                     "    z.writestr('old.txt', b'old')\n"
                     "    z.writestr('sub/', b'')\n"
                     "    z.writestr('back\\\\slash', b'b')\n"),
              0);
    EXPECT_EQ(get(zip("a.zip", "x")), "<missing>") << "no such entry";
    // This works because get leaves the error of a failed open in place.
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NotFound);
    EXPECT_EQ(get(zip("a.zip", "old.txt")), "old");
    EXPECT_EQ(get("zip://" + (dir / "a.zip").string() + "!\\old.txt"), "old") << "any one separator";
    ASSERT_TRUE(put(zip("a.zip", "d\\\\e.txt"), "slashed")) << "written as d/e.txt";
    EXPECT_EQ(get(zip("a.zip", "d/e.txt")), "slashed");
    EXPECT_EQ(get(zip("a.zip", "d\\e.txt")), "slashed");
    EXPECT_FALSE(exists(zip("a.zip", "x")));
    EXPECT_TRUE(exists(zip("a.zip", "old.txt")));
    // Cleared so that the check for no error below speaks of these two questions alone.
    gy::clearError(ctx);
    EXPECT_FALSE(exists("zip://" + (dir / "a.zip").string())) << "no \"!\": no entry";
    EXPECT_FALSE(exists(zip("missing.zip", "x")));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NONE) << "an answer, not a failure";

    // Writing appends a deflated entry; a second write of the same name shadows the first.
    std::string big = pattern(300000, 7);
    ASSERT_TRUE(put(zip("a.zip", "x"), "first"));
    // Both entries named x stay in the archive. The directory read last wins, so get returns the
    // big one, while the Python check below finds "first" still present at index 4.
    ASSERT_TRUE(put(zip("a.zip", "x"), big));
    EXPECT_EQ(get(zip("a.zip", "x")), big);
    auto [r, names] = list((dir / "a.zip").string() + "!/");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(names, (std::vector<std::string>{"old.txt", "d/e.txt", "x"}))
        << "files once each: no directory entry, no backslash name, the later x only";
    // The asked name is turned into "back/slash", which does not equal the stored name with its
    // backslash, so the entry cannot be reached.
    EXPECT_EQ(get(zip("a.zip", "back\\slash")), "<missing>") << "asked names are normalised, stored ones not";
    EXPECT_EQ(list((dir / "a.zip").string() + "!").first, 0);
    EXPECT_EQ(list((dir / "a.zip").string() + "!\\").first, 0);
    EXPECT_EQ(list((dir / "a.zip").string() + "!/sub").first, -1) << "only whole archives";
    EXPECT_EQ(list((dir / "missing.zip").string() + "!/").first, -1);
    ASSERT_EQ(python("z = zipfile.ZipFile('a.zip')\n"
                     "assert z.testzip() is None\n"
                     "names = [i.filename for i in z.infolist()]\n"
                     "assert names == ['old.txt', 'sub/', 'back\\\\slash', 'd/e.txt', 'x', 'x'], names\n"
                     "assert all(i.compress_type == 8 for i in z.infolist()[3:])\n"
                     "assert z.read(z.infolist()[4]) == b'first'\n"
                     "assert len(z.read('x')) == 300000\n"),
              0);
    // The check with unzip is an extra: where the program is not installed it is skipped and the
    // test still passes.
    if (std::system("command -v unzip >/dev/null") == 0) {
        EXPECT_EQ(std::system(("unzip -tq '" + (dir / "a.zip").string() + "' >/dev/null").c_str()), 0);
    }

    // A new archive through the scheme; the create-anew bit empties an existing one.
    ASSERT_TRUE(put(zip("new.zip", "n"), "new"));
    // Without the create bit this would add m beside n. With it the archive starts empty, so m is
    // the sole name left.
    ASSERT_TRUE(put(zip("new.zip", "m"), "more", GY_STREAM_ACCESS_Write | GY_STREAM_ACCESS_Create));
    EXPECT_EQ(list((dir / "new.zip").string() + "!/").second, std::vector<std::string>{"m"});

    // Both or neither of read and write; names that would escape are not written.
    Path p = make(zip("a.zip", "y"));
    EXPECT_EQ(ops->openFile(ctx, fsys, p, GY_STREAM_ACCESS_Read | GY_STREAM_ACCESS_Write), nullptr);
    std::string before = readFile(dir / "a.zip");
    EXPECT_FALSE(put(zip("a.zip", "../escape"), "x"));
    EXPECT_FALSE(put(zip("a.zip", ""), "x"));
    // Comparing the whole file also shows that a refused name is turned down before any byte is
    // added.
    EXPECT_EQ(readFile(dir / "a.zip"), before) << "a refused write leaves the archive as it was";
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape"));
}

// Hostile archives read through the scheme: clean failures, nothing written anywhere.
TEST_F(ZipStorageTest, DamagedArchivesFailCleanly) {
    ASSERT_EQ(python("import struct\n"
                     "z = zipfile.ZipFile('good.zip', 'w')\n"
                     "z.writestr('s', b'stored data')\n"
                     "z.writestr('../../evil', b'x')\n"
                     "z.close()\n"
                     "b = bytearray(open('good.zip', 'rb').read())\n"
                     "b[30 + 1 + 2] ^= 0xFF\n"
                     "open('crc.zip', 'wb').write(bytes(b))\n"
                     "open('junk.zip', 'wb').write(b'PK not an archive')\n"),
              0);
    EXPECT_EQ(get(zip("junk.zip", "s")), "<missing>");
    EXPECT_FALSE(exists(zip("junk.zip", "s")));
    EXPECT_EQ(list((dir / "junk.zip").string() + "!/").first, -1);
    // The headers are whole, so the open succeeds and the damage shows while reading: "<failed>",
    // where the junk file above gave "<missing>".
    EXPECT_EQ(get(zip("crc.zip", "s")), "<failed>");
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData);
    // A "../" name stays a name inside its archive.
    EXPECT_EQ(get(zip("good.zip", "../../evil")), "x");
    EXPECT_FALSE(fs::exists(dir.parent_path().parent_path() / "evil"));
    // Renaming a damaged entry fails as a whole: the read's failure is the rename's.
    std::string before = readFile(dir / "crc.zip");
    // Renaming writes the entry again under its new name, so it has to read it first and meets the
    // wrong checksum. The archive must then stay as it was, with no new file beside it.
    Path from = make(zip("crc.zip", "s")), to = make(zip("crc.zip", "t"));
    EXPECT_FALSE(ops->renameFile(ctx, fsys, from, to));
    EXPECT_EQ(readFile(dir / "crc.zip"), before);
    EXPECT_TRUE(backups().empty());
}

TEST_F(ZipStorageTest, TheSchemeIsAMountOfItsOwn) {
    ASSERT_TRUE(put(zip("a.zip", "e"), "entry"));
    // The zip driver describes nothing, so no entry is a directory.
    Path entry = make(zip("a.zip", "e"));
    EXPECT_FALSE(ops->isDirectory(ctx, fsys, entry));
    // Without the scheme the same text goes to the native driver whole, and names nothing.
    GyString* prefix = gy::newString(ctx, gy::codecById(ctx, GY_CODEC_Utf8));
    GyByteBuffer v = gy::byteBufferView("zip://", 6);
    ASSERT_TRUE(gy::stringAppendBytes(ctx, prefix, &v, nullptr));
    EXPECT_TRUE(ops->unmountPrefix(ctx, fsys, prefix));
    gy::deleteString(ctx, prefix);
    EXPECT_STREQ(gy::mountForPath(ctx, fsys, entry), "");
    EXPECT_FALSE(exists(zip("a.zip", "e")));
    // A stream of an entry cannot seek, so it holds no archive of its own.
    GyFileSystem* other = static_cast<GyFileSystem*>(gy::adopt(ctx, gy::newFileSystem(ctx)));
    ASSERT_NE(other, nullptr);
    const GyFileSystemVtable* o = gy::fileSystemVtable(other);
    Path nested = make("zip://" + zip("a.zip", "e") + "!/inner");
    EXPECT_EQ(o->openFile(ctx, other, nested, GY_STREAM_ACCESS_Read), nullptr);
    gy::release(ctx, other);
}

// A handler of the test's own that prints its text and, like a careless component, reports
// success without asking its printer whether the text got through.
GyType* carelessType(GyRuntimeContext* ctx) noexcept { return gy::getType(ctx, 0x3301); }
const GyMediaHandlerInfo kCarelessInfo{"Careless", "text/x-careless", ".careless", nullptr};
const GyMediaHandlerInfo* carelessInfo(GyRuntimeContext*, GyMediaHandler*) noexcept {
    return &kCarelessInfo;
}
bool notFallback(GyRuntimeContext*, GyMediaHandler*) noexcept { return false; }
int32_t anyShared(GyRuntimeContext*, GyMediaHandler*) noexcept { return GY_TYPE_SharedObject; }
// The 2000 lines come to 18890 bytes: 10 lines of 7 bytes, 90 of 8, 900 of 9 and 1000 of 10. That
// is more than one block, so a write can fail after an earlier one got through. ClientStoreTest
// builds the same text to compare with, so the two loops must change together.
bool printCarelessly(GyRuntimeContext* ctx, GyMediaHandler*, void*, GyTextPrinter* out,
                     GyTextPrinter*) noexcept {
    for (int i = 0; i < 2000; ++i) gy::printerPrintf(ctx, out, "line %d\n", i);
    return true;
}
// Storing through a text printer is the one road offered; the load and store entries left null are
// roads this handler does not have.
const GyMediaHandlerVtable kCarelessVtable{.destroy = gy::sharedObjectDestroy,
                                           .getType = carelessType,
                                           .getInfo = carelessInfo,
                                           .isStoreFallback = notFallback,
                                           .getObjectType = anyShared,
                                           .accepts = nullptr,
                                           .getCharset = nullptr,
                                           .loadPath = nullptr,
                                           .loadByteStream = nullptr,
                                           .loadInputStream = nullptr,
                                           .loadObjectReader = nullptr,
                                           .loadTextReader = nullptr,
                                           .storePath = nullptr,
                                           .storeByteStream = nullptr,
                                           .storeOutputStream = nullptr,
                                           .storeObjectWriter = nullptr,
                                           .storeTextWriter = nullptr,
                                           .storeTextPrinter = printCarelessly};
const GyClassLifecycle kCarelessLifecycle{gy::sharedObjectInit, nullptr, nullptr};
// The class adds no fields, so it takes the instance size of the plain media handler and its init
// from the shared object.
const GyClassInfo kCarelessClass{gy::instanceSize<GyMediaHandler>, &kCarelessVtable,
                                 &kCarelessLifecycle, {nullptr}, nullptr, nullptr};
// The id must match the one carelessType looks up, and the base makes it a media handler, which
// registerMediaHandler is given below.
const GyTypeDescriptorLong kCarelessDescriptor = gy::concreteClass(
    {.id = 0x3301, .base = GY_TYPEID_MediaHandler, .info = &kCarelessClass});

class PrintedStoreTest : public ZipStorageTest {
protected:
    // The handler class stays registered with the context's types.
    void warmUp() override {
        ASSERT_TRUE(gy::registerType(ctx, &kCarelessDescriptor));
        gy::destroyObject(ctx, gy::createObject(ctx, gy::getType(ctx, 0x3301)));
    }
};

// A printed store whose text cannot be written fails, even when its handler says it stored.
TEST_F(PrintedStoreTest, APrintedStoreThatCannotBeWrittenFails) {
    MemoryFiles memory;
    // A null prefix mounts the driver for paths without a scheme, so "out.careless" goes to memory
    // and no longer to the disk.
    ASSERT_TRUE(ops->mount(ctx, fsys, nullptr, GY_PATH_STYLE_Url, nullptr, &memory, &kMemoryDriver));
    GyMediaHandlerRegistryObjectArgs args{fsys, 0};
    auto* registry = static_cast<GyMediaHandlerRegistry*>(gy::adopt(
        ctx, gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPEID_MediaHandlerRegistry), &args,
                                      sizeof args)));
    ASSERT_NE(registry, nullptr);
    auto* handler = static_cast<GyMediaHandler*>(
        gy::adopt(ctx, gy::createObject(ctx, gy::getType(ctx, 0x3301))));
    ASSERT_NE(handler, nullptr);
    ASSERT_TRUE(gy::registerMediaHandler(ctx, registry, handler));
    // Gives up the test's own reference. The registry goes on using the handler, so it must hold
    // one of its own.
    gy::release(ctx, handler);
    void* ink = gy::createObject(ctx, gy::getType(ctx, GY_TYPE_FloatInk));
    ASSERT_NE(ink, nullptr);
    Path target = make("out.careless");
    ASSERT_TRUE(gy::storeObjectToFile(ctx, registry, ink, target, nullptr, nullptr));
    const std::string whole = memory.files["out.careless"];
    EXPECT_EQ(whole.substr(whole.size() - 10), "line 1999\n");
    // The failed store leaves no new file behind.
    Path failing = make("failing.careless");
    memory.failWrites = true;
    // The code checked after the store must come from that store, as the handler itself reports
    // success.
    gy::clearError(ctx);
    EXPECT_FALSE(gy::storeObjectToFile(ctx, registry, ink, failing, nullptr, nullptr));
    EXPECT_NE(gy::getError(ctx), 0u);
    memory.failWrites = false;
    // The name had been created when the writes began to fail, or at least asked for, so its
    // absence shows that the failed store cleaned up. The file stored earlier is unchanged.
    EXPECT_EQ(memory.files.count("failing.careless"), 0u);
    EXPECT_EQ(memory.files["out.careless"], whole);
    gy::clearError(ctx);
    gy::destroyObject(ctx, ink);
    gy::release(ctx, registry);
    // The mount holds the address of a local variable, so it has to be gone before the test
    // returns.
    EXPECT_TRUE(ops->unmountContext(ctx, fsys, &memory));
}

// Stores over a client driver's existing file: the new text is written beside it and moved in
// only once complete.
class ClientStoreTest : public PrintedStoreTest {
protected:
    void SetUp() override {
        PrintedStoreTest::SetUp();
        // The mount is given the addresses of two members, which live longer than the mount does.
        // Mount entries refer to a driver by pointer, so a change to `driver` can be seen by later
        // stores.
        ASSERT_TRUE(ops->mount(ctx, fsys, nullptr, GY_PATH_STYLE_Url, nullptr, &memory, &driver));
        GyMediaHandlerRegistryObjectArgs args{fsys, 0};
        registry = static_cast<GyMediaHandlerRegistry*>(gy::adopt(
            ctx, gy::createObjectWithArgs(ctx, gy::getType(ctx, GY_TYPEID_MediaHandlerRegistry),
                                          &args, sizeof args)));
        ASSERT_NE(registry, nullptr);
        auto* handler = static_cast<GyMediaHandler*>(
            gy::adopt(ctx, gy::createObject(ctx, gy::getType(ctx, 0x3301))));
        ASSERT_NE(handler, nullptr);
        ASSERT_TRUE(gy::registerMediaHandler(ctx, registry, handler));
        gy::release(ctx, handler);
        object = gy::createObject(ctx, gy::getType(ctx, GY_TYPE_FloatInk));
        ASSERT_NE(object, nullptr);
        // The exact text printCarelessly prints.
        for (int i = 0; i < 2000; ++i) printed += "line " + std::to_string(i) + "\n";
    }
    // Undone in the reverse order: the registry was made over the file system, so it is released
    // first, then the mount, and the base releases the file system last.
    void TearDown() override {
        if (object) gy::destroyObject(ctx, object);
        if (registry) gy::release(ctx, registry);
        EXPECT_TRUE(ops->unmountContext(ctx, fsys, &memory));
        PrintedStoreTest::TearDown();
    }
    // A target in a folder of its own, holding the old text; the driver's counts start anew.
    void reset() {
        memory.files = {{"docs/out.careless", kOld}};
        memory.failingRenames.clear();
        memory.renames = 0;
    }
    bool store() {
        // Cleared before the store so that a failure must bring its own code, and again afterwards
        // so that the next check starts without one.
        gy::clearError(ctx);
        Path target = make("docs/out.careless");
        bool stored = gy::storeObjectToFile(ctx, registry, object, target, nullptr, nullptr);
        EXPECT_TRUE(stored || gy::getError(ctx) != 0) << "a failure without a code";
        gy::clearError(ctx);
        return stored;
    }
    // The tests compare the driver's whole map with this, so a temporary file left behind fails
    // them just as a wrong text does.
    std::map<std::string, std::string> only(const std::string& text) {
        return {{"docs/out.careless", text}};
    }

    static constexpr const char* kOld = "the old text, kept whole";
    MemoryFiles memory;
    GyFileSystemDriver driver = kMemoryDriver;
    GyMediaHandlerRegistry* registry = nullptr;
    void* object = nullptr;
    std::string printed;
};

TEST_F(ClientStoreTest, AStoreThatFailsPartWayLeavesTheOldFile) {
    reset();
    memory.failingWrite = 2; // the first block of text got through
    EXPECT_FALSE(store());
    // Still 1 here would mean that the store needed a single write, and the failure in the middle
    // was never tried.
    EXPECT_EQ(memory.failingWrite, 0) << "the store wrote less than two blocks";
    EXPECT_EQ(memory.files, only(kOld));
    reset();
    memory.failFlush = true;
    EXPECT_FALSE(store());
    memory.failFlush = false;
    EXPECT_EQ(memory.files, only(kOld));
    reset();
    ASSERT_TRUE(store());
    EXPECT_EQ(memory.files, only(printed));
    // A driver that cannot move files keeps writing its files in place.
    reset();
    // With no rename there is no moving a finished file in, so the store must write to the target
    // itself.
    driver.rename = nullptr;
    ASSERT_TRUE(store());
    EXPECT_EQ(memory.files, only(printed));
}

// The renames of a commit, counted from the new file's move over the target.
TEST_F(ClientStoreTest, AFailedMoveNeverLosesTheOldText) {
    enum Outcome { Replaced, Kept, Both };
    const struct {
        const char* what;
        bool replaces;
        std::set<int> failing;
        Outcome outcome;
    } cases[] = {
        {"a rename that replaces", true, {}, Replaced},
        {"a rename that refuses an existing name", false, {}, Replaced},
        {"a replacing rename that fails once", true, {1}, Replaced},
        {"the old file cannot step aside", false, {2}, Kept},
        {"the new file cannot move in", false, {3}, Kept},
        {"nor can the old file step back", false, {3, 4}, Both},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        memory.renameReplaces = c.replaces;
        memory.failingRenames = c.failing;
        bool stored = store();
        EXPECT_EQ(stored, c.outcome == Replaced);
        if (c.outcome != Both) {
            EXPECT_EQ(memory.files, only(c.outcome == Replaced ? printed : kOld));
        } else {
            // Each text under a name of its own beside the target, which is gone.
            std::multiset<std::string> texts;
            for (const auto& [name, text] : memory.files) {
                // The target's own name does not begin this way, so the check also shows that
                // nothing is left under it.
                EXPECT_EQ(name.rfind("docs/.gy-", 0), 0u) << name;
                texts.insert(text);
            }
            EXPECT_EQ(texts, (std::multiset<std::string>{kOld, printed}));
        }
    }
}

// Fails allocation 1, then 2, and so on, with one store for each. Once a store makes fewer than n
// allocations, the n-th was never reached and all have been tried; that last store must succeed.
TEST_F(ClientStoreTest, FailedAllocationsLeaveTheOldFileWhole) {
    bool done = false;
    long failures = 0;
    for (long n = 1; n < 400 && !done; ++n) {
        reset();
        TestAllocator::failAt(n);
        bool stored = store();
        long made = TestAllocator::allocationsSinceArm();
        // Disarmed before the checks, so that they do not run with a failure still waiting.
        TestAllocator::reset();
        done = made < n;
        if (!stored) ++failures;
        EXPECT_TRUE(stored || !done) << n;
        // A store may get past a failed allocation. Then the whole new text must be there;
        // otherwise the old one, with nothing beside it.
        EXPECT_EQ(memory.files, only(stored ? printed : kOld)) << n;
    }
    EXPECT_TRUE(done);
    // Shows that the failures really reached the store; without it the sweep would also pass if
    // every store rode them out.
    EXPECT_GT(failures, 0);
}

// A finalise or close that fails is the store's failure, and the entry is not reported written.
TEST_F(ZipStorageTest, AFailedFinaliseOrCloseIsReported) {
    MemoryFiles memory;
    ASSERT_TRUE(ops->mount(ctx, fsys, nullptr, GY_PATH_STYLE_Url, nullptr, &memory, &kMemoryDriver));
    // The empty prefix now goes to memory: archives live there.
    EXPECT_TRUE(put("zip://mem.zip!/a", "kept"));
    EXPECT_EQ(get("zip://mem.zip!/a"), "kept");
    memory.failFlush = true;
    // The data itself is written without trouble; the flush fails. So the false must come from
    // finishing the archive or closing it.
    EXPECT_FALSE(put("zip://mem.zip!/b", "lost"));
    memory.failFlush = false;
    EXPECT_EQ(get("zip://mem.zip!/a"), "kept");
    // A write that fails half-way: the entry is not added, the old ones stay readable.
    std::string noise(300000, '\0');
    uint32_t x = 5;
    // Numbers from a linear generator, which deflate can hardly shrink, so the archive takes many
    // writes and the tenth falls inside the entry. From 5, x becomes 1222621274; shifted right by
    // 16 that is 18655, whose low byte 0xDF is the first byte.
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    memory.failingWrite = 10;
    EXPECT_FALSE(put("zip://mem.zip!/c", noise));
    // Switched off in case the count was not used up, since the reads and the unmount below must
    // not depend on it.
    memory.failingWrite = 0;
    EXPECT_EQ(get("zip://mem.zip!/a"), "kept");
    EXPECT_EQ(get("zip://mem.zip!/c"), "<missing>");
    EXPECT_TRUE(ops->unmountContext(ctx, fsys, &memory));
}

TEST_F(ZipStorageTest, RenameAndRemoveRewriteTheArchive) {
    ASSERT_EQ(python("with zipfile.ZipFile('a.zip', 'w') as z:\n"
                     "    z.writestr('objects/x.xml', b'<x/>' * 100, zipfile.ZIP_STORED)\n"
                     "    z.writestr('b', b'bee', zipfile.ZIP_DEFLATED)\n"
                     "    z.writestr('c', b'sea')\n"),
              0);
    // The new text names another archive, but its entry part alone is used: y.xml ends up in
    // a.zip.
    Path from = make(zip("a.zip", "objects/x.xml")), to = make(zip("other.zip", "y.xml"));
    ASSERT_TRUE(ops->renameFile(ctx, fsys, from, to)) << "the entry stays in its own archive";
    Path b = make(zip("a.zip", "b"));
    ASSERT_TRUE(ops->removeFile(ctx, fsys, b));
    EXPECT_TRUE(backups().empty());
    ASSERT_EQ(python("z = zipfile.ZipFile('a.zip')\n"
                     "assert z.testzip() is None\n"
                     "assert z.namelist() == ['c', 'y.xml'], z.namelist()\n"
                     "assert z.getinfo('y.xml').compress_type == 8\n"
                     "assert z.read('y.xml') == b'<x/>' * 100\n"),
              0);

    // A missing entry: the archive is put back byte for byte, and nothing is left behind.
    std::string before = readFile(dir / "a.zip");
    Path missing = make(zip("a.zip", "nothing"));
    EXPECT_FALSE(ops->removeFile(ctx, fsys, missing));
    EXPECT_FALSE(ops->renameFile(ctx, fsys, missing, to));
    Path noEntry = make("zip://" + (dir / "a.zip").string());
    EXPECT_FALSE(ops->removeFile(ctx, fsys, noEntry));
    EXPECT_FALSE(ops->renameFile(ctx, fsys, from, noEntry)) << "a new text without \"!\"";
    Path escape = make(zip("a.zip", "../up"));
    Path c = make(zip("a.zip", "c"));
    EXPECT_FALSE(ops->renameFile(ctx, fsys, c, escape));
    // One comparison covers the five refusals above, so none of them may rewrite the archive, even
    // with equal content in another order.
    EXPECT_EQ(readFile(dir / "a.zip"), before);
    EXPECT_TRUE(backups().empty());

    // The only entry removed: an empty archive.
    ASSERT_TRUE(put(zip("one.zip", "only"), "x"));
    Path only = make(zip("one.zip", "only"));
    // The archive file stays, with no entries in it, and Python must still open it.
    ASSERT_TRUE(ops->removeFile(ctx, fsys, only));
    ASSERT_EQ(python("z = zipfile.ZipFile('one.zip')\nassert z.namelist() == []\n"), 0);
}

// A rewritten archive keeps its permission bits, and through a link its target is rewritten
// (the link stays). No backup name is used for a native archive, so nothing planted there is
// touched.
TEST_F(ZipStorageTest, ARewrittenArchiveKeepsItsModeAndItsLink) {
    fs::create_directories(dir / "real");
    ASSERT_TRUE(put(zip("real/a.zip", "e"), "entry"));
    ASSERT_TRUE(put(zip("real/a.zip", "f"), "eff"));
    ASSERT_TRUE(put(zip("real/a.zip", "g"), "gee"));
    fs::permissions(dir / "real" / "a.zip", fs::perms::owner_read | fs::perms::owner_write |
                                                fs::perms::group_read | fs::perms::others_read);
    fs::create_symlink(dir / "real" / "a.zip", dir / "link.zip");
    writeFile(dir / "victim.txt", "victim");
    // Links are planted at the names a "~" backup would take, beside the link and beside the real
    // archive. Writing through either would change victim.txt.
    fs::create_symlink(dir / "victim.txt", dir / "link.zip~");
    fs::create_symlink(dir / "victim.txt", dir / "real" / "a.zip~");
    auto mode = [&] { return fs::status(dir / "real" / "a.zip").permissions(); };
    const fs::perms kept = mode();

    Path e = make(zip("link.zip", "e")), renamed = make(zip("link.zip", "e2"));
    ASSERT_TRUE(ops->renameFile(ctx, fsys, e, renamed));
    Path f = make(zip("link.zip", "f"));
    ASSERT_TRUE(ops->removeFile(ctx, fsys, f));
    GyFileSystem* v = view(zip("link.zip", ""));
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(record(v, GY_ZIP_CHANGE_Move, "g", "objects/g.json"));
    ASSERT_TRUE(gy::commitFileSystemView(ctx, v));
    gy::release(ctx, v);

    EXPECT_TRUE(fs::is_symlink(dir / "link.zip"));
    EXPECT_EQ(fs::read_symlink(dir / "link.zip"), dir / "real" / "a.zip");
    EXPECT_EQ(mode(), kept);
    EXPECT_EQ(readFile(dir / "victim.txt"), "victim");
    EXPECT_TRUE(fs::is_symlink(dir / "link.zip~"));
    EXPECT_TRUE(backups().size() == 2) << "only the two planted links";
    ASSERT_EQ(python("z = zipfile.ZipFile('real/a.zip')\n"
                     "assert z.testzip() is None\n"
                     "assert z.namelist() == ['objects/g.json', 'e2'], z.namelist()\n"
                     "assert z.read('e2') == b'entry' and z.read('objects/g.json') == b'gee'\n"),
              0);

    // A failed rewrite through the link leaves the target byte for byte and no new file beside.
    std::string before = readFile(dir / "real" / "a.zip");
    Path missing = make(zip("link.zip", "nothing"));
    EXPECT_FALSE(ops->removeFile(ctx, fsys, missing));
    v = view(zip("link.zip", ""));
    // The first change could be done by itself. The second names no entry, so the commit as a
    // whole must fail and the copy must not appear.
    ASSERT_TRUE(record(v, GY_ZIP_CHANGE_Copy, "e2", "copy"));
    ASSERT_TRUE(record(v, GY_ZIP_CHANGE_Copy, "missing", "m"));
    EXPECT_FALSE(gy::commitFileSystemView(ctx, v));
    gy::release(ctx, v);
    EXPECT_EQ(readFile(dir / "real" / "a.zip"), before);
    EXPECT_EQ(mode(), kept);
    EXPECT_TRUE(fs::is_symlink(dir / "link.zip"));
    EXPECT_TRUE(backups().size() == 2);
}

// Where the archive cannot be replaced beside itself (a client driver), it is moved aside to a
// backup that is never made over an existing name, and the backup is gone after success.
TEST_F(ZipStorageTest, BackupsAreCreatedExclusively) {
    MemoryFiles memory;
    ASSERT_TRUE(ops->mount(ctx, fsys, nullptr, GY_PATH_STYLE_Url, nullptr, &memory, &kMemoryDriver));
    ASSERT_TRUE(put("zip://mem.zip!/e", "entry"));
    ASSERT_TRUE(put("zip://mem.zip!/f", "eff"));
    // The driver refuses to rename over an existing name, so the archive cannot be moved aside and
    // the removal has to give up before it changes anything.
    memory.files["mem.zip~"] = "not a backup";
    std::string before = memory.files["mem.zip"];
    Path e = make("zip://mem.zip!/e");
    EXPECT_FALSE(ops->removeFile(ctx, fsys, e));
    EXPECT_EQ(memory.files["mem.zip"], before);
    EXPECT_EQ(memory.files["mem.zip~"], "not a backup");

    memory.files.erase("mem.zip~");
    // With the name free again, the same removal goes through.
    EXPECT_TRUE(ops->removeFile(ctx, fsys, e));
    EXPECT_EQ(memory.files.count("mem.zip~"), 0u) << "removed after success";
    EXPECT_EQ(get("zip://mem.zip!/e"), "<missing>");
    EXPECT_EQ(get("zip://mem.zip!/f"), "eff");
    // A missing entry fails before the archive is moved at all.
    memory.files["mem.zip~"] = "not a backup";
    before = memory.files["mem.zip"];
    EXPECT_FALSE(ops->removeFile(ctx, fsys, e));
    EXPECT_EQ(memory.files["mem.zip"], before);
    EXPECT_TRUE(ops->unmountContext(ctx, fsys, &memory));
}

TEST_F(ZipStorageTest, AZipViewCommitsItsChangesInOneRewrite) {
    ASSERT_EQ(python("with zipfile.ZipFile('a.zip', 'w') as z:\n"
                     "    z.writestr('objects/old.xml', b'<old/>')\n"
                     "    z.writestr('keep1', b'one')\n"
                     "    z.writestr('small.txt', b'tiny')\n"
                     "    z.writestr('keep2', b'two')\n"),
              0);
    writeFile(dir / "in" / "p.xml", "<p/>");
    writeFile(dir / "in" / "200", pattern(200, 3));
    writeFile(dir / "in" / "300", pattern(300, 3));
    GyFileSystem* v = view(zip("a.zip", ""));
    ASSERT_NE(v, nullptr);
    // A view refuses what it does not record, without a code, and answers from its file system.
    gy::clearError(ctx);
    Path any = make(zip("a.zip", "keep1"));
    const GyFileSystemVtable* vops = gy::fileSystemVtable(v);
    EXPECT_EQ(vops->openFile(ctx, v, any, GY_STREAM_ACCESS_Read), nullptr);
    EXPECT_FALSE(vops->mount(ctx, v, nullptr, 2, nullptr, nullptr, &kMemoryDriver));
    GyWalkOptions all{1, -1, 0xFF, 1, 0, 0, 0};
    EXPECT_FALSE(vops->walkFiles(ctx, v, any, &all, nullptr, nullptr));
    EXPECT_FALSE(vops->makeDirectory(ctx, v, any, 0));
    EXPECT_EQ(vops->currentDirectory(ctx, v), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NONE);
    EXPECT_TRUE(vops->fileExists(ctx, v, any));

    std::string in = (dir / "in").string();
    struct {
        uint32_t kind;
        std::string name, target;
    } changes[] = {
        {GY_ZIP_CHANGE_Copy, in + "/p.xml", "objects/p.xml"},
        {GY_ZIP_CHANGE_Remove, "objects/old.xml", ""},
        {GY_ZIP_CHANGE_Copy, in + "/200", "objects/p.png"},  // objects other than documents: stored
        {GY_ZIP_CHANGE_Copy, in + "/300", "objects/p.Xml"},  // only the exact spellings are documents
        {GY_ZIP_CHANGE_Copy, in + "/200", "objects/q.json"}, // small: stored
        {GY_ZIP_CHANGE_Copy, in + "/300", "objects/r.json"}, // larger: deflated
        {GY_ZIP_CHANGE_Copy, "small.txt", "objects/s.json"}, // from an entry: deflated, size unknown
        {GY_ZIP_CHANGE_Move, "keep2", "moved"},
        {GY_ZIP_CHANGE_Copy, zip("a.zip", "keep1"), "copied"}, // a full path into this archive
    };
    std::string before = readFile(dir / "a.zip");
    for (const auto& c : changes) ASSERT_TRUE(record(v, c.kind, c.name, c.target)) << c.name;
    // Recording only fills the view's list, so until the commit the file on the disk must not
    // change by a byte.
    EXPECT_EQ(readFile(dir / "a.zip"), before) << "nothing happens before the commit";
    EXPECT_TRUE(vops->fileExists(ctx, v, any));
    ASSERT_TRUE(gy::commitFileSystemView(ctx, v));
    gy::release(ctx, v);
    EXPECT_TRUE(fs::exists(dir / "in" / "p.xml")) << "a copy reads only";
    EXPECT_TRUE(backups().empty());
    ASSERT_EQ(python("z = zipfile.ZipFile('a.zip')\n"
                     "assert z.testzip() is None\n"
                     "names = z.namelist()\n"
                     "assert names == ['objects/p.xml', 'objects/p.png', 'objects/p.Xml', 'objects/q.json',\n"
                     "                 'objects/r.json', 'objects/s.json', 'moved', 'copied', 'keep1',\n"
                     "                 'small.txt'], names\n"
                     "m = {i.filename: i.compress_type for i in z.infolist()}\n"
                     "assert m == {'objects/p.xml': 0, 'objects/p.png': 0, 'objects/p.Xml': 0,\n"
                     "             'objects/q.json': 0, 'objects/r.json': 8, 'objects/s.json': 8,\n"
                     "             'moved': 8, 'copied': 8, 'keep1': 0, 'small.txt': 0}, m\n"
                     "assert z.read('objects/p.xml') == b'<p/>' and z.read('moved') == b'two'\n"
                     "assert z.read('objects/s.json') == b'tiny' and z.read('copied') == b'one'\n"),
              0);
    if (std::system("command -v unzip >/dev/null") == 0) {
        EXPECT_EQ(std::system(("unzip -tq '" + (dir / "a.zip").string() + "' >/dev/null").c_str()), 0);
    }

    // A view over an archive that is not there yet creates it.
    v = view(zip("fresh.zip", ""));
    ASSERT_TRUE(record(v, GY_ZIP_CHANGE_Copy, in + "/p.xml", "p.xml"));
    EXPECT_TRUE(gy::commitFileSystemView(ctx, v));
    gy::release(ctx, v);
    EXPECT_EQ(get(zip("fresh.zip", "p.xml")), "<p/>");
}

// A removal that names a target drops that entry too and writes nothing (views record removals
// without one, so only a direct caller of the change list gives it).
TEST_F(ZipStorageTest, ARemovalWithATargetDropsBoth) {
    ASSERT_EQ(python("with zipfile.ZipFile('a.zip', 'w') as z:\n"
                     "    z.writestr('a', b'A')\n"
                     "    z.writestr('b', b'B')\n"
                     "    z.writestr('c', b'C')\n"),
              0);
    // The mount's context is needed to call applyEntryChanges without a view.
    const gy::MountEntry* zipMount = nullptr;
    for (uint32_t i = 0; i < fsys->count; ++i)
        if (fsys->mounts[i].driver == gy::zipStorageDriver()) zipMount = &fsys->mounts[i];
    ASSERT_NE(zipMount, nullptr);
    Path name = make("a"), target = make("b");
    ASSERT_TRUE(name.p && target.p);
    GyZipEntryChange change{GY_ZIP_CHANGE_Remove, name.p, target.p};
    std::string text = (dir / "a.zip").string() + "!/";
    ASSERT_TRUE(gy::applyEntryChanges(ctx, zipMount->context, text.c_str(), &change, 1));
    EXPECT_EQ(get(zip("a.zip", "a")), "<missing>");
    EXPECT_EQ(get(zip("a.zip", "b")), "<missing>");
    EXPECT_EQ(get(zip("a.zip", "c")), "C");
    EXPECT_TRUE(backups().empty());
}

// Each list fails at its second change: the archive is left byte for byte as it was, no backup
// is left behind, and no file outside the archive is read, written or removed.
TEST_F(ZipStorageTest, AFailedChangeListLeavesTheArchiveAsItWas) {
    ASSERT_EQ(python("with zipfile.ZipFile('a.zip', 'w') as z:\n"
                     "    z.writestr('e', b'entry')\n"
                     "    z.writestr('f', b'eff')\n"),
              0);
    writeFile(dir / "work" / "p.xml", "<p/>");
    writeFile(dir / "work" / "a.zip~" / "x", "not the archive"); // where the backup would go
    std::string in = (dir / "work").string();
    struct {
        const char* why;
        uint32_t kind;
        std::string name, target;
        uint32_t code;
    } cases[] = {
        {"no such entry", GY_ZIP_CHANGE_Copy, "missing", "m", GY_ERROR_NotFound},
        {"a relative name is no file", GY_ZIP_CHANGE_Copy, "p.xml", "p.xml", GY_ERROR_NotFound},
        {"removal of a file", GY_ZIP_CHANGE_Remove, "p.xml", "", GY_ERROR_NotFound},
        {"removal outside the archive", GY_ZIP_CHANGE_Remove, in + "/p.xml", "", GY_ERROR_InvalidArgument},
        {"a move out of the file system", GY_ZIP_CHANGE_Move, in + "/p.xml", "p.xml", GY_ERROR_InvalidArgument},
        {"a target that escapes", GY_ZIP_CHANGE_Copy, "e", "../up", GY_ERROR_InvalidArgument},
        {"a target outside", GY_ZIP_CHANGE_Copy, "e", in + "/q.xml", GY_ERROR_InvalidArgument},
    };
    std::string before = readFile(dir / "a.zip");
    // The working directory belongs to the whole process, so it is remembered here and put back
    // after the loop.
    fs::path previous = fs::current_path();
    fs::current_path(dir / "work"); // where a relative name would be found by the native driver
    for (const auto& c : cases) {
        GyFileSystem* v = view(zip("a.zip", ""));
        ASSERT_NE(v, nullptr);
        // A change that would succeed goes first, so each failure comes when the rewrite already
        // has something to undo.
        ASSERT_TRUE(record(v, GY_ZIP_CHANGE_Copy, "e", "first"));
        ASSERT_TRUE(record(v, c.kind, c.name, c.target)) << c.why;
        gy::clearError(ctx);
        EXPECT_FALSE(gy::commitFileSystemView(ctx, v)) << c.why;
        EXPECT_EQ(gy::getError(ctx), c.code) << c.why;
        gy::release(ctx, v);
        EXPECT_EQ(readFile(dir / "a.zip"), before) << c.why;
        EXPECT_TRUE(backups().empty()) << c.why;
        EXPECT_EQ(readFile(dir / "work" / "p.xml"), "<p/>") << c.why;
        EXPECT_FALSE(fs::exists(dir / "work" / "q.xml")) << c.why;
    }
    fs::current_path(previous);
    // Where a backup would be named there is no file to make: a native archive needs none.
    Path cwd = make(in);
    // This sets the file system's own current directory, which is separate from the process's,
    // already put back above.
    ASSERT_TRUE(ops->setCurrentDirectory(ctx, fsys, cwd));
    GyFileSystem* v = view(zip("a.zip", ""));
    ASSERT_TRUE(record(v, GY_ZIP_CHANGE_Remove, "e"));
    EXPECT_TRUE(gy::commitFileSystemView(ctx, v));
    gy::release(ctx, v);
    EXPECT_EQ(get(zip("a.zip", "e")), "<missing>");
    EXPECT_EQ(get(zip("a.zip", "f")), "eff");
    EXPECT_EQ(readFile(dir / "work" / "a.zip~" / "x"), "not the archive");
}

TEST_F(ZipStorageTest, ANativeViewResolvesNamesOnlyInsideItsPath) {
    writeFile(dir / "w" / "a.txt", "a");
    writeFile(dir / "w" / "gone.txt", "g");
    writeFile(dir / "w" / "sub" / "c.txt", "c");
    writeFile(dir / "outside.txt", "o");
    // A decoy with the same name as a file in the view. The commit runs with the process in this
    // folder, so a name resolved against the working directory would move the decoy.
    writeFile(dir / "a.txt", "not in the view");
    std::string w = (dir / "w").string();
    // The view keeps its file system alive.
    GyFileSystem* v = view(w);
    ASSERT_NE(v, nullptr);
    gy::release(ctx, fsys);
    // The test's reference is gone, so TearDown must not release it again. The view holds its own,
    // and the commit below works through it.
    fsys = nullptr;
    ASSERT_TRUE(record(v, GY_ZIP_CHANGE_Move, "a.txt", "b.txt"));
    ASSERT_TRUE(record(v, GY_ZIP_CHANGE_Copy, "sub/c.txt", "d.txt"));
    // A copy may read from outside the view; the targets and the files it changes must lie inside.
    ASSERT_TRUE(record(v, GY_ZIP_CHANGE_Copy, (dir / "outside.txt").string(), "from-outside.txt"));
    ASSERT_TRUE(record(v, GY_ZIP_CHANGE_Remove, w + "/gone.txt"));
    EXPECT_TRUE(fs::exists(dir / "w" / "a.txt"));
    fs::path previous = fs::current_path();
    fs::current_path(dir);
    EXPECT_TRUE(gy::commitFileSystemView(ctx, v));
    fs::current_path(previous);
    EXPECT_EQ(readFile(dir / "w" / "b.txt"), "a");
    EXPECT_EQ(readFile(dir / "a.txt"), "not in the view");
    EXPECT_EQ(readFile(dir / "w" / "d.txt"), "c");
    EXPECT_EQ(readFile(dir / "w" / "from-outside.txt"), "o");
    EXPECT_FALSE(fs::exists(dir / "w" / "gone.txt"));
    // Committed again, the move finds nothing: the first failure ends the commit.
    gy::clearError(ctx);
    // The list is still there after a commit, so its first change, the move of a.txt, is tried
    // again.
    EXPECT_FALSE(gy::commitFileSystemView(ctx, v));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_NotFound);
    gy::release(ctx, v);

    for (auto [kind, name, target] : {std::tuple{GY_ZIP_CHANGE_Remove, std::string("../outside.txt"), std::string()},
                                      std::tuple{GY_ZIP_CHANGE_Remove, (dir / "outside.txt").string(), std::string()},
                                      std::tuple{GY_ZIP_CHANGE_Remove, w + "/../outside.txt", std::string()},
                                      std::tuple{GY_ZIP_CHANGE_Copy, std::string("b.txt"), std::string("../x")},
                                      std::tuple{GY_ZIP_CHANGE_Move, (dir / "outside.txt").string(), std::string("x")}}) {
        // The file system of the test is gone, and view() uses the member, so each round makes one
        // and releases it.
        fsys = static_cast<GyFileSystem*>(gy::adopt(ctx, gy::newFileSystem(ctx)));
        ops = gy::fileSystemVtable(fsys);
        v = view(w);
        ASSERT_TRUE(record(v, kind, name, target));
        gy::clearError(ctx);
        EXPECT_FALSE(gy::commitFileSystemView(ctx, v)) << name;
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidArgument) << name;
        gy::release(ctx, v);
        gy::release(ctx, fsys);
    }
    // It points at the last round's released file system; null keeps TearDown away from it.
    fsys = nullptr;
    EXPECT_EQ(readFile(dir / "outside.txt"), "o");
    // "../x" taken from w would have landed here.
    EXPECT_FALSE(fs::exists(dir / "x"));
}

// The handle table keeps its first block of records until the engine goes.
class ZipStorageHandleTest : public ZipStorageTest {
protected:
    void warmUp() override {
        gyHandle h = gyCreateObject(engine, GY_TYPEID_FileSystem);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(gyReleaseObject(engine, h));
    }
};

// The public table takes a view like any file system: it records through the table, and
// refuses what the view refuses.
TEST_F(ZipStorageHandleTest, TheFileSystemTableAcceptsAView) {
    writeFile(dir / "w" / "a.txt", "a");
    GyFileSystem* v = view((dir / "w").string());
    ASSERT_NE(v, nullptr);
    auto h = reinterpret_cast<gyHandle>(gy::makeHandle(ctx, v, GY_HANDLE_Public));
    // The handle keeps the view alive from here on, and releasing the handle at the end lets it
    // go.
    gy::release(ctx, v);
    ASSERT_NE(h, nullptr);
    const auto* api = static_cast<const GyFileSystemApi*>(gyGetInterface(engine, GY_INTERFACEID_FileSystemApi));
    ASSERT_NE(api, nullptr);
    std::string a = (dir / "w" / "a.txt").string();
    GyClientText name{a.c_str(), -1}, target{"b.txt", -1};
    EXPECT_TRUE(api->exists(engine, h, &name, nullptr));
    EXPECT_TRUE(api->rename(engine, h, &name, &target, nullptr));
    EXPECT_EQ(api->open(engine, h, &name, nullptr, GY_STREAM_ACCESS_Read), nullptr);
    EXPECT_TRUE(fs::exists(dir / "w" / "a.txt")) << "recorded, not done";
    // Gets the object behind the handle, because the commit takes the view itself. No reference is
    // released for it here.
    auto* view = static_cast<GyFileSystem*>(gy::handleObject(ctx, reinterpret_cast<GyHandleValue>(h)));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(gy::commitFileSystemView(ctx, view));
    EXPECT_TRUE(fs::exists(dir / "w" / "b.txt"));
    EXPECT_TRUE(gyReleaseObject(engine, h));
}

// Every allocation of a scheme write and read and of a change list can fail: each failure is
// OutOfMemory, gives every block back and leaves the archive as it was.
TEST_F(ZipStorageTest, AllocationFailureSweep) {
    ASSERT_EQ(python("with zipfile.ZipFile('a.zip', 'w') as z:\n"
                     "    z.writestr('e', b'entry' * 100)\n"
                     "    z.writestr('f', b'eff')\n"),
              0);
    writeFile(dir / "in.txt", pattern(1000, 5));
    std::string original = readFile(dir / "a.zip");
    auto run = [&]() {
        // Each run starts from a fresh copy, so nothing an earlier failure did can reach the next
        // one, and a.zip can be compared with `original` at the end.
        fs::copy_file(dir / "a.zip", dir / "b.zip", fs::copy_options::overwrite_existing);
        if (!put(zip("b.zip", "w"), "written")) return false;
        if (get(zip("b.zip", "w")) != "written") return false;
        GyFileSystem* v = view(zip("b.zip", ""));
        bool ok = v && record(v, GY_ZIP_CHANGE_Copy, (dir / "in.txt").string(), "objects/in.txt") &&
                  record(v, GY_ZIP_CHANGE_Move, "e", "moved") && record(v, GY_ZIP_CHANGE_Remove, "f");
        // Taken after the entry w has been added, as a failed commit must keep that one too. It is
        // read before the commit for the comparison below.
        std::string before = readFile(dir / "b.zip");
        ok = ok && gy::commitFileSystemView(ctx, v);
        if (v) gy::release(ctx, v);
        if (!ok) {
            EXPECT_EQ(readFile(dir / "b.zip"), before);
        }
        return ok;
    };
    bool done = false;
    long n = 1;
    // Once failing the n-th allocation, then failing every allocation from the n-th on: even
    // putting the archive back needs none.
    for (bool persistent : {false, true}) {
        done = false;
        for (n = 1; n < 2000 && !done; ++n) {
            TestAllocator::failAt(n, persistent);
            gy::clearError(ctx);
            bool ok = run();
            long made = TestAllocator::allocationsSinceArm();
            TestAllocator::reset();
            // Fewer allocations than n means that the n-th never came. This run met no failure, so
            // it must succeed, and the sweep is over.
            if (made < n) {
                EXPECT_TRUE(ok) << "no allocation failed at " << n;
                done = true;
            } else if (!ok) {
                EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory) << "allocation " << n << " " << persistent;
            }
            EXPECT_TRUE(backups().empty()) << "allocation " << n << " " << persistent;
        }
        EXPECT_TRUE(done);
    }
    std::string entry;
    for (int i = 0; i < 100; ++i) entry += "entry";
    // b.zip is what the last run left, the one without a failure, so it must hold the moved entry
    // in full.
    EXPECT_EQ(get(zip("b.zip", "moved")), entry);
    EXPECT_EQ(readFile(dir / "a.zip"), original);
}

// The load and store roads through the scheme: the registry lives as long as the context.
class ZipStorageRoadTest : public ZipStorageTest {
protected:
    // Sets up ahead of the tests what outlives them: the context's registry, a first handle made
    // and closed, and room in the mount table.
    void warmUp() override {
        registry = gy::getMediaRegistry(ctx);
        ASSERT_NE(registry, nullptr);
        // Made and closed at once; the handle table's first block is then already there when the
        // test starts.
        gy::closeHandle(ctx, gy::makeHandle(ctx, registry, GY_HANDLE_Public));
        // The registry's mount table, grown once for the mount the test adds.
        const auto* methods = static_cast<const GyMediaHandlerRegistryMethods*>(
            gy::methodsOf(ctx, GY_TYPEID_MediaHandlerRegistry));
        ASSERT_NE(methods, nullptr);
        rfs = methods->registryFileSystem(ctx, registry);
        MemoryFiles none;
        ASSERT_TRUE(gy::fileSystemVtable(rfs)->mount(ctx, rfs, nullptr, GY_PATH_STYLE_Url, nullptr, &none,
                                                     &kMemoryDriver));
        // `none` is a local variable, so its mount has to go before warmUp returns; the grown
        // table is what stays.
        ASSERT_TRUE(gy::fileSystemVtable(rfs)->unmountContext(ctx, rfs, &none));
    }
    GyFileSystem* rfs = nullptr;
    // Belongs to the context, so the fixture releases neither it nor its file system.
    GyMediaHandlerRegistry* registry = nullptr;
};

TEST_F(ZipStorageRoadTest, ObjectsAreStoredIntoArchivesAndLoadedBack) {
    void* ink = gy::createObject(ctx, gy::getType(ctx, GY_TYPE_FloatInk));
    ASSERT_NE(ink, nullptr);
    Path native = make((dir / "ink.res").string());
    Path inside = make(zip("a.zip", "objects/ink.res"));
    ASSERT_TRUE(gy::storeObjectToFile(ctx, registry, ink, native, nullptr, nullptr));
    ASSERT_TRUE(gy::storeObjectToFile(ctx, registry, ink, inside, nullptr, nullptr));
    bool shared = true;
    void* back = gy::loadObjectFromFile(ctx, registry, inside, nullptr, &shared, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(gy::typeIdOf(ctx, back), GY_TYPE_FloatInk);
    gy::destroyObject(ctx, back);
    // The two stores must give the same bytes, whether they went to a file or into an entry.
    ASSERT_EQ(python("z = zipfile.ZipFile('a.zip')\n"
                     "assert z.testzip() is None\n"
                     "assert z.read('objects/ink.res') == open('ink.res', 'rb').read()\n"),
              0);
    // An archive whose stream cannot be finished: the store fails.
    MemoryFiles memory;
    // Mounted on the registry's file system, not on `fsys`, because the store opens its target
    // through the registry.
    ASSERT_TRUE(gy::fileSystemVtable(rfs)->mount(ctx, rfs, nullptr, GY_PATH_STYLE_Url, nullptr, &memory,
                                                 &kMemoryDriver));
    // The entry's bytes are taken in, but the archive cannot be finished, and the store has to
    // pass that on.
    memory.failFlush = true;
    Path failing = make("zip://m.zip!/objects/ink.res");
    EXPECT_FALSE(gy::storeObjectToFile(ctx, registry, ink, failing, nullptr, nullptr));
    EXPECT_TRUE(gy::fileSystemVtable(rfs)->unmountContext(ctx, rfs, &memory));
    gy::destroyObject(ctx, ink);
}

// A store of an entry that fails gives the entry up: the archive is left byte for byte as it
// was, and it is not rewritten to remove a name it never held.
TEST_F(ZipStorageRoadTest, AFailedStoreLeavesTheArchiveAsItWas) {
    ASSERT_EQ(python("with zipfile.ZipFile('a.zip', 'w') as z:\n"
                     "    z.writestr('e', b'entry' * 100)\n"
                     "    z.writestr('objects/f.res', b'eff')\n"),
              0);
    // An empty ink, stored in one piece at the entry's close, and one whose bytes reach the
    // archive before the close.
    void* empty = gy::createObject(ctx, gy::getType(ctx, GY_TYPE_FloatInk));
    void* large = gy::createObject(ctx, gy::getType(ctx, GY_TYPE_FloatInk));
    ASSERT_TRUE(empty && large);
    const auto* flat =
        static_cast<const GyFloatInkTable*>(gy::queryInterface(ctx, large, GY_TYPE_FloatInkApi));
    std::vector<float> xs(2000), ys(2000);
    // The points vary without being random: x runs from 0 to 88 and starts again, and y goes up by
    // one every 5 points. Point 100 is (11, 20).
    for (size_t i = 0; i < xs.size(); ++i) xs[i] = float(i % 89), ys[i] = float(i / 5);
    ASSERT_TRUE(flat && flat->addStroke(ctx, large, xs.data(), 1, ys.data(), 1, 2000));
    // A rewritten archive is a new file moved into place, with another inode, while adding to the
    // archive keeps the old one. This shows a rewrite that a comparison of bytes would miss. 0
    // stands for a failed stat.
    auto inode = [&] {
        struct stat st{};
        return ::stat((dir / "a.zip").c_str(), &st) == 0 ? st.st_ino : 0;
    };
    auto entryBytes = [&](const char* name) {
        // Removed first, so that a failed script cannot leave an earlier entry's bytes to be read
        // as this one's.
        fs::remove(dir / "entry.out");
        EXPECT_EQ(python(std::string("open('entry.out', 'wb').write(zipfile.ZipFile('a.zip')"
                                     ".read('") + name + "'))\n"),
                  0);
        return readFile(dir / "entry.out");
    };
    for (void* ink : {empty, large}) {
        SCOPED_TRACE(ink == empty ? "empty ink" : "large ink");
        Path plain = make(zip("a.zip", "objects/plain.res"));
        ASSERT_TRUE(gy::storeObjectToFile(ctx, registry, ink, plain, nullptr, nullptr));
        // The bytes of a store with no failure, read back by Python; every store that reports
        // success in the sweep must match them.
        const std::string undisturbed = entryBytes("objects/plain.res");
        ASSERT_FALSE(undisturbed.empty());
        // A new name and one the archive holds already.
        for (const char* name : {"objects/new.res", "objects/f.res"}) {
            Path target = make(zip("a.zip", name));
            bool done = false;
            long failures = 0;
            for (long n = 1; n < 400 && !done; ++n) {
                // Taken anew in each round, because a store that succeeds adds to the archive and
                // changes what the next failure must leave alone.
                std::string before = readFile(dir / "a.zip");
                ino_t was = inode();
                TestAllocator::failAt(n, false);
                bool stored = gy::storeObjectToFile(ctx, registry, ink, target, nullptr, nullptr);
                long made = TestAllocator::allocationsSinceArm();
                TestAllocator::reset();
                gy::clearError(ctx);
                done = made < n;
                EXPECT_TRUE(stored || !done) << name;
                if (stored) {
                    // Riding out a failed allocation is fine only where nothing shows of it.
                    EXPECT_EQ(entryBytes(name), undisturbed) << name << " " << n;
                    continue;
                }
                ++failures;
                EXPECT_EQ(readFile(dir / "a.zip"), before) << name << " " << n;
                EXPECT_EQ(inode(), was) << name << ": rewritten at " << n;
                EXPECT_TRUE(backups().empty()) << name << " " << n;
            }
            EXPECT_TRUE(done) << name;
            // At least one round must have failed, or the checks on an unchanged archive were
            // never made.
            EXPECT_GT(failures, 0) << name;
        }
    }
    gy::destroyObject(ctx, empty);
    gy::destroyObject(ctx, large);
    // After all the rounds the archive must still be sound, with the entry that no store touched
    // as it was.
    EXPECT_EQ(python("z = zipfile.ZipFile('a.zip')\n"
                     "assert z.testzip() is None\n"
                     "assert z.read('e') == b'entry' * 100\n"
                     "assert 'objects/new.res' in z.namelist()\n"),
              0);
}
