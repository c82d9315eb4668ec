// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Streams.h"
#include "Fixtures.h"
#include "io/FileStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes the first `room` bytes written to it, then no more (a full disk).
class TFullStream : public TMemoryStream {
public:
    // The limit is fixed for the life of the stream and counts bytes from its start, not bytes per
    // write.
    explicit TFullStream(int64_t room) : room_(room) {}
    // Stores what still fits and reports that count instead of throwing, so the caller has to
    // notice the short write. CopyFrom turns it into "Stream write error".
    int64_t Write(const void* buffer, int64_t count) override
    {
        // The remainder is measured from the position. With room for 4, a write of 10 at position
        // 0 stores 4, and the next one at position 4 stores 0.
        const int64_t n = std::min(count, room_ - Position());
        // A position past the limit makes n negative; the answer is then 0, never a negative
        // count.
        return n > 0 ? TMemoryStream::Write(buffer, n) : 0;
    }

private:
    int64_t room_;
};

// Takes the whole contents from the first byte, wherever the stream's position stands.
std::string Text(const TMemoryStream& stream)
{
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

} // namespace

TEST(MemoryStream, ReadsShortAtTheEndAndSeeksPastItWithoutError)
{
    TMemoryStream stream(std::string("abcdef"));
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, 4), 4);
    EXPECT_EQ(stream.Read(buffer, 4), 2);
    EXPECT_EQ(stream.Read(buffer, 4), 0);
    // Seek is relative to the current position: 6 after the reads, plus 100, gives 106. The size
    // stays 6, as only a write could extend the stream.
    EXPECT_EQ(stream.Seek(100), 106);
    EXPECT_EQ(stream.Read(buffer, 4), 0);
    EXPECT_EQ(stream.Size(), 6);
}

TEST(MemoryStream, CopyFromWritesNothingWhenTheSourceIsShort)
{
    for (const int64_t count : {int64_t{7}, int64_t{3 * 1024 * 1024}}) {   // one chunk, several chunks
        SCOPED_TRACE(count);
        // One byte too few in either case. For the 3 MiB count the shortage lies in the last
        // chunk, so a copy that wrote each chunk as it was read would already have filled part of
        // the destination when it failed.
        TMemoryStream source(std::string(static_cast<size_t>(count - 1), 'x'));
        TMemoryStream destination;
        EXPECT_EQ(ErrorOf([&] { destination.CopyFrom(source, count); }), "Stream read error");
        EXPECT_EQ(destination.Size(), 0);
    }
}

TEST(MemoryStream, CopyFromCopiesFromTheSourcePosition)
{
    TMemoryStream source(std::string("0123456789"));
    TMemoryStream destination(std::string("ab"));
    // A stream made from a string starts at position 0; without this step the copy would overwrite
    // "ab" instead of following it.
    destination.Seek(2);
    source.Seek(3);
    EXPECT_EQ(destination.CopyFrom(source, 4), 4);
    EXPECT_EQ(Text(destination), "ab3456");
    EXPECT_EQ(source.Position(), 7);
}

TEST(MemoryStream, CopyFromFailsWithWriteErrorWhenTheDestinationIsFull)
{
    TMemoryStream source(std::string("0123456789"));
    TFullStream destination(4);
    EXPECT_EQ(ErrorOf([&] { destination.CopyFrom(source, 10); }), "Stream write error");
    // Unlike a short source, a full destination is found out only by writing, so the bytes that
    // fitted remain there.
    EXPECT_EQ(Text(destination), "0123");
}

TEST(FileStream, OpenAndCreateErrorsNameTheFullPathAndTheSystemText)
{
    TTempDir dir;
    const std::string cwd = std::filesystem::current_path().string();
    // The working directory belongs to the whole process. It is changed so that relative names can
    // be opened while the messages are expected to give full paths, and it must be restored before
    // the temporary folder goes away.
    std::filesystem::current_path(dir.Path());
    const std::string open = ErrorOf([] { TFileStream stream("missing.mp3", fmOpenRead | fmShareExclusive); });
    const std::string create = ErrorOf([] { TFileStream stream("no/such/folder/out.mp3", fmCreate); });
    const std::string folder = ErrorOf([&] { TFileStream stream(dir.Path(), fmOpenRead | fmShareExclusive); });
    std::filesystem::current_path(cwd);

    EXPECT_EQ(open, "Cannot open file \"" + dir.File("missing.mp3") + "\". No such file or directory");
    EXPECT_EQ(create, "Cannot create file \"" + dir.File("no/such/folder/out.mp3") + "\". No such file or directory");
    EXPECT_EQ(folder, "Cannot open file \"" + dir.Path() + "\". Is a directory");
}

// A created file replaces the earlier one at its commit; one that goes uncommitted (its writer
// threw, for whatever reason) leaves no trace.
TEST(FileStream, CreateReplacesAnExistingFileOnlyWhenCommitted)
{
    TTempDir dir;
    WriteFileBytes(dir.File("out.mp3"), "old contents");
    for (const bool commit : {false, true}) {
        TFileStream stream(dir.File("out.mp3"), fmCreate);
        // The new stream starts empty although out.mp3 already has contents: the earlier bytes are
        // neither loaded nor counted.
        EXPECT_EQ(stream.Size(), 0);
        stream.WriteBuffer("new", 3);
        if (commit)
            stream.Commit();
    }
    EXPECT_EQ(ReadFileBytes(dir.File("out.mp3")), "new");
    // Exactly one entry may remain in the folder, so neither the dropped round nor the committed
    // one has left a working file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    {
        TFileStream stream(dir.File("new.mp3"), fmCreate);
        stream.WriteBuffer("new", 3);
    }
    // The stream was destroyed without a commit and there was no earlier file, so the name must
    // not exist at all, not even as an empty file.
    EXPECT_FALSE(FileExists(dir.File("new.mp3")));
}

// A file that replaces another has its writeback started in steps of megabytes while it is
// written, also across a cut-back and over pieces that do not end on a page: the earlier file
// stays whole until the commit, and every byte arrives.
TEST(FileStream, LongReplacingFileKeepsEveryByteAcrossWriteBackSteps)
{
    TTempDir dir;
    const std::string path = dir.File("out.mp3");
    WriteFileBytes(path, "old contents");
    std::string expected;
    {
        TFileStream stream(path, fmCreate);
        for (int k = 0; expected.size() < 11 * 1024 * 1024; ++k) {
            // Each piece is 256007 bytes, which is no multiple of a 4096-byte page, and the letter
            // changes with each piece so that lost or swapped pieces show.
            const std::string piece(250 * 1024 + 7, static_cast<char>('a' + k % 26));
            stream.WriteBuffer(piece.data(), static_cast<int64_t>(piece.size()));
            expected += piece;
            if (k == 30) {   // past the first steps: cut back into what has been written out
                // After 31 pieces the stream holds 7936217 bytes and is cut to 3145733. The next
                // piece must continue at the new end; a position left at the old one would open a
                // gap that the expected string lacks.
                stream.SetSize(3 * 1024 * 1024 + 5);
                expected.resize(3 * 1024 * 1024 + 5);
            }
        }
        EXPECT_EQ(ReadFileBytes(path), "old contents");
        stream.Commit();
    }
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of eleven megabytes.
    EXPECT_TRUE(ReadFileBytes(path) == expected);
}

TEST(FileStream, ExclusiveInputCannotBeCreatedOverAndStaysIntact)
{
    TTempDir dir;
    const std::string path = dir.File("song.mp3");
    WriteFileBytes(path, "precious audio");
    // Counted before anything is opened; the same count afterwards shows that the two refused
    // opens closed their descriptors too.
    const int descriptors = OpenDescriptorCount();
    {
        TFileStream input(path, fmOpenRead | fmShareExclusive);
        EXPECT_EQ(ErrorOf([&] { TFileStream output(path, fmCreate); }),
                  "Cannot create file \"" + path + "\". The file is in use by another stream");
        EXPECT_EQ(ErrorOf([&] { TFileStream again(path, fmOpenRead | fmShareExclusive); }),
                  "Cannot open file \"" + path + "\". The file is in use by another stream");
    }
    EXPECT_EQ(ReadFileBytes(path), "precious audio");
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    {
        TFileStream output(path, fmCreate);   // free again once the input is released
        EXPECT_EQ(ReadFileBytes(path), "precious audio");   // replaced only when the new file is whole
        // Nothing was written, yet the commit still replaces the earlier file, leaving an empty
        // one.
        output.Commit();
    }
    EXPECT_EQ(ReadFileBytes(path), "");
}

TEST(FileStream, ReadsAcrossBufferBoundsInSmallAndLargePieces)
{
    TTempDir dir;
    std::string bytes(TFileStream::kBufferSize * 3 + 123, '\0');
    // With i * 7 alone the bytes would repeat every 256, and data taken from an offset wrong by
    // such a multiple would pass. The slower i / 251 term breaks that period.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    WriteFileBytes(dir.File("big"), bytes);

    TFileStream stream(dir.File("big"), fmOpenRead | fmShareExclusive);
    std::string read;
    std::vector<char> piece(static_cast<size_t>(TFileStream::kBufferSize + 5));
    int64_t n = 0;
    int round = 0;
    do {
        // The sizes run 4, 4, kBufferSize + 5 and round again, so small reads inside the buffer
        // alternate with one larger than the buffer can hold.
        const int64_t want = round++ % 3 == 2 ? static_cast<int64_t>(piece.size()) : 4;
        n = stream.Read(piece.data(), want);
        read.append(piece.data(), static_cast<size_t>(n));
        if (round % 5 == 0)
            stream.Seek(0);   // a relative seek of nothing changes nothing
    } while (n > 0);
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(bytes.size()));
}

TEST(FileStream, SizeFollowsAFileThatGrows)
{
    TTempDir dir;
    WriteFileBytes(dir.File("grow"), std::string(100, 'a'));
    TFileStream stream(dir.File("grow"), fmOpenRead | fmShareExclusive);
    char buffer[4];
    stream.Read(buffer, 4);
    EXPECT_EQ(stream.Size(), 100);
    WriteFileBytes(dir.File("grow"), std::string(1000, 'a'));
    // The position goes from 4 to 204, past the 100 bytes the file had at the first read. Size
    // must give the present length, not the one seen earlier.
    stream.Seek(200);   // beyond what was read
    EXPECT_EQ(stream.Size(), 1000);
}

TEST(FileStream, CopyFromAnotherFileStream)
{
    TTempDir dir;
    std::string bytes(3 * 1024 * 1024 + 17, 'x');
    // One byte in each 4096 carries the block's number, so a copy that began some blocks off would
    // differ.
    for (size_t i = 0; i < bytes.size(); i += 4096)
        bytes[i] = static_cast<char>(i / 4096);
    WriteFileBytes(dir.File("in"), bytes);
    const int descriptors = OpenDescriptorCount();
    {
        TFileStream input(dir.File("in"), fmOpenRead | fmShareExclusive);
        TFileStream output(dir.File("out"), fmCreate);
        // Starts the copy off a page boundary in the source, while the destination begins at 0.
        input.Seek(10);
        EXPECT_EQ(output.CopyFrom(input, 2 * 1024 * 1024), 2 * 1024 * 1024);
        EXPECT_EQ(input.Position(), 10 + 2 * 1024 * 1024);
        EXPECT_EQ(output.Position(), 2 * 1024 * 1024);
        // More than is left: nothing more is written.
        EXPECT_EQ(ErrorOf([&] { output.CopyFrom(input, static_cast<int64_t>(bytes.size())); }), "Stream read error");
        EXPECT_EQ(output.Size(), 2 * 1024 * 1024);
        // Reading after an in-kernel copy sees the new position.
        char next = 0;
        input.Read(&next, 1);
        EXPECT_EQ(next, bytes[10 + 2 * 1024 * 1024]);
        output.Commit();
    }
    EXPECT_EQ(ReadFileBytes(dir.File("out")), bytes.substr(10, 2 * 1024 * 1024));
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// A copy that ends one byte past a full buffer of a longer file: the buffer cannot give it all.
TEST(FileStream, CopyFromOneBytePastAFullBuffer)
{
    TTempDir dir;
    std::string bytes(TFileStream::kBufferSize + 100, 'x');
    // After one byte is read, kBufferSize - 1 buffered bytes are left, one short of the count
    // asked for. This 'y' is the missing one and must come out as the last byte of the copy.
    bytes[TFileStream::kBufferSize] = 'y';   // the first byte after the buffer
    WriteFileBytes(dir.File("in"), bytes);
    {
        TFileStream input(dir.File("in"), fmOpenRead | fmShareExclusive);
        TFileStream output(dir.File("out"), fmCreate);
        char first = 0;
        input.Read(&first, 1);   // fills the buffer from 0
        EXPECT_EQ(output.CopyFrom(input, TFileStream::kBufferSize), TFileStream::kBufferSize);
        EXPECT_EQ(input.Position(), TFileStream::kBufferSize + 1);
        output.Commit();
    }
    EXPECT_EQ(ReadFileBytes(dir.File("out")), bytes.substr(1, TFileStream::kBufferSize));
}

TEST(FileStream, NamedPipeNeitherHangsTheOpenNorTheCut)
{
    TTempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("pipe.mp3").c_str(), 0600), 0);
    // Opening a pipe for reading normally waits until some process opens it for writing, so a
    // plain blocking open would hang the test here.
    TFileStream input(dir.File("pipe.mp3"), fmOpenRead | fmShareExclusive);   // no writer anywhere
    EXPECT_EQ(input.Size(), 0);
    // rfind with position 0 matches only at the very start, so this checks the beginning of the
    // message and leaves the reason after it open.
    EXPECT_EQ(ErrorOf([&] { TFileStream output(dir.File("pipe.mp3"), fmCreate); }).rfind("Cannot create file", 0), 0u);
}
