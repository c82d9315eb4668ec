// SPDX-License-Identifier: GPL-3.0-or-later
// The size text: the picture "0,000.00" and the user's numeric separators.
#include "io/FormatFloat.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The first string is the thousands separator and the second the decimal one, the order all the
// brace-initialised settings below rely on.
const TFormatSettings kCommaPoint{",", "."};

struct SizeCase {
    // Raw byte count. ShowSize does the division, so a row's text is in units of 1024 bytes.
    int64_t bytes;
    const char* shown;
};

// Sizes in bytes as the list divides them: by 1024.
const SizeCase kSizeCases[] = {
    {0,                 "0,000.00"},
    {5,                 "0,000.00"},          // 0.0048828125
    {6,                 "0,000.01"},          // 0.005859375
    {128,               "0,000.13"},          // 0.125: half away from zero, not to even
    {500,               "0,000.49"},
    {1023,              "0,001.00"},
    {1536,              "0,001.50"},
    {5000000,           "4,882.81"},
    {5242880,           "5,120.00"},          // 5 MiB
    {1048575,           "1,024.00"},          // carry through the point and a group
    {10239999,          "10,000.00"},         // carry into a new group
    {2000000000,        "1,953,125.00"},
    {2147483648LL,      "2,097,152.00"},      // 2 GiB, exact size
    {3221225472LL,      "3,145,728.00"},      // 3 GiB
    {4294967295LL,      "4,194,304.00"},
    {4294967297LL,      "4,194,304.00"},      // 4 GiB + 1
    {1099511627776LL,   "1,073,741,824.00"},  // 1 TiB
    {-1,                "0,000.00"},          // cannot be opened: rounds to zero, no sign
};

// The cast comes before the division, since an integer division would turn 1536 / 1024 into 1
// instead of 1.5. Dividing by 1024 is exact in binary, so 128 gives exactly 0.125, a true tie for
// the rounding, and -1 gives -0.0009765625, which rounds to zero.
std::string ShowSize(int64_t bytes, const TFormatSettings& settings)
{
    return FormatFloat("0,000.00", static_cast<long double>(bytes) / 1024, settings);
}

}   // namespace

TEST(NumberPicture, SizeTextsWithCommaAndPoint)
{
    for (const SizeCase& c : kSizeCases) {
        // The trace names the byte count because several rows (0, 5 and -1) share one text.
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ShowSize(c.bytes, kCommaPoint), c.shown);
    }
}

// An empty thousands separator removes only the separator: the four-digit minimum stays, so 0
// reads "0000.00". U+202F takes three bytes in UTF-8, so a separator cannot be handled as a single
// char.
TEST(NumberPicture, SeparatorsComeFromTheSettings)
{
    struct Case {
        TFormatSettings settings;
        int64_t bytes;
        const char* shown;
    };
    const Case cases[] = {
        {{".", ","},           5242880,       "5.120,00"},
        {{".", ","},           2000000000,    "1.953.125,00"},
        {{".", ","},           1536,          "0.001,50"},
        {{"", "."},            5242880,       "5120.00"},          // empty: no separator at all
        {{"", "."},            0,             "0000.00"},
        {{"", "."},            2147483648LL,  "2097152.00"},
        {{"\u202f", ","},      2147483648LL,  "2\u202f097\u202f152,00"},   // multi-byte (fr_FR)
        {{"'", "."},           5242880,       "5'120.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(ShowSize(c.bytes, c.settings), c.shown);
    }
}

TEST(NumberPicture, SignAndRoundingOfPlainValues)
{
    struct Case {
        // The row literals carry the L suffix to keep long double precision. 0.005 has no exact
        // binary form, yet its nearest value must round as a half, while 0.004999 must still go
        // down.
        long double value;
        const char* shown;
    };
    const Case cases[] = {
        {-1.5L,        "-0,001.50"},
        {-0.004L,      "0,000.00"},       // rounds to zero: no sign
        {-0.005L,      "-0,000.01"},      // half away from zero, also below zero
        {0.005L,       "0,000.01"},
        {0.004999L,    "0,000.00"},
        {-1234567.891L, "-1,234,567.89"},
        {999.995L,     "1,000.00"},
        {0.0L,         "0,000.00"},
        {-0.0L,        "0,000.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(FormatFloat("0,000.00", c.value, kCommaPoint), c.shown);
    }
}

// The user's numeric locale is read from the environment, not from the process locale, which
// Qt keeps at "C" for numbers.
class UserNumericSettings : public testing::Test {
protected:
    // The locale made once for the suite (ctest's fixture), else made here.
    static void SetUpTestSuite()
    {
        // A prepared directory is taken only if it holds the German locale; otherwise one is built
        // below. On this path locales_ stays null.
        if (const char* made = std::getenv("SNIPWELL_TEST_LOCALES"); made != nullptr && FileExists(std::string(made) + "/de_DE.UTF-8")) {
            localePath_ = made;
            haveGerman_ = true;
            return;
        }
        locales_ = new TTempDir;
        localePath_ = locales_->Path();
        const std::string command = "localedef -i de_DE -f UTF-8 " + locales_->File("de_DE.UTF-8") + " >/dev/null 2>&1";
        // A non-zero exit status from localedef leaves the flag false, and the German test is then
        // skipped, not failed.
        haveGerman_ = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        // Deleting null does nothing, which covers the run that used the prepared directory.
        delete locales_;
        locales_ = nullptr;
    }

    // Each test starts with none of these variables set, as an inherited LC_ALL would override
    // LC_NUMERIC and LANG. LOCPATH then makes glibc look for locales in the suite's directory.
    void SetUp() override
    {
        for (const char* name : {"LOCPATH", "LC_ALL", "LC_NUMERIC", "LANG"}) {
            const char* value = std::getenv(name);
            // nullopt records "was not set", which differs from an empty value. The text is copied
            // before the variable is removed.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("LOCPATH", localePath_.c_str(), 1);
    }
    void TearDown() override
    {
        // This also runs after a skipped or failed test, so a variable left set by a test body
        // does not reach the next one.
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    static TTempDir* locales_;
    static std::string localePath_;
    static bool haveGerman_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TTempDir* UserNumericSettings::locales_ = nullptr;
std::string UserNumericSettings::localePath_;
bool UserNumericSettings::haveGerman_ = false;

TEST_F(UserNumericSettings, GermanSwapsTheSeparators)
{
    if (!haveGerman_)
        GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 (package locales missing)";
    // Each variable is tried alone. If LC_NUMERIC stayed set, the LANG round would pass without
    // LANG being read.
    for (const char* variable : {"LC_NUMERIC", "LANG", "LC_ALL"}) {
        SCOPED_TRACE(variable);
        ::setenv(variable, "de_DE.UTF-8", 1);
        const TFormatSettings settings = GetLocaleFormatSettings();
        EXPECT_EQ(settings.ThousandSeparator, ".");
        EXPECT_EQ(settings.DecimalSeparator, ",");
        EXPECT_EQ(ShowSize(5242880, settings), "5.120,00");
        ::unsetenv(variable);
    }
}

TEST_F(UserNumericSettings, CAndUnknownLocalesHaveNoThousandsSeparator)
{
    for (const char* locale : {"C", "C.UTF-8", "xx_NOWHERE.UTF-8"}) {
        SCOPED_TRACE(locale);
        ::setenv("LC_ALL", locale, 1);
        // Settings are fetched anew each round, so an answer remembered from an earlier locale,
        // such as the German one, would fail here.
        const TFormatSettings settings = GetLocaleFormatSettings();
        EXPECT_EQ(settings.ThousandSeparator, "");
        EXPECT_EQ(settings.DecimalSeparator, ".");
    }
}
