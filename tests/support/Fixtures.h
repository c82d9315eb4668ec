// SPDX-License-Identifier: GPL-3.0-or-later
// Test fixtures: frames and tags as bytes, files, temporary folders, a stream with an unreadable byte.
#pragma once

#include "core/Streams.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>
#include <string_view>

using THeader = std::array<uint8_t, 4>;

// MPEG-2.5 Layer III, 8 kbit/s, 8000 Hz: 72 bytes and 72 ms a frame.
constexpr THeader kHeader72ms{0xFF, 0xE3, 0x18, 0x00};

// Byte string from the header and length-4 filler bytes (never "Xing" at 36).
std::string AudioFrame(const THeader& header, int32_t length, char filler = '\0');
// An audio frame that carries "Xing" 36 bytes after its start.
std::string XingFrame(const THeader& header, int32_t length);
// ID3v2.3 tag: ten-byte header with a syncsafe size, then size bytes of padding.
std::string Id3Tag(uint32_t size);
std::string Zeros(size_t count);
// count copies of one frame.
std::string Frames(const THeader& header, int32_t length, int count);
// One frame per letter, filled with its letter, so an output shows which frames it holds.
std::string LetteredFrames(const THeader& header, int32_t length, std::string_view letters);
// The 72-ms frames number first .. first + count - 1, frame k filled with 'a' + k.
std::string NumberedFrames(int first, int count);

// Memory bytes of which one cannot be read: a read that touches badByte fails with
// "Stream read error", as a device error does; the position stays where it was.
class TBadByteStream : public TMemoryStream {
public:
    TBadByteStream(std::string_view bytes, int64_t badByte) : TMemoryStream(bytes), badByte_(badByte) {}

    int64_t Read(void* buffer, int64_t count) override;

private:
    int64_t badByte_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Open descriptors of this process, once the files that commits replaced are freed (their last
// descriptors close on a thread of their own).
int OpenDescriptorCount();

// A fresh folder under the system's temporary folder, removed with everything in it.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Committed sample files made by an encoder (tests/data).
std::string TestDataFile(const std::string& name);
// The 150-byte ID3v2 tag of mpeg2-l3-vbr-mono-tags.mp3 (its TLEN says 1600 ms) as a cut keeps
// it: TLEN saying tlen, four digits.
std::string TaggedSampleTag(const std::string& input, const char* tlen);

#ifndef _WIN32
// What f answers as a user without root's rights (root reads every file): in a child process
// that has become nobody when this one is root, else here. Folders f uses must let others in.
// -1: the child could not become nobody.
int AnswerAsNobody(const std::function<int()>& f);

// Whether a program is on the PATH: the players the suite decodes with.
bool HaveProgram(const std::string& name);
// Whether a player of PlayedBy is installed.
bool HavePlayer(const std::string& player);
// What a gapless player plays of a file, "mpg123", "ffmpeg", "mpv" or "mpg123audiodec" (GStreamer's
// mpegaudioparse and mpg123audiodec; all skip the LAME tag's delay and padding): 16-bit samples,
// channels interleaved; empty when it fails.
std::vector<int16_t> PlayedBy(const std::string& player, const std::string& path, const TTempDir& dir);
#endif

// The message of the exception that f throws; "" when it throws none.
template <typename F>
std::string ErrorOf(F&& f)
{
    try {
        f();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}
