/*
 * Turns a Json::Value tree into text in two layouts that follow jsoncpp's compact and indented
 * writers, but with reals in fixed point. Both writers recurse through writeValue and keep mPath
 * as the dotted member path of the value being written; each real looks that path up in
 * mPrecisions, an object filled by setPathPrecision, and otherwise uses mDefaultPrecision. Scalars
 * share realText, integerText and stringText, and names and strings pass through quoted, which
 * decodes UTF-8 with utf8ToCodepoint before escaping. StyledWriter also renders short arrays'
 * elements into mChildValues to decide whether they fit on one line, and tracks the current
 * indentation in mIndentString.
 */
#include "Outbound/Web/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace JsonText
{
namespace
{
// The formatted text of a real never grows past what a 1024-character buffer holds.
constexpr std::size_t kMaxRealText = 1023;
// From 1074 places on, a double's fixed expansion is exact and only zeros follow, and those
// lie past kMaxRealText anyway.
constexpr int kMaxPlaces = 1100;

// "%#.*f" followed by trimming the trailing zeros down to one, in the C locale whatever the
// process locale says. Non-finite values are written as jsoncpp writes them.
std::string realText(double value, int digits)
{
    // NaN and the infinities return before formatting, because fixed-format to_chars would give
    // nan or inf, which JSON has no literal for.
    if (std::isnan(value))
        return "null";
    if (std::isinf(value))
        return value < 0 ? "-1e+9999" : "1e+9999";

    // printf takes a negative precision as if none was given.
    const int places = digits < 0 ? 6 : std::min(digits, kMaxPlaces);
    // Room for a sign, up to 309 integer digits of the largest finite double, the point and
    // kMaxPlaces places, so fixed-format to_chars cannot run out of space and result.ptr marks the
    // end of the text.
    char buffer[2 + 309 + 1 + kMaxPlaces];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::fixed, places);
    std::string text(buffer, result.ptr);
    if (places == 0)
        text += '.'; // the '#' flag keeps the point
    // Cut before trimming, so only very long expansions lose their tail: 1e300 with 16 places is
    // 301 + 1 + 16 = 318 characters and is kept whole.
    if (text.size() > kMaxRealText)
        text.resize(kMaxRealText);

    // Only a trailing zero starts trimming: 100. ends in the point and is returned as is.
    // Otherwise at walks back over the zeros to the last other character, whose position is
    // remembered in lastNonZero.
    if (text.back() != '0')
        return text;
    std::size_t at = text.size() - 1;
    while (at > 0 && text[at] == '0')
        --at;
    const std::size_t lastNonZero = at;
    // From lastNonZero the walk goes on backwards looking for the point; 2.000000 gives
    // lastNonZero on the point itself and so 2.0.
    for (;;)
    {
        const char c = text[at];
        if (c == '.')
        {
            // One zero stays behind the last significant digit: 1.500000 gives 1.50.
            text.resize(lastNonZero + 2);
            return text;
        }
        // A non-digit other than the point, or reaching the first character, means no point lies
        // before the zeros, so they are integers' zeros and stay.
        if (c < '0' || c > '9' || at == 0)
            return text;
        --at;
    }
}

// Twenty-four bytes hold the 20 digits of the largest unsigned 64-bit value, or a sign and 19
// digits of the smallest signed one, so to_chars has room for the 64-bit types passed here.
template <typename Integer> std::string integerText(Integer value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Replacement character for sequences that are cut short, overlong or surrogates; the
// pointer is left on the sequence's last byte.
unsigned int utf8ToCodepoint(const char*& s, const char* end)
{
    const unsigned int replacement = 0xFFFD;
    const unsigned int first = static_cast<unsigned char>(*s);
    // Keeps the low six payload bits of the continuation byte at offset i.
    auto next = [&](int i) { return static_cast<unsigned int>(static_cast<unsigned char>(s[i])) & 0x3F; };
    if (first < 0x80)
        return first;
    if (first < 0xE0)
    {
        if (end - s < 2)
            return replacement;
        const unsigned int code = ((first & 0x1F) << 6) | next(1);
        s += 1;
        return code < 0x80 ? replacement : code;
    }
    if (first < 0xF0)
    {
        if (end - s < 3)
            return replacement;
        const unsigned int code = ((first & 0x0F) << 12) | (next(1) << 6) | next(2);
        s += 2;
        if (code >= 0xD800 && code <= 0xDFFF)
            return replacement;
        return code < 0x800 ? replacement : code;
    }
    if (first < 0xF8)
    {
        if (end - s < 4)
            return replacement;
        const unsigned int code = ((first & 0x07) << 18) | (next(1) << 12) | (next(2) << 6) | next(3);
        s += 3;
        return code < 0x10000 ? replacement : code;
    }
    return replacement;
}

void appendHex(std::string& out, unsigned int code)
{
    static const char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(code >> shift) & 0xF];
}

// jsoncpp's quoting: short escapes where JSON has them, everything else outside printable
// ASCII as \u escapes (UTF-16 pairs above the BMP).
std::string quoted(const char* text, std::size_t length)
{
    std::string out;
    out.reserve(length + 2);
    out += '"';
    const char* const end = text + length;
    for (const char* c = text; c != end; ++c)
    {
        switch (*c)
        {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
        {
            unsigned int code = utf8ToCodepoint(c, end);
            if (code < 0x20)
                appendHex(out, code);
            else if (code < 0x80)
                out += static_cast<char>(code);
            else if (code < 0x10000)
                appendHex(out, code);
            else
            {
                code -= 0x10000;
                appendHex(out, 0xD800 + ((code >> 10) & 0x3FF));
                appendHex(out, 0xDC00 + (code & 0x3FF));
            }
        }
        break;
        }
    }
    out += '"';
    return out;
}

// Takes the string by its begin/end range, so NUL bytes inside it are escaped instead of ending
// it.
std::string stringText(const Json::Value& value)
{
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!value.getString(&begin, &end))
        return std::string();
    return quoted(begin, static_cast<std::size_t>(end - begin));
}

// The entry's value is read with asInt; setPathPrecision stores plain ints under each path.
int placesFor(const Json::Value& precisions, const std::string& path, int fallback)
{
    // find() by range so that a path with a NUL in a member name matches only itself.
    const Json::Value* entry = precisions.find(path.data(), path.data() + path.size());
    return entry ? entry->asInt() : fallback;
}

// Children of the root take their bare name: time_series, then time_series.distance one level
// down.
std::string memberPath(const std::string& parent, const std::string& name)
{
    return parent.empty() ? name : parent + '.' + name;
}

// Any of the three comment slots counts; isMultilineArray uses this to keep commented elements on
// their own lines.
bool hasCommentForValue(const Json::Value& value)
{
    return value.hasComment(Json::commentBefore) || value.hasComment(Json::commentAfterOnSameLine)
           || value.hasComment(Json::commentAfter);
}
}

// ---- FastWriter

std::string FastWriter::write(const Json::Value& root)
{
    // Resets before writing, so one writer can produce several documents; the text is moved out,
    // and the next call clears mDocument again first.
    mDocument.clear();
    mPath.clear();
    writeValue(root);
    mDocument += '\n';
    return std::move(mDocument);
}

void FastWriter::setPathPrecision(const std::string& path, int digits)
{
    mPrecisions[path] = digits;
}

void FastWriter::setDefaultPrecision(int digits)
{
    mDefaultPrecision = digits;
}

// Arrays leave mPath alone, so every element shares its array's path, e.g. each value under
// time_series.distance.
void FastWriter::writeValue(const Json::Value& value)
{
    switch (value.type())
    {
    case Json::nullValue: mDocument += "null"; break;
    case Json::intValue: mDocument += integerText(value.asLargestInt()); break;
    case Json::uintValue: mDocument += integerText(value.asLargestUInt()); break;
    case Json::realValue:
        mDocument += realText(value.asDouble(), placesFor(mPrecisions, mPath, mDefaultPrecision));
        break;
    case Json::stringValue: mDocument += stringText(value); break;
    case Json::booleanValue: mDocument += value.asBool() ? "true" : "false"; break;
    case Json::arrayValue:
    {
        mDocument += '[';
        const Json::ArrayIndex size = value.size();
        for (Json::ArrayIndex index = 0; index < size; ++index)
        {
            if (index > 0)
                mDocument += ',';
            writeValue(value[index]);
        }
        mDocument += ']';
    }
    break;
    case Json::objectValue:
    {
        const Json::Value::Members members = value.getMemberNames();
        mDocument += '{';
        for (auto it = members.begin(); it != members.end(); ++it)
        {
            const std::string& name = *it;
            if (it != members.begin())
                mDocument += ',';
            mDocument += quoted(name.data(), name.size());
            mDocument += ':';
            // The parent path is saved and restored around each member so that siblings all start
            // from the same prefix.
            const std::string parent = mPath;
            mPath = memberPath(parent, name);
            writeValue(value[name]);
            mPath = parent;
        }
        mDocument += '}';
    }
    break;
    }
}

// ---- StyledWriter

std::string StyledWriter::write(const Json::Value& root)
{
    // Clears every piece of layout state, including mAddChildValues, so a previous document leaves
    // nothing behind.
    mDocument.clear();
    mAddChildValues = false;
    mIndentString.clear();
    mPath.clear();
    writeCommentBeforeValue(root);
    writeValue(root);
    writeCommentAfterValueOnSameLine(root);
    mDocument += '\n';
    return std::move(mDocument);
}

void StyledWriter::setPathPrecision(const std::string& path, int digits)
{
    mPrecisions[path] = digits;
}

void StyledWriter::setDefaultPrecision(int digits)
{
    mDefaultPrecision = digits;
}

// Scalars go through pushValue, so while isMultilineArray is measuring an array their text lands
// in mChildValues instead of the document.
void StyledWriter::writeValue(const Json::Value& value)
{
    switch (value.type())
    {
    case Json::nullValue: pushValue("null"); break;
    case Json::intValue: pushValue(integerText(value.asLargestInt())); break;
    case Json::uintValue: pushValue(integerText(value.asLargestUInt())); break;
    case Json::realValue:
        pushValue(realText(value.asDouble(), placesFor(mPrecisions, mPath, mDefaultPrecision)));
        break;
    case Json::stringValue: pushValue(stringText(value)); break;
    case Json::booleanValue: pushValue(value.asBool() ? "true" : "false"); break;
    case Json::arrayValue: writeArrayValue(value); break;
    case Json::objectValue:
    {
        const Json::Value::Members members = value.getMemberNames();
        if (members.empty())
        {
            pushValue("{}");
            break;
        }
        // After the " : " of a member the document ends in a space, so writeIndent adds nothing
        // and the brace stays on the name's line.
        writeWithIndent("{");
        indent();
        for (auto it = members.begin();;)
        {
            const std::string& name = *it;
            const Json::Value& child = value[name];
            writeCommentBeforeValue(child);
            // jsoncpp quotes the indented form's names as C strings: a NUL ends them.
            writeWithIndent(quoted(name.c_str(), std::strlen(name.c_str())));
            mDocument += " : ";
            const std::string parent = mPath;
            mPath = memberPath(parent, name);
            writeValue(child);
            mPath = parent;
            // The comma goes before the same-line comment so the comment cannot swallow it; the
            // last member gets none.
            if (++it == members.end())
            {
                writeCommentAfterValueOnSameLine(child);
                break;
            }
            mDocument += ',';
            writeCommentAfterValueOnSameLine(child);
        }
        unindent();
        writeWithIndent("}");
    }
    break;
    }
}

void StyledWriter::writeArrayValue(const Json::Value& value)
{
    const Json::ArrayIndex size = value.size();
    if (size == 0)
    {
        pushValue("[]");
        return;
    }
    if (isMultilineArray(value))
    {
        writeWithIndent("[");
        indent();
        // Read once before the loop: when texts were collected, the elements are scalars or empty
        // containers, so no recursive call refills mChildValues while it is being read by index.
        const bool hasChildValues = !mChildValues.empty();
        for (Json::ArrayIndex index = 0;;)
        {
            const Json::Value& child = value[index];
            writeCommentBeforeValue(child);
            if (hasChildValues)
                writeWithIndent(mChildValues[index]);
            else
            {
                // Without collected texts each element is written recursively, which may clear and
                // refill mChildValues for nested arrays.
                writeIndent();
                writeValue(child);
            }
            if (++index == size)
            {
                writeCommentAfterValueOnSameLine(child);
                break;
            }
            mDocument += ',';
            writeCommentAfterValueOnSameLine(child);
        }
        unindent();
        writeWithIndent("]");
    }
    else
    {
        // The single-line form, e.g. [ 1, 2, 3 ], built from the texts collected while measuring.
        mDocument += "[ ";
        for (Json::ArrayIndex index = 0; index < size; ++index)
        {
            if (index > 0)
                mDocument += ", ";
            mDocument += mChildValues[index];
        }
        mDocument += " ]";
    }
}

// Fills mChildValues with the elements' texts when they might fit on one line.
bool StyledWriter::isMultilineArray(const Json::Value& value)
{
    const Json::ArrayIndex size = value.size();
    // size * 3 >= 74 sends arrays of 25 or more elements to multiple lines without measuring them;
    // any non-empty array or object element does the same.
    bool isMultiLine = size * 3 >= mRightMargin;
    mChildValues.clear();
    for (Json::ArrayIndex index = 0; index < size && !isMultiLine; ++index)
    {
        const Json::Value& child = value[index];
        isMultiLine = (child.isArray() || child.isObject()) && !child.empty();
    }
    // Otherwise every element is rendered into mChildValues and the line counted: [1, 2, 3] gives
    // 4 + 2 * 2 + 3 = 11, below 74, so one line. A comment on an element still forces multiple
    // lines, with the collected texts reused.
    if (!isMultiLine)
    {
        mChildValues.reserve(size);
        // Redirects pushValue into mChildValues for the measuring pass only; it is reset right
        // after.
        mAddChildValues = true;
        Json::ArrayIndex lineLength = 4 + (size - 1) * 2; // "[ " + ", " between + " ]"
        for (Json::ArrayIndex index = 0; index < size; ++index)
        {
            if (hasCommentForValue(value[index]))
                isMultiLine = true;
            writeValue(value[index]);
            lineLength += static_cast<Json::ArrayIndex>(mChildValues[index].length());
        }
        mAddChildValues = false;
        isMultiLine = isMultiLine || lineLength >= mRightMargin;
    }
    return isMultiLine;
}

void StyledWriter::pushValue(const std::string& text)
{
    if (mAddChildValues)
        mChildValues.push_back(text);
    else
        mDocument += text;
}

void StyledWriter::writeIndent()
{
    // An empty document gets no leading newline, so the root starts at the first character.
    if (!mDocument.empty())
    {
        const char last = mDocument.back();
        if (last == ' ') // already indented
            return;
        if (last != '\n') // a comment may have ended the line
            mDocument += '\n';
    }
    mDocument += mIndentString;
}

void StyledWriter::writeWithIndent(const std::string& text)
{
    writeIndent();
    mDocument += text;
}

void StyledWriter::indent()
{
    mIndentString += std::string(mIndentSize, ' ');
}

void StyledWriter::unindent()
{
    // Must follow a matching indent(), since it drops exactly mIndentSize characters.
    mIndentString.resize(mIndentString.size() - mIndentSize);
}

void StyledWriter::writeCommentBeforeValue(const Json::Value& value)
{
    if (!value.hasComment(Json::commentBefore))
        return;
    // The comment starts on a new indented line; a following line of the comment is re-indented
    // when it starts with '/', other lines are copied as stored.
    mDocument += '\n';
    writeIndent();
    const std::string comment = value.getComment(Json::commentBefore);
    for (auto it = comment.begin(); it != comment.end(); ++it)
    {
        mDocument += *it;
        if (*it == '\n' && it + 1 != comment.end() && *(it + 1) == '/')
            writeIndent();
    }
    // Stored comments lose their last newline.
    mDocument += '\n';
}

void StyledWriter::writeCommentAfterValueOnSameLine(const Json::Value& value)
{
    // A same-line comment follows the value after one space; a comment after the value gets lines
    // of its own without indentation.
    if (value.hasComment(Json::commentAfterOnSameLine))
        mDocument += " " + value.getComment(Json::commentAfterOnSameLine);
    if (value.hasComment(Json::commentAfter))
    {
        mDocument += '\n';
        mDocument += value.getComment(Json::commentAfter);
        mDocument += '\n';
    }
}
}
