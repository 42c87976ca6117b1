// XmlDoc over libxml2: parsing with error positions, building and saving.
#include "settings/xmldoc.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <climits>

#include "platform/atomicfile.h"
#include "platform/codepage.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Keeps the first error the parser reports: later ones are mostly
// consequences of it (an unclosed element ends in "premature end of data").
void KeepFirstError(void* parserContext, xmlErrorPtr error) {
    // The parser passes its own context; the record hangs off _private.
    auto* first = static_cast<XmlLoadError*>(static_cast<xmlParserCtxtPtr>(parserContext)->_private);
    if (!error || first->code != 0 || error->level < XML_ERR_ERROR) return;
    first->code = error->code;
    std::string m = error->message ? error->message : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
    first->message = m;
    first->line = error->line;
    first->column = error->int2;
}

std::string TrimLineEnd(const char* s) {
    std::string r = s ? s : "";
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
    return r;
}

}  // namespace

XmlDoc::~XmlDoc() { Release(); }

XmlDoc& XmlDoc::operator=(XmlDoc&& other) noexcept {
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
        if (!xmlDocGetRootElement(d) && child->type == XML_ELEMENT_NODE) {
            xmlDocSetRootElement(d, child);
            return;
        }
    }
    xmlAddChild(parent, child);
}

std::optional<std::string> XmlDoc::GetAttributeUtf8(xmlNodePtr element, std::string_view name) {
    if (!element || element->type != XML_ELEMENT_NODE) return std::nullopt;
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        // libxml2 keeps the local name (without prefix) in name.
        if (std::string_view(reinterpret_cast<const char*>(a->name)) != name) continue;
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
    if (!tv::platform::ReadWholeFile(path, bytes)) {
        if (error) *error = XmlLoadError{0, "cannot read " + path.string(), 0, 0};
        return false;
    }
    return LoadMemory(bytes, error);
}

bool XmlDoc::LoadMemory(std::string_view bytes, XmlLoadError* error) {
    Release();
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        if (error) *error = XmlLoadError{0, "file too large", 0, 0};
        return false;
    }
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        if (error) *error = XmlLoadError{0, "out of memory", 0, 0};
        return false;
    }
    XmlLoadError first;
    ctxt->sax->serror = KeepFirstError;
    ctxt->_private = &first;
    // No network, no external entities or DTD loading: a file can never
    // make the parser read anything else.
    doc_ = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc_ || !ctxt->wellFormed) {
        if (error) {
            const xmlError* e = xmlCtxtGetLastError(ctxt);
            if (first.code != 0) *error = first;
            else if (e) *error = XmlLoadError{e->code, TrimLineEnd(e->message), e->line, e->int2};
            else *error = XmlLoadError{0, "not an XML document", 0, 0};
        }
        Release();
        xmlFreeParserCtxt(ctxt);
        return false;
    }
    xmlFreeParserCtxt(ctxt);
    return true;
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
    return xmlNewDocNode(doc_, nullptr, X(std::string(name).c_str()), nullptr);
}

void XmlDoc::SetAttribute(xmlNodePtr element, std::string_view name, std::string_view utf8Value) {
    if (!element) return;
    xmlSetProp(element, X(std::string(name).c_str()), X(std::string(utf8Value).c_str()));
}
