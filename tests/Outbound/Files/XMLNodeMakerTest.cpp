/*
 * Checks the markup XMLNodeMaker builds. PrintingMaker gives the maker its own document and prints
 * nodes compactly, so each test compares exact strings.
 */
#include "Outbound/Files/XMLNodeMaker.h"

#include <gtest/gtest.h>

namespace
{
class PrintingMaker : public XMLNodeMaker
{
public:
    PrintingMaker() { doc = &mDocument; }
    // Clears doc before mDocument is destroyed, so the base class's pointer never outlives the
    // document.
    ~PrintingMaker() override { doc = nullptr; }

    std::string print(tinyxml2::XMLNode* node)
    {
        // Compact mode prints into memory with no whitespace between elements.
        tinyxml2::XMLPrinter printer(nullptr, true);
        node->Accept(&printer);
        return printer.CStr();
    }

private:
    tinyxml2::XMLDocument mDocument;
};
}

TEST(XMLNodeMaker, ChildrenKeepArgumentOrderAndANullFirstDoesNotEndTheList)
{
    PrintingMaker maker;
    EXPECT_EQ(maker.print(maker.makeParentNode("Position", maker.makeTextNode("LatitudeDegrees", "1"),
                                               maker.makeTextNode("LongitudeDegrees", "2"), nullptr)),
              "<Position><LatitudeDegrees>1</LatitudeDegrees><LongitudeDegrees>2</LongitudeDegrees></Position>");
    // A null first child is skipped, and the children after it are still added.
    EXPECT_EQ(maker.print(maker.makeParentNode("P", nullptr, maker.makeTextNode("a", "x"), nullptr)), "<P><a>x</a></P>");
    EXPECT_EQ(maker.print(maker.makeNode("Lap", maker.makeTextNode("b", "<&>"))), "<Lap><b>&lt;&amp;&gt;</b></Lap>");
    // An element with no children prints self-closed.
    EXPECT_EQ(maker.print(maker.makeNode("Empty", nullptr)), "<Empty/>");
}

TEST(XMLNodeMaker, AnEmptyTextPrintsOpeningAndClosingTags)
{
    PrintingMaker maker;
    EXPECT_EQ(maker.print(maker.makeTextNode("Notes", "")), "<Notes></Notes>");
}
