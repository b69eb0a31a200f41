/*
 * Checks JsonText's FastWriter and StyledWriter against jsoncpp: reals are printed as printf's
 * "%#.*f" with trailing zeros cut down to one, the digit count chosen per member path or by a
 * default of 16, and everything that is not a real must come out byte for byte as jsoncpp's own
 * writers write it. Documents come from jsoncpp's reader with comments kept, and styled output is
 * compared with the compact form after withoutLayout drops blanks and line breaks. printfText
 * gives the reference digits, and LocaleScope puts the process into a comma locale to show that
 * reals still use a point.
 */
#include "Outbound/Web/JsonWriter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>
#include <locale>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Fails the current test with the text and the reader's errors when parsing fails, but still
// returns the value so the caller goes on.
Json::Value parse(const std::string& text)
{
    Json::CharReaderBuilder builder; // keeps comments
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors))
        << text << "\n" << errors;
    return value;
}

// Both writers write the same tokens; the indented form only adds blanks and line breaks.
std::string withoutLayout(const std::string& text)
{
    // Blanks inside strings are dropped too, so this only fits documents whose strings hold no
    // spaces or line breaks. Stripping also removes the final line break, which is added back to
    // match FastWriter's output.
    std::string out;
    for (const char c : text)
        if (c != ' ' && c != '\n')
            out += c;
    return out + '\n';
}

std::string writeOneReal(double value, int digits)
{
    JsonText::FastWriter writer;
    writer.setDefaultPrecision(digits);
    std::string text = writer.write(Json::Value(value));
    text.pop_back();
    return text;
}

std::string printfText(double value, int digits)
{
    char buffer[1024];
    // The '#' flag keeps the decimal point even at zero digits, so 1.5 at 0 gives "2.", the form
    // the writer is expected to match. The text follows the C locale in force.
    std::snprintf(buffer, sizeof buffer, "%#.*f", digits, value);
    return buffer;
}

// Sets both the C and the C++ global locale and puts them back on leaving.
class LocaleScope
{
public:
    // The old C locale's name is copied into a string because the pointer setlocale returns may be
    // overwritten by the next call. The C++ global locale is only changed once the C locale has
    // accepted the name, so active() tells the test whether the locale exists.
    explicit LocaleScope(const char* name)
        : mOldC(std::setlocale(LC_ALL, nullptr)), mOldCpp(std::locale())
    {
        mActive = std::setlocale(LC_ALL, name) != nullptr;
        if (mActive)
            std::locale::global(std::locale(name));
    }
    ~LocaleScope()
    {
        // Both are restored even when the switch failed, which then just sets back what was
        // already in force.
        std::locale::global(mOldCpp);
        std::setlocale(LC_ALL, mOldC.c_str());
    }
    bool active() const { return mActive; }

private:
    std::string mOldC;
    std::locale mOldCpp;
    bool mActive = false;
};
}

TEST(JsonWriterTest, RealsAreFixedPointWithOneTrailingZeroKept)
{
    // printf's digits traced through the trimming: 1.5 at 6 is "1.500000", cut to one trailing
    // zero as "1.50"; 2.0 at 6 becomes "2.0"; 1.25 at 2 has no zero to cut; 0.125 at 2 is an exact
    // tie and goes to even, "0.12"; -0.004 at 2 prints "-0.00" and keeps its sign as "-0.0";
    // 1.23456 at 16 shows the digits of the nearest double.
    const struct
    {
        double value;
        int digits;
        const char* expected;
    } cases[] = {
        {1.5, 6, "1.50"},
        {2.0, 6, "2.0"},
        {1.25, 2, "1.25"},
        {0.1, 16, "0.10"},
        {1.5, 0, "2."},
        {2.5, 0, "2."}, // ties go to even, as printf does
        {100.0, 0, "100."},
        {100.0, 2, "100.0"},
        {0.001, 2, "0.0"},
        {-0.0, 2, "-0.0"},
        {-0.004, 2, "-0.0"},
        {-2.5, 3, "-2.50"},
        {0.125, 2, "0.12"},
        {1.23456, 3, "1.235"},
        {1.23456, 16, "1.2345600000000001"},
        {123.456, 16, "123.4560000000000031"},
        {1e21, 1, "1000000000000000000000.0"},
        {1.2345678, -1, "1.234568"}, // a negative count means printf's default of 6
    };
    for (const auto& c : cases)
        EXPECT_EQ(writeOneReal(c.value, c.digits), c.expected) << c.value << " at " << c.digits;
}

TEST(JsonWriterTest, RealsKeepPrintfsDigitsUpToTheTrimmedZeros)
{
    const double values[] = {0.0,     1.0 / 3.0, 2.0 / 3.0, 0.05,   0.15,   0.35,
                             2.675,   1e-7,      -1e-300,   5e-324, 1e15,   123456789.987654321,
                             -45.678, 1.0e100,   -1.0e308,  std::numeric_limits<double>::max()};
    const int digits[] = {0, 1, 2, 3, 6, 10, 16, 17, 40, 330, 1100, 2000};
    // For each value and digit count, from zero up to 2000 digits and from the smallest subnormal
    // to the largest double, the writer's text must be a prefix of printf's and what printf writes
    // beyond it must be zeros only.
    for (const double value : values)
        for (const int d : digits)
        {
            const std::string expected = printfText(value, d);
            const std::string actual = writeOneReal(value, d);
            ASSERT_LE(actual.size(), expected.size()) << value << " at " << d;
            EXPECT_EQ(expected.compare(0, actual.size(), actual), 0)
                << value << " at " << d << ": " << actual << " vs " << expected;
            EXPECT_EQ(expected.find_first_not_of('0', actual.size()), std::string::npos)
                << value << " at " << d << ": " << actual << " vs " << expected;
        }
}

TEST(JsonWriterTest, PrecisionFollowsTheExactMemberPath)
{
    // Paths join member names from the root with dots, and array elements take their array's path
    // unchanged, so an object in an array extends it, as in ts.pos.lat. Only an exact match
    // counts; every other real here takes the default of 1 digit, e.g. 1.23456 as "1.2". A root
    // member named "a.b" and the nested a.b share one path, so both get 3 digits.
    const struct
    {
        const char* name;
        const char* document;
        std::vector<std::pair<std::string, int>> paths;
        const char* expected;
    } cases[] = {
        {"only the full path matches",
         R"({"a":{"b":1.23456,"c":{"b":1.23456}},"b":1.23456,"x":{"a":{"b":1.23456}}})",
         {{"a.b", 3}},
         R"({"a":{"b":1.235,"c":{"b":1.2}},"b":1.2,"x":{"a":{"b":1.2}}})"},
        {"a longer path is not covered", R"({"a":{"b":{"c":1.23456}}})", {{"a.b", 3}},
         R"({"a":{"b":{"c":1.2}}})"},
        {"array elements use the array's path", R"({"p":[1.23456,[2.34567,[3.45678]]]})",
         {{"p", 3}}, R"({"p":[1.235,[2.346,[3.457]]]})"},
        {"objects in arrays extend the array's path",
         R"({"ts":{"pos":[{"lat":1.23456},{"lat":2.34567,"lon":3.45678}]}})",
         {{"ts.pos.lat", 3}, {"ts.pos.lon", 4}},
         R"({"ts":{"pos":[{"lat":1.235},{"lat":2.346,"lon":3.4568}]}})"},
        {"the root has the empty path", "1.23456", {{"", 3}}, "1.235"},
        {"a later entry replaces the earlier one", R"({"a":1.23456})", {{"a", 4}, {"a", 3}},
         R"({"a":1.235})"},
        {"names are taken as they are", R"({"a.b":1.23456,"a":{"b":2.34567}})", {{"a.b", 3}},
         R"({"a":{"b":2.346},"a.b":1.235})"},
        {"other types ignore precision", R"({"a":[7,-7,true,null,"1.5"]})", {{"a", 3}},
         R"({"a":[7,-7,true,null,"1.5"]})"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        JsonText::FastWriter fast;
        JsonText::StyledWriter styled;
        // Both writers get the same settings, and the styled text is compared after withoutLayout,
        // so they must agree token for token.
        for (JsonText::Writer* writer : {static_cast<JsonText::Writer*>(&fast),
                                         static_cast<JsonText::Writer*>(&styled)})
        {
            writer->setDefaultPrecision(1);
            for (const auto& [path, digits] : c.paths)
                writer->setPathPrecision(path, digits);
        }
        const Json::Value root = parse(c.document);
        EXPECT_EQ(fast.write(root), std::string(c.expected) + "\n");
        EXPECT_EQ(withoutLayout(styled.write(root)), std::string(c.expected) + "\n");
    }
}

TEST(JsonWriterTest, DefaultIsSixteenPlacesAndArraysOfArraysUseIt)
{
    // The elevation request's points: an outer array without an entry of its own.
    const Json::Value root = parse(R"({"points":[[0.1,51.5],[2.0,-0.25]]})");
    // No path entry is set, so every real gets the default of 16 digits: 0.1 prints as
    // 0.1000000000000000 and is cut to 0.10, -0.25 to -0.250. The inner arrays are short enough
    // for StyledWriter to keep each on one line.
    JsonText::FastWriter fast;
    EXPECT_EQ(fast.write(root),
              "{\"points\":[[0.10,51.50],[2.0,-0.250]]}\n");
    JsonText::StyledWriter styled;
    EXPECT_EQ(styled.write(root), "{\n"
                                  "   \"points\" : [\n"
                                  "      [ 0.10, 51.50 ],\n"
                                  "      [ 2.0, -0.250 ]\n"
                                  "   ]\n"
                                  "}\n");
}

TEST(JsonWriterTest, EachWriteStartsAtTheRootAndKeepsTheSettings)
{
    JsonText::FastWriter fast;
    JsonText::StyledWriter styled;
    for (JsonText::Writer* writer :
         {static_cast<JsonText::Writer*>(&fast), static_cast<JsonText::Writer*>(&styled)})
    {
        writer->setDefaultPrecision(1);
        // The empty path covers only the root itself: the reals under "a" take its 2 digits, b.c
        // falls back to the default 1, and a lone real written as the root takes 3. The third
        // write repeats the first one's "a" result, so the path starts again at the root on every
        // write while the settings stay.
        writer->setPathPrecision("", 3);
        writer->setPathPrecision("a", 2);
        EXPECT_EQ(withoutLayout(writer->write(parse(R"({"a":[1.23456],"b":{"c":1.23456}})"))),
                  "{\"a\":[1.23],\"b\":{\"c\":1.2}}\n");
        EXPECT_EQ(writer->write(Json::Value(1.23456)), "1.235\n");
        EXPECT_EQ(withoutLayout(writer->write(parse(R"({"a":1.23456})"))), "{\"a\":1.23}\n");
    }
}

// NaN of either sign is written as null and the infinities as 1e+9999 and -1e+9999, as jsoncpp
// writes them, whatever precision applies to their path or by default.
TEST(JsonWriterTest, NonFiniteRealsAreWrittenAsJsoncppWritesThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    Json::Value root;
    root["n"] = std::numeric_limits<double>::quiet_NaN();
    root["p"] = inf;
    root["m"] = -inf;
    root["list"].append(-std::numeric_limits<double>::quiet_NaN());
    root["list"].append(inf);
    JsonText::FastWriter fast;
    JsonText::StyledWriter styled;
    fast.setPathPrecision("p", 2);
    styled.setDefaultPrecision(0);
    EXPECT_EQ(fast.write(root), "{\"list\":[null,1e+9999],\"m\":-1e+9999,\"n\":null,\"p\":1e+9999}\n");
    EXPECT_EQ(fast.write(root), Json::FastWriter().write(root));
    EXPECT_EQ(styled.write(root), Json::StyledWriter().write(root));
}

TEST(JsonWriterTest, WritesEverythingButRealsByteForByteLikeJsoncpp)
{
    const auto stringOf = [](const char* bytes, std::size_t size) {
        return Json::Value(std::string(bytes, size));
    };
    const auto arrayOf = [](std::initializer_list<Json::Value> items) {
        Json::Value array(Json::arrayValue);
        for (const Json::Value& item : items)
            array.append(item);
        return array;
    };
    const auto intArray = [](int count) {
        Json::Value array(Json::arrayValue);
        for (int i = 0; i < count; ++i)
            array.append(i);
        return array;
    };

    // The NUL key is built with an explicit length of 7, since a plain literal would end at the
    // NUL; quote, backslash, tab and a two-byte UTF-8 sequence must be escaped exactly as jsoncpp
    // does.
    Json::Value oddKeys;
    oddKeys[std::string("nul\0key", 7)] = 1;
    oddKeys["quote\"back\\slash\ttab"] = "x";
    oddKeys["caf\xc3\xa9"] = Json::Value(Json::objectValue);

    // StyledWriter keeps an array on one line only while its estimated width stays below jsoncpp's
    // margin of 74: 24 integers at three columns each make 72 and stay, 25 make 75 and wrap; two
    // quoted strings of 34 and 33 characters plus 6 for brackets and separator make 73, while 34
    // and 34 make 74 and wrap.
    const std::vector<std::pair<const char*, Json::Value>> cases = {
        {"null", Json::Value()},
        {"true", Json::Value(true)},
        {"integer extremes",
         arrayOf({Json::Value(std::numeric_limits<Json::Int64>::min()),
                  Json::Value(std::numeric_limits<Json::Int64>::max()),
                  Json::Value(std::numeric_limits<Json::UInt64>::max()), Json::Value(0), Json::Value(-1)})},
        {"empty string value", Json::Value(Json::stringValue)},
        {"empty containers", parse(R"([[], {}, {"a":[],"b":{}}, [[]]])")},
        {"nested", parse(R"({"z":{"y":[1,{"x":[true,false,null]},"s"]},"a":[[1,2],[3]],"m":{}})")},
        {"24 elements on one line", intArray(24)},
        {"25 elements wrap", intArray(25)},
        {"just inside the margin", arrayOf({std::string(32, 'a'), std::string(31, 'b')})},
        {"at the margin", arrayOf({std::string(32, 'a'), std::string(32, 'b')})},
        {"long array inside an object",
         parse(R"({"k":{"list":["aaaaaaaaaaaaaaaaaaaa","bbbbbbbbbbbbbbbbbbbb","cccccccccccccccccccc"]}})")},
        {"escapes", Json::Value("quote\" backslash\\ slash/ \b\f\n\r\t \x01\x1f\x7f")},
        {"embedded NUL", stringOf("a\0b", 3)},
        {"unicode", Json::Value("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe4\xb8\xad")},
        {"broken UTF-8",
         arrayOf({stringOf("\xc3", 1), stringOf("\xc3" "A", 2), stringOf("\xc0\x80", 2),
                  stringOf("\xed\xa0\x80", 3), stringOf("\xe2\x82", 2), stringOf("\xf0\x9f\x98", 3),
                  stringOf("\xf8\x88\x80\x80\x80", 5), stringOf("\xff", 1), stringOf("\x80", 1)})},
        {"keys that need quoting", oddKeys},
        {"comments", parse("// head\n"
                           "{\n"
                           "   // before a\n"
                           "   // and again\n"
                           "   \"a\" : 1, // after a\n"
                           "   \"b\" : [ 1, /* inside */ 2 ],\n"
                           "   /* before c\n"
                           "      two lines */\n"
                           "   \"c\" : { \"d\" : [ [ 1 ] ] } // after c\n"
                           "}\n"
                           "// tail\n")},
        {"comment in a short array", parse("[ 1, // one\n 2 ]")},
    };
    // No row holds a real, so JsonText's own number formatting never comes into play and each pair
    // of writers must agree byte for byte.
    for (const auto& [name, root] : cases)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(JsonText::FastWriter().write(root), Json::FastWriter().write(root));
        EXPECT_EQ(JsonText::StyledWriter().write(root), Json::StyledWriter().write(root));
    }
}

TEST(JsonWriterTest, RealsKeepTheirPointUnderACommaLocale)
{
    // Parsed first: jsoncpp's reader follows the global C++ locale.
    const Json::Value root = parse(R"({"a":[1.5,-2.25,1234567.0],"b":1.5,"n":1234567})");
    // Created after parsing and kept until the test ends, so both writers run under the comma
    // locale.
    LocaleScope locale("de_DE.UTF-8");
    if (!locale.active())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    ASSERT_EQ(printfText(1.5, 2), "1,50"); // the locale is really in force

    // "b" at 0 digits prints as "2.", and the default of 16 gives 1.50; the styled writer's
    // default of 3 turns 1234567.0 into 1234567.000 and then 1234567.0. The integer n is left
    // alone.
    JsonText::FastWriter fast;
    fast.setPathPrecision("b", 0);
    EXPECT_EQ(fast.write(root), "{\"a\":[1.50,-2.250,1234567.0],\"b\":2.,\"n\":1234567}\n");
    JsonText::StyledWriter styled;
    styled.setDefaultPrecision(3);
    EXPECT_EQ(withoutLayout(styled.write(root)),
              "{\"a\":[1.50,-2.250,1234567.0],\"b\":1.50,\"n\":1234567}\n");
}
