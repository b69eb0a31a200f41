/*
 * Creates tinyxml2 elements in whatever document doc points to at the time of the call, so doc
 * must be set by a DocumentScope first. Each returned element is not yet in the tree, and the
 * caller links it in.
 */
#include "Outbound/Files/XMLNodeMaker.h"

#include <cstdarg>

XMLNodeMaker::~XMLNodeMaker() = default;

tinyxml2::XMLElement* XMLNodeMaker::makeTextNode(const std::string& name, const std::string& text)
{
    tinyxml2::XMLElement* element = doc->NewElement(name.c_str());
    element->InsertEndChild(doc->NewText(text.c_str()));
    return element;
}

tinyxml2::XMLElement* XMLNodeMaker::makeNode(const std::string& name, tinyxml2::XMLNode* child)
{
    tinyxml2::XMLElement* element = doc->NewElement(name.c_str());
    if (child)
        element->InsertFirstChild(child);
    return element;
}

tinyxml2::XMLElement* XMLNodeMaker::makeParentNode(const std::string& name, tinyxml2::XMLNode* first, ...)
{
    tinyxml2::XMLElement* element = doc->NewElement(name.c_str());
    // A null first is skipped, but the loop below still reads further arguments, because va_start
    // anchors on first itself.
    if (first)
        element->InsertEndChild(first);
    va_list children;
    va_start(children, first);
    while (tinyxml2::XMLNode* child = va_arg(children, tinyxml2::XMLNode*))
        element->InsertEndChild(child);
    va_end(children);
    return element;
}
