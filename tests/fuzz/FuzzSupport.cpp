#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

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
    const int64_t to = Position() + offset;
    FUZZ_CHECK(to >= floor, "seek to " + std::to_string(to) + ", before " + std::to_string(floor));
    return inner_.Seek(offset);
}

int64_t TWatchedStream::CopyFrom(TStream& source, int64_t count)
{
    FUZZ_CHECK(count > 0, "copy of " + std::to_string(count) + " bytes");
    copies.push_back({source.Position(), count});
    return inner_.CopyFrom(source, count);
}

// ---------------------------------------------------------------- walks

std::vector<TFrameSpan> WalkSteps(const std::vector<uint8_t>& bytes)
{
    TMemoryStream input(bytes);
    std::vector<TFrameSpan> steps;
    while (input.Position() < input.Size() - 4) {
        TFrameSpan span;
        span.start = input.Position();
        span.end = ReadMp3Frame(input, span.frameLength, span.duration);
        steps.push_back(span);
    }
    return steps;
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
        if (::mkdtemp(pattern.data()) == nullptr)
            FuzzFailure("mkdtemp", pattern);
        path = pattern;
    }
    ~TScratch()
    {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

} // namespace

const std::string& ScratchFolder()
{
    static const TScratch scratch;
    return scratch.path;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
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

int32_t TFuzzReader::Int32()
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | Byte();
    return static_cast<int32_t>(value);
}
