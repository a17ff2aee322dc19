// ZipArchive against an outside reader and writer (python3's zipfile), and hostile archives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/core/type_registry.h"
#include "runtime/object/object.h"
#include "runtime/object/shared_object.h"
#include "runtime/stream/byte_stream.h"
#include "runtime/text/byte_buffer.h"
#include "storage/vfs/handle_stream.h"
#include "storage/zip/zip_archive.h"
#include "tests/storage/storage_fixture.h"

namespace fs = std::filesystem;
using gytest::TestAllocator;

namespace {

// These adaptors turn the C library's FILE calls into the signatures a GyStreamFunctions table
// wants. The void* handle is the FILE* that was given to newHandleStream, so a stream built on
// kFile or kFlaky must have a FILE* as its handle.
int fileClose(void* h) { return std::fclose(static_cast<FILE*>(h)); }
size_t fileRead(void* b, size_t s, size_t n, void* h) { return std::fread(b, s, n, static_cast<FILE*>(h)); }
size_t fileWrite(const void* b, size_t s, size_t n, void* h) {
    return std::fwrite(b, s, n, static_cast<FILE*>(h));
}
int fileFlush(void* h) { return std::fflush(static_cast<FILE*>(h)); }
// ftello and fseeko work in off_t rather than long, which suits the int64_t of the table. A failed
// tell gives -1 and a successful seek gives 0, passed on unchanged.
int64_t fileTell(void* h) { return ftello(static_cast<FILE*>(h)); }
int fileSeek(void* h, int64_t o, int w) { return fseeko(static_cast<FILE*>(h), o, w); }
// The members are set by position, so their order has to follow the declaration of
// GyStreamFunctions.
const GyStreamFunctions kFile{1, fileClose, fileRead, fileWrite, fileFlush, fileTell, fileSeek};

// The n-th write from the arming on fails, once.
int gFailingWrite = 0;
// Zero means disarmed, and the test for it comes before the decrement, so the counter cannot run
// below zero. Armed with 20, nineteen writes go through, the twentieth returns 0 with nothing put
// in the file, and those after it work again.
size_t flakyWrite(const void* b, size_t s, size_t n, void* h) {
    if (gFailingWrite && --gFailingWrite == 0) return 0;
    return fileWrite(b, s, n, h);
}
// Same as kFile but for the write, so reads, seeks and flushes of a flaky stream still behave.
const GyStreamFunctions kFlaky{1, fileClose, fileRead, flakyWrite, fileFlush, fileTell, fileSeek};

// Repeatable bytes in the range 0 to 250. With seed 3, byte 1 is 3 and byte 97 is (291 + 1) % 251
// = 41. The i / 97 term keeps the sequence from repeating after 251 bytes: byte 0 is 0 but byte
// 251 is 2. The Python pattern() has to change together with this one, since the tests compare the
// output of both.
std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * seed + i / 97) % 251);
    return s;
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a script or an fopen on the next line sees the whole content. An existing file is
// replaced.
void writeAll(const fs::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary) << s;
}

} // namespace

// Adds a scratch directory and a chain of helpers to the engine fixture: open() makes a stream
// over a file, archive() makes an archive over that stream, entry() reads one entry through it.
// They report failure by a null or "<failed>" and not by an assertion, so that tests can also
// expect the failure.
class ZipArchiveTest : public gytest::EngineTest {
protected:
    // The base goes first because it makes ctx, which the helpers below use.
    void SetUp() override {
        EngineTest::SetUp();
        dir = gytest::uniqueTempDirectory("gy-zip");
        fs::create_directories(dir);
    }
    // The error_code overload of remove_all does not throw, so the base's leak checks run even if
    // the directory cannot be removed. An archive a test forgot to release shows up there.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
        EngineTest::TearDown();
    }

    // A stream over a file: "rb" mode 1, "wb" mode 2, "r+b" mode 3.
    GyByteStream* open(const fs::path& p, const char* how, uint32_t access) {
        // The fopen mode and the access bits must agree, as nothing here compares them. Until a
        // stream exists nobody else will close the FILE, hence the fclose when newHandleStream
        // fails.
        FILE* f = std::fopen(p.c_str(), how);
        if (!f) return nullptr;
        GyByteStream* s = gy::newHandleStream(ctx, nullptr, access, f, &kFile);
        if (!s) std::fclose(f);
        return s;
    }
    // Gives back a counted reference which the caller must release, or null with the error left in
    // the context for the test to look at.
    gy::ZipArchive* archive(const fs::path& p, const char* how, uint32_t access) {
        GyByteStream* s = open(p, how, access);
        if (!s) return nullptr;
        // Both are shared: the archive keeps the stream, each entry state the archive.
        if (!gy::adopt(ctx, s)) return nullptr;
        auto* a = static_cast<gy::ZipArchive*>(gy::adopt(ctx, gy::newZipArchive(ctx, s)));
        // Our own reference to the stream goes whether or not the archive was made. A made archive
        // holds its own; after a failure this was the last one, and the stream would leak without
        // the release.
        gy::release(ctx, s);
        return a;
    }
    // The entry's bytes, or "<failed>" when it cannot be read whole.
    std::string entry(gy::ZipArchive* a, uint32_t index) {
        // The read state has two ways out. If opening the entry fails it is still ours and goes
        // back through freeZipReadState; once opened, the close of the entry's function table ends
        // it. Doing both would free it twice.
        gy::ZipEntryReadState* st = gy::newZipReadState(ctx, a);
        const GyStreamFunctions* fn = nullptr;
        if (!st) return "<failed>";
        if (!gy::openZipEntryForReading(ctx, a, index, nullptr, st, &fn)) {
            gy::freeZipReadState(ctx, a, st);
            return "<failed>";
        }
        std::string out;
        char buf[3000];
        // A read of 0 bytes means either the end of the entry or a failure, and the context's
        // error is what tells them apart. An error left over from an earlier call would make a
        // good entry look failed, so it is cleared first.
        gy::clearError(ctx);
        while (size_t n = fn->read(buf, 1, sizeof buf, st)) out.append(buf, n);
        // Taken before the close, so that nothing the close does to the error can change the
        // answer.
        bool failed = gy::getError(ctx) != 0;
        fn->close(st);
        return failed ? "<failed>" : out;
    }
    // Returns the status of the shell command: 0 when the script ran to its end, something else
    // when an assert or another exception stopped it. The cd lets scripts use bare file names that
    // are the same files as dir / name here. Each call overwrites script.py.
    int python(const std::string& script) {
        fs::path py = dir / "script.py";
        writeAll(py, script);
        std::string cmd = "cd '" + dir.string() + "' && python3 script.py";
        return std::system(cmd.c_str());
    }

    fs::path dir;
};

// Python's pattern() matches the one above.
static const char* kPythonPattern =
    "import zipfile, io, sys, warnings\n"
    "warnings.simplefilter(\"ignore\")\n"
    "def pattern(n, seed):\n"
    "    return bytes(((i * seed + i // 97) % 251) for i in range(n))\n";

TEST_F(ZipArchiveTest, ReadsArchivesWrittenByZipfile) {
    // Three archives with different shapes. Unseekable offers no seeking, so zipfile cannot go
    // back to fill in sizes and CRC in the local header and puts them in a data descriptor after
    // the data. The comment of comment.zip holds the signature of an end record, so a search
    // backwards from the end of the file meets the false one before the real one.
    ASSERT_EQ(python(std::string(kPythonPattern) +
                     "class Unseekable(io.RawIOBase):\n"
                     "    def __init__(self, f): self.f = f\n"
                     "    def writable(self): return True\n"
                     "    def write(self, b): return self.f.write(b)\n"
                     "with zipfile.ZipFile('plain.zip', 'w') as z:\n"
                     "    z.writestr('a.txt', b'hello', zipfile.ZIP_STORED)\n"
                     "    z.writestr('dir/b.bin', pattern(200000, 7), zipfile.ZIP_DEFLATED)\n"
                     "    z.writestr('empty', b'', zipfile.ZIP_DEFLATED)\n"
                     "    z.writestr('x', b'first', zipfile.ZIP_STORED)\n"
                     "    z.writestr('x', b'second', zipfile.ZIP_DEFLATED)\n"
                     "with open('stream.zip', 'wb') as f:\n"
                     "    with zipfile.ZipFile(Unseekable(f), 'w') as z:\n"
                     "        with z.open('d.bin', 'w') as e: e.write(pattern(70000, 3))\n"
                     "        z.writestr(zipfile.ZipInfo('s.txt'), b'stored')\n"
                     "with zipfile.ZipFile('comment.zip', 'w') as z:\n"
                     "    z.comment = b'PK\\x05\\x06 is not an end record'\n"
                     "    z.writestr('c', b'commented')\n"),
              0);
    gy::ZipArchive* a = archive(dir / "plain.zip", "rb", GY_STREAM_ACCESS_Read);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(gy::zipArchiveMode(ctx, a), gy::kZipModeRead);
    ASSERT_EQ(gy::zipEntryCount(ctx, a), 5u);
    EXPECT_EQ(entry(a, 0), "hello");
    EXPECT_EQ(entry(a, 1), pattern(200000, 7));
    EXPECT_EQ(entry(a, 2), "");
    // The lengths count characters after C++ escaping: dir, one backslash and b.bin make 9; with
    // three backslashes it is 11.
    EXPECT_EQ(gy::zipLocateEntry(ctx, a, "dir\\b.bin", 9), 1) << "a backslash is a slash";
    EXPECT_EQ(gy::zipLocateEntry(ctx, a, "dir\\\\\\b.bin", 11), 1) << "so is a run of them";
    EXPECT_EQ(gy::zipLocateEntry(ctx, a, "Dir/b.bin", 9), -1) << "case-sensitive";
    int32_t x = gy::zipLocateEntry(ctx, a, "x", 1);
    // Both entries named x are counted, at 3 and 4, and the lookup gives the higher index.
    ASSERT_EQ(x, 4) << "the later of two entries wins";
    EXPECT_EQ(entry(a, static_cast<uint32_t>(x)), "second");
    gy::ZipEntryInfo info{};
    ASSERT_TRUE(gy::zipEntryStat(ctx, a, 1, &info));
    EXPECT_EQ(info.method, 8);
    EXPECT_EQ(info.uncompressedSize, 200000u);
    // Five entries have the indices 0 to 4, so 5 is the first one out of range.
    EXPECT_FALSE(gy::zipEntryStat(ctx, a, 5, &info));
    char name[4] = {'?', '?', '?', '?'};
    // The result is the full length of "dir/b.bin", 9, however small the buffer. Of the 4 bytes
    // given, 3 take the start of the name and the last the terminator; the question marks put
    // there beforehand show that the terminator is really written. An index out of range gives 0.
    EXPECT_EQ(gy::zipEntryName(ctx, a, 1, name, 4), 9u);
    EXPECT_STREQ(name, "dir");
    EXPECT_EQ(gy::zipEntryName(ctx, a, 9, name, 4), 0u);
    gy::release(ctx, a);

    a = archive(dir / "stream.zip", "rb", GY_STREAM_ACCESS_Read);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(gy::zipEntryCount(ctx, a), 2u);
    ASSERT_TRUE(gy::zipEntryStat(ctx, a, 0, &info));
    // Bit 3 of the flags is the ZIP format's mark for sizes and CRC that follow the data.
    EXPECT_TRUE(info.flags & 8) << "written with a data descriptor";
    EXPECT_EQ(entry(a, 0), pattern(70000, 3));
    EXPECT_EQ(entry(a, 1), "stored");
    gy::release(ctx, a);

    a = archive(dir / "comment.zip", "rb", GY_STREAM_ACCESS_Read);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(entry(a, 0), "commented");
    gy::release(ctx, a);
}

TEST_F(ZipArchiveTest, ArchivesWeWriteAreReadByZipfile) {
    writeAll(dir / "source.bin", pattern(100000, 5));
    gy::ZipArchive* a = archive(dir / "out.zip", "wb", GY_STREAM_ACCESS_Write);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(gy::zipArchiveMode(ctx, a), gy::kZipModeWrite);
    struct Case {
        const char* name;
        uint16_t method;
        std::string data;
        size_t chunk;
    };
    // Names too long to be kept in the write state itself, small entries and large.
    const std::string longSmall = std::string(300, 'l') + "-small", longLarge = std::string(300, 'l') + "-large";
    // The position in this table is the entry's index in the archive and the number of its expect-
    // file. The Python check below reads range(8), finds from-stream.bin at 8 and the second "odd"
    // at 9, and 10 entries are counted in the end, so a new case means changing those numbers and
    // the list of names too. The long names are borrowed from the strings above, which must
    // outlive the table.
    const Case cases[] = {
        {"stored.txt", 0, "stored bytes", 5},
        {"deep\\\\dir\\deflated.bin", 8, pattern(300000, 11), 4096},
        {"exact", 8, pattern(4096, 13), 4096}, // one write of exactly the buffer's size
        {"empty-deflated", 8, "", 1},
        {"empty-stored", 0, "", 1},
        {"odd", 8, pattern(9999, 2), 777},
        {longSmall.c_str(), 0, pattern(1000, 7), 1000},
        {longLarge.c_str(), 0, pattern(10000, 7), 3000},
    };
    for (const Case& c : cases) {
        gy::ZipEntryWriteState* st = gy::newZipWriteState(ctx, a);
        ASSERT_NE(st, nullptr);
        const GyStreamFunctions* fn = nullptr;
        ASSERT_TRUE(gy::beginZipEntryWrite(ctx, a, c.name, st, c.method, &fn)) << c.name;
        // The 12 bytes of stored.txt go in as 5, 5 and 2. For the empty cases the loop does not
        // run at all, which tests an entry that is begun and closed without a write.
        for (size_t at = 0; at < c.data.size(); at += c.chunk) {
            size_t n = std::min(c.chunk, c.data.size() - at);
            ASSERT_EQ(fn->write(c.data.data() + at, 1, n, st), n);
        }
        // Closing completes the entry and ends the write state, so there is no freeZipWriteState
        // after it.
        ASSERT_EQ(fn->close(st), 0) << c.name;
    }
    GyByteStream* src = open(dir / "source.bin", "rb", GY_STREAM_ACCESS_Read);
    ASSERT_NE(src, nullptr);
    EXPECT_TRUE(gy::addZipEntryFromStream(ctx, a, src, "from-stream.bin", 8));
    // The source stream was not adopted, so it is destroyed directly rather than released. Adding
    // an entry from it leaves it in the caller's hands.
    gy::destroyObject(ctx, src);
    EXPECT_EQ(gy::zipEntryCount(ctx, a), 0u) << "a writing archive shows no entries";
    EXPECT_EQ(gy::zipLocateEntry(ctx, a, "odd", 3), -1);
    // Must come before the release: finalizing completes the archive with the directory that
    // readers look for.
    ASSERT_TRUE(gy::finalizeZipArchive(ctx, a));
    gy::release(ctx, a);

    // Append in place: the old entries stay, a second "odd" shadows the first.
    a = archive(dir / "out.zip", "r+b", GY_STREAM_ACCESS_Read | GY_STREAM_ACCESS_Write);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(gy::zipArchiveMode(ctx, a), gy::kZipModeAppend);
    EXPECT_EQ(gy::zipEntryCount(ctx, a), 0u);
    src = open(dir / "source.bin", "rb", GY_STREAM_ACCESS_Read);
    ASSERT_NE(src, nullptr);
    EXPECT_TRUE(gy::addZipEntryFromStream(ctx, a, src, "odd", 0));
    gy::destroyObject(ctx, src);
    ASSERT_TRUE(gy::finalizeZipArchive(ctx, a));
    gy::release(ctx, a);

    // The loop variable is a reference into the table, so its address minus the table's start is
    // the case's index. A copy would break this.
    for (const Case& c : cases) writeAll(dir / (std::string("expect-") + std::to_string(&c - cases)), c.data);
    // testzip reads the entries through and checks their CRCs. The first eight are read by their
    // info record and not by name, since z.read('odd') gives the last entry of that name and would
    // leave the shadowed one at index 5 unchecked.
    ASSERT_EQ(python(std::string(kPythonPattern) +
                     "z = zipfile.ZipFile('out.zip')\n"
                     "assert z.testzip() is None\n"
                     "names = [i.filename for i in z.infolist()]\n"
                     "assert names == ['stored.txt', 'deep/dir/deflated.bin', 'exact', "
                     "'empty-deflated', 'empty-stored', 'odd', 'l' * 300 + '-small', 'l' * 300 + '-large', "
                     "'from-stream.bin', 'odd'], names\n"
                     "infos = z.infolist()\n"
                     "for k in range(8):\n"
                     "    assert z.read(infos[k]) == open('expect-%d' % k, 'rb').read(), k\n"
                     "assert infos[0].compress_type == 0 and infos[1].compress_type == 8\n"
                     "assert z.read(infos[8]) == pattern(100000, 5)\n"
                     "assert z.read('odd') == pattern(100000, 5)\n"),
              0);

    // And we read back what we wrote.
    a = archive(dir / "out.zip", "rb", GY_STREAM_ACCESS_Read);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(gy::zipEntryCount(ctx, a), 10u);
    EXPECT_EQ(entry(a, 1), cases[1].data);
    EXPECT_EQ(entry(a, 7), cases[7].data);
    // The appended entry, index 9, wins over the one at 5, the same rule as for archives that
    // zipfile wrote.
    EXPECT_EQ(gy::zipLocateEntry(ctx, a, "odd", 3), 9);

    // A raw copy keeps the entry's bytes; from a zipfile archive with a data descriptor too.
    ASSERT_EQ(python("import zipfile, io\n"
                     "class U(io.RawIOBase):\n"
                     "    def __init__(self, f): self.f = f\n"
                     "    def writable(self): return True\n"
                     "    def write(self, b): return self.f.write(b)\n"
                     "with open('dd.zip', 'wb') as f:\n"
                     "    with zipfile.ZipFile(U(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
                     "        with z.open('dd', 'w') as e: e.write(b'described' * 1000)\n"),
              0);
    gy::ZipArchive* dd = archive(dir / "dd.zip", "rb", GY_STREAM_ACCESS_Read);
    ASSERT_NE(dd, nullptr);
    gy::ZipArchive* copy = archive(dir / "copy.zip", "wb", GY_STREAM_ACCESS_Write);
    ASSERT_NE(copy, nullptr);
    gy::clearError(ctx);
    // The destination comes first, then the source and the index in it. Here the destination is
    // open for reading, so the copy is refused; the error was cleared just before, so the code
    // below belongs to this call.
    EXPECT_FALSE(gy::copyZipEntry(ctx, a, dd, 0));
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_ObjectReadOnly);
    EXPECT_TRUE(gy::copyZipEntry(ctx, copy, a, 1));
    EXPECT_TRUE(gy::copyZipEntry(ctx, copy, dd, 0));
    ASSERT_TRUE(gy::finalizeZipArchive(ctx, copy));
    gy::release(ctx, copy);
    gy::release(ctx, dd);
    gy::release(ctx, a);
    ASSERT_EQ(python(std::string(kPythonPattern) +
                     "z = zipfile.ZipFile('copy.zip')\n"
                     "assert z.testzip() is None\n"
                     "assert z.read('deep/dir/deflated.bin') == pattern(300000, 11)\n"
                     "assert z.read('dd') == b'described' * 1000\n"),
              0);
}

TEST_F(ZipArchiveTest, ModesFollowTheStreamAndNamesThatEscapeAreRefused) {
    writeAll(dir / "empty", "");
    gy::ZipArchive* a = archive(dir / "empty", "r+b", GY_STREAM_ACCESS_Read | GY_STREAM_ACCESS_Write);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(gy::zipArchiveMode(ctx, a), gy::kZipModeWrite) << "an empty read-write stream";
    // Covers a climb at the start, one that goes down a level and then up two, an absolute path, a
    // drive, a bare "..", a climb written with a backslash, and an empty name.
    for (const char* bad : {"../up", "a/../../up", "/abs", "C:\\x", "..", "..\\x", ""}) {
        gy::ZipEntryWriteState* st = gy::newZipWriteState(ctx, a);
        ASSERT_NE(st, nullptr);
        const GyStreamFunctions* fn = nullptr;
        gy::clearError(ctx);
        EXPECT_FALSE(gy::beginZipEntryWrite(ctx, a, bad, st, 0, &fn)) << bad;
        // A refused begin leaves the write state with the caller, who has to free it, as no close
        // will.
        gy::freeZipWriteState(ctx, a, st);
    }
    // This one state goes through two refused begins and then a successful one, so a refusal must
    // leave it fit for use. The close after the third begin ends it, and the next case needs a new
    // one.
    gy::ZipEntryWriteState* st = gy::newZipWriteState(ctx, a);
    const GyStreamFunctions* fn = nullptr;
    EXPECT_FALSE(gy::beginZipEntryWrite(ctx, a, "m", st, 12, &fn)) << "only methods 0 and 8";
    // One byte more than a 16-bit name length can express.
    std::string longName(65536, 'n');
    EXPECT_FALSE(gy::beginZipEntryWrite(ctx, a, longName.c_str(), st, 0, &fn));
    // The limit holds for the name as stored: three backslashes become one slash.
    std::string folded = std::string(65533, 'n') + "\\\\\\x";
    // The name given has 65533 + 3 + 1 = 65537 characters, and what is stored has 65533 + 1 + 1 =
    // 65535, which just fits. A check of the length before folding would refuse it.
    ASSERT_TRUE(gy::beginZipEntryWrite(ctx, a, folded.c_str(), st, 0, &fn));
    EXPECT_EQ(fn->close(st), 0);
    st = gy::newZipWriteState(ctx, a);
    EXPECT_TRUE(gy::beginZipEntryWrite(ctx, a, "a..b/..c", st, 0, &fn)) << "dots inside names";
    EXPECT_EQ(fn->close(st), 0);
    gy::release(ctx, a);

    // A read-only stream over garbage is not an archive; a stream without seek is refused.
    writeAll(dir / "junk", "not a zip archive at all");
    gy::clearError(ctx);
    EXPECT_EQ(archive(dir / "junk", "rb", GY_STREAM_ACCESS_Read), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData);
    // A copy of the table with one function missing. The stream itself can be made with it; it is
    // the archive that refuses.
    GyStreamFunctions noSeek = kFile;
    noSeek.seek64 = nullptr;
    FILE* f = std::fopen((dir / "junk").c_str(), "rb");
    GyByteStream* s = gy::newHandleStream(ctx, nullptr, GY_STREAM_ACCESS_Read, f, &noSeek);
    ASSERT_NE(s, nullptr);
    gy::clearError(ctx);
    EXPECT_EQ(gy::newZipArchive(ctx, s), nullptr);
    EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidObjectType);
    // The failed newZipArchive left the stream alone, and it was not adopted, so the test destroys
    // it.
    gy::destroyObject(ctx, s);
}

TEST_F(ZipArchiveTest, TheClassMethodsComputeTheZipCrc) {
    const auto* methods = static_cast<const gy::ZipArchiveMethods*>(gy::methodsOf(ctx, GY_TYPEID_ZipArchive));
    ASSERT_NE(methods, nullptr);
    // A start value other than zero shows that the init really sets it.
    uint32_t crc = 7;
    methods->zipCrc32Init(&crc);
    EXPECT_EQ(crc, 0u);
    methods->zipCrc32Update(&crc, "1234", 4);
    methods->zipCrc32Update(&crc, "56789", 5);
    // The well-known check value of CRC-32 for "123456789". Feeding the digits in two parts shows
    // that the variable carries the state between updates, and that it holds the finished CRC
    // without a closing step.
    EXPECT_EQ(crc, 0xCBF43926u);
}

// Each archive is a good one from zipfile with one part spoilt: opening or reading it ends in
// InvalidData, never past the bytes there are.
TEST_F(ZipArchiveTest, HostileArchivesAreInvalidData) {
    // Each variant starts from a fresh copy of the good archive, so one spoilt part is tested at a
    // time. The offsets are those of the ZIP records: end is the end record, cd and second are the
    // two directory entries, lh2 is the second local header. For crc.zip, the local header takes
    // 30 bytes and the name "s" one, so b[30 + 1 + 2] is the third byte of "stored data".
    ASSERT_EQ(python(std::string(kPythonPattern) +
                     "import struct\n"
                     "def make(entries):\n"
                     "    b = io.BytesIO()\n"
                     "    with zipfile.ZipFile(b, 'w') as z:\n"
                     "        for n, d, m in entries: z.writestr(n, d, m)\n"
                     "    return bytearray(b.getvalue())\n"
                     "def save(name, data): open(name, 'wb').write(bytes(data))\n"
                     "good = make([('s', b'stored data', 0), ('d', pattern(5000, 3), 8)])\n"
                     "save('good.zip', good)\n"
                     "end = good.rfind(b'PK\\x05\\x06')\n"
                     "cd = struct.unpack_from('<I', good, end + 16)[0]\n"
                     "second = good.find(b'PK\\x01\\x02', cd + 1)\n"
                     "save('truncated.zip', good[:len(good) - 30])\n"
                     "b = bytearray(good); struct.pack_into('<HH', b, end + 8, 60000, 60000); save('count.zip', b)\n"
                     "b = bytearray(good); struct.pack_into('<I', b, end + 16, 0xFFFFFF00); save('cdoffset.zip', b)\n"
                     "b = bytearray(good); struct.pack_into('<I', b, end + 12, 0x7FFFFFFF); save('cdsize.zip', b)\n"
                     "b = bytearray(good); struct.pack_into('<H', b, end + 4, 1); save('disk.zip', b)\n"
                     "b = bytearray(good); struct.pack_into('<I', b, cd + 42, len(good) - 10); save('local.zip', b)\n"
                     "b = bytearray(good); struct.pack_into('<H', b, cd + 28, 60000); save('namelen.zip', b)\n"
                     "b = bytearray(good); struct.pack_into('<I', b, second + 20, 0xFFFFFFFF); save('zip64.zip', b)\n"
                     "b = bytearray(good); struct.pack_into('<I', b, cd + 20, 3); save('storedsizes.zip', b)\n"
                     "b = bytearray(good); b[30 + 1 + 2] ^= 0xFF; save('crc.zip', b)\n"
                     "b = bytearray(good); struct.pack_into('<I', b, second + 24, 100); save('bomb.zip', b)\n"
                     "b = bytearray(good); struct.pack_into('<I', b, second + 24, 4000000000); save('short.zip', b)\n"
                     "b = bytearray(good); struct.pack_into('<H', b, second + 8, 1); save('encrypted.zip', b)\n"
                     "b = bytearray(good); struct.pack_into('<H', b, second + 10, 12); save('method.zip', b)\n"
                     "b = bytearray(good); b[0] = 0; save('signature.zip', b)\n"
                     "lh2 = struct.unpack_from('<I', good, second + 42)[0]\n"
                     "b = bytearray(good); struct.pack_into('<H', b, lh2 + 28, 65000); save('extra.zip', b)\n"
                     "save('dotdot.zip', make([('../../evil', b'x', 0)]))\n"),
              0);
    gy::ZipArchive* good = archive(dir / "good.zip", "rb", GY_STREAM_ACCESS_Read);
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(entry(good, 0), "stored data");
    EXPECT_EQ(entry(good, 1), pattern(5000, 3));
    gy::release(ctx, good);
    // Here the damage shows in the end record, the directory or where it points, so the archive
    // must be refused when opened. In storedsizes.zip, for one, a stored entry claims 3 compressed
    // bytes beside 11 uncompressed ones.
    for (const char* name : {"truncated.zip", "count.zip", "cdoffset.zip", "cdsize.zip", "disk.zip",
                             "local.zip", "namelen.zip", "zip64.zip", "storedsizes.zip"}) {
        gy::clearError(ctx);
        gy::ZipArchive* a = archive(dir / name, "rb", GY_STREAM_ACCESS_Read);
        EXPECT_EQ(a, nullptr) << name;
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData) << name;
        if (a) gy::release(ctx, a);
    }
    // These open, and the damage comes out when the entry at the given index is read. The second
    // entry really inflates to 5000 bytes: bomb.zip declares 100, so there is too much data, and
    // short.zip declares 4000000000, so there is too little.
    struct {
        const char* name;
        uint32_t index;
    } unreadable[] = {{"crc.zip", 0}, {"bomb.zip", 1}, {"short.zip", 1}, {"encrypted.zip", 1},
                      {"method.zip", 1}, {"signature.zip", 0}, {"extra.zip", 1}};
    for (const auto& u : unreadable) {
        gy::ZipArchive* a = archive(dir / u.name, "rb", GY_STREAM_ACCESS_Read);
        ASSERT_NE(a, nullptr) << u.name;
        gy::clearError(ctx);
        EXPECT_EQ(entry(a, u.index), "<failed>") << u.name;
        EXPECT_EQ(gy::getError(ctx), GY_ERROR_InvalidData) << u.name;
        gy::release(ctx, a);
    }
    // A "../" name reads as the name it is; nothing is written anywhere by reading it.
    gy::ZipArchive* a = archive(dir / "dotdot.zip", "rb", GY_STREAM_ACCESS_Read);
    ASSERT_NE(a, nullptr);
    // Reading differs from writing here: beginZipEntryWrite refuses such a name, but an existing
    // entry can still be found by it.
    EXPECT_EQ(gy::zipLocateEntry(ctx, a, "../../evil", 10), 0);
    EXPECT_EQ(entry(a, 0), "x");
    gy::release(ctx, a);
}

// Info-ZIP's tools, both ways: stored, deflated and streamed (data descriptor) entries.
TEST_F(ZipArchiveTest, InfoZipToolsReadOursAndWeReadTheirs) {
    // The tools are optional on a test machine, so their absence skips the test instead of failing
    // it.
    if (std::system("command -v zip >/dev/null && command -v unzip >/dev/null") != 0)
        GTEST_SKIP() << "zip and unzip are not installed";
    writeAll(dir / "big.bin", pattern(150000, 9));
    writeAll(dir / "small.txt", "small");
    std::string in = "cd '" + dir.string() + "' && ";
    // The second zip command adds to the archive the first one made, giving one stored and one
    // deflated entry. The last one writes to a pipe, where it cannot seek back to the local
    // header.
    ASSERT_EQ(std::system((in + "zip -q -0 tools.zip small.txt && zip -q -9 tools.zip big.bin && "
                                "cat big.bin | zip -q - - > streamed.zip").c_str()),
              0);
    gy::ZipArchive* a = archive(dir / "tools.zip", "rb", GY_STREAM_ACCESS_Read);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(gy::zipEntryCount(ctx, a), 2u);
    // Entries are looked up by name, so the order the tool chose does not matter. A miss, -1,
    // turns into the largest uint32_t, which is past the count, so entry() reports a failure.
    EXPECT_EQ(entry(a, static_cast<uint32_t>(gy::zipLocateEntry(ctx, a, "small.txt", 9))), "small");
    EXPECT_EQ(entry(a, static_cast<uint32_t>(gy::zipLocateEntry(ctx, a, "big.bin", 7))), pattern(150000, 9));
    gy::release(ctx, a);
    a = archive(dir / "streamed.zip", "rb", GY_STREAM_ACCESS_Read);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(gy::zipEntryCount(ctx, a), 1u);
    EXPECT_EQ(entry(a, 0), pattern(150000, 9));
    gy::release(ctx, a);

    a = archive(dir / "ours.zip", "wb", GY_STREAM_ACCESS_Write);
    ASSERT_NE(a, nullptr);
    // The methods are spelled as uint16_t so that both pairs have the same type, which the braced
    // list needs. The entry sub/small.txt takes its data from small.txt; only the name in the
    // archive has a directory.
    for (auto [name, method] : {std::pair{"big.bin", uint16_t(8)}, std::pair{"sub/small.txt", uint16_t(0)}}) {
        GyByteStream* src = open(dir / (std::string(name) == "big.bin" ? "big.bin" : "small.txt"), "rb",
                                 GY_STREAM_ACCESS_Read);
        ASSERT_NE(src, nullptr);
        EXPECT_TRUE(gy::addZipEntryFromStream(ctx, a, src, name, method));
        gy::destroyObject(ctx, src);
    }
    ASSERT_TRUE(gy::finalizeZipArchive(ctx, a));
    gy::release(ctx, a);
    // Unpacks into a directory of its own so that the results do not land on the sources, then
    // compares the bytes. The commands are joined by &&, so the first failure makes the whole
    // status non-zero.
    ASSERT_EQ(std::system((in + "unzip -tq ours.zip >/dev/null && mkdir x && cd x && unzip -q ../ours.zip && "
                                "cmp big.bin ../big.bin && cmp sub/small.txt ../small.txt").c_str()),
              0);
}

// The entry limit: 65,535 entries can be written and read back; the next cannot be begun.
TEST_F(ZipArchiveTest, AnArchiveHoldsAtMost65535Entries) {
    gy::ZipArchive* a = archive(dir / "many.zip", "wb", GY_STREAM_ACCESS_Write);
    ASSERT_NE(a, nullptr);
    gy::ZipEntryWriteState* st = nullptr;
    // The entries are empty and named by their index, "0" to "65534", which lets the lookup after
    // reopening check the last one by name and position together.
    for (uint32_t i = 0; i < gy::kZipMaxEntries; ++i) {
        st = gy::newZipWriteState(ctx, a);
        const GyStreamFunctions* fn = nullptr;
        std::string name = std::to_string(i);
        ASSERT_TRUE(gy::beginZipEntryWrite(ctx, a, name.c_str(), st, 0, &fn)) << i;
        ASSERT_EQ(fn->close(st), 0);
    }
    st = gy::newZipWriteState(ctx, a);
    const GyStreamFunctions* fn = nullptr;
    // The refusal must not harm what is there: the archive is still finalized below and read back
    // with its 65535 entries.
    EXPECT_FALSE(gy::beginZipEntryWrite(ctx, a, "one-too-many", st, 0, &fn));
    gy::freeZipWriteState(ctx, a, st);
    ASSERT_TRUE(gy::finalizeZipArchive(ctx, a));
    gy::release(ctx, a);
    a = archive(dir / "many.zip", "rb", GY_STREAM_ACCESS_Read);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(gy::zipEntryCount(ctx, a), 65535u);
    EXPECT_EQ(gy::zipLocateEntry(ctx, a, "65534", 5), 65534);
    gy::release(ctx, a);
}

// Every allocation of opening, reading, writing and appending can fail: each failure is
// OutOfMemory and gives every block back.
TEST_F(ZipArchiveTest, AllocationFailureSweep) {
    ASSERT_EQ(python(std::string(kPythonPattern) +
                     "with zipfile.ZipFile('in.zip', 'w') as z:\n"
                     "    z.writestr('s', b'stored', 0)\n"
                     "    z.writestr('d', pattern(20000, 3), 8)\n"),
              0);
    std::string expected = pattern(20000, 3);
    // One full round: read an entry, copy one raw, write one, finalize, then reopen the result for
    // appending and finalize it again. It returns false at the first failure instead of asserting,
    // since failures are expected here, and on the way out it releases what it holds. A block lost
    // in some round shows in the fixture's counters at the end.
    auto run = [&]() {
        gy::ZipArchive* a = archive(dir / "in.zip", "rb", GY_STREAM_ACCESS_Read);
        if (!a) return false;
        bool ok = gy::zipLocateEntry(ctx, a, "d", 1) == 1 && entry(a, 1) == expected;
        gy::ZipArchive* out = ok ? archive(dir / "out.zip", "wb", GY_STREAM_ACCESS_Write) : nullptr;
        ok = ok && out;
        if (ok) ok = gy::copyZipEntry(ctx, out, a, 0);
        if (ok) {
            gy::ZipEntryWriteState* st = gy::newZipWriteState(ctx, out);
            const GyStreamFunctions* fn = nullptr;
            ok = st && gy::beginZipEntryWrite(ctx, out, "w", st, 8, &fn);
            if (ok) ok = fn->write(expected.data(), 1, expected.size(), st) == expected.size();
            // The else belongs to the state of affairs before the close. A close that fails has
            // still ended the write state, so freeing is left to the cases where the close was not
            // reached.
            if (ok) ok = fn->close(st) == 0;
            else gy::freeZipWriteState(ctx, out, st);
        }
        if (ok) ok = gy::finalizeZipArchive(ctx, out);
        // Both archives go before the result is looked at, on success too, because out.zip is
        // opened again below.
        if (out) gy::release(ctx, out);
        gy::release(ctx, a);
        if (!ok) return false;
        a = archive(dir / "out.zip", "r+b", GY_STREAM_ACCESS_Read | GY_STREAM_ACCESS_Write);
        if (!a) return false;
        ok = gy::finalizeZipArchive(ctx, a);
        gy::release(ctx, a);
        return ok;
    };
    bool done = false;
    long n = 1;
    // n is the allocation that fails in this round. If a clean run makes 12, rounds 1 to 12 each
    // fail one, and round 13 finds made = 12 < 13: nothing failed, so the run must have succeeded
    // and the sweep ends. A round may also succeed although an allocation failed; the error is
    // checked just for those that did not.
    for (; n < 500 && !done; ++n) {
        TestAllocator::failAt(n);
        gy::clearError(ctx);
        bool ok = run();
        long made = TestAllocator::allocationsSinceArm();
        TestAllocator::reset();
        if (made < n) {
            EXPECT_TRUE(ok) << "no allocation failed at " << n;
            done = true;
        } else if (!ok) {
            EXPECT_EQ(gy::getError(ctx), GY_ERROR_OutOfMemory) << "allocation " << n;
        }
    }
    // Not done means that 499 rounds were too few to get past the last allocation.
    EXPECT_TRUE(done);
    // Guards against a sweep that ends at once, because the allocator was not armed or run()
    // stopped early. n is one past the clean round, since the increment comes before the loop's
    // test.
    EXPECT_GT(n, 5);
}

// A write of exactly the buffer's size hands all but its last byte on and keeps that one until
// the next write or the close; smaller writes wait in the buffer.
TEST_F(ZipArchiveTest, AWriteOfExactlyTheBufferKeepsItsLastByte) {
    gy::ZipArchive* a = archive(dir / "b.zip", "wb", GY_STREAM_ACCESS_Write);
    ASSERT_NE(a, nullptr);
    gy::ZipEntryWriteState* st = gy::newZipWriteState(ctx, a);
    const GyStreamFunctions* fn = nullptr;
    ASSERT_TRUE(gy::beginZipEntryWrite(ctx, a, "e", st, 0, &fn));
    // How many bytes of the entry's data have reached the file. The flush is needed because the C
    // library has a buffer of its own, which file_size does not see. The local header takes 30
    // bytes and the name "e" one. The entry is stored, so bytes in the file match bytes written.
    auto written = [&] {
        EXPECT_TRUE(gy::byteStreamFlush(ctx, gy::zipArchiveStream(a)));
        return fs::file_size(dir / "b.zip") - 31; // after the local header and the name
    };
    std::string data = pattern(4096, 3);
    ASSERT_EQ(fn->write(data.data(), 1, 4096, st), 4096u);
    EXPECT_EQ(written(), 4095u);
    ASSERT_EQ(fn->write("xyz", 1, 3, st), 3u);
    EXPECT_EQ(written(), 4095u) << "4 bytes wait in the buffer";
    ASSERT_EQ(fn->close(st), 0);
    // 4096 + 3 bytes, and not one more: closing adds no record after the data, and the directory
    // waits for finalizeZipArchive.
    EXPECT_EQ(written(), 4099u);
    ASSERT_TRUE(gy::finalizeZipArchive(ctx, a));
    gy::release(ctx, a);
    a = archive(dir / "b.zip", "rb", GY_STREAM_ACCESS_Read);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(entry(a, 0), data + "xyz");
    gy::release(ctx, a);
}

// An entry whose data cannot all be written is abandoned: its close fails, and the archive,
// appended to in place, keeps every old entry and stays readable however far the partial data
// reached past the old directory.
TEST_F(ZipArchiveTest, AnAbandonedEntryLeavesTheArchiveWhole) {
    // The first round finalizes straight after the abandoned entries, the second puts a good entry
    // "c" behind them, which must not be disturbed by what they left. The script's 'w' mode makes
    // old.zip anew for both.
    for (bool another : {false, true}) {
        ASSERT_EQ(python(std::string(kPythonPattern) +
                         "with zipfile.ZipFile('old.zip', 'w') as z:\n"
                         "    z.writestr('a', b'aaa')\n"
                         "    z.writestr('b', pattern(1000, 3), zipfile.ZIP_DEFLATED)\n"),
                  0);
        FILE* f = std::fopen((dir / "old.zip").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // The same steps as archive(), written out because that helper builds on kFile and this
        // test needs the write that can fail.
        auto* s = static_cast<GyByteStream*>(gy::adopt(
            ctx, gy::newHandleStream(ctx, nullptr, GY_STREAM_ACCESS_Read | GY_STREAM_ACCESS_Write, f, &kFlaky)));
        ASSERT_NE(s, nullptr);
        auto* a = static_cast<gy::ZipArchive*>(gy::adopt(ctx, gy::newZipArchive(ctx, s)));
        gy::release(ctx, s);
        ASSERT_NE(a, nullptr);
        for (uint16_t method : {uint16_t(0), uint16_t(8)}) {
            gy::ZipEntryWriteState* st = gy::newZipWriteState(ctx, a);
            const GyStreamFunctions* fn = nullptr;
            ASSERT_TRUE(gy::beginZipEntryWrite(ctx, a, "big", st, method, &fn));
            std::string data(400000, '\0'); // incompressible, so that deflate writes as it goes
            uint32_t x = 99;
            // A linear congruential generator. The uint32_t arithmetic wraps by definition and the
            // start value is fixed, so the data is the same on each run; the shift picks bits 16
            // to 23, as the lowest bits of such a generator follow short cycles.
            for (char& c : data) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
            gFailingWrite = 20;
            size_t taken = 0;
            for (size_t at = 0; at < data.size(); at += 8192) taken += fn->write(data.data() + at, 1, 8192, st);
            gFailingWrite = 0;
            EXPECT_LT(taken, data.size());
            // The failing write is disarmed by now and the file would take data again, so the -1
            // shows that the entry remembers its earlier failure. The close ends the write state
            // all the same, and nothing is freed after it.
            EXPECT_EQ(fn->close(st), -1) << "method " << method;
        }
        if (another) {
            gy::ZipEntryWriteState* st = gy::newZipWriteState(ctx, a);
            const GyStreamFunctions* fn = nullptr;
            ASSERT_TRUE(gy::beginZipEntryWrite(ctx, a, "c", st, 0, &fn));
            ASSERT_EQ(fn->write("sea", 1, 3, st), 3u);
            ASSERT_EQ(fn->close(st), 0);
        }
        ASSERT_TRUE(gy::finalizeZipArchive(ctx, a));
        gy::release(ctx, a);
        // Neither "big" entry may be listed, and the old entries must still pass their CRC check.
        // Python's own conditional picks the expected names from the flag pasted into the script.
        ASSERT_EQ(python(std::string(kPythonPattern) +
                         "z = zipfile.ZipFile('old.zip')\n"
                         "assert z.testzip() is None\n"
                         "assert z.namelist() == (['a', 'b', 'c'] if " + (another ? "True" : "False") +
                         " else ['a', 'b']), z.namelist()\n"
                         "assert z.read('b') == pattern(1000, 3)\n"),
                  0)
            << "another entry: " << another;
        if (std::system("command -v unzip >/dev/null") == 0) {
            EXPECT_EQ(std::system(("unzip -tq '" + (dir / "old.zip").string() + "' >/dev/null 2>&1").c_str()), 0);
        }
        a = archive(dir / "old.zip", "rb", GY_STREAM_ACCESS_Read);
        ASSERT_NE(a, nullptr);
        // Our reader has to agree with the other two: the abandoned name is not found and the
        // first old entry reads as before.
        EXPECT_EQ(gy::zipLocateEntry(ctx, a, "big", 3), -1);
        EXPECT_EQ(entry(a, 0), "aaa");
        gy::release(ctx, a);
    }
}
