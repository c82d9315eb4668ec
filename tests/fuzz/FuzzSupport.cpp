// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

// Supports fuzz targets that run MP3 frame code on arbitrary bytes and hold the outcome against a
// separate reading of the format. Fuzz input is decoded into cut settings, and the frame code then
// runs over a memory stream, a watched stream or a file. The tag and VBR header readers work on
// plain bytes without calling the frame routines, so they can serve as an independent expectation.
// A broken property aborts the process, while a read failure travels as EReadError, which a caller
// can catch.
void FuzzFailure(const char* property, const std::string& detail)
{
    std::fprintf(stderr, "\nproperty broken: %s\n%s\n", property, detail.c_str());
    std::abort();
}

// ---------------------------------------------------------------- TWatchedStream

int64_t TWatchedStream::Read(void* buffer, int64_t count)
{
    FUZZ_CHECK(count > 0, "read of " + std::to_string(count) + " bytes at " + std::to_string(Position()));
    const int64_t at = Position();
    // The read covers at up to at + count - 1: 4 bytes from 10 fail for badByte 13 but not for 14.
    // Throwing before the inner read leaves the position where it was.
    if (badByte >= 0 && at <= badByte && badByte < at + count)
        throw EReadError();
    return inner_.Read(buffer, count);
}

int64_t TWatchedStream::Write(const void* buffer, int64_t count)
{
    FUZZ_CHECK(count > 0, "write of " + std::to_string(count) + " bytes");
    return inner_.Write(buffer, count);
}

int64_t TWatchedStream::Seek(int64_t offset)
{
    // Offsets are relative to the current position. With floor 100 and position 120, -20 passes
    // and -21 aborts before the inner stream moves.
    const int64_t to = Position() + offset;
    FUZZ_CHECK(to >= floor, "seek to " + std::to_string(to) + ", before " + std::to_string(floor));
    return inner_.Seek(offset);
}

int64_t TWatchedStream::CopyFrom(TStream& source, int64_t count)
{
    FUZZ_CHECK(count > 0, "copy of " + std::to_string(count) + " bytes");
    // Noted before the copy, which moves the source's position on.
    copies.push_back({source.Position(), count});
    return inner_.CopyFrom(source, count);
}

// ---------------------------------------------------------------- walks

std::vector<TFrameSpan> WalkSteps(const std::vector<uint8_t>& bytes)
{
    TMemoryStream input(bytes);
    std::vector<TFrameSpan> steps;
    // Input of 4 bytes or fewer gives no steps. The loop ends only because ReadMp3Frame moves the
    // position forward.
    while (input.Position() < input.Size() - 4) {
        TFrameSpan span;
        span.start = input.Position();
        span.end = ReadMp3Frame(input, span.frameLength, span.duration);
        steps.push_back(span);
    }
    return steps;
}

// ---------------------------------------------------------------- tags and VBR header frames

int64_t Id3v2TagLengthOf(const std::vector<uint8_t>& bytes)
{
    // "ID3" major revision flags size[4]: versions and revisions below 0xFF, a syncsafe size
    if (bytes.size() < 10 || std::memcmp(bytes.data(), "ID3", 3) != 0 || bytes[3] == 0xFF || bytes[4] == 0xFF)
        return 0;
    int64_t size = 0;
    for (size_t k = 6; k < 10; ++k) {
        if (bytes[k] >= 0x80)
            return 0;
        // Seven bits count per byte: 00 00 02 01 gives 2 * 128 + 1 = 257, so the tag is 267 bytes,
        // or 277 with a footer.
        size = size * 128 + bytes[k];
    }
    const int64_t length = 10 + size + ((bytes[5] & 0x10) != 0 ? 10 : 0);
    return length <= static_cast<int64_t>(bytes.size()) ? length : 0;
}

bool HasId3v1TagAfter(const std::vector<uint8_t>& bytes, int64_t skip)
{
    // Negative for fewer than 128 bytes; a skip of 0 or more then stops the comparison before it
    // reads out of bounds.
    const int64_t at = static_cast<int64_t>(bytes.size()) - 128;
    return at >= skip && std::memcmp(bytes.data() + at, "TAG", 3) == 0;
}

int32_t SideInfoEnd(const uint8_t header[4])
{
    const bool mpeg1 = ((header[1] >> 3) & 0x3) == 0x3;
    const bool mono = (header[3] >> 6) == 0x3;
    //           stereo  mono
    // MPEG-1      32     17
    // MPEG-2/2.5  17      9
    return 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
}

bool IsVbrFrame(const uint8_t* frame, int32_t length)
{
    if (length < 4 || ((frame[1] >> 1) & 0x3) != 0x1)
        return false;
    // The furthest word position is 36 (MPEG-1 stereo), so a word there ends exactly at byte 40.
    const int32_t probe = std::min(length, 40);
    const int32_t at = SideInfoEnd(frame);
    const auto word = [&](int32_t from) { return std::string(reinterpret_cast<const char*>(frame + from), 4); };
    if (at + 4 <= probe && (word(at) == "Xing" || word(at) == "Info"))
        return true;
    return 40 <= probe && word(36) == "VBRI";
}

TXingFields ReadXingFields(const uint8_t* frame, int32_t length, int32_t wordAt)
{
    TXingFields fields;
    // Word, three 32-bit fields and a 100-byte table: a word at 36 needs a frame of at least 152
    // bytes.
    if (wordAt + 16 + 100 > length)
        return fields;
    const auto bigEndian = [&](int32_t at) {
        // Each byte is widened to unsigned first, so a top byte of 0x80 or more does not shift
        // into an int's sign bit.
        return uint32_t{frame[at]} << 24 | uint32_t{frame[at + 1]} << 16 | uint32_t{frame[at + 2]} << 8 | frame[at + 3];
    };
    fields.word.assign(reinterpret_cast<const char*>(frame + wordAt), 4);
    fields.flags = bigEndian(wordAt + 4);
    fields.frames = bigEndian(wordAt + 8);
    fields.bytes = bigEndian(wordAt + 12);
    fields.toc.assign(frame + wordAt + 16, frame + wordAt + 116);
    return fields;
}

// ---------------------------------------------------------------- files

namespace {

struct TScratch {
    std::string path;
    TScratch()
    {
        const std::filesystem::path shm = "/dev/shm";
        const std::filesystem::path base = std::filesystem::is_directory(shm) && ::access("/dev/shm", W_OK) == 0
                                         ? shm : std::filesystem::temp_directory_path();
        std::string pattern = (base / "snipwell-fuzz-XXXXXX").string();
        // mkdtemp writes the final name over the X's in pattern, so path is taken from it
        // afterwards.
        if (::mkdtemp(pattern.data()) == nullptr)
            FuzzFailure("mkdtemp", pattern);
        path = pattern;
    }
    ~TScratch()
    {
        // The error_code overload reports failure without throwing out of the destructor.
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

} // namespace

const std::string& ScratchFolder()
{
    // Made on the first call and shared by later ones.
    static const TScratch scratch;
    return scratch.path;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    // Opened at the end so that tellg gives the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    FUZZ_CHECK(in.good(), path);
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(in.good() || bytes.empty(), path);
    return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good(), path);
}

// ---------------------------------------------------------------- TFuzzReader

TCutSettings ReadCutSettings(TFuzzReader& reader)
{
    TCutSettings settings;
    settings.Control = reader.Byte();
    settings.Mode = static_cast<TCutMode>((settings.Control & 3) % 3);
    settings.StartMs = reader.Int32();
    settings.EndMs = reader.Int32();
    if (settings.Control & 4) {
        // Keeps the low 16 bits as signed: 0x0001FFF0 becomes -16, and times stay within -32768 to
        // 32767 ms.
        settings.StartMs = static_cast<int16_t>(settings.StartMs & 0xFFFF);
        settings.EndMs = static_cast<int16_t>(settings.EndMs & 0xFFFF);
    }
    // Read in its own statement because the operands of | have no fixed evaluation order; bytes 01
    // 02 must give 258.
    const int64_t high = reader.Byte();
    settings.Place = (high << 8) | reader.Byte();
    return settings;
}

int32_t TFuzzReader::Int32()
{
    // Unsigned while shifting; FF FF FF FE becomes -2 at the final cast.
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | Byte();
    return static_cast<int32_t>(value);
}

int64_t WalkCutToFile(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, const std::string& outputPath,
                      TEndRule end)
{
    TFileStream output(outputPath, fmCreate);
    TCutResult result;
    try {
        result = CutMp3Frames(mode, startMs, endMs, input, &output, nullptr, end);
    } catch (const EReadError&) {
        // Commit keeps the partial file before the error goes on; other exceptions pass without
        // it.
        output.Commit();
        throw;
    }
    output.Commit();
    // A kept frame cut short by the input's end is reported in the result, so it is turned into
    // the same exception here, after the commit.
    if (result.CutShort.At >= 0)
        throw EReadError();
    return result.Position;
}
