// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the sample-exact cut, plain and faded, on the same bytes. Input: a control byte,
// the start and end time (32-bit, big-endian), a 16-bit place (unused), a fade byte, then the
// stream.
//   control bits 0-1: mode (3 is taken as cmCutHead)
//   control bit 2:    times narrowed to 16 bits, signed, so they fall among the frames
//   control bit 3:    the input from a file (else from memory)
//   fade byte:        the fade in milliseconds, 4 × (byte + 1), when the byte is not 0
// What a cut that wrote something must hold: a header frame whose counts and gapless fields
// describe exactly the frames after it, frames back to back, 0 to 4095 samples of delay and
// padding, and as many samples played as it says. A fade changes no length and no byte but
// global gains and CRCs: every frame's header and main data are the unfaded cut's.
#include "FuzzSupport.h"
#include "mp3/extras/ExactCut.h"
#include "mp3/extras/VbrHeader.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#ifdef NDEBUG
#error "the fuzz build needs assert: the table accessors check their index ranges with it"
#endif

namespace {

struct TExactRun {
    std::vector<uint8_t> output;
    std::optional<std::string> error;
    TExactCutResult result;
};

// The frames after the header frame: starts and lengths, back to back to the end.
std::vector<TFrameSpan> OutputFrames(const std::vector<uint8_t>& output, const std::string& detail)
{
    std::vector<TFrameSpan> frames;
    const auto size = static_cast<int64_t>(output.size());
    for (int64_t at = 0; at < size;) {
        TMp3FrameInfo info;
        FUZZ_CHECK(at + 4 <= size && output[static_cast<size_t>(at)] == 0xFF
                       && DecodeFrameHeader(output.data() + at, info) && info.Layer == 3
                       && at + info.FrameLength <= size,
                   detail + "\noutput not whole Layer III frames at " + std::to_string(at));
        frames.push_back({at, at + info.FrameLength, info.FrameLength, info.Duration});
        at += info.FrameLength;
    }
    return frames;
}

uint32_t BigEndian32(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

void CheckOutput(const TExactRun& run, const std::string& detail)
{
    if (run.error || run.result.Frames == 0) {
        FUZZ_CHECK(run.output.empty(), detail + "\nnothing cut, yet bytes written");
        return;
    }
    const std::vector<TFrameSpan> frames = OutputFrames(run.output, detail);
    FUZZ_CHECK(static_cast<int64_t>(frames.size()) == run.result.Frames + 1,
               detail + "\n" + std::to_string(frames.size()) + " frames after the header frame's start, the cut says "
                   + std::to_string(run.result.Frames) + " after it");
    const uint8_t* header = run.output.data();
    const int32_t wordAt = SideInfoEnd(header);
    FUZZ_CHECK(BigEndian32(header + wordAt + 8) == static_cast<uint32_t>(run.result.Frames), detail + "\nXing frames");
    FUZZ_CHECK(BigEndian32(header + wordAt + 12) == run.output.size(), detail + "\nXing bytes");
    const std::optional<TLameTag> lame = ReadLameTag(header, frames.front().frameLength);
    FUZZ_CHECK(lame && lame->Delay == run.result.Delay && lame->Padding == run.result.Padding, detail + "\nLAME tag");
    FUZZ_CHECK(lame->Delay >= 0 && lame->Delay <= kLameFieldLimit && lame->Padding >= 0
                   && lame->Padding <= kLameFieldLimit, detail + "\ndelay or padding out of the tag's range");
    TMp3FrameInfo info;
    DecodeFrameHeader(run.output.data() + frames[1].start, info);
    const int64_t decoded = run.result.Frames * info.SamplesPerFrame;
    FUZZ_CHECK(run.result.Samples >= 1 && run.result.Samples == decoded - lame->Delay - lame->Padding,
               detail + "\nsamples played");
}

// Equal but for the global gains and CRCs in the side information of the frames after the
// header frame.
void CheckFadeChangesOnlyGains(const TExactRun& plain, const TExactRun& faded, const std::string& detail)
{
    FUZZ_CHECK(faded.error == plain.error, detail + "\nthe fade changed the outcome");
    FUZZ_CHECK(faded.output.size() == plain.output.size(), detail + "\nthe fade changed the length");
    if (plain.output.empty())
        return;
    const std::vector<TFrameSpan> frames = OutputFrames(plain.output, detail);
    for (size_t k = 0; k < frames.size(); ++k) {
        const auto start = static_cast<size_t>(frames[k].start);
        const auto end = static_cast<size_t>(frames[k].end);
        const size_t sideInfoEnd = k == 0 ? start : start + static_cast<size_t>(SideInfoEnd(plain.output.data() + start))
                                                          + ((plain.output[start + 1] & 1) == 0 ? 2 : 0);
        for (size_t at = start; at < end; ++at) {
            if (at >= start + 4 && at < sideInfoEnd)
                continue;   // CRC and side information
            FUZZ_CHECK(faded.output[at] == plain.output[at],
                       detail + "\nthe fade changed byte " + std::to_string(at) + " outside the side information");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzReader reader(data, size);
    const TCutSettings settings = ReadCutSettings(reader);
    const uint8_t fadeByte = reader.Byte();
    const int32_t fadeMs = fadeByte == 0 ? 0 : 4 * (fadeByte + 1);
    const std::vector<uint8_t> bytes = reader.Rest();
    const bool fromFile = (settings.Control & 8) != 0;
    const std::string inputPath = ScratchFolder() + "/in.mp3";
    if (fromFile)
        WriteWholeFile(inputPath, bytes);
    const std::string detail = "mode " + std::to_string(settings.Mode) + " " + std::to_string(settings.StartMs) + ".."
                             + std::to_string(settings.EndMs) + ", fade " + std::to_string(fadeMs)
                             + (fromFile ? ", file" : ", memory") + ", " + std::to_string(bytes.size()) + " bytes";

    const auto run = [&](const std::string& name, int32_t fade) {
        TExactRun outcome;
        const std::string outputPath = ScratchFolder() + "/" + name;
        const auto cut = [&](TStream& input) {
            TFileStream output(outputPath, fmCreate);
            try {
                outcome.result = CutMp3ExactTo(settings.Mode, settings.StartMs, settings.EndMs, input, output, fade);
            } catch (const EExactCut& error) {
                outcome.error = error.what();
                return;   // uncommitted: discarded
            }
            if (outcome.result.Frames > 0)
                output.Commit();
        };
        std::remove(outputPath.c_str());
        if (fromFile) {
            TFileStream input(inputPath, fmOpenRead | fmShareExclusive);
            cut(input);
        } else {
            TMemoryStream input(bytes);
            cut(input);
        }
        if (std::filesystem::exists(outputPath))
            outcome.output = ReadWholeFile(outputPath);
        return outcome;
    };
    const TExactRun plain = run("plain.mp3", 0);
    CheckOutput(plain, detail);
    if (fadeMs > 0) {
        const TExactRun faded = run("faded.mp3", fadeMs);
        CheckOutput(faded, detail + " (faded)");
        CheckFadeChangesOnlyGains(plain, faded, detail);
    }
    return 0;
}
