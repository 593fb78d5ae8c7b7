// INI reader: a table of rules, numbers, and files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "corvane/ini.hpp"

namespace {

using namespace corvane::ini;

// Every lookup in the table goes through Get with its own section and key, often in a letter case
// other than the text's. Together the rows show that section and key names match without regard to
// case. Blanks around names and values are trimmed. The value starts after the first '=' only. One
// pair of enclosing quotes is removed. Of a key written twice, the first value is kept, even when
// its section is opened again later.
TEST(Ini, RuleTable) {
    IniText ini;
    // The text opens with a byte-order mark and mixes CRLF and LF endings, so both line endings
    // and the mark must be skipped for "top" and "TestType" to read cleanly.
    ini.ReadFromString(
        "\xEF\xBB\xBF"  // byte-order mark
        "top = before any section\r\n"
        "[General]\r\n"  // CRLF
        "  TestType =  3  \r\n"
        "; TestType = 9\n"
        "# Another = comment\n"
        "Name = \"  quoted text  \"\n"  // one pair of quotes goes, the blanks stay
        "Half = \"not closed\n"
        "Twice = \"\"x\"\"\n"
        "Expr = a=b=c\n"
        "testtype = 7\n"  // duplicate: the first wins
        "Empty =\n"
        "no equals sign here\n"
        "[ Limits ]\n"
        "Upper = 0.35\n"
        "[general]\n"  // the section again, other case
        "Late = 1\n"
        "TestType = 8\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"", "top", "before any section"},
        {"GENERAL", "testtype", "3"},
        {"General", "Name", "  quoted text  "},
        {"General", "Half", "\"not closed"},
        {"General", "Twice", "\"x\""},
        {"General", "Expr", "a=b=c"},
        {"General", "Empty", ""},
        {"limits", "UPPER", "0.35"},
        {"General", "Late", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto v = ini.Get(c.section, c.key);
        // ASSERT inside the loop ends the whole test at the first missing key, so SCOPED_TRACE
        // names which one.
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, c.value);
    }
    // A '#' line is a comment like a ';' line, a line without '=' gives no key, and a section
    // never written gives nothing for any key.
    EXPECT_FALSE(ini.Get("General", "Another"));
    EXPECT_FALSE(ini.Get("General", "no equals sign here"));
    EXPECT_FALSE(ini.Get("Missing", "TestType"));
}

// With inline comments on, ';' or '#' after a blank ends an unquoted value;
// later lines of a key are kept aside with their lines; asked keys are known.
TEST(Ini, InlineCommentsRepeatsAndLines) {
    const std::string text =
        "[common]\n"                // 1
        "Max = 5e-11 ; T_TX-EYE\n"  // 2
        "Tab = 3\t# note\n"         // 3
        "Glued = 5e-11;x\n"         // 4
        "Quoted = \"a ; b\"\n"      // 5
        "Bare = ; nothing\n"        // 6
        "[common]\n"                // 7
        "max = 1\n";                // 8
    struct Case {
        const char *key, *on, *off;
    } const cases[] = {
        {"Max", "5e-11", "5e-11 ; T_TX-EYE"},
        {"Tab", "3", "3\t# note"},
        {"Glued", "5e-11;x", "5e-11;x"},
        {"Quoted", "a ; b", "a ; b"},
        {"Bare", "", "; nothing"},
    };
    // Each pass builds a fresh IniText and sets the flag before reading, so the "on" and "off"
    // results come from the same text and share no state.
    for (bool on : {true, false}) {
        IniText ini;
        ini.SetInlineComments(on);
        ini.ReadFromString(text);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.key) + (on ? " on" : " off"));
            ASSERT_TRUE(ini.Get("common", c.key));
            EXPECT_EQ(*ini.Get("common", c.key), on ? c.on : c.off);
        }
        ASSERT_EQ(ini.Repeats().size(), 1u);
        EXPECT_EQ(ini.Repeats()[0].key, "max");
        EXPECT_EQ(ini.Repeats()[0].line, 8);
        // Find returns the entry that was kept, the first one, so its line is 2, not 8.
        EXPECT_EQ(ini.Find("COMMON", "max")->line, 2);
        // "MAX" counts as asked because the case loop above already called Get for "Max".
        EXPECT_TRUE(ini.Asked("common", "MAX"));
        // The order matters here: "Missing" is not asked until the Get on the next line, after
        // which a lookup in any case reports it as asked.
        EXPECT_FALSE(ini.Asked("common", "Missing"));
        EXPECT_FALSE(ini.Get("common", "Missing"));
        EXPECT_TRUE(ini.Asked("common", "missing"));
    }
}

// A line that is no section, comment or key line is kept with its section
// and line, as written, for the caller to name (once dropped without a trace).
TEST(Ini, LinesWithoutEqualsAreKept) {
    IniText ini;
    ini.ReadFromString(
        "[common]\n"            // 1
        "VelkMaxTj 5e-11\n"     // 2
        "; a comment\n"         // 3
        "VelkMaxTj: 5e-11  \n"  // 4
        "[VelkSeparation]\n"    // 5
        "Key = 1\n");           // 6
    ASSERT_EQ(ini.Strays().size(), 2u);
    EXPECT_EQ(ini.Strays()[0].key, "VelkMaxTj 5e-11");
    EXPECT_EQ(ini.Strays()[0].section, "common");
    EXPECT_EQ(ini.Strays()[0].line, 2);
    EXPECT_EQ(ini.Strays()[1].key, "VelkMaxTj: 5e-11");
    EXPECT_EQ(ini.Strays()[1].line, 4);
    EXPECT_FALSE(ini.Get("common", "VelkMaxTj"));
    // A new read starts from empty, so the strays of the earlier text are gone.
    ini.ReadFromString("[common]\nKey = 1\n");
    EXPECT_TRUE(ini.Strays().empty());
}

TEST(Ini, NumbersFallBackToTheCallersDefault) {
    IniText ini;
    ini.ReadFromString(
        "[N]\nint = -42\nplus = +7\nbig = 99999999999\nfrac = 1.5\njunk = 12abc\nhex = 0x10\n"
        "dbl = 1.25e-10\nnan = nan\ninf = inf\ncomma = 1,5\nspace = 1 2\nempty =\n");
    struct IntCase {
        const char* key;
        int status;
        int value;
    };
    const IntCase ints[] = {
        {"int", kIniFound, -42},      {"plus", kIniFound, 7},      {"big", kIniBadNumber, 11},
        {"frac", kIniBadNumber, 11},  {"junk", kIniBadNumber, 11}, {"hex", kIniBadNumber, 11},
        {"empty", kIniBadNumber, 11}, {"absent", kIniMissing, 11},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.key);
        int v = 11;
        // A status other than kIniFound leaves the caller's variable as it was. That is why every
        // failing row expects 11, the value set just before the call.
        EXPECT_EQ(Ini_GetInt(ini, "N", c.key, v), c.status);
        EXPECT_EQ(v, c.value);
    }
    struct DoubleCase {
        const char* key;
        int status;
        double value;
    };
    // "int" shows that a whole number also reads as a double. nan, inf, a decimal comma and inner
    // blanks are each refused, and the default 0.5 is kept.
    const DoubleCase doubles[] = {
        {"dbl", kIniFound, 1.25e-10}, {"int", kIniFound, -42},       {"nan", kIniBadNumber, 0.5},
        {"inf", kIniBadNumber, 0.5},  {"comma", kIniBadNumber, 0.5}, {"space", kIniBadNumber, 0.5},
    };
    for (const DoubleCase& c : doubles) {
        SCOPED_TRACE(c.key);
        double v = 0.5;
        EXPECT_EQ(Ini_GetDouble(ini, "N", c.key, v), c.status);
        EXPECT_EQ(v, c.value);
    }
}

TEST(Ini, FilesAndBuffers) {
    const std::string path = ::testing::TempDir() + "corvane_template.dat";
    {
        // The file is written in binary mode, so the CRLF endings reach the disk as they are.
        std::ofstream out(path, std::ios::binary);
        out << "[Template]\r\nTemplateName = PCIe Gen3 8GT\r\n";
    }
    auto ini = Ini_New();
    // Reading a file returns 0 on success. The later read of the removed file returns
    // kIniFileError instead.
    ASSERT_EQ(Ini_ReadFromFile(*ini, path), 0);
    char buf[8];
    // The 8-byte buffer takes 7 characters and a terminator, so "PCIe Gen3 8GT" comes back as
    // "PCIe Ge". The status is still kIniFound despite the cut.
    EXPECT_EQ(Ini_GetStringIntoBuffer(*ini, "template", "templatename", buf, sizeof buf),
              kIniFound);
    EXPECT_STREQ(buf, "PCIe Ge");  // cut to the buffer, always terminated
    std::string s;
    EXPECT_EQ(Ini_GetString(*ini, "Template", "TemplateName", s), kIniFound);
    EXPECT_EQ(s, "PCIe Gen3 8GT");
    EXPECT_EQ(Ini_GetStringIntoBuffer(*ini, "Template", "Nope", buf, sizeof buf), kIniMissing);
    Ini_Dispose(ini);
    // Ini_Dispose takes the handle by reference and leaves it null after freeing.
    EXPECT_EQ(ini, nullptr);
    std::remove(path.c_str());
    IniText missing;
    EXPECT_EQ(missing.ReadFromFile(path), kIniFileError);
}

}  // namespace
