// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the fuzz targets: a stream that watches how the frame routines use it,
// the frame map of an input, and a check that stops the run with a readable reason.
#pragma once

#include "core/Streams.h"
#include "mp3/UnitMp3DataUtil.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reports the broken property and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] void FuzzFailure(const char* property, const std::string& detail = {});
#define FUZZ_CHECK(condition, ...) \
    do { if (!(condition)) FuzzFailure(#condition __VA_OPT__(,) __VA_ARGS__); } while (0)

// Forwards to a stream it does not own. Every read and copy must ask for at least one byte,
// and no seek may take the position below the floor (the start of the current step).
// A read that touches badByte fails as a device error would.
class TWatchedStream : public TStream {
public:
    explicit TWatchedStream(TStream& inner) : inner_(inner) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset) override;
    int64_t Position() const override { return inner_.Position(); }
    int64_t Size() override { return inner_.Size(); }
    int64_t CopyFrom(TStream& source, int64_t count) override;

    int64_t floor = 0;
    int64_t badByte = -1;
    struct TCopy { int64_t from; int64_t count; };
    std::vector<TCopy> copies;   // CopyFrom calls on this stream as destination: source position, count

private:
    TStream& inner_;
};

// One step of a walk from position 0, as the measuring step reports it.
struct TFrameSpan {
    int64_t start = 0;
    int64_t end = 0;             // position after the step
    int32_t frameLength = 0;     // 0: a tag, a VBR header frame or unsynchronised bytes
    double duration = 0.0;
};

// The steps a walk from position 0 up to the walk bound takes over bytes.
std::vector<TFrameSpan> WalkSteps(const std::vector<uint8_t>& bytes);

// Tags and VBR header frames, read by the format's rules and not by the code under test.
// Bytes of the ID3v2 tag at the start: header, body and footer when flagged; 0 when there is
// none or the bytes end inside it.
int64_t Id3v2TagLengthOf(const std::vector<uint8_t>& bytes);
// Whether the last 128 bytes are an ID3v1 tag that starts at or after skip.
bool HasId3v1TagAfter(const std::vector<uint8_t>& bytes, int64_t skip);
// Position of the "Xing"/"Info" word in a Layer III frame: header plus side information.
int32_t SideInfoEnd(const uint8_t header[4]);
// A Layer III frame with "Xing" or "Info" after its side information, or "VBRI" at 36, the
// word inside the frame's first 40 bytes.
bool IsVbrFrame(const uint8_t* frame, int32_t length);

// A Xing/Info header at wordAt of a frame; word empty when the frame is too short.
struct TXingFields {
    std::string word;
    uint32_t flags = 0;
    uint32_t frames = 0;
    uint32_t bytes = 0;
    std::vector<uint8_t> toc;
};
TXingFields ReadXingFields(const uint8_t* frame, int32_t length, int32_t wordAt);

// A folder of this process on a memory file system when there is one; removed at exit.
const std::string& ScratchFolder();

std::vector<uint8_t> ReadWholeFile(const std::string& path);

// The frame walk's cut of input into a new file at outputPath, the file kept as the walk left it
// (also after a read error, and with the frames before a kept frame that the input's end cuts
// short, then "Stream read error"); a failed write leaves no file. What the oracles hold against
// the frame-by-frame copy: which file takes an output's name is the cut service's rule, tested
// on its own.
int64_t WalkCutToFile(TCutMode mode, int32_t startMs, int32_t endMs, TStream& input, const std::string& outputPath,
                      TEndRule end = TEndRule::Inclusive);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Reads the fuzz input front to back; past the end every value is 0.
class TFuzzReader {
public:
    TFuzzReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    int32_t Int32();
    std::vector<uint8_t> Rest() { std::vector<uint8_t> rest(data_ + pos_, data_ + size_); pos_ = size_; return rest; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// What the cut targets read first: a control byte, the start and end time (32-bit, big-endian)
// and a 16-bit place. Control bits 0-1 give the mode (3 is taken as cmCutHead); with bit 2 the
// times are narrowed to 16 bits, signed, so they fall among the frames. The other bits are the
// target's own.
struct TCutSettings {
    uint8_t Control = 0;
    TCutMode Mode = cmCutHead;
    int32_t StartMs = 0;
    int32_t EndMs = 0;
    int64_t Place = 0;
};
TCutSettings ReadCutSettings(TFuzzReader& reader);
