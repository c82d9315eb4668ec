// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3/extras/Id3v2Tag.h"

#include "mp3/extras/Mp3Tags.h"

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t kHeaderLength = 10;        // "ID3", version (2), flags (1), size (4)
constexpr int64_t kFrameHeaderLength = 10;   // id (4), size (4), flags (2)

// Tag flags: a unsynchronisation, b extended header, c experimental, d footer (v2.4).
constexpr uint8_t kUnsynchronised = 0x80;
constexpr uint8_t kExtendedHeader = 0x40;
constexpr uint8_t kFooter = 0x10;

// ID3v2 sizes in the tag header, and v2.4 frame sizes, are syncsafe: 7 bits a byte.
int64_t SyncsafeAt(const uint8_t* bytes)
{
    return int64_t{bytes[0] & 0x7F} << 21 | int64_t{bytes[1] & 0x7F} << 14 | int64_t{bytes[2] & 0x7F} << 7
         | int64_t{bytes[3] & 0x7F};
}

int64_t BigEndianAt(const uint8_t* bytes)
{
    return int64_t{bytes[0]} << 24 | int64_t{bytes[1]} << 16 | int64_t{bytes[2]} << 8 | int64_t{bytes[3]};
}

std::string Syncsafe(int64_t value)
{
    return {static_cast<char>(value >> 21 & 0x7F), static_cast<char>(value >> 14 & 0x7F),
            static_cast<char>(value >> 7 & 0x7F), static_cast<char>(value & 0x7F)};
}

std::string BigEndian(int64_t value)
{
    return {static_cast<char>(value >> 24 & 0xFF), static_cast<char>(value >> 16 & 0xFF),
            static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

// iTunes's gapless record, a COMM frame described "iTunSMPB": the input's delay and padding,
// stale in any cut. Its description in ISO-8859-1 or UTF-8, or in UTF-16 with either byte order.
bool IsItunSmpb(const std::string& id, const std::string& body)
{
    if (id != "COMM" || body.size() < 4)
        return false;
    const std::string description = body.substr(4);
    const std::string narrow("iTunSMPB\0", 9);
    std::string wide;
    for (char c : std::string("iTunSMPB"))
        wide += std::string(1, c) + '\0';
    return description.starts_with(narrow) || description.starts_with("\xFF\xFE" + wide + std::string(2, '\0'))
        || description.starts_with("\xFE\xFF" + std::string(1, '\0') + wide.substr(0, wide.size() - 1) + std::string(2, '\0'))
        || description.starts_with(wide + std::string(2, '\0'));
}

// A text frame's new body in ISO-8859-1, ended by a zero byte where the old one was.
std::string TextBody(const std::string& old, const std::string& text)
{
    return std::string(1, '\0') + text + (!old.empty() && old.back() == '\0' ? std::string(1, '\0') : "");
}

// Entries of a payload and a 4-byte big-endian time in ms, from `at` to the body's end, as synced
// lyrics and tempo codes have them: the times move back by StartMs, the entry in force at the
// output's start gets 0, those after its end go. payloadEnd(at) is where the payload that starts
// there ends (npos: not as described, and the body is kept as it was).
std::string MoveTimedEntries(const std::string& body, size_t at, const std::function<size_t(size_t)>& payloadEnd,
                             const TTagTimes& times)
{
    std::string moved = body.substr(0, at);
    std::string current;   // the last entry that starts before the output
    while (at < body.size()) {
        const size_t end = payloadEnd(at);
        if (end == std::string::npos || end + 4 > body.size())
            return body;
        const std::string payload = body.substr(at, end - at);
        const int64_t time = BigEndianAt(reinterpret_cast<const uint8_t*>(body.data() + end)) - times.StartMs;
        at = end + 4;
        if (time < 0)
            current = payload;
        else if (time < times.PlayedMs) {
            if (!current.empty() && time > 0)
                moved += current + BigEndian(0);
            current.clear();
            moved += payload + BigEndian(time);
        }
    }
    if (!current.empty())
        moved += current + BigEndian(0);
    return moved;
}

} // namespace

TId3v2Tag TId3v2Tag::Read(TStream& input, const std::string& track)
{
    TId3v2Tag tag;
    const int64_t length = LeadingId3v2TagLength(input);
    if (length == 0)
        return tag;
    tag.original_.resize(static_cast<size_t>(length));
    input.SetPosition(0);
    input.ReadBuffer(tag.original_.data(), length);
    tag.reserved_ = length;
    const auto* bytes = reinterpret_cast<const uint8_t*>(tag.original_.data());
    tag.version_ = bytes[3];
    if ((tag.version_ != 3 && tag.version_ != 4) || (bytes[5] & (kUnsynchronised | kExtendedHeader | kFooter)) != 0)
        return tag;
    bool hasLength = false;
    for (int64_t at = kHeaderLength; at + kFrameHeaderLength <= length && bytes[at] != 0;) {
        const int64_t size = tag.version_ == 4 ? SyncsafeAt(bytes + at + 4) : BigEndianAt(bytes + at + 4);
        if (size > length - at - kFrameHeaderLength || bytes[at + 9] != 0)
            return tag;   // runs past the tag, or a format flag: kept as it is
        TFrame frame{tag.original_.substr(static_cast<size_t>(at), 4), tag.original_.substr(static_cast<size_t>(at + 8), 2),
                     tag.original_.substr(static_cast<size_t>(at + kFrameHeaderLength), static_cast<size_t>(size))};
        hasLength = hasLength || frame.Id == "TLEN" || frame.Id == "CHAP" || frame.Id == "SYLT" || frame.Id == "SYTC"
                 || IsItunSmpb(frame.Id, frame.Body);
        tag.frames_.push_back(std::move(frame));
        at += kFrameHeaderLength + size;
    }
    if (!track.empty()) {
        hasLength = true;
        const auto trck = std::find_if(tag.frames_.begin(), tag.frames_.end(), [](const TFrame& frame) { return frame.Id == "TRCK"; });
        if (trck == tag.frames_.end())
            tag.frames_.push_back({"TRCK", std::string(2, '\0'), TextBody("", track)});
        else
            trck->Body = TextBody(trck->Body, track);
    }
    if (!hasLength)
        return tag;
    tag.rewritten_ = true;
    // No frame plays more than a millisecond a byte (8 kbit/s is the lowest bitrate): the
    // output's length has no more digits than the input's size.
    const std::string longest(std::to_string(input.Size() + 1).size(), '9');
    std::vector<TFrame> widest = tag.frames_;
    for (TFrame& frame : widest) {
        if (frame.Id == "TLEN")
            frame.Body = TextBody(frame.Body, longest);
    }
    tag.reserved_ = std::max<int64_t>(length, static_cast<int64_t>(tag.Serialise(widest, 0).size()));
    return tag;
}

// The comment's text (after encoding, language and description) holds hex fields: " 00000000
// DELAY PADDING LENGTH ...", in ISO-8859-1, UTF-8 or UTF-16, whose zero bytes are left out here.
std::optional<TId3v2Tag::TItunesGapless> TId3v2Tag::ItunesGapless() const
{
    for (const TFrame& frame : frames_) {
        if (!IsItunSmpb(frame.Id, frame.Body))
            continue;
        const bool wide = frame.Body[0] == 1 || frame.Body[0] == 2;
        const size_t descriptionEnd = wide ? frame.Body.find(std::string(2, '\0'), 4) : frame.Body.find('\0', 4);
        if (descriptionEnd == std::string::npos)
            return std::nullopt;
        std::string text;
        for (char c : frame.Body.substr(descriptionEnd + (wide ? 2 : 1))) {
            if (c != '\0' && c != '\xFF' && c != '\xFE')
                text += c;
        }
        unsigned zero = 0, delay = 0, padding = 0;
        if (std::sscanf(text.c_str(), " %8x %8x %8x", &zero, &delay, &padding) != 3)
            return std::nullopt;
        return TItunesGapless{delay, padding};
    }
    return std::nullopt;
}

std::string TId3v2Tag::Placeholder() const
{
    return rewritten_ ? Serialise(frames_, reserved_) : original_;
}

std::string TId3v2Tag::Build(const TTagTimes& times) const
{
    if (!rewritten_)
        return original_;
    std::vector<TFrame> frames = MoveChapters(frames_, times);
    std::erase_if(frames, [](const TFrame& frame) { return IsItunSmpb(frame.Id, frame.Body); });
    for (TFrame& frame : frames) {
        if (frame.Id == "TLEN")
            frame.Body = TextBody(frame.Body, std::to_string(times.PlayedMs));
        else if (frame.Id == "SYLT")
            frame.Body = MoveLyrics(frame.Body, times);
        else if (frame.Id == "SYTC")
            frame.Body = MoveTempo(frame.Body, times);
    }
    const std::string tag = Serialise(frames, reserved_);
    return static_cast<int64_t>(tag.size()) == reserved_ ? tag : Placeholder();   // never past the room kept
}

void TId3v2Tag::FillIn(TStream& output, int64_t at, const TTagTimes& times) const
{
    if (!rewritten_)
        return;
    const std::string bytes = Build(times);
    const int64_t end = output.Position();
    output.SetPosition(at);
    output.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    output.SetPosition(end);
}

// CHAP: element id, 0; start and end time (ms), start and end byte offset, each 4 bytes big
// endian; sub-frames. Times move back by StartMs and are clipped to the output; a chapter wholly
// outside it goes, and so does its entry in every CTOC (element id, 0; flags; entry count; the
// entries' ids, each ended by 0; sub-frames). Byte offsets no longer hold: 0xFFFFFFFF, unused.
std::vector<TId3v2Tag::TFrame> TId3v2Tag::MoveChapters(const std::vector<TFrame>& frames, const TTagTimes& times)
{
    std::vector<std::string> dropped;
    std::vector<TFrame> kept;
    for (const TFrame& frame : frames) {
        const size_t idEnd = frame.Body.find('\0');
        if (frame.Id != "CHAP" || idEnd == std::string::npos || frame.Body.size() < idEnd + 17) {
            kept.push_back(frame);
            continue;
        }
        const auto* times4 = reinterpret_cast<const uint8_t*>(frame.Body.data() + idEnd + 1);
        const int64_t start = BigEndianAt(times4) - times.StartMs;
        const int64_t end = BigEndianAt(times4 + 4) - times.StartMs;
        if (end <= 0 || start >= times.PlayedMs) {
            dropped.push_back(frame.Body.substr(0, idEnd));
            continue;
        }
        TFrame moved = frame;
        moved.Body.replace(idEnd + 1, 16, BigEndian(std::clamp<int64_t>(start, 0, times.PlayedMs))
                                              + BigEndian(std::clamp<int64_t>(end, 0, times.PlayedMs))
                                              + std::string(8, '\xFF'));
        kept.push_back(std::move(moved));
    }
    for (TFrame& frame : kept) {
        const size_t idEnd = frame.Body.find('\0');
        if (frame.Id != "CTOC" || dropped.empty() || idEnd == std::string::npos || frame.Body.size() < idEnd + 3)
            continue;
        size_t at = idEnd + 3;
        std::string entries;
        int count = 0;
        for (int k = 0; k < static_cast<uint8_t>(frame.Body[idEnd + 2]) && at < frame.Body.size(); ++k) {
            size_t next = frame.Body.find('\0', at);
            if (next == std::string::npos)
                next = frame.Body.size() - 1;
            const std::string id = frame.Body.substr(at, next - at);
            if (std::find(dropped.begin(), dropped.end(), id) == dropped.end()) {
                entries += id + '\0';
                ++count;
            }
            at = next + 1;
        }
        frame.Body = frame.Body.substr(0, idEnd + 2) + static_cast<char>(count) + entries + frame.Body.substr(std::min(at, frame.Body.size()));
    }
    return kept;
}

// SYLT: encoding, language (3), timestamp format (2: ms), content type, descriptor; then
// entries of a text and a 4-byte big-endian time. Times move back by StartMs; the line sung at
// the output's start starts at 0, lines after its end go. Times in MPEG frames (format 1) stay.
std::string TId3v2Tag::MoveLyrics(const std::string& body, const TTagTimes& times)
{
    if (body.size() < 6 || body[4] != 2)
        return body;
    const bool wide = body[0] == 1 || body[0] == 2;   // UTF-16: texts end with two zero bytes
    const auto textEnd = [&](size_t from) {
        for (size_t at = from; at + (wide ? 1 : 0) < body.size(); at += wide ? 2 : 1) {
            if (body[at] == '\0' && (!wide || body[at + 1] == '\0'))
                return at + (wide ? 2 : 1);
        }
        return std::string::npos;
    };
    const size_t at = textEnd(6);
    return at == std::string::npos ? body : MoveTimedEntries(body, at, textEnd, times);
}

// SYTC: timestamp format (2: ms); then entries of a tempo (one byte, or 0xFF and one more for
// 255 and up) and a 4-byte big-endian time. Moved as synced lyrics are: the tempo in force at the
// output's start starts at 0, tempos after its end go. Times in MPEG frames (format 1) stay.
std::string TId3v2Tag::MoveTempo(const std::string& body, const TTagTimes& times)
{
    if (body.empty() || body[0] != 2)
        return body;
    const auto tempoEnd = [&](size_t at) { return at + (static_cast<uint8_t>(body[at]) == 0xFF ? 2 : 1); };
    return MoveTimedEntries(body, 1, tempoEnd, times);
}

// The tag of these frames, padded with zeros to length (at least the frames' own).
std::string TId3v2Tag::Serialise(const std::vector<TFrame>& frames, int64_t length) const
{
    std::string body;
    for (const TFrame& frame : frames) {
        const auto size = static_cast<int64_t>(frame.Body.size());
        body += frame.Id + (version_ == 4 ? Syncsafe(size) : BigEndian(size)) + frame.Flags + frame.Body;
    }
    const int64_t size = std::max<int64_t>(static_cast<int64_t>(body.size()), length - kHeaderLength);
    body.resize(static_cast<size_t>(size), '\0');
    return std::string("ID3") + static_cast<char>(version_) + original_[4] + '\0' + Syncsafe(size) + body;
}
