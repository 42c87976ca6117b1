// XmlDoc: the holder of one XML document (libxml2) shared by the options
// store and the database manager, with the few operations both need:
// create, re-create, append a child, attribute lookup by name, loading with
// the parser's line and column on failure, and saving as UTF-8 through an
// atomic write.
#pragma once

#include <libxml/tree.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/settingsfiles.h"

// What the parser said about a document it could not read.
using XmlLoadError = tv::platform::XmlFault;

class XmlDoc {
public:
    XmlDoc() = default;
    ~XmlDoc();
    XmlDoc(const XmlDoc&) = delete;
    XmlDoc& operator=(const XmlDoc&) = delete;
    XmlDoc(XmlDoc&& other) noexcept : doc_(other.doc_) { other.doc_ = nullptr; }
    XmlDoc& operator=(XmlDoc&& other) noexcept;

    // A new, empty document in place of nothing (a held one is released first).
    void Create();
    // Frees the held document; the holder is empty afterwards.
    void Release();
    // Release, then Create: writers start from an empty document.
    void Recreate();

    // Appends child as the last child of parent. Nothing when either is null.
    static void AppendChild(xmlNodePtr child, xmlNodePtr parent);

    // The text of the attribute whose name without namespace prefix equals
    // name exactly (case-sensitive), as UTF-16; nullopt when the element has
    // no such attribute or is not an element.
    static std::optional<std::u16string> GetAttribute(xmlNodePtr element, std::u16string_view name);
    // The same as UTF-8 bytes.
    static std::optional<std::string> GetAttributeUtf8(xmlNodePtr element, std::string_view name);

    // Parses the file into a fresh document (the old one is released first).
    // On failure the holder is empty and error (optional) says why and where.
    // Network access and external entities are never used.
    bool Load(const std::filesystem::path& path, XmlLoadError* error = nullptr);
    // Parses bytes already read, the same way.
    bool LoadMemory(std::string_view bytes, XmlLoadError* error = nullptr);

    // The document as UTF-8 text: the declaration "<?xml <declarationData>?>",
    // a line break, then the root element exactly as built (no white space
    // added), then a line break. Empty when there is no root.
    std::string Xml(std::string_view declarationData = "version=\"1.0\" encoding=\"UTF-8\" ") const;

    // Writes Xml() to path atomically; false (old file untouched) on failure.
    bool Save(const std::filesystem::path& path, std::string* error = nullptr,
              std::string_view declarationData = "version=\"1.0\" encoding=\"UTF-8\" ") const;

    // The root element, null when there is none.
    xmlNodePtr Root() const;

    // Creates an element (not yet in the tree) / sets an attribute (added
    // after those already there, or replacing one of the same name).
    xmlNodePtr CreateElement(std::string_view name);
    static void SetAttribute(xmlNodePtr element, std::string_view name, std::string_view utf8Value);

    xmlDocPtr Document() const { return doc_; }

private:
    xmlDocPtr doc_ = nullptr;
};
