// The run's error and warning collector: records, texts and report lines,
// and the adapters through which kernels and numeric values report.
#include "formula/calcexpression.h"

#include <cstring>
#include <string_view>

#include "digits/kernelhooks.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberissues.h"
#include "platform/codepage.h"
#include "settings/languageitem.h"
#include "settings/langwindow.h"

namespace {

// Text index of an error code; -1 when the code has no text of its own.
int32_t ErrorTextIndex(int32_t code) {
    // Code 15, a division by zero in the kernels, has a text of its own so
    // that the report never shows an error without a reason.
    static constexpr int32_t kIndex[16] = {-1, 2, 3, 4, 5, 8, 9, 10, 14, 15, 16, 20, 21, 22, 23, 24};
    if (code >= 1 && code <= 15) return kIndex[code];
    // The errors of the script text, nesting and includes follow in order.
    if (code >= CalcErrorList::kErrorStringOpen && code <= CalcErrorList::kLastTextCode) return code + 11;
    // The errors of cells come after the texts of the file warnings.
    if (code >= CalcErrorList::kFirstIndexErrorCode && code <= CalcErrorList::kLastIndexErrorCode)
        return code - CalcErrorList::kFirstIndexErrorCode + CalcErrorList::kFirstIndexErrorText;
    if (code == CalcErrorList::kErrorOutOfMemory) return CalcErrorList::kTextOutOfMemory;
    if (code == CalcErrorList::kErrorWideText) return CalcErrorList::kTextWideText;
    if (code == CalcErrorList::kErrorStackFull) return CalcErrorList::kTextStackFull;
    return -1;
}

bool HasDetail(int32_t code) {
    return (code >= CalcErrorList::kErrorStringOpen && code <= CalcErrorList::kLastTextCode) ||
           (code >= CalcErrorList::kFirstIndexErrorCode && code <= CalcErrorList::kLastIndexErrorCode) ||
           code == CalcErrorList::kErrorWideText || code == CalcErrorList::kErrorNotFunction ||
           code == CalcErrorList::kErrorStackFull;
}

// Text index of an error code whose record carries a detail or not: a call
// of an unknown name says which name when the loader knew it.
int32_t ErrorTextIndex(int32_t code, bool withDetail) {
    if (code == CalcErrorList::kErrorNotFunction && withDetail) return CalcErrorList::kTextNotFunctionNamed;
    return ErrorTextIndex(code);
}

void ReplaceFirst(std::string& text, const std::string& with) {
    size_t at = text.find('%');
    if (at != std::string::npos) text.replace(at, 1, with);
}

void ReplaceAll(std::string& text, const std::string& with) {
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + with.size()))
        text.replace(at, 1, with);
}

// Records keep the line as the parser counts it, from 0; every text names it
// as the editor's gutter numbers it, from 1, so a reader finds the line the
// message speaks of.
std::string ShownLine(int32_t line) { return std::to_string(static_cast<int64_t>(line) + 1); }

constexpr int32_t kTextLineBefore = 0;
constexpr int32_t kTextLineAfter = 1;
constexpr int32_t kTextWarningCut = 9;
constexpr int32_t kTextWarningStart = 10;
constexpr int32_t kTextLineWord = 11;
constexpr int32_t kTextFunctionWord = 12;
constexpr int32_t kTextValueWord = 13;
constexpr int32_t kTextErrorStart = 17;

size_t Mix(size_t seed, size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

// What makes two warnings the same, but for their values.
size_t WarningKey(int32_t code, const char* name, int32_t line, int32_t operationNumber,
                  const std::optional<std::string>& text, const ErrorSource* source) {
    size_t key = std::hash<int64_t>{}((static_cast<int64_t>(code) << 32) ^ static_cast<uint32_t>(line));
    key = Mix(key, static_cast<size_t>(static_cast<uint32_t>(operationNumber)));
    key = Mix(key, name ? std::hash<std::string_view>{}(name) : 1);
    key = Mix(key, text ? std::hash<std::string>{}(*text) : 2);
    return Mix(key, std::hash<const void*>{}(source));
}

// Two values of warnings, digit for digit (no value equals only no value).
bool SameNumber(const ExtremNumber* a, const ExtremNumber* b) {
    if (!a || !b) return a == b;
    if (a->sign != b->sign || a->digitType != b->digitType || a->intCount != b->intCount ||
        a->fracCount != b->fracCount || a->exponentMode != b->exponentMode || a->intExponent != b->intExponent ||
        a->cut != b->cut || a->cutDigits != b->cutDigits)
        return false;
    if (a->intCount && std::memcmp(a->intDigits, b->intDigits, a->intCount * sizeof(NumberDigit)) != 0) return false;
    if (a->fracCount && std::memcmp(a->fracDigits, b->fracDigits, a->fracCount * sizeof(NumberDigit)) != 0)
        return false;
    return SameNumber(a->exponentNumber, b->exponentNumber);
}

// What a warning record takes, near enough: the record and the blocks of
// its texts and value, and its entry in the index.
uint64_t RecordBytes(const char* name, const std::optional<std::string>& text, const ExtremNumber* value) {
    constexpr uint64_t kBlockAndIndex = 96;
    uint64_t bytes = sizeof(WarningItem) + kBlockAndIndex;
    if (name) bytes += std::strlen(name);
    if (text) bytes += text->size();
    if (value)
        bytes += sizeof(ExtremNumber) + (uint64_t{value->intCount} + value->fracCount) * sizeof(NumberDigit);
    return bytes;
}

uint64_t RecordBytes(const WarningItem& w) {
    return RecordBytes(w.name ? w.name->c_str() : nullptr, w.text, w.value.get());
}

bool CountsOthers(const WarningItem& w) {
    return w.code == CalcErrorList::kWarningsNotKept || w.code == CalcErrorList::kWarningDropped;
}

}  // namespace

std::shared_ptr<ErrorSource> ErrorSource::Make(const std::string& path, const std::string& scriptFolder) {
    // The name as the include wrote it (from the main script's folder), so
    // the report reads as the script does; a file elsewhere by its path.
    std::string shown = path;
    if (!scriptFolder.empty() && path.size() > scriptFolder.size() && path.compare(0, scriptFolder.size(), scriptFolder) == 0)
        shown = path.substr(scriptFolder.size());
    return std::make_shared<ErrorSource>(path, std::move(shown));
}

// The two hook sinks, forwarding into the collector.
class CalcErrorList::Hooks : public tv::digits::KernelReportSink, public NumberIssueSink {
public:
    explicit Hooks(CalcErrorList& hooksOwner) : owner(hooksOwner) {}

    void AddWarning(int32_t code, int32_t textIndex, int32_t line, ExtremNumber* value,
                    int32_t operationNumber) override {
        // The kernels name their warning by a text of the library's window.
        std::string name;
        if (g_pXFuncLib) name = tv::platform::FromWide(g_pXFuncLib->Texts().GetText(textIndex));
        Target().AddWarning(code, name.empty() ? nullptr : name.c_str(), line, value, operationNumber);
    }
    void AddError(int32_t code, int32_t line) override { Target().AddError(code, nullptr, line, std::nullopt, 0); }
    void Report(const NumberIssue& issue) override {
        int32_t code = kNumberIssueBase + static_cast<int32_t>(issue.code);
        const char* name = issue.operation.empty() ? nullptr : issue.operation.c_str();
        CalcErrorList& target = Target();
        // The text in the interface's language, made now: the record keeps
        // it as the description of its own that issues carry.
        std::string text = target.FormatText(static_cast<int32_t>(issue.text), issue.values);
        if (issue.isError)
            target.AddError(code, name, target.CurrentLine(), std::move(text), 0);
        else
            target.AddWarning(code, name, target.CurrentLine(), nullptr, 0, std::move(text));
    }

    CalcErrorList& Owner() { return owner; }

private:
    CalcErrorList& Target() { return owner; }
    CalcErrorList& owner;
};

CalcErrorList::CalcErrorList() : hooks_(std::make_unique<Hooks>(*this)) {}

CalcErrorList::~CalcErrorList() {
    DisconnectHooks();
    ClearErrors();
    ClearWarnings();
}

void CalcErrorList::SetLanguages(const CLanguageItem* current, const CLanguageItem* defaultLanguage) {
    texts_ = LangWindow(current, defaultLanguage);
}

bool CalcErrorList::LoadTexts() { return texts_.LoadTexts(u"errmsg", u"messages"); }

void CalcErrorList::SetReportWriter(ReportWriter writer) {
    std::lock_guard<std::mutex> lock(mutex_);
    writer_ = std::move(writer);
}

void CalcErrorList::AddError(int32_t code, const char* name, int32_t line, std::optional<std::string> text,
                             int32_t number) {
    auto item = std::make_unique<WarningItem>();
    item->code = code;
    if (name) item->name = std::string(name);
    item->line = line;
    item->text = std::move(text);
    item->number = number;
    std::lock_guard<std::mutex> lock(mutex_);
    item->source = TakeCurrentSource();
    errors_.push_back(std::move(item));
    errorCount_.store(static_cast<int32_t>(errors_.size()), std::memory_order_release);
}

void CalcErrorList::AddWarning(int32_t code, const char* name, int32_t line, ExtremNumber* value,
                               int32_t operationNumber, std::optional<std::string> text) {
    RecordWarning(code, name, line, std::unique_ptr<ExtremNumber>(value), operationNumber, std::move(text), false);
}

void CalcErrorList::AddOutcomeWarning(int32_t code, const char* name, int32_t line, std::string text) {
    RecordWarning(code, name, line, nullptr, 0, std::move(text), true);
}

void CalcErrorList::RecordWarning(int32_t code, const char* name, int32_t line, std::unique_ptr<ExtremNumber> owned,
                                  int32_t operationNumber, std::optional<std::string> text, bool evenWhenQuiet) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!evenWhenQuiet && quietAfterError_.load(std::memory_order_relaxed) &&
        (!errors_.empty() || NumberStopRequested()))
        return;
    const ErrorSource* current = CurrentSource();
    const size_t key = WarningKey(code, name, line, operationNumber, text, current);
    for (auto [at, end] = warningIndex_.equal_range(key); at != end; ++at) {
        WarningItem& w = *warnings_[at->second];
        if (w.code == code && w.line == line && w.operationNumber == operationNumber && w.source.get() == current &&
            w.name.has_value() == (name != nullptr) && (!name || *w.name == name) && w.text == text &&
            SameNumber(w.value.get(), owned.get())) {
            ++w.repeats;
            return;
        }
    }
    // The first warnings are kept; from the first that finds no room, the
    // rest are only counted (by the last record), so that no run, however
    // many different warnings it gives, fills its memory or the report
    // with them.
    const uint64_t bytes = RecordBytes(name, text, owned.get());
    if (notKept_ || warningBytes_ + bytes > kMaxWarningBytes) {
        if (notKept_) {
            ++notKept_->repeats;
            return;
        }
        auto note = std::make_unique<WarningItem>();
        note->code = kWarningsNotKept;
        note->line = line;
        note->source = TakeCurrentSource();
        warnings_.push_back(std::move(note));
        notKept_ = warnings_.back().get();
        return;
    }
    auto item = std::make_unique<WarningItem>();
    item->text = std::move(text);
    item->code = code;
    if (name) item->name = std::string(name);
    item->line = line;
    item->value = std::move(owned);
    item->operationNumber = operationNumber;
    item->source = TakeCurrentSource();
    warnings_.push_back(std::move(item));
    try {
        warningIndex_.emplace(key, warnings_.size() - 1);
    } catch (...) {
        warnings_.pop_back();
        throw;
    }
    warningBytes_ += bytes;
}

std::shared_ptr<const ErrorSource> CalcErrorList::TakeCurrentSource() {
    const ErrorSource* current = CurrentSource();
    if (!current) return nullptr;
    // A run names few files, and mostly the one named last.
    for (auto it = namedSources_.rbegin(); it != namedSources_.rend(); ++it)
        if (it->get() == current) return *it;
    namedSources_.push_back(current->shared_from_this());
    return namedSources_.back();
}

std::vector<std::shared_ptr<const ErrorSource>> CalcErrorList::NamedSources() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return namedSources_;
}

std::string CalcErrorList::LinePhrase(int32_t line, const ErrorSource* source) const {
    std::string out = ShownLine(line);
    if (source) {
        out += ' ';
        out += FormatText(kTextLineOfFile, {source->shown});
    }
    return out;
}

void CalcErrorList::ClearErrors() {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.clear();
    errorCount_.store(0, std::memory_order_release);
    reportedCount_.store(0, std::memory_order_release);
    // A new run: the files named by the one before are gone.
    namedSources_.clear();
    currentSource_.store(nullptr, std::memory_order_relaxed);
}

void CalcErrorList::ClearWarnings() {
    std::lock_guard<std::mutex> lock(mutex_);
    warnings_.clear();
    warningIndex_.clear();
    warningBytes_ = 0;
    notKept_ = nullptr;
}

void CalcErrorList::MoveRecords() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The files first: every record's file is among the named ones.
    std::vector<std::shared_ptr<const ErrorSource>> sources;
    sources.reserve(namedSources_.size());
    for (const auto& s : namedSources_) sources.push_back(std::make_shared<ErrorSource>(s->path, s->shown));
    auto sourceOf = [&](const std::shared_ptr<const ErrorSource>& old) -> std::shared_ptr<const ErrorSource> {
        for (size_t i = 0; old && i < namedSources_.size(); ++i)
            if (namedSources_[i] == old) return sources[i];
        return old;
    };
    auto copyOf = [&](const WarningItem& w) {
        auto copy = std::make_unique<WarningItem>();
        copy->code = w.code;
        copy->name = w.name;
        copy->line = w.line;
        if (w.value) copy->value = std::make_unique<ExtremNumber>(*w.value);
        copy->operationNumber = w.operationNumber;
        copy->text = w.text;
        copy->number = w.number;
        copy->source = sourceOf(w.source);
        copy->repeats = w.repeats;
        return copy;
    };
    // An error is kept where it is when it cannot be made again: the run
    // failed, and the report must say why.
    std::vector<std::unique_ptr<WarningItem>> errors;
    errors.reserve(errors_.size());
    for (auto& e : errors_) {
        try {
            errors.push_back(copyOf(*e));
        } catch (const std::bad_alloc&) {
            errors.push_back(std::move(e));
        }
    }
    // Warnings that cannot be made again are dropped, and the report says
    // how many (at the line of the run's first error, the failure's).
    std::vector<std::unique_ptr<WarningItem>> warnings;
    std::unordered_multimap<size_t, size_t> index;
    try {
        warnings.reserve(warnings_.size());
    } catch (const std::bad_alloc&) {}
    try {
        for (const auto& w : warnings_) warnings.push_back(copyOf(*w));
    } catch (const std::bad_alloc&) {}
    if (warnings.size() < warnings_.size()) {
        // The note takes the place of the last warnings kept when even it
        // finds no room.
        for (;;) {
            uint64_t dropped = 0;
            for (size_t i = warnings.size(); i < warnings_.size(); ++i) dropped += 1 + warnings_[i]->repeats;
            try {
                auto note = std::make_unique<WarningItem>();
                note->code = kWarningDropped;
                note->line = errors_.empty() ? CurrentLine() : errors_.front()->line;
                note->repeats = dropped - 1;
                warnings.push_back(std::move(note));
                break;
            } catch (const std::bad_alloc&) {
                if (warnings.empty()) break;
                warnings.pop_back();
            }
        }
    }
    try {
        for (const auto& [key, at] : warningIndex_)
            if (at < warnings.size() && !CountsOthers(*warnings[at])) index.emplace(key, at);
    } catch (const std::bad_alloc&) {
        index.clear();  // no later warning of this list is merged
    }
    errors_.swap(errors);
    warnings_.swap(warnings);
    warningIndex_.swap(index);
    namedSources_.swap(sources);
    // A note that counts warnings goes on counting the ones still to come.
    notKept_ = !warnings_.empty() && CountsOthers(*warnings_.back()) ? warnings_.back().get() : nullptr;
    warningBytes_ = 0;
    for (const auto& w : warnings_) warningBytes_ += RecordBytes(*w);
}

size_t CalcErrorList::WarningCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return warnings_.size();
}

uint64_t CalcErrorList::UnkeptWarningCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notKept_ ? notKept_->repeats + 1 : 0;
}

std::string CalcErrorList::Text(int32_t index) const { return tv::platform::FromWide(texts_.GetText(index)); }

std::string CalcErrorList::CodeText(int32_t code, bool withDetail) const {
    int32_t index = ErrorTextIndex(code, withDetail);
    return index < 0 ? std::string() : Text(index);
}

std::string CalcErrorList::ErrorText(const WarningItem& item) const {
    return Text(kTextLineBefore) + " " + LinePhrase(item.line, item.source.get()) + " " + Text(kTextLineAfter) +
           " \r\n" + ErrorReason(item);
}

std::string CalcErrorList::ErrorReason(const WarningItem& item) const {
    std::string out;
    if (ErrorTextIndex(item.code) >= 0)
        out += CodeText(item.code, item.text.has_value());
    else if (item.text)
        out += *item.text;  // issues of numeric values carry their own description
    if (item.code == kErrorArgumentCount) ReplaceFirst(out, std::to_string(item.number));
    if (HasDetail(item.code)) ReplaceFirst(out, item.text.value_or(std::string()));
    return out;
}

std::string CalcErrorList::FormatText(int32_t index, const std::vector<std::string>& values) const {
    return FillMarks(Text(index), values);
}

std::string CalcErrorList::WarningText(const WarningItem& item) const {
    const std::string counted = std::to_string(item.repeats + 1);
    if (item.code == kWarningsNotKept)
        return FormatText(kTextWarningsNotKept, {counted, std::to_string(kMaxWarningBytes >> 20)});
    if (item.code == kWarningDropped) return FormatText(kTextWarningsDropped, {counted});
    // Warnings of numeric values carry their own description.
    if (item.code != 1) return item.text ? *item.text : std::string();
    std::string out = Text(kTextWarningCut);
    ReplaceAll(out, std::to_string(item.operationNumber));
    return out;
}

std::string CalcErrorList::FormatError(size_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return index < errors_.size() ? ErrorText(*errors_[index]) : std::string();
}

std::string CalcErrorList::ErrorReason(size_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return index < errors_.size() ? ErrorReason(*errors_[index]) : std::string();
}

std::string CalcErrorList::CodeReason(int32_t code, const std::optional<std::string>& detail) const {
    std::string out = CodeText(code, detail.has_value());
    if (HasDetail(code)) ReplaceFirst(out, detail.value_or(std::string()));
    if (code == kErrorArgumentCount) {
        const size_t colon = out.rfind(':');
        if (colon != std::string::npos) out.erase(colon);
    }
    return out;
}

std::string CalcErrorList::FormatWarning(size_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return index < warnings_.size() ? WarningText(*warnings_[index]) : std::string();
}

void CalcErrorList::Write(const std::string& line) const {
    ReportWriter writer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        writer = writer_;
    }
    if (writer) writer(line);
}

void CalcErrorList::PrintErrors() const {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& e : errors_) {
            std::string line = "\r\n";
            line += Text(kTextErrorStart) + "(" + Text(kTextLineWord) + " " + LinePhrase(e->line, e->source.get());
            if (e->name) {
                line += ' ';
                line += Text(kTextFunctionWord);
                line += ' ';
                line += *e->name;
            }
            line += ") :";
            line += ErrorText(*e) + " ";
            lines.push_back(std::move(line));
        }
    }
    for (const auto& line : lines) Write(line);
}

void CalcErrorList::PrintWarnings() const {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& w : warnings_) {
            std::string line = "\r\n";
            line += Text(kTextWarningStart) + "(" + Text(kTextLineWord) + " " + LinePhrase(w->line, w->source.get());
            if (w->name) {
                line += ' ';
                line += Text(kTextFunctionWord);
                line += ' ';
                line += *w->name;
            }
            if (w->value) {
                std::unique_ptr<char[]> digits(ExtNumberOperation::ToText(w->value.get()));
                line += "\r\n" + Text(kTextValueWord) + " " + (digits ? digits.get() : "");
            }
            line += ") :";
            line += WarningText(*w) + " ";
            if (w->repeats > 0 && !CountsOthers(*w))
                line += FormatText(kTextWarningRepeated, {std::to_string(w->repeats)}) + " ";
            lines.push_back(std::move(line));
        }
    }
    for (const auto& line : lines) Write(line);
}

bool CalcErrorList::ReportError(int32_t code, int32_t line, const int32_t* number,
                                const std::optional<std::string>& detail) {
    const ErrorSource* source = nullptr;
    {
        // A line of an included file names it, and it is among the files
        // this run named.
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto taken = TakeCurrentSource()) source = taken.get();
    }
    std::string out = Text(kTextLineBefore) + " " + LinePhrase(line, source) + " " + Text(kTextLineAfter) + " ";
    std::string codeText = CodeText(code, detail.has_value());
    if (HasDetail(code)) ReplaceFirst(codeText, detail.value_or(std::string()));
    out += codeText;
    if (code == 14) out += Text(23);
    if (code == kErrorArgumentCount) {
        if (number) {
            ReplaceFirst(out, std::to_string(*number));
        } else {
            size_t colon = out.rfind(':');
            if (colon != std::string::npos) out.erase(colon);
        }
    }
    reportedCount_.fetch_add(1, std::memory_order_acq_rel);
    Write(out);
    return true;
}

tv::digits::KernelReportSink* CalcErrorList::KernelSink() { return hooks_.get(); }

CalcErrorList* CalcErrorList::OfCallingThread() {
    auto* hooks = dynamic_cast<Hooks*>(NumberIssueSinkInForce());
    return hooks ? &hooks->Owner() : nullptr;
}

NumberIssueSink* CalcErrorList::IssueSink() { return hooks_.get(); }

void CalcErrorList::ConnectHooks() {
    tv::digits::SetKernelReportSink(hooks_.get());
    SetNumberIssueSink(hooks_.get());
}

void CalcErrorList::DisconnectHooks() {
    if (!hooks_) return;
    if (tv::digits::GetKernelReportSink() == hooks_.get()) tv::digits::SetKernelReportSink(nullptr);
    if (GetNumberIssueSink() == hooks_.get()) SetNumberIssueSink(nullptr);
}

std::vector<CalcErrorList::RecordView> CalcErrorList::Errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RecordView> out;
    for (const auto& e : errors_)
        out.push_back({e->code, e->line, e->operationNumber, e->number, e->name, e->text, e->value != nullptr,
                       e->source ? std::optional<std::string>(e->source->path) : std::nullopt});
    return out;
}

std::vector<CalcErrorList::RecordView> CalcErrorList::Warnings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RecordView> out;
    for (const auto& w : warnings_)
        out.push_back({w->code, w->line, w->operationNumber, w->number, w->name, w->text, w->value != nullptr,
                       w->source ? std::optional<std::string>(w->source->path) : std::nullopt, w->repeats});
    return out;
}
