// XmlDoc over libxml2: parsing with error positions, building and saving.
#include "settings/xmldoc.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <climits>

#include "platform/atomicfile.h"
#include "platform/codepage.h"

namespace {

// Wraps one libxml2 tree behind a single owning pointer, doc_, where null means an empty holder.
// Parsing or building fills the tree, Xml turns it into text, and Save hands that text to the
// atomic writer. Nodes given out point into the tree, so they are valid only until the holder
// releases, reloads or recreates it.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

}  // namespace

XmlDoc::~XmlDoc() { Release(); }

XmlDoc& XmlDoc::operator=(XmlDoc&& other) noexcept {
    // Without this test a self-move would free the tree and then keep the dangling pointer.
    if (this != &other) {
        Release();
        doc_ = other.doc_;
        other.doc_ = nullptr;
    }
    return *this;
}

void XmlDoc::Create() {
    Release();
    doc_ = xmlNewDoc(X("1.0"));
}

void XmlDoc::Release() {
    if (doc_) xmlFreeDoc(doc_);
    // Nulling the pointer makes a second call harmless: Recreate releases, and Create then
    // releases again.
    doc_ = nullptr;
}

void XmlDoc::Recreate() {
    Release();
    Create();
}

void XmlDoc::AppendChild(xmlNodePtr child, xmlNodePtr parent) {
    if (!child || !parent) return;
    if (parent->type == XML_DOCUMENT_NODE) {
        xmlDocPtr d = reinterpret_cast<xmlDocPtr>(parent);
        // Only the first element becomes the root this way; comments, and elements added once a
        // root exists, go through xmlAddChild.
        if (!xmlDocGetRootElement(d) && child->type == XML_ELEMENT_NODE) {
            xmlDocSetRootElement(d, child);
            return;
        }
    }
    xmlAddChild(parent, child);
}

std::optional<std::string> XmlDoc::GetAttributeUtf8(xmlNodePtr element, std::string_view name) {
    if (!element || element->type != XML_ELEMENT_NODE) return std::nullopt;
    // The first match in document order wins, so with a:id before id, a lookup of "id" gives the
    // value of a:id.
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        // libxml2 keeps the local name (without prefix) in name.
        if (std::string_view(reinterpret_cast<const char*>(a->name)) != name) continue;
        // The 1 replaces entity references by their text. The result is an allocated copy, freed
        // below; null here means an empty value, which differs from a missing attribute.
        xmlChar* v = xmlNodeListGetString(element->doc, a->children, 1);
        std::string text = v ? reinterpret_cast<const char*>(v) : "";
        if (v) xmlFree(v);
        return text;
    }
    return std::nullopt;
}

std::optional<std::u16string> XmlDoc::GetAttribute(xmlNodePtr element, std::u16string_view name) {
    auto v = GetAttributeUtf8(element, tv::platform::Utf16ToUtf8(name));
    if (!v) return std::nullopt;
    return tv::platform::Utf8ToUtf16(*v);
}

bool XmlDoc::Load(const std::filesystem::path& path, XmlLoadError* error) {
    Release();
    std::string bytes;
    std::string why;
    if (!tv::platform::ReadRegularFile(path, bytes, &why)) {
        if (error) *error = XmlLoadError{0, why, 0, 0};
        return false;
    }
    return LoadMemory(bytes, error);
}

bool XmlDoc::LoadMemory(std::string_view bytes, XmlLoadError* error) {
    Release();
    doc_ = tv::platform::ParseXmlMemory(bytes, error);
    return doc_ != nullptr;
}

std::string XmlDoc::Xml(std::string_view declarationData) const {
    xmlNodePtr root = Root();
    if (!root) return {};
    // Attribute texts of a document without an encoding would be written as
    // character references; the file is UTF-8 whatever it was read from.
    if (!doc_->encoding) doc_->encoding = xmlStrdup(X("UTF-8"));
    xmlBufferPtr buf = xmlBufferCreate();
    if (!buf) return {};
    // Saving with an encoding keeps non-ASCII characters as UTF-8 instead
    // of character references.
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL);
    if (!save) {
        xmlBufferFree(buf);
        return {};
    }
    xmlSaveTree(save, root);
    // Closing flushes the pending output into buf, so it must come before buf is read.
    xmlSaveClose(save);
    std::string out = "<?xml ";
    out.append(declarationData);
    out += "?>\n";
    out.append(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<size_t>(xmlBufferLength(buf)));
    out += '\n';
    xmlBufferFree(buf);
    return out;
}

bool XmlDoc::Save(const std::filesystem::path& path, std::string* error, std::string_view declarationData) const {
    std::string text = Xml(declarationData);
    if (text.empty()) {
        if (error) *error = "the document has no root element";
        return false;
    }
    return tv::platform::WriteFileAtomic(path, text, error);
}

xmlNodePtr XmlDoc::Root() const { return doc_ ? xmlDocGetRootElement(doc_) : nullptr; }

xmlNodePtr XmlDoc::CreateElement(std::string_view name) {
    if (!doc_) Create();
    // Until it is appended, the node is not freed with the document.
    return xmlNewDocNode(doc_, nullptr, X(std::string(name).c_str()), nullptr);
}

void XmlDoc::SetAttribute(xmlNodePtr element, std::string_view name, std::string_view utf8Value) {
    if (!element) return;
    // The temporary strings supply the ending zero that a string_view may lack; xmlSetProp copies
    // both.
    xmlSetProp(element, X(std::string(name).c_str()), X(std::string(utf8Value).c_str()));
}
