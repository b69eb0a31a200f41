#pragma once

#include <tinyxml2.h>

#include <string>

// Base of the XML document writers: makes elements in the document being built. The writer
// points `doc` at its own document for one build and back to null afterwards; elements made
// here belong to that document and are linked in by the caller.
class XMLNodeMaker
{
public:
    XMLNodeMaker() = default;
    virtual ~XMLNodeMaker();

    XMLNodeMaker(const XMLNodeMaker&) = delete;
    XMLNodeMaker& operator=(const XMLNodeMaker&) = delete;

    // An empty text still gets its text node, so the element prints as <name></name>.
    tinyxml2::XMLElement* makeTextNode(const std::string& name, const std::string& text);
    // child, when not null, becomes the first child.
    tinyxml2::XMLElement* makeNode(const std::string& name, tinyxml2::XMLNode* child);
    // Appends first (when not null), then every further argument up to the first null after it.
    // The list must end with a null.
    tinyxml2::XMLElement* makeParentNode(const std::string& name, tinyxml2::XMLNode* first, ...);

protected:
    // Points doc at the writer's document for one build and back to null when the build ends,
    // also when it throws.
    class DocumentScope
    {
    public:
        DocumentScope(XMLNodeMaker& maker, tinyxml2::XMLDocument& document) : mMaker(maker)
        {
            mMaker.doc = &document;
        }
        ~DocumentScope() { mMaker.doc = nullptr; }
        DocumentScope(const DocumentScope&) = delete;
        DocumentScope& operator=(const DocumentScope&) = delete;

    private:
        XMLNodeMaker& mMaker;
    };

    tinyxml2::XMLDocument* doc = nullptr;
};
