// OpcPackage: a reader of Open Packaging Conventions packages (the ZIP
// container of xlsx files) over libzip.
//
// Parts are found by name without regard to ASCII case, as the conventions
// say; relationships are read from a part's "_rels/<name>.rels" part and
// their targets resolved to part names. A part is read whole into memory,
// never more than kMaxPartBytes whatever its entry claims, so a ZIP bomb
// cannot exhaust memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/xmlreader.h>

typedef struct zip zip_t;

namespace tv::sheets {

// The largest part read (uncompressed).
inline constexpr uint64_t kMaxPartBytes = 256ull * 1024 * 1024;

struct OpcRelationship {
    std::string id;
    std::string type;
    std::string target;  // the part name it resolves to (no leading "/")
    bool external = false;
};

class OpcPackage {
public:
    OpcPackage() = default;
    ~OpcPackage();
    OpcPackage(const OpcPackage&) = delete;
    OpcPackage& operator=(const OpcPackage&) = delete;

    // Opens the package file for reading; false with a reason when it is no
    // ZIP container.
    bool Open(const std::filesystem::path& path, std::string* error = nullptr);
    // Opens a package held in memory; the bytes must outlive the package.
    bool OpenBytes(std::string_view bytes, std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return zip_ != nullptr; }

    bool HasPart(std::string_view name) const;
    // The part's bytes; nullopt (with a reason) when it is missing,
    // unreadable or larger than kMaxPartBytes.
    std::optional<std::string> ReadPart(std::string_view name, std::string* error = nullptr) const;
    // The relationships of a part ("" for the package's own).
    std::vector<OpcRelationship> Relationships(std::string_view sourcePart) const;
    // The target of the first relationship of the source whose type ends
    // with typeSuffix ("/officeDocument"); empty when none.
    std::string RelatedPart(std::string_view sourcePart, std::string_view typeSuffix) const;

    // A part name from a relationship target relative to its source part.
    static std::string ResolveTarget(std::string_view sourcePart, std::string_view target);

private:
    zip_t* zip_ = nullptr;
};

// A text reader on XML bytes that loads no DTD and reaches no network, and
// reports its errors nowhere (the caller sees the failed read). Null when
// the reader cannot be made.
xmlTextReaderPtr NewXmlReader(std::string_view bytes);

}  // namespace tv::sheets
