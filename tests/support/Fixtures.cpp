// SPDX-License-Identifier: GPL-3.0-or-later
#include "Fixtures.h"

#include "core/Streams.h"
#include "io/FileStream.h"

#include <cstdlib>
#include <cstring>
#ifdef _WIN32
#include <windows.h>

#include <atomic>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Makes MP3-like frames and tags as byte strings, reads and writes whole files, keeps temporary
// folders, and off Windows runs code in a child process or files through external players. The
// frame builders all end in AudioFrame, which puts length - 4 filler bytes after the four header
// bytes, so a length below 4 wraps to a huge size and fails. Off Windows the descriptor count and
// the fork call WaitForReplacedFiles first, since threads still closing files would disturb both.
std::string AudioFrame(const THeader& header, int32_t length, char filler)
{
    std::string bytes(header.begin(), header.end());
    bytes.append(static_cast<size_t>(length) - 4, filler);
    return bytes;
}

std::string XingFrame(const THeader& header, int32_t length)
{
    std::string bytes = AudioFrame(header, length);
    // Overwrites bytes 36 to 39, so the frame keeps its length when that is 40 or more.
    bytes.replace(36, 4, "Xing");
    return bytes;
}

std::string Id3Tag(uint32_t size)
{
    std::string bytes = "ID3";
    bytes += '\x03';
    // Zero bytes go in one at a time, because a zero inside a string literal would end it.
    bytes += '\x00';
    bytes += '\x00';
    // Seven bits go into each byte, highest first, with the top bit clear: 300 is 2 * 128 + 44 and
    // becomes 0, 0, 2, 44. Sizes must stay below 2^28.
    bytes += static_cast<char>((size >> 21) & 0x7F);
    bytes += static_cast<char>((size >> 14) & 0x7F);
    bytes += static_cast<char>((size >> 7) & 0x7F);
    bytes += static_cast<char>(size & 0x7F);
    bytes.append(size, '\0');
    return bytes;
}

std::string Zeros(size_t count)
{
    return std::string(count, '\0');
}

std::string Frames(const THeader& header, int32_t length, int count)
{
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += AudioFrame(header, length);
    return bytes;
}

std::string LetteredFrames(const THeader& header, int32_t length, std::string_view letters)
{
    std::string bytes;
    for (const char letter : letters)
        bytes += AudioFrame(header, length, letter);
    return bytes;
}

std::string NumberedFrames(int first, int count)
{
    std::string bytes;
    for (int k = first; k < first + count; ++k)
        bytes += AudioFrame(kHeader72ms, 72, static_cast<char>('a' + k));
    return bytes;
}

int64_t TBadByteStream::Read(void* buffer, int64_t count)
{
    // The half-open range decides: at position 10 a read of 5 fails for bad byte 14 but not for
    // 15. Throwing before the base class reads is what leaves the position alone.
    if (count > 0 && Position() <= badByte_ && badByte_ < Position() + count)
        throw EReadError();
    return TMemoryStream::Read(buffer, count);
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

#ifdef _WIN32
int OpenDescriptorCount()
{
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return static_cast<int>(count);
}

TTempDir::TTempDir()
{
    // No mkdtemp: a fresh name is tried until one is made.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
        const std::filesystem::path path = base / ("snipwell-test-" + std::to_string(::GetCurrentProcessId()) + "-"
                                                   + std::to_string(counter++));
        // create_directory returns false when the folder already exists, and the loop tries the
        // next number; other failures throw.
        if (std::filesystem::create_directory(path)) {
            path_ = path.generic_string();
            return;
        }
    }
}
#else
int OpenDescriptorCount()
{
    WaitForReplacedFiles();
    int count = 0;
    // The listing holds a descriptor of its own, which is counted too, the same in every call.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TTempDir::TTempDir()
{
    // mkdtemp writes the final name over the six X in place, so it needs a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "snipwell-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}
#endif

TTempDir::~TTempDir()
{
    std::error_code error;
    // A test may have taken away the folder's write permission, without which its entries could
    // not be removed. The error code keeps both calls from throwing out of a destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(path_, error);
}

std::string TestDataFile(const std::string& name)
{
    return std::string(SNIPWELL_TEST_DATA) + "/" + name;
}

std::string TaggedSampleTag(const std::string& input, const char* tlen)
{
    std::string tag = input.substr(0, 150);
    // 4 bytes of ID, 4 of size, 2 of flags and 1 of encoding make 11.
    const size_t at = tag.find("TLEN") + 11;   // frame header, text encoding
    if (tag.compare(at, 4, "1600") != 0)
        return "(no TLEN of 1600 ms)";
    return tag.replace(at, 4, tlen);
}

#ifndef _WIN32
int AnswerAsNobody(const std::function<int()>& f)
{
    if (::geteuid() != 0)
        return f();
    WaitForReplacedFiles();   // a child of a program with threads of ours may only exec
    const pid_t child = ::fork();
    // The group goes first, since a process that is no longer root may not change it. Seven bits
    // leave 0xFF free for a failed change, so f should answer 0 to 127.
    if (child == 0)
        ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? f() & 0x7F : 0xFF);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 0xFF ? WEXITSTATUS(status) : -1;
}

bool HaveProgram(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool HavePlayer(const std::string& player)
{
    if (player == "mpg123audiodec")
        return std::system("gst-inspect-1.0 --exists mpegaudioparse && gst-inspect-1.0 --exists mpg123audiodec"
                           " && gst-inspect-1.0 --exists audioconvert >/dev/null 2>&1") == 0;
    return HaveProgram(player);
}

std::vector<int16_t> PlayedBy(const std::string& player, const std::string& path, const TTempDir& dir)
{
    const std::string raw = dir.File("played.raw");
    const std::string command =
        player == "mpg123" ? "mpg123 -q -O '" + raw + "' '" + path + "' 2>/dev/null"
        : player == "ffmpeg"
            ? "ffmpeg -v error -nostdin -y -i '" + path + "' -f s16le -acodec pcm_s16le '" + raw + "'"
        : player == "mpv"
            ? "mpv --no-config --really-quiet --vo=null --ao=pcm '--ao-pcm-file=" + raw
                  + "' --ao-pcm-waveheader=no --audio-format=s16 '" + path + "' </dev/null >/dev/null 2>&1"
            : "gst-launch-1.0 -q filesrc location='" + path + "' ! mpegaudioparse ! mpg123audiodec"
              " ! audioconvert dithering=none noise-shaping=none ! audio/x-raw,format=S16LE,layout=interleaved"
              " ! filesink location='" + raw + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // A missing program ends the shell with 127 and so gives an empty result too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    const std::string bytes = ReadFileBytes(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}
#endif
