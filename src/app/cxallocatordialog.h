// CXAllocatorDialog: the dialog base of the main window. It is a dialog
// and, at the same time, an owner of a private heap of the memory manager
// (CXAllocator): objects of its classes are created and freed through the
// program's allocator.
#pragma once

#include <QDialog>

#include "foundation/cxallocator.h"

// The answers a modal dialog ends with.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

class CXAllocatorDialog : public QDialog, public CXAllocator {
    Q_OBJECT
public:
    // The dialog part first, then the allocator part (which resets the
    // class pool of the class-scope operators to the runtime heap).
    explicit CXAllocatorDialog(QWidget* parent = nullptr);
    ~CXAllocatorDialog() override;

    // The class-scope operators of the allocator part serve the dialog.
    using CXAllocator::operator new;
    using CXAllocator::operator delete;
    // Placement forms, which the class-scope operators would hide (Qt's
    // meta-type system constructs objects in place).
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

    // The dialog's initialisation, run once when its window is created.
    virtual bool OnInitDialog();
    // Runs OnInitDialog once (the first call only); true once it ran.
    bool Create();
    bool Created() const { return created_; }

    // Creates the dialog when needed, shows it and runs its own loop until
    // EndDialog; the answer it ended with (IDOK, IDCANCEL, ...).
    virtual int DoModal();
    // Ends the modal loop with the answer.
    void EndDialog(int result);

private:
    bool created_ = false;
};
