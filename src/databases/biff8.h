// BIFF8 records: the record stream of an Excel 97-2003 workbook ("Workbook"
// stream of its compound file), read and written.
//
// A record is a 16-bit id, a 16-bit length and that many bytes. Records
// longer than 8224 bytes go on in CONTINUE records; strings split there
// start the continued part with a fresh option byte (8-bit or 16-bit
// characters). The reader never reads past a record's bytes: every length a
// file states is checked against what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::sheets::biff {

// Record ids.
inline constexpr uint16_t kFormula = 0x0006;
inline constexpr uint16_t kEof = 0x000A;
inline constexpr uint16_t kName = 0x0018;
inline constexpr uint16_t kDateMode = 0x0022;
inline constexpr uint16_t kFilePass = 0x002F;
inline constexpr uint16_t kFont = 0x0031;
inline constexpr uint16_t kContinue = 0x003C;
inline constexpr uint16_t kWindow1 = 0x003D;
inline constexpr uint16_t kCodePage = 0x0042;
inline constexpr uint16_t kColInfo = 0x007D;
inline constexpr uint16_t kBoundSheet = 0x0085;
inline constexpr uint16_t kMulRk = 0x00BD;
inline constexpr uint16_t kMulBlank = 0x00BE;
inline constexpr uint16_t kRString = 0x00D6;
inline constexpr uint16_t kDbCell = 0x00D7;
inline constexpr uint16_t kXf = 0x00E0;
inline constexpr uint16_t kSst = 0x00FC;
inline constexpr uint16_t kLabelSst = 0x00FD;
inline constexpr uint16_t kExtSst = 0x00FF;
inline constexpr uint16_t kTabId = 0x013D;
inline constexpr uint16_t kSupBook = 0x01AE;
inline constexpr uint16_t kRecalcId = 0x01C1;
inline constexpr uint16_t kDimensions = 0x0200;
inline constexpr uint16_t kBlank = 0x0201;
inline constexpr uint16_t kNumber = 0x0203;
inline constexpr uint16_t kLabel = 0x0204;
inline constexpr uint16_t kBoolErr = 0x0205;
inline constexpr uint16_t kString = 0x0207;
inline constexpr uint16_t kRow = 0x0208;
inline constexpr uint16_t kIndex = 0x020B;
inline constexpr uint16_t kArray = 0x0221;
inline constexpr uint16_t kTable = 0x0236;
inline constexpr uint16_t kWindow2 = 0x023E;
inline constexpr uint16_t kRk = 0x027E;
inline constexpr uint16_t kStyle = 0x0293;
inline constexpr uint16_t kFormat = 0x041E;
inline constexpr uint16_t kShrFmla = 0x04BC;
inline constexpr uint16_t kBof = 0x0809;

// BOF values.
inline constexpr uint16_t kBiff8Version = 0x0600;
inline constexpr uint16_t kBofGlobals = 0x0005;
inline constexpr uint16_t kBofWorksheet = 0x0010;

// The most bytes one record holds.
inline constexpr size_t kMaxRecordData = 8224;
// The most characters of a cell's text.
inline constexpr size_t kMaxTextChars = 32767;

// One record with the CONTINUE records that follow it.
struct Record {
    uint16_t id = 0;
    size_t offset = 0;                       // of its header in the stream
    std::vector<std::string_view> segments;  // its bytes, then each CONTINUE's
    std::string_view Data() const { return segments.empty() ? std::string_view() : segments.front(); }
    // The offset just past its last CONTINUE record in stream.
    size_t End(std::string_view stream) const {
        return segments.empty() ? offset : static_cast<size_t>(segments.back().data() - stream.data()) +
                                               segments.back().size();
    }
};

// A string of the shared-string table with its formatting runs (4 bytes
// each) and its phonetic data kept as the file had them.
struct SstString {
    std::u16string text;
    std::string runs;
    std::string phonetic;
};

// Walks the records of a stream, from a position.
class RecordReader {
public:
    explicit RecordReader(std::string_view stream, size_t position = 0) : stream_(stream), pos_(position) {}
    // The next record; false at the end of the stream or at a header that
    // states more bytes than the stream holds (Damaged() is then true).
    bool Next(Record* record);
    bool Damaged() const { return damaged_; }
    // Where the next record starts.
    size_t Position() const { return pos_; }

private:
    std::string_view stream_;
    size_t pos_;
    bool damaged_ = false;
};

// Reads across the segments of a record as if they were one, except in
// string characters, where a segment boundary brings a new option byte.
class SegmentReader {
public:
    explicit SegmentReader(const std::vector<std::string_view>& segments) : segments_(segments) {}
    explicit SegmentReader(std::string_view single) : single_{single}, segments_(single_) {}
    SegmentReader(const SegmentReader&) = delete;
    SegmentReader& operator=(const SegmentReader&) = delete;

    bool U8(uint8_t* v);
    bool U16(uint16_t* v);
    bool U32(uint32_t* v);
    bool F64(double* v);
    bool Skip(uint64_t count);
    // count characters, 16-bit when wide (little-endian), else 8-bit
    // (Latin-1); a segment boundary inside them is followed by an option
    // byte whose bit 0 tells the width of the rest.
    bool Chars(uint32_t count, bool wide, std::u16string* out);
    // An XLUnicodeRichExtendedString (16-bit count), with its rich-text runs
    // and phonetic data skipped; or with an 8-bit count when shortCount.
    bool UnicodeString(std::u16string* out, bool shortCount = false);
    // The same, keeping the formatting runs and the phonetic data.
    bool RichString(SstString* out);
    // count bytes as they stand, across segments.
    bool Bytes(size_t count, std::string* out);

private:
    bool Take(void* out, size_t count);

    std::vector<std::string_view> single_;
    const std::vector<std::string_view>& segments_;
    size_t segment_ = 0;
    size_t pos_ = 0;
};

// The value of an RK number: an integer when exact, else a double.
struct RkValue {
    bool isInt = false;
    int32_t intValue = 0;
    double number = 0;
};
RkValue DecodeRk(uint32_t rk);
// The RK form of an integer, when it has one (30 bits, signed).
bool EncodeRkInt(int32_t value, uint32_t* rk);

// Builds a record stream.
class RecordWriter {
public:
    size_t Position() const { return bytes_.size(); }
    std::string& Bytes() { return bytes_; }
    void Record(uint16_t id, std::string_view data);
    // Overwrites 4 bytes at a position already written (offsets filled in
    // once known).
    void PatchU32(size_t position, uint32_t value);

private:
    std::string bytes_;
};

// Little-endian field builders.
void PutU8(std::string& s, uint8_t v);
void PutU16(std::string& s, uint16_t v);
void PutU32(std::string& s, uint32_t v);
void PutF64(std::string& s, double v);
// True when every character fits 8 bits (the string is then stored so).
bool IsCompressible(std::u16string_view text);
// The characters of a string in the form its option byte tells.
void PutChars(std::string& s, std::u16string_view text, bool wide);

// Writes the shared-string table (SST and its CONTINUE records), splitting
// strings where a record is full as BIFF8 requires: characters go on after
// an option byte, formatting runs are never split, phonetic data anywhere.
// extSst (optional) receives the data of the EXTSST record that indexes it
// (the writer's positions are those of the stream).
void WriteSst(RecordWriter& writer, const std::vector<SstString>& strings, uint32_t totalRefs,
              std::string* extSst = nullptr);
void WriteSst(RecordWriter& writer, const std::vector<std::u16string>& strings, uint32_t totalRefs);

// Data of the records every written worksheet and workbook has.
std::string BofData(uint16_t type);
std::string Window2Data(bool selected);
// The used area: rows [firstRow, endRow), columns [firstColumn, endColumn).
std::string DimensionsData(uint32_t firstRow, uint32_t endRow, uint16_t firstColumn, uint16_t endColumn);

// The 16-bit value at offset of bytes (0 when it lies past the end).
uint16_t ReadU16(std::string_view bytes, size_t offset);
uint32_t ReadU32(std::string_view bytes, size_t offset);

}  // namespace tv::sheets::biff
