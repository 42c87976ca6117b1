// BIFF8 records: reading with every length checked, writing with the
// CONTINUE splits of the shared-string table.
#include "databases/biff8.h"

#include <algorithm>
#include <cstring>

namespace tv::sheets::biff {

namespace {

// Each byte goes through uint8_t before it is widened, since a plain char may be signed: 0x85 0x00
// must give 0x0085, not a value with its high byte filled by the sign. The caller has checked that
// two bytes are there.
uint16_t LoadU16(const char* p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}

}  // namespace

// False means either the end of the stream or a record cut short; damaged_ tells the two apart. A
// record comes back with its own data as the first segment and each CONTINUE after it as one more.
// They stay apart because SegmentReader has to know where the boundaries fall.
bool RecordReader::Next(Record* record) {
    record->segments.clear();
    // A tail too short for the four-byte header counts as a plain end and leaves damaged_ alone.
    if (pos_ + 4 > stream_.size()) return false;
    const uint16_t id = LoadU16(stream_.data() + pos_);
    const uint16_t length = LoadU16(stream_.data() + pos_ + 2);
    if (pos_ + 4 + length > stream_.size()) {
        damaged_ = true;
        return false;
    }
    record->id = id;
    record->offset = pos_;
    record->segments.push_back(stream_.substr(pos_ + 4, length));
    pos_ += 4 + length;
    // The CONTINUE records that follow belong to this one.
    while (pos_ + 4 <= stream_.size() && LoadU16(stream_.data() + pos_) == kContinue) {
        const uint16_t more = LoadU16(stream_.data() + pos_ + 2);
        // The record is still handed out with the segments gathered so far. pos_ stays on the
        // broken CONTINUE, so the next call meets the same header and returns false.
        if (pos_ + 4 + more > stream_.size()) {
            damaged_ = true;
            return true;
        }
        record->segments.push_back(stream_.substr(pos_ + 4, more));
        pos_ += 4 + more;
    }
    return true;
}

// Copies count bytes across as many segments as it takes; with a null out it only moves on. When
// the segments run out it returns false with the earlier bytes already copied and the position
// moved: nothing is rolled back.
bool SegmentReader::Take(void* out, size_t count) {
    auto* dst = static_cast<char*>(out);
    while (count > 0) {
        if (segment_ >= segments_.size()) return false;
        const std::string_view seg = segments_[segment_];
        // The step to the next segment is left until more bytes are wanted. Chars depends on this:
        // it must find the position still at the end of the old segment to know that an option
        // byte comes next.
        if (pos_ >= seg.size()) {
            ++segment_;
            pos_ = 0;
            continue;
        }
        const size_t n = std::min(count, seg.size() - pos_);
        if (dst) {
            std::memcpy(dst, seg.data() + pos_, n);
            dst += n;
        }
        pos_ += n;
        count -= n;
    }
    return true;
}

bool SegmentReader::U8(uint8_t* v) { return Take(v, 1); }

bool SegmentReader::U16(uint16_t* v) {
    uint8_t b[2];
    if (!Take(b, 2)) return false;
    *v = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

bool SegmentReader::U32(uint32_t* v) {
    uint8_t b[4];
    if (!Take(b, 4)) return false;
    *v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
    return true;
}

bool SegmentReader::F64(double* v) {
    uint8_t b[8];
    if (!Take(b, 8)) return false;
    // Built from the last byte down, so the little-endian file gives the same number whatever the
    // byte order of the machine.
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
    std::memcpy(v, &bits, 8);
    return true;
}

// The count has 64 bits, so four times a run count or a full 32-bit phonetic size fits. Unlike
// Chars, it expects no option byte at a boundary.
bool SegmentReader::Skip(uint64_t count) {
    while (count > 0) {
        if (segment_ >= segments_.size()) return false;
        const std::string_view seg = segments_[segment_];
        if (pos_ >= seg.size()) {
            ++segment_;
            pos_ = 0;
            continue;
        }
        const uint64_t n = std::min<uint64_t>(count, seg.size() - pos_);
        pos_ += static_cast<size_t>(n);
        count -= n;
    }
    return true;
}

// Appends count characters, not bytes, to out. The width may change at each boundary: of 10 wide
// characters with 12 bytes left in the segment, 6 are read here, and if the next option byte is 0
// the other 4 are read as single bytes.
bool SegmentReader::Chars(uint32_t count, bool wide, std::u16string* out) {
    while (count > 0) {
        if (segment_ >= segments_.size()) return false;
        std::string_view seg = segments_[segment_];
        if (pos_ >= seg.size()) {
            // The characters go on in the next segment, after an option byte.
            ++segment_;
            pos_ = 0;
            if (segment_ >= segments_.size() || segments_[segment_].empty()) return false;
            wide = (static_cast<uint8_t>(segments_[segment_][0]) & 1) != 0;
            pos_ = 1;
            continue;
        }
        const size_t width = wide ? 2 : 1;
        // Rounds down to whole characters: 5 bytes of wide text give 2, and the odd byte then
        // makes the next round fail.
        const size_t available = (seg.size() - pos_) / width;
        if (available == 0) return false;  // half a character before a boundary
        const size_t n = std::min<size_t>(count, available);
        const char* p = seg.data() + pos_;
        for (size_t i = 0; i < n; ++i) {
            if (wide)
                out->push_back(static_cast<char16_t>(LoadU16(p + 2 * i)));
            else
                out->push_back(static_cast<char16_t>(static_cast<uint8_t>(p[i])));
        }
        pos_ += n * width;
        count -= static_cast<uint32_t>(n);
    }
    return true;
}

bool SegmentReader::Bytes(size_t count, std::string* out) {
    const size_t start = out->size();
    // Never more than the segments hold: a damaged length cannot make us
    // allocate past the record.
    size_t left = 0;
    // Only the current segment has been partly read, so pos_ is taken off that one alone.
    for (size_t i = segment_; i < segments_.size(); ++i) left += segments_[i].size() - (i == segment_ ? pos_ : 0);
    if (count > left) return false;
    out->resize(start + count);
    return Take(out->data() + start, count);
}

// The optional sizes stand between the option byte and the text, runs before phonetic, while their
// data follows the text in the same order. Runs (4 bytes each) and phonetic data are kept as raw
// bytes, which WriteSst can write back unchanged. After a failure out may be partly filled.
bool SegmentReader::RichString(SstString* out) {
    uint16_t count;
    uint8_t options;
    if (!U16(&count) || !U8(&options)) return false;
    uint16_t runs = 0;
    uint32_t phonetic = 0;
    if ((options & 0x08) && !U16(&runs)) return false;
    if ((options & 0x04) && !U32(&phonetic)) return false;
    out->text.clear();
    out->runs.clear();
    out->phonetic.clear();
    return Chars(count, (options & 1) != 0, &out->text) && Bytes(4ull * runs, &out->runs) &&
           Bytes(phonetic, &out->phonetic);
}

// shortCount says whether the character count takes one byte or two. out is cleared only once the
// whole header has been read, so a header cut short leaves it as it was.
bool SegmentReader::UnicodeString(std::u16string* out, bool shortCount) {
    uint32_t count = 0;
    if (shortCount) {
        uint8_t c;
        if (!U8(&c)) return false;
        count = c;
    } else {
        uint16_t c;
        if (!U16(&c)) return false;
        count = c;
    }
    uint8_t options;
    if (!U8(&options)) return false;
    uint16_t runs = 0;
    uint32_t phonetic = 0;
    if ((options & 0x08) && !U16(&runs)) return false;
    if ((options & 0x04) && !U32(&phonetic)) return false;
    out->clear();
    if (!Chars(count, (options & 1) != 0, out)) return false;
    // Formatting runs and phonetic data carry no text of the cell.
    return Skip(4ull * runs) && Skip(phonetic);
}

// Bit 0 asks for a division by 100 and bit 1 marks an integer in the upper 30 bits. 0x134B has
// both set: 4939 >> 2 is 1234, so the number is 12.34. isInt is set only for an integer that is
// not divided.
RkValue DecodeRk(uint32_t rk) {
    RkValue v;
    const bool times100 = (rk & 1) != 0;
    if (rk & 2) {
        const int32_t n = static_cast<int32_t>(rk) >> 2;
        if (!times100) {
            v.isInt = true;
            v.intValue = n;
            v.number = n;
            return v;
        }
        v.number = n / 100.0;
        return v;
    }
    // The 30 high bits of a double.
    const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    double d;
    std::memcpy(&d, &bits, 8);
    v.number = times100 ? d / 100.0 : d;
    return v;
}

// Takes what fits 30 signed bits, -536870912 to 536870911; otherwise it returns false and leaves
// rk untouched. 5 becomes 5 << 2 | 2 = 22, which DecodeRk shifts back to 5.
bool EncodeRkInt(int32_t value, uint32_t* rk) {
    constexpr int32_t kLimit = 1 << 29;
    if (value < -kLimit || value >= kLimit) return false;
    *rk = static_cast<uint32_t>(value) << 2 | 2u;
    return true;
}

// Nothing is split here: data has to fit the 16-bit length field. WriteSst does its own splitting
// before it calls this.
void RecordWriter::Record(uint16_t id, std::string_view data) {
    PutU16(bytes_, id);
    PutU16(bytes_, static_cast<uint16_t>(data.size()));
    bytes_.append(data);
}

// Overwrites four bytes already written, low byte first; it does not grow the buffer, so position
// + 4 must lie within it.
void RecordWriter::PatchU32(size_t position, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_[position + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

void PutU8(std::string& s, uint8_t v) { s.push_back(static_cast<char>(v)); }

void PutU16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

void PutF64(std::string& s, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(bits >> (8 * i) & 0xFF));
}

// True for empty text too, which is then written in the one-byte form.
bool IsCompressible(std::u16string_view text) {
    for (char16_t c : text)
        if (c > 0xFF) return false;
    return true;
}

// With wide false the high byte of each character is dropped, so the caller must have asked
// IsCompressible first.
void PutChars(std::string& s, std::u16string_view text, bool wide) {
    for (char16_t c : text) {
        if (wide)
            PutU16(s, c);
        else
            PutU8(s, static_cast<uint8_t>(c));
    }
}

void WriteSst(RecordWriter& writer, const std::vector<SstString>& strings, uint32_t totalRefs, std::string* extSst) {
    // EXTSST indexes the table in buckets of at least 8 strings, at most 128
    // buckets (what Excel writes and reads).
    constexpr size_t kMinBucketStrings = 8;
    constexpr size_t kMaxBuckets = 128;
    // Rounded up so that the buckets never exceed 128: 2000 strings give 2127 / 128 = 16 a bucket,
    // hence 125 buckets, while a small table stays at 8.
    const size_t perBucket = std::max(kMinBucketStrings, (strings.size() + kMaxBuckets - 1) / kMaxBuckets);
    std::string buckets;

    uint16_t id = kSst;
    std::string data;
    size_t recordStart = writer.Position();
    PutU32(data, totalRefs);
    PutU32(data, static_cast<uint32_t>(strings.size()));
    // The first record written is the SST itself and each later one a CONTINUE. recordStart must
    // move on with each flush, as the bucket positions are counted from it.
    auto flush = [&] {
        writer.Record(id, data);
        id = kContinue;
        data.clear();
        recordStart = writer.Position();
    };
    for (size_t i = 0; i < strings.size(); ++i) {
        const SstString& s = strings[i];
        const bool wide = !IsCompressible(s.text);
        const size_t width = wide ? 2 : 1;
        const bool rich = !s.runs.empty(), phonetic = !s.phonetic.empty();
        // The string's header and its first character never split.
        const size_t header = 3 + (rich ? 2 : 0) + (phonetic ? 4 : 0);
        if (data.size() + header + (s.text.empty() ? 0 : width) > kMaxRecordData) flush();
        // Comes after the flush above, so the entry points into the record that really holds the
        // string. The 4 is the record header: with the record at 100 and 50 bytes of data so far,
        // the string is at 154 in the stream and 54 in the record.
        if (i % perBucket == 0 && i / perBucket < kMaxBuckets) {
            PutU32(buckets, static_cast<uint32_t>(recordStart + 4 + data.size()));
            PutU16(buckets, static_cast<uint16_t>(4 + data.size()));
            PutU16(buckets, 0);
        }
        PutU16(data, static_cast<uint16_t>(s.text.size()));
        PutU8(data, static_cast<uint8_t>((wide ? 0x01 : 0) | (phonetic ? 0x04 : 0) | (rich ? 0x08 : 0)));
        if (rich) PutU16(data, static_cast<uint16_t>(s.runs.size() / 4));
        if (phonetic) PutU32(data, static_cast<uint32_t>(s.phonetic.size()));
        size_t done = 0;
        while (done < s.text.size()) {
            // Room in whole characters. Wide text with 3 bytes left puts in one character, then
            // finds no room and flushes with the last byte unused, so a character is never halved;
            // Chars would refuse one that was.
            size_t room = (kMaxRecordData - data.size()) / width;
            if (room == 0) {
                // The characters go on in a CONTINUE record, after an option byte.
                flush();
                PutU8(data, wide ? 1 : 0);
                room = (kMaxRecordData - data.size()) / width;
            }
            const size_t n = std::min(room, s.text.size() - done);
            PutChars(data, std::u16string_view(s.text).substr(done, n), wide);
            done += n;
        }
        // A run is never split, and no option byte follows the flush, since Bytes reads straight
        // across the boundary. Stray bytes after the last full run are left out, in step with the
        // count in the header.
        for (size_t r = 0; r + 4 <= s.runs.size(); r += 4) {
            if (data.size() + 4 > kMaxRecordData) flush();
            data.append(s.runs, r, 4);
        }
        for (size_t p = 0; p < s.phonetic.size();) {
            if (data.size() == kMaxRecordData) flush();
            const size_t n = std::min(kMaxRecordData - data.size(), s.phonetic.size() - p);
            data.append(s.phonetic, p, n);
            p += n;
        }
    }
    // Writes what is left; an empty table still gets its record, holding just the two counts.
    flush();
    if (extSst) {
        extSst->clear();
        PutU16(*extSst, static_cast<uint16_t>(perBucket));
        *extSst += buckets;
    }
}

void WriteSst(RecordWriter& writer, const std::vector<std::u16string>& strings, uint32_t totalRefs) {
    std::vector<SstString> plain;
    plain.reserve(strings.size());
    for (const auto& text : strings) plain.push_back(SstString{text, {}, {}});
    WriteSst(writer, plain, totalRefs);
}

// Gives the 16 bytes of record data without the header, which RecordWriter::Record adds.
std::string BofData(uint16_t type) {
    std::string d;
    PutU16(d, kBiff8Version);
    PutU16(d, type);
    PutU16(d, 0x0DBB);  // build
    PutU16(d, 0x07CC);  // year
    PutU32(d, 0);       // file history
    PutU32(d, 0x06);    // lowest version that can read it: BIFF8
    return d;
}

std::string Window2Data(bool selected) {
    std::string d;
    PutU16(d, selected ? 0x06B6 : 0x00B6);  // grid, headers, zeros, outline; selected and shown
    PutU16(d, 0);
    PutU16(d, 0);
    PutU32(d, 64);
    PutU16(d, 0);
    PutU16(d, 0);
    PutU32(d, 0);
    return d;
}

// The ends are one past the last used row and column: cells in rows 0 to 9 give an endRow of 10.
std::string DimensionsData(uint32_t firstRow, uint32_t endRow, uint16_t firstColumn, uint16_t endColumn) {
    std::string d;
    PutU32(d, firstRow);
    PutU32(d, endRow);
    PutU16(d, firstColumn);
    PutU16(d, endColumn);
    PutU16(d, 0);
    return d;
}

// An offset too near the end reads as 0, which the caller cannot tell from a stored 0; ReadU32
// does the same.
uint16_t ReadU16(std::string_view bytes, size_t offset) {
    return offset + 2 <= bytes.size() ? LoadU16(bytes.data() + offset) : 0;
}

uint32_t ReadU32(std::string_view bytes, size_t offset) {
    if (offset + 4 > bytes.size()) return 0;
    return static_cast<uint32_t>(LoadU16(bytes.data() + offset)) |
           static_cast<uint32_t>(LoadU16(bytes.data() + offset + 2)) << 16;
}

}  // namespace tv::sheets::biff
