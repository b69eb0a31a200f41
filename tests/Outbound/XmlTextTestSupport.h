#pragma once

// Reading back the XML documents of the creator tests, as lines and as elements.

#include <QRegularExpression>
#include <QString>

#include <tinyxml2.h>

#include <sstream>
#include <string>
#include <vector>

namespace OutboundTest
{
// Whether the whole text matches the pattern.
inline bool fullMatch(const std::string& text, const QString& pattern)
{
    return QRegularExpression(QStringLiteral("\\A(?:") + pattern + QStringLiteral(")\\z"))
        .match(QString::fromStdString(text))
        .hasMatch();
}

// The text's lines without their indentation.
inline std::vector<std::string> trimmedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        const auto first = line.find_first_not_of(' ');
        lines.push_back(first == std::string::npos ? std::string() : line.substr(first));
    }
    return lines;
}

inline std::vector<std::string> childNames(const tinyxml2::XMLElement* parent)
{
    std::vector<std::string> names;
    for (const tinyxml2::XMLElement* e = parent->FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
        names.push_back(e->Name());
    return names;
}

// The text of the first child called `name`, "<none>" when there is none.
inline std::string textOf(const tinyxml2::XMLElement* parent, const char* name)
{
    const tinyxml2::XMLElement* e = parent->FirstChildElement(name);
    return e != nullptr && e->GetText() != nullptr ? e->GetText() : std::string("<none>");
}
}
