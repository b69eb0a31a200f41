#pragma once

#include <json/json.h>

#include <string>
#include <vector>

// jsoncpp's compact and indented text writers, except that reals are written in fixed-point
// notation with decimal places chosen per member path ("time_series.distance"). Array
// elements add nothing to the path; the root has the empty path.
namespace JsonText
{
class Writer
{
public:
    virtual ~Writer() = default;
    // Text of root followed by a newline; each call starts at the empty path.
    virtual std::string write(const Json::Value& root) = 0;
    // Reals whose member path equals path exactly get digits decimal places.
    virtual void setPathPrecision(const std::string& path, int digits) = 0;
    // Decimal places of reals whose path has no entry (16 unless set).
    virtual void setDefaultPrecision(int digits) = 0;
};

// One line, no spaces: jsoncpp's FastWriter layout. Comments are not written.
class FastWriter : public Writer
{
public:
    std::string write(const Json::Value& root) override;
    void setPathPrecision(const std::string& path, int digits) override;
    void setDefaultPrecision(int digits) override;

private:
    void writeValue(const Json::Value& value);

    std::string mDocument;
    std::string mPath;
    Json::Value mPrecisions{Json::objectValue};
    int mDefaultPrecision = 16;
};

// Indentation 3, right margin 74, comments kept: jsoncpp's StyledWriter layout.
class StyledWriter : public Writer
{
public:
    std::string write(const Json::Value& root) override;
    void setPathPrecision(const std::string& path, int digits) override;
    void setDefaultPrecision(int digits) override;

private:
    void writeValue(const Json::Value& value);
    void writeArrayValue(const Json::Value& value);
    bool isMultilineArray(const Json::Value& value);
    void pushValue(const std::string& text);
    void writeIndent();
    void writeWithIndent(const std::string& text);
    void indent();
    void unindent();
    void writeCommentBeforeValue(const Json::Value& value);
    void writeCommentAfterValueOnSameLine(const Json::Value& value);

    std::vector<std::string> mChildValues;
    std::string mDocument;
    std::string mIndentString;
    unsigned int mRightMargin = 74;
    unsigned int mIndentSize = 3;
    bool mAddChildValues = false;

    std::string mPath;
    Json::Value mPrecisions{Json::objectValue};
    int mDefaultPrecision = 16;
};
}
