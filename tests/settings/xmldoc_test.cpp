// XmlDoc: building, text form, attribute lookup, parse errors, atomic save.
#include <gtest/gtest.h>

#include "platform/atomicfile.h"
#include "settings/xmldoc.h"
#include "test_support.h"

namespace {

// Drives XmlDoc through its public calls and compares the results with exact text, libxml2 nodes
// or file bytes. Documents are built node by node or parsed from memory, then read back through
// GetAttribute, Xml or Save. Each test owns its documents and temporary folders; the only state
// shared between tests is the switch that makes atomic writes fail, which has to be turned off
// again.
TEST(XmlDoc, BuiltDocumentHasDeclarationAndRoundTripsAttributes) {
    XmlDoc doc;
    doc.Create();
    xmlNodePtr root = doc.CreateElement("options");
    XmlDoc::SetAttribute(root, "version", "1.0");
    // The document itself is passed as the parent, which is how an element becomes the root;
    // libxml2 lets a document pointer stand in for a node.
    XmlDoc::AppendChild(root, reinterpret_cast<xmlNodePtr>(doc.Document()));
    xmlNodePtr child = doc.CreateElement("option");
    XmlDoc::SetAttribute(child, "id", "x");
    XmlDoc::SetAttribute(child, "text", "a&b \"q\" <t> Пи");
    XmlDoc::AppendChild(child, root);

    std::string text = doc.Xml("version=\"1.0\" encoding=\"UTF-8\" ");
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<options version=\"1.0\"><option id=\"x\"", 0), 0u)
        << text;
    EXPECT_NE(text.find("Пи"), std::string::npos) << "non-ASCII text is kept as UTF-8: " << text;

    XmlDoc back;
    ASSERT_TRUE(back.LoadMemory(text));
    xmlNodePtr c = back.Root()->children;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(XmlDoc::GetAttribute(c, u"text"), std::u16string(u"a&b \"q\" <t> Пи"));
    EXPECT_EQ(XmlDoc::GetAttribute(c, u"Text"), std::nullopt);  // names are case-sensitive
    EXPECT_EQ(XmlDoc::GetAttribute(c, u"missing"), std::nullopt);
}

TEST(XmlDoc, AttributeLookupUsesNameWithoutPrefix) {
    XmlDoc doc;
    ASSERT_TRUE(doc.LoadMemory("<?xml version=\"1.0\"?><r xmlns:p=\"urn:x\"><e p:id=\"7\"/></r>"));
    EXPECT_EQ(XmlDoc::GetAttribute(doc.Root()->children, u"id"), std::u16string(u"7"));
}

TEST(XmlDoc, MalformedTextReportsLineAndColumn) {
    struct Case {
        const char* text;
        int line;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<a>\n  <b>\n</a>\n", 4},
        {"<?xml version=\"1.0\"?>\n<a x=\"1\" x=\"2\"/>\n", 2},
        {"", 1},
    };
    for (const Case& c : cases) {
        XmlDoc doc;
        XmlLoadError err;
        EXPECT_FALSE(doc.LoadMemory(c.text, &err)) << c.text;
        EXPECT_EQ(doc.Document(), nullptr);
        EXPECT_EQ(err.line, c.line) << c.text << " -> " << err.message;
        EXPECT_NE(err.code, 0);
        EXPECT_FALSE(err.message.empty());
        if (c.line > 1) {
            EXPECT_GT(err.column, 0);
        }
    }
}

TEST(XmlDoc, ExternalEntitiesAreNotRead) {
    tvtest::TempDir dir;
    tvtest::WriteFileBytes(dir.path() / "secret.txt", "SECRET");
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" +
                       (dir.path() / "secret.txt").string() + "\">]>\n<r a=\"x\">&e;</r>\n";
    XmlDoc doc;
    // The result is ignored because both outcomes are acceptable: refusing the text, or loading it
    // without the file's content.
    doc.LoadMemory(text);
    if (doc.Root()) {
        xmlChar* content = xmlNodeGetContent(doc.Root());
        std::string s = content ? reinterpret_cast<const char*>(content) : "";
        // xmlNodeGetContent returns an allocated string the caller must free; s already holds its
        // own copy.
        xmlFree(content);
        EXPECT_EQ(s.find("SECRET"), std::string::npos);
    }
}

TEST(XmlDoc, FailedSaveKeepsTheOldFile) {
    tvtest::TempDir dir;
    auto file = dir.path() / "d.xml";
    tvtest::WriteFileBytes(file, "old");
    XmlDoc doc;
    doc.Create();
    XmlDoc::AppendChild(doc.CreateElement("r"), reinterpret_cast<xmlNodePtr>(doc.Document()));
    tv::platform::SetAtomicWriteFailureForTesting(true);
    // EXPECT lets the test go on after a failure, so the next line still turns the switch off;
    // ASSERT would leave it on for later tests.
    EXPECT_FALSE(doc.Save(file));
    tv::platform::SetAtomicWriteFailureForTesting(false);
    EXPECT_EQ(tvtest::ReadFileBytes(file), "old");
    EXPECT_TRUE(doc.Save(file));
    EXPECT_EQ(tvtest::ReadFileBytes(file), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<r/>\n");
}

TEST(XmlDoc, RecreateGivesAnEmptyDocument) {
    XmlDoc doc;
    ASSERT_TRUE(doc.LoadMemory("<r><a/></r>"));
    doc.Recreate();
    // Recreate leaves a document without a root, unlike a failed load, which leaves none.
    ASSERT_NE(doc.Document(), nullptr);
    EXPECT_EQ(doc.Root(), nullptr);
    EXPECT_EQ(doc.Xml(), "");
}

}  // namespace
