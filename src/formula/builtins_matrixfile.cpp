// The matrix built-ins (creatematrix, setmatrixsize, determinant, perm,
// minor, getmatrixsize), the value tests isset, isarray and ismatrix, and
// the file built-ins (openfile, closefile, readfile, writefile, seekfile)
// over C library streams. A failed open, read, write or close is a run
// warning naming the file and the reason; so is a read that ends early (at
// a zero byte, which ends the text, or on a FIFO that no program writes).
//
// File objects hold a shared stream record: every copy of the value refers
// to the same record, so closefile through any copy closes the stream for
// all of them, and later calls on it give no value. The records of a run
// are listed so that the run entry can close whatever is left open
// (CloseRunFiles); a record whose last holder goes closes its stream too.
// Each record has its own lock, since formulas may be evaluated on several
// pool threads at once.
//
// Costs: the matrix built-ins are those of XMatrix (determinants by
// elimination or cofactors, permanents by Ryser's formula); readfile grows
// its text in chunks, so memory follows the bytes actually read and never a
// count the script asked for.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formula/builtinregistry.h"
#include "formula/calcexpression.h"
#include "formula/equationeval_internal.h"
#include "formula/equationitem.h"
#include "formula/executiontypes.h"
#include "formula/outwardtexts.h"
#include "formula/runendhooks.h"
#include "formula/runfiles.h"
#include "foundation/globfunctions.h"
#include "funclib/functionhelpers.h"
#include "numbers/xmatrix.h"
#include "numbers/xnumber.h"
#include "numbers/xvariable.h"
#include "platform/codepage.h"
#include "settings/systemreasons.h"

namespace {

using tv::builtins::SingleValueOf;

// ---- argument shapes ---------------------------------------------------------

// The value of a kind-0 item, or null.
// The matrix of a matrix-object argument (subtype checked), or null.
XMatrix* MatrixOf(const XVariableItem* item) {
    const XVariable* v = SingleValueOf(item);
    return v ? v->GetMatrix() : nullptr;
}

// The text of a text argument, or null.
const char* TextOf(const XVariableItem* item) {
    const XVariable* v = SingleValueOf(item);
    return v && v->kind == XVariable::KindString ? v->text : nullptr;
}

// The int of a number argument; false when the argument is no number.
bool IntOf(const XVariableItem* item, int32_t* out) {
    const XNumber* n = BuiltinCall::NumberOf(item);
    if (!n) return false;
    n->ToInt(out);
    return true;
}

void SetFlag(BuiltinCall& c, bool flag) {
    auto* n = new XNumber();
    *n = flag ? 1 : 0;
    c.SetNumber(n);
}

// The name of an argument written as a plain variable (no sign, nothing
// else in its group), or null.
const char* PlainVariableName(const EquationElementItem* element) {
    if (!element) return nullptr;
    if (element->kind == EquationElementItem::KindGroup) {
        if (!element->block || element->block->Count() != 1) return nullptr;
        element = (*element->block->elements)[0];
    }
    if (element->kind != EquationElementItem::KindVariable || element->negatedName || !element->name) return nullptr;
    return element->name->c_str();
}

// The stored item of a variable, searched in the tables and order the
// evaluator reads variables from; null when it is not found.
XVariableItem* StoredVariableItem(EvalEnvironment& env, const char* name) {
    return tv::script::StoredVariable(env, name, nullptr);
}

// ---- matrices ----------------------------------------------------------------

void BuiltinCreateMatrix(BuiltinCall& c) {
    if (c.argCount != 0) return;
    auto v = std::make_unique<XVariable>();
    v->SetMatrix(new XMatrix());
    c.valueResult = std::move(v);
}

// Gives m the two sizes: a matrix that has dimensions keeps every cell
// whose indexes lie inside the new shape; an empty one is created.
void SizeMatrix(XMatrix& m, const int32_t sizes[2]) {
    if (m.GetDimCount() != 0) {
        m.Resize(sizes, 2, true);
    } else {
        m.Create(sizes, 2);
    }
}

// One size of setmatrixsize as the script gave it: the value of a whole
// number (at the end of the int64 range beyond it), or the reason it is
// none (a text index, 0 for a size that is one); and the text that shows
// it: all the digits of a whole number of the int64 range (print would
// write 2^31 as 2.147483648E+9), else the number's own text, a text in
// quotes.
struct GivenSize {
    int64_t value = 0;
    double magnitude = 0;  // the value, also beyond the int64 range
    int32_t refusal = 0;
    std::string shown;
};

GivenSize SizeOf(const XVariableItem* item) {
    // A long text shows its beginning: enough to find it in the script.
    constexpr size_t kShownText = 40;
    GivenSize size;
    if (const XNumber* n = BuiltinCall::NumberOf(item)) {
        size.shown = n->GetText();
        if (!tv::funclib::fn::IsWhole(*n)) {
            size.refusal = CalcErrorList::kTextMatrixSizeNotWhole;
            return size;
        }
        size.magnitude = n->GetDouble();
        size.value = size.magnitude >= 0x1p63 ? INT64_MAX
                     : size.magnitude <= -0x1p63 ? INT64_MIN
                                                 : static_cast<int64_t>(size.magnitude);
        // An integer kind is exact where a double is not.
        if (n->type == XNumber::TypeInt && n->subtype != XNumber::SubUInt64) n->ToInt64(&size.value);
        if (size.value != INT64_MAX && size.value != INT64_MIN) size.shown = std::to_string(size.value);
        return size;
    }
    size.refusal = CalcErrorList::kTextMatrixSizeNotNumber;
    const XVariable* v = SingleValueOf(item);
    if (v && v->kind == XVariable::KindString && v->text) {
        std::string text(v->text);
        if (text.size() > kShownText) text = text.substr(0, kShownText) + "...";
        size.shown = "\"" + text + "\"";
    } else {
        std::string text = item ? item->GetText() : std::string();
        size.shown = text.empty() ? std::string(1, '?') : std::move(text);
    }
    return size;
}

// The decimal text of a product of two sizes of the int64 range.
std::string ProductText(int64_t a, int64_t b) {
    __int128 p = static_cast<__int128>(a) * b;
    const bool negative = p < 0;
    std::string digits;
    do {
        const int digit = static_cast<int>(p % 10);
        digits.insert(digits.begin(), static_cast<char>('0' + (digit < 0 ? -digit : digit)));
        p /= 10;
    } while (p != 0);
    return negative ? "-" + digits : digits;
}

// Why a matrix cannot take the two sizes (texts of the collector's window);
// empty when it can. A size beyond what a dimension holds (the int range)
// is counted as too many cells, with a zero beside it taken as one.
std::string SizeRefusal(const CalcErrorList& errors, const GivenSize sizes[2]) {
    for (int i = 0; i < 2; ++i)
        if (sizes[i].refusal) return errors.FormatText(sizes[i].refusal, {});
    if (sizes[0].value < 0 || sizes[1].value < 0) return errors.FormatText(CalcErrorList::kTextMatrixSizeNegative, {});
    const bool wide = sizes[0].value > INT32_MAX || sizes[1].value > INT32_MAX;
    const int64_t rows = wide ? std::max<int64_t>(sizes[0].value, 1) : sizes[0].value;
    const int64_t columns = wide ? std::max<int64_t>(sizes[1].value, 1) : sizes[1].value;
    if (!wide && rows * columns <= XMatrix::kMaxMatrixCells) return {};
    // A size at the end of the int64 range shows the product of the values.
    std::string cells;
    if (rows == INT64_MAX || columns == INT64_MAX) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6G", std::max(sizes[0].magnitude, 1.0) * std::max(sizes[1].magnitude, 1.0));
        cells = text;
    } else {
        cells = ProductText(rows, columns);
    }
    return errors.FormatText(CalcErrorList::kTextMatrixTooManyCells, {cells, std::to_string(XMatrix::kMaxMatrixCells)});
}

void BuiltinSetMatrixSize(BuiltinCall& c) {
    if (c.argCount != 3) return;
    // The matrix argument is evaluated once, like every other argument.
    const char* variable = PlainVariableName(c.CurrentElement());
    c.FetchAll();
    XMatrix* m = MatrixOf(c.argItems[0].get());
    if (!m) return;
    const GivenSize given[2] = {SizeOf(c.argItems[1].get()), SizeOf(c.argItems[2].get())};
    CalcErrorList& errors = c.env.Errors();
    if (const std::string why = SizeRefusal(errors, given); !why.empty()) {
        // The matrix stays as it was, and the run is told why, with the
        // sizes as they were given.
        errors.AddWarning(CalcErrorList::kWarningMatrixSize, "setmatrixsize", errors.CurrentLine(), nullptr, 0,
                          errors.FormatText(CalcErrorList::kTextMatrixSizeRefused,
                                            {given[0].shown + " x " + given[1].shown, why}));
        return;
    }
    const int32_t sizes[2] = {static_cast<int32_t>(given[0].value), static_cast<int32_t>(given[1].value)};
    SizeMatrix(*m, sizes);
    // The argument is a copy of the variable's value; a matrix is one object
    // for the script, so the variable itself takes the new size.
    if (XVariableItem* stored = StoredVariableItem(c.env, variable)) {
        if (XMatrix* own = MatrixOf(stored)) SizeMatrix(*own, sizes);
    }
}

void BuiltinDeterminant(BuiltinCall& c) {
    if (c.argCount != 1) return;
    c.FetchAll();
    if (XMatrix* m = MatrixOf(c.argItems[0].get())) c.SetNumber(m->Determinant());
}

void BuiltinPermanent(BuiltinCall& c) {
    if (c.argCount != 1) return;
    c.FetchAll();
    if (XMatrix* m = MatrixOf(c.argItems[0].get())) c.SetNumber(m->Permanent());
}

void BuiltinMinor(BuiltinCall& c) {
    if (c.argCount != 3) return;
    c.FetchAll();
    XMatrix* m = MatrixOf(c.argItems[0].get());
    int32_t row = 0, column = 0;
    if (!m || !IntOf(c.argItems[1].get(), &row) || !IntOf(c.argItems[2].get(), &column)) return;
    c.SetNumber(m->Minor(row, column));
}

void BuiltinGetMatrixSize(BuiltinCall& c) {
    if (c.argCount != 1) return;
    c.FetchAll();
    XMatrix* m = MatrixOf(c.argItems[0].get());
    if (!m || m->GetDimCount() != 2) return;
    int32_t dims[2] = {0, 0};
    m->GetDims(dims, 2);
    auto v = std::make_unique<XVariable>();
    v->SetPoint(XPoint{dims[0], dims[1]});
    c.valueResult = std::move(v);
}

// ---- value tests -------------------------------------------------------------

bool IsSet(const XVariableItem* item) {
    if (!item) return false;
    if (item->kind == XVariableItem::KindMatrix) return item->matrix != nullptr;
    if (item->kind != XVariableItem::KindValue || !item->value) return false;
    const XVariable& v = *item->value;
    switch (v.kind) {
    case XVariable::KindNumber:
        // The undefined number holds no number: it is not set.
        if (!v.number) return false;
        if (v.number->type == XNumber::TypeExtNumber) return v.number->extNumber != nullptr;
        if (v.number->type == XNumber::TypeIntFraction) return v.number->intFraction != nullptr;
        return true;
    case XVariable::KindString: return v.text != nullptr;
    case XVariable::KindObject: return v.object != nullptr;
    case XVariable::KindDateTime: return true;
    default: return false;
    }
}

void BuiltinIsSet(BuiltinCall& c) {
    if (c.argCount != 1) return;
    c.FetchAll();
    SetFlag(c, IsSet(c.argItems[0].get()));
}

void BuiltinIsArray(BuiltinCall& c) {
    if (c.argCount != 1) return;
    c.FetchAll();
    const XVariableItem* item = c.argItems[0].get();
    SetFlag(c, item && item->kind == XVariableItem::KindMatrix && item->matrix);
}

void BuiltinIsMatrix(BuiltinCall& c) {
    if (c.argCount != 1) return;
    c.FetchAll();
    SetFlag(c, MatrixOf(c.argItems[0].get()) != nullptr);
}

// ---- files -------------------------------------------------------------------

// The stream of one openfile, shared by every copy of the file object.
// Reads and writes go straight to the descriptor (the stream buffers
// nothing), so that a FIFO or a device opened without blocking can be
// waited on in short steps that see a stop.
struct ScriptFileStream {
    std::mutex lock;
    FILE* stream = nullptr;
    std::string path;  // as the script gave it, for warnings
    bool fifo = false;  // a FIFO: reads take what its writers have sent so far
};

// Closes a stream; false (errno set) when the close reports an error, as a
// full disk does for data the system still held.
bool CloseStream(FILE*& stream) {
    const int result = std::fclose(stream);
    stream = nullptr;
    return result == 0;
}

// Releases a record when its last holder goes, closing a stream still open.
struct ScriptFileDeleter {
    void operator()(ScriptFileStream* s) const {
        if (s->stream) CloseStream(s->stream);
        delete s;
    }
};

// The records opened so far; closed and expired ones drop out.
struct OpenFileList {
    std::mutex lock;
    std::vector<std::weak_ptr<ScriptFileStream>> files;
};

OpenFileList& OpenFiles() {
    static OpenFileList list;
    return list;
}

void RememberOpenFile(const std::shared_ptr<ScriptFileStream>& file) {
    OpenFileList& list = OpenFiles();
    std::lock_guard<std::mutex> guard(list.lock);
    std::erase_if(list.files, [](const std::weak_ptr<ScriptFileStream>& w) { return w.expired(); });
    list.files.push_back(file);
}

// The stream record of a file-object argument (subtype and record checked).
ScriptFileStream* FileOf(const XVariableItem* item) {
    const XVariable* v = SingleValueOf(item);
    if (!v || v->kind != XVariable::KindObject || v->subtype != XVariable::ObjFile || !v->object) return nullptr;
    if (!std::get_deleter<ScriptFileDeleter>(v->sharedObject)) return nullptr;
    return static_cast<ScriptFileStream*>(v->object);
}

// A run warning naming the file and the reason (text index of the
// collector's window, "%" the file, "%" the reason).
void FileWarning(CalcErrorList* errors, int32_t textIndex, const std::string& path,
                 const std::string& reason = std::string()) {
    if (!errors) return;
    errors->AddWarning(CalcErrorList::kWarningFile, nullptr, errors->CurrentLine(), nullptr, 0,
                       errors->FormatText(textIndex, {path, reason}));
}

std::string Reason(int error) { return tv::platform::FromWide(SystemReasonText(error)); }

// Waits up to 50 ms for the descriptor to become ready; false once a stop
// is asked.
bool WaitReady(const EvalEnvironment& env, int fd, short events) {
    if (env.StopRequested()) return false;
    pollfd p{fd, events, 0};
    ::poll(&p, 1, 50);
    return !env.StopRequested();
}

// The open flags of a script's mode text: "r", "w" or "a", then any of
// "+", "b" and "t" (text mode is the only mode here); other letters of the
// Windows run-time are left out. False for a text that is no mode (a zero
// byte is no letter of a mode).
bool OpenFlags(std::optional<std::string_view> mode, int& flags, std::string& streamMode) {
    if (!mode || mode->empty() || (mode->front() != 'r' && mode->front() != 'w' && mode->front() != 'a')) return false;
    bool update = false;
    for (const char letter : mode->substr(1)) {
        if (letter == '+')
            update = true;
        else if (letter != 'b' && letter != 't' && (letter == '\0' || !std::strchr("cnNSRTD", letter)))
            return false;
    }
    switch (mode->front()) {
    case 'r': flags = update ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    default: flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    }
    streamMode = std::string(1, mode->front()) + (update ? "+" : "");
    return true;
}

// Opens without blocking: a FIFO opened for reading returns at once, one
// opened for writing waits for its reader in steps that see a stop. The
// stream is not inherited by programs the process starts.
int OpenWithoutBlocking(const EvalEnvironment& env, const std::string& native, int flags, int& error) {
    for (;;) {
        const int fd = ::open(native.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) return fd;
        error = errno;
        if (error == EINTR) continue;
        if (error != ENXIO) return -1;  // ENXIO: a FIFO without reader yet
        if (env.StopRequested()) return -1;
        ::usleep(20000);
    }
}

void BuiltinOpenFile(BuiltinCall& c) {
    if (c.argCount != 2) return;
    c.FetchAll();
    // A name holding a zero byte would open another file (the system reads
    // it up to the zero byte): refused, with a warning of its own; later
    // warnings of the file object name it as the script writes it.
    const std::optional<std::string_view> path = tv::builtins::TextArgument(c.argItems[0].get());
    const bool refused = path && !tv::builtins::MayLeaveRun(c, *path, tv::builtins::OutwardUse::FileName);
    const std::optional<std::string_view> mode = tv::builtins::TextArgument(c.argItems[1].get());
    std::shared_ptr<ScriptFileStream> file(new ScriptFileStream(), ScriptFileDeleter());
    file->path = !path ? std::string() : refused ? QuoteString(*path) : std::string(*path);
    try {
        int flags = 0;
        std::string streamMode;
        const std::string native = path && !refused ? tv::foundation::NativePath(file->path.c_str()) : std::string();
        if (refused) {
            // Said; nothing is opened.
        } else if (native.empty()) {
            FileWarning(&c.env.Errors(), CalcErrorList::kTextFileOpen, file->path, Reason(ENOENT));
        } else if (!OpenFlags(mode, flags, streamMode)) {
            FileWarning(&c.env.Errors(), CalcErrorList::kTextFileOpen, file->path, Reason(EINVAL));
        } else {
            int error = 0;
            const int fd = OpenWithoutBlocking(c.env, native, flags, error);
            if (fd < 0) {
                if (!c.env.StopRequested())
                    FileWarning(&c.env.Errors(), CalcErrorList::kTextFileOpen, file->path, Reason(error));
            } else {
                // Regular files block on nothing; others keep O_NONBLOCK and
                // are waited on in steps.
                struct stat st {};
                const bool known = ::fstat(fd, &st) == 0;
                if (known && S_ISREG(st.st_mode))
                    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                // Opened for reading, a FIFO does not wait for its writer:
                // the script learns that a read takes only what was sent.
                file->fifo = known && S_ISFIFO(st.st_mode);
                if (file->fifo && (flags & O_ACCMODE) == O_RDONLY) FileWarning(&c.env.Errors(), CalcErrorList::kTextFileFifo, file->path);
                file->stream = ::fdopen(fd, streamMode.c_str());
                if (!file->stream) {
                    FileWarning(&c.env.Errors(), CalcErrorList::kTextFileOpen, file->path, Reason(errno));
                    ::close(fd);
                }
            }
        }
        if (file->stream) RememberOpenFile(file);
    } catch (...) {
        // A failed open gives a file object without a stream.
        if (file->stream) CloseStream(file->stream);
    }
    auto v = std::make_unique<XVariable>();
    v->SetSharedObject(XVariable::ObjFile, std::move(file));
    c.valueResult = std::move(v);
}

void BuiltinCloseFile(BuiltinCall& c) {
    if (c.argCount != 1) return;
    c.FetchAll();
    ScriptFileStream* file = FileOf(c.argItems[0].get());
    if (!file) return;
    std::lock_guard<std::mutex> guard(file->lock);
    if (!file->stream) return;
    // Cleared for every copy of the object: a closed stream is never used again.
    if (!CloseStream(file->stream)) FileWarning(&c.env.Errors(), CalcErrorList::kTextFileFlush, file->path, Reason(errno));
}

// Bytes read per step; the text grows only by what was actually read.
constexpr size_t kReadChunk = 64 * 1024;

void BuiltinReadFile(BuiltinCall& c) {
    if (c.argCount != 2) return;
    c.FetchAll();
    ScriptFileStream* file = FileOf(c.argItems[0].get());
    if (!file) return;
    int32_t count = 0;  // a count that is no number reads nothing
    IntOf(c.argItems[1].get(), &count);
    std::lock_guard<std::mutex> guard(file->lock);
    if (!file->stream) {
        FileWarning(&c.env.Errors(), CalcErrorList::kTextFileNone, file->path, std::string());
        return;
    }
    try {
        const int fd = ::fileno(file->stream);
        const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
        std::string text;
        std::vector<char> chunk;
        // The text ends at the first zero byte: reading stops there too,
        // and the script is told that the file holds more than text.
        bool ended = false;
        bool writerGone = false;
        while (!ended && text.size() < wanted) {
            const size_t step = std::min(kReadChunk, wanted - text.size());
            if (!tv::script::WithinValueMemoryLimit(c.env, text.size() + step)) return;
            chunk.resize(step);
            const ssize_t got = ::read(fd, chunk.data(), step);
            if (got < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    if (!WaitReady(c.env, fd, POLLIN)) break;
                    continue;
                }
                FileWarning(&c.env.Errors(), CalcErrorList::kTextFileRead, file->path, Reason(errno));
                break;
            }
            if (got == 0) {
                writerGone = true;  // the end of a file, or no writer left on a FIFO
                break;
            }
            const char* zero = static_cast<const char*>(std::memchr(chunk.data(), 0, static_cast<size_t>(got)));
            const size_t keep = zero ? static_cast<size_t>(zero - chunk.data()) : static_cast<size_t>(got);
            text.append(chunk.data(), keep);
            if (zero) {
                ended = true;
                FileWarning(&c.env.Errors(), CalcErrorList::kTextFileZeroByte, file->path, std::to_string(text.size()));
            }
            if (c.env.StopRequested()) break;
        }
        if (file->fifo && writerGone && text.empty() && wanted > 0)
            FileWarning(&c.env.Errors(), CalcErrorList::kTextFileFifoEmpty, file->path);
        c.SetText(std::move(text));
    } catch (...) {
        // Nothing read: the undefined number.
    }
}

void BuiltinWriteFile(BuiltinCall& c) {
    if (c.argCount != 3) return;
    c.FetchAll();
    ScriptFileStream* file = FileOf(c.argItems[0].get());
    const char* text = TextOf(c.argItems[1].get());
    int32_t count = 0;
    if (!file || !text || !IntOf(c.argItems[2].get(), &count) || count <= 0) return;
    // Never more than the text holds (its zero bytes among them, as strlen
    // counts them): the bytes after it are not the script's.
    const size_t n = std::min(static_cast<size_t>(count), SingleValueOf(c.argItems[1].get())->textLength);
    std::lock_guard<std::mutex> guard(file->lock);
    if (!file->stream) {
        FileWarning(&c.env.Errors(), CalcErrorList::kTextFileNone, file->path, std::string());
        return;
    }
    if (n == 0) return;
    try {
        // Written through at once, so that a run that ends abruptly loses nothing.
        const int fd = ::fileno(file->stream);
        size_t done = 0;
        while (done < n) {
            const ssize_t put = ::write(fd, text + done, n - done);
            if (put < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    if (!WaitReady(c.env, fd, POLLOUT)) break;
                    continue;
                }
                FileWarning(&c.env.Errors(), CalcErrorList::kTextFileWrite, file->path, Reason(errno));
                break;
            }
            done += static_cast<size_t>(put);
        }
    } catch (...) {}
}

void BuiltinSeekFile(BuiltinCall& c) {
    if (c.argCount != 2) return;
    c.FetchAll();
    ScriptFileStream* file = FileOf(c.argItems[0].get());
    int32_t offset = 0;
    if (!file || !IntOf(c.argItems[1].get(), &offset)) return;
    std::lock_guard<std::mutex> guard(file->lock);
    if (!file->stream) {
        FileWarning(&c.env.Errors(), CalcErrorList::kTextFileNone, file->path, std::string());
        return;
    }
    try {
        if (::lseek(::fileno(file->stream), offset, SEEK_SET) < 0)
            FileWarning(&c.env.Errors(), CalcErrorList::kTextFileRead, file->path, Reason(errno));
    } catch (...) {}
}

}  // namespace

int32_t CloseRunFiles() {
    // At the end of a run the run's collector is the one bound to its
    // thread; a flush that fails there is a warning of the run.
    CalcErrorList* errors = CalcErrorList::OfCallingThread();
    std::vector<std::weak_ptr<ScriptFileStream>> files;
    {
        OpenFileList& list = OpenFiles();
        std::lock_guard<std::mutex> guard(list.lock);
        files.swap(list.files);
    }
    int32_t closed = 0;
    for (auto& weak : files) {
        std::shared_ptr<ScriptFileStream> file = weak.lock();
        if (!file) continue;
        std::lock_guard<std::mutex> guard(file->lock);
        if (!file->stream) continue;
        if (!CloseStream(file->stream)) FileWarning(errors, CalcErrorList::kTextFileFlush, file->path, Reason(errno));
        ++closed;
    }
    return closed;
}

int32_t OpenRunFileCount() {
    OpenFileList& list = OpenFiles();
    std::lock_guard<std::mutex> guard(list.lock);
    int32_t open = 0;
    for (auto& weak : list.files) {
        std::shared_ptr<ScriptFileStream> file = weak.lock();
        if (!file) continue;
        std::lock_guard<std::mutex> fileGuard(file->lock);
        if (file->stream) ++open;
    }
    return open;
}

void RegisterMatrixFileBuiltins() {
    // A script that forgot closefile leaves no open file (nor unflushed data).
    AddRunEndHook("files", [] { CloseRunFiles(); });
    RegisterBuiltins({
        {"creatematrix", BuiltinCreateMatrix},
        {"setmatrixsize", BuiltinSetMatrixSize},
        {"determinant", BuiltinDeterminant},
        {"perm", BuiltinPermanent},
        {"minor", BuiltinMinor},
        {"getmatrixsize", BuiltinGetMatrixSize},
        {"isset", BuiltinIsSet},
        {"isarray", BuiltinIsArray},
        {"ismatrix", BuiltinIsMatrix},
        {"openfile", BuiltinOpenFile},
        {"closefile", BuiltinCloseFile},
        {"readfile", BuiltinReadFile},
        {"writefile", BuiltinWriteFile},
        {"seekfile", BuiltinSeekFile},
    });
}
