// BIFF8 records: reading with every length checked, writing with the
// CONTINUE splits of the shared-string table.
#include "databases/biff8.h"

#include <cstring>

namespace tv::sheets::biff {

namespace {

uint16_t LoadU16(const char* p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}

}  // namespace

bool RecordReader::Next(Record* record) {
    record->segments.clear();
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
        if (pos_ + 4 + more > stream_.size()) {
            damaged_ = true;
            return true;
        }
        record->segments.push_back(stream_.substr(pos_ + 4, more));
        pos_ += 4 + more;
    }
    return true;
}

bool SegmentReader::Take(void* out, size_t count) {
    auto* dst = static_cast<char*>(out);
    while (count > 0) {
        if (segment_ >= segments_.size()) return false;
        const std::string_view seg = segments_[segment_];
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
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
    std::memcpy(v, &bits, 8);
    return true;
}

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

bool EncodeRkInt(int32_t value, uint32_t* rk) {
    constexpr int32_t kLimit = 1 << 29;
    if (value < -kLimit || value >= kLimit) return false;
    *rk = static_cast<uint32_t>(value) << 2 | 2u;
    return true;
}

void RecordWriter::Record(uint16_t id, std::string_view data) {
    PutU16(bytes_, id);
    PutU16(bytes_, static_cast<uint16_t>(data.size()));
    bytes_.append(data);
}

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

bool IsCompressible(std::u16string_view text) {
    for (char16_t c : text)
        if (c > 0xFF) return false;
    return true;
}

void PutChars(std::string& s, std::u16string_view text, bool wide) {
    for (char16_t c : text) {
        if (wide)
            PutU16(s, c);
        else
            PutU8(s, static_cast<uint8_t>(c));
    }
}

void WriteSst(RecordWriter& writer, const std::vector<std::u16string>& strings, uint32_t totalRefs) {
    uint16_t id = kSst;
    std::string data;
    PutU32(data, totalRefs);
    PutU32(data, static_cast<uint32_t>(strings.size()));
    auto flush = [&] {
        writer.Record(id, data);
        id = kContinue;
        data.clear();
    };
    for (const auto& text : strings) {
        const bool wide = !IsCompressible(text);
        // The string's header (count and option byte) never splits.
        if (data.size() + 3 + (wide ? 2 : 1) > kMaxRecordData) flush();
        PutU16(data, static_cast<uint16_t>(text.size()));
        PutU8(data, wide ? 1 : 0);
        size_t done = 0;
        const size_t width = wide ? 2 : 1;
        while (done < text.size()) {
            size_t room = (kMaxRecordData - data.size()) / width;
            if (room == 0) {
                // The characters go on in a CONTINUE record, after an option byte.
                flush();
                PutU8(data, wide ? 1 : 0);
                room = (kMaxRecordData - data.size()) / width;
            }
            const size_t n = std::min(room, text.size() - done);
            PutChars(data, std::u16string_view(text).substr(done, n), wide);
            done += n;
        }
    }
    flush();
}

}  // namespace tv::sheets::biff
